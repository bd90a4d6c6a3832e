#include "tallies.h"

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

constexpr TallyKind StartKind{0xF0, &SharedState::Count1Size, EditField::Edit1,
                              "Number of F0's found = "};
constexpr TallyKind EndKind{0xF7, &SharedState::EndTally, EditField::Edit2,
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
    for (;;) {
        const ByteFile::Tally part = s.SourceFile.readCounting(kind.byte);
        if (part.count == 0)
            break;
        s.CurrentByte = part.last;
        s.BytesCounted += part.count;
        counter += part.matches;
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

void hhALed2Click(Session& session) {
    tally(session, StartKind);
}

void hhALed1Click(Session& session) {
    tally(session, EndKind);
}

} // namespace pennovar
