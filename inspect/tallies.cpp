// SPDX-License-Identifier: MIT
#include "tallies.h"

#include "kernels.h"

#include <cstdint>
#include <string>

namespace pennovar {

namespace {

// What tells the start tally from the end tally.
struct TallyKind {
    std::uint8_t byte;
    std::uint64_t SharedState::*counter;
    EditField field;
    const char* countLine;
};

constexpr TallyKind StartKind{ExclusiveStart, &SharedState::Count1Size, EditField::Starts,
                              "Number of F0's found = "};
constexpr TallyKind EndKind{ExclusiveEnd, &SharedState::EndTally, EditField::Ends,
                            "Number of F7's found = "};

void tally(Session& session, const TallyKind& kind) {
    if (!session.FileGuard())
        return;
    SharedState& s = session.state;
    std::uint64_t& counter = s.*kind.counter;
    counter = 0;
    s.BytesCounted = 0;
    s.SourceFile.rewind();
    session.fields.setEditText(kind.field, "0");
    // A buffer at a time; the counts are kept up to date after each one, so a
    // read that fails leaves the counts of every byte read before it.
    const kernels::Set& kernel = kernels::active();
    for (;;) {
        const std::span<const std::uint8_t> part = s.SourceFile.buffered();
        if (part.empty())
            break;
        const std::uint64_t matches = kernel.count(part.data(), part.size(), kind.byte);
        s.SourceFile.advance(part.size());
        s.CurrentByte = part.back();
        s.BytesCounted += part.size();
        counter += matches;
    }
    ReportConsole& out = session.console;
    out.lineEnd();
    out.write("Total Bytes Counted = ");
    out.writeUnsigned(s.BytesCounted);
    out.lineEnd();
    out.write(kind.countLine);
    out.writeUnsigned(counter);
    out.lineEnd();
    session.fields.setEditText(kind.field, std::to_string(counter));
}

} // namespace

void tallyStarts(Session& session) {
    tally(session, StartKind);
}

void tallyEnds(Session& session) {
    tally(session, EndKind);
}

} // namespace pennovar
