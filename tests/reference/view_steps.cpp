// SPDX-License-Identifier: MIT
#include "byte_steps.h"

#include <chrono>
#include <string>

namespace pennovar::reference {

namespace {

// Prints a file as hex in four views, one byte at a time, with each byte read left in CurrentByte.
// Each view asks FileGuard first and resets the display only when it may go on. Where a view
// starts, which bytes it prints and when it stops differ; two of them end with the counts that
// totals writes.
constexpr std::uint8_t F0 = 0xF0;
constexpr std::uint8_t F7 = 0xF7;

// False at the end of the file, with CurrentByte still holding the last byte read.
bool read(SharedState& s) {
    if (s.SourceFile.atEnd())
        return false;
    s.CurrentByte = s.SourceFile.readNext();
    return true;
}

// With 16 blanks the second = stands under the first; 17 put it one column further right.
void totals(ReportConsole& out, std::uint64_t readCount, std::uint64_t inside, int blanks) {
    out.lineEnd();
    out.write(" Total Indeterminate - unused bytes = ");
    out.writeInt(static_cast<std::int64_t>(readCount) - static_cast<std::int64_t>(inside));
    out.lineEnd();
    out.write(" Total Bytes in File" + std::string(blanks, ' ') + "= ");
    out.writeUnsigned(readCount);
    out.lineEnd();
}

} // namespace

void ExclusivesView(Session& session) {
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    if (!session.FileGuard())
        return;
    session.ResetDisplay();
    out.write("300 bytes from Start of first Found Exclusive");
    out.lineEnd();
    out.lineEnd();
    s.SourceFile.rewind();
    std::uint64_t readCount = 0, run = 0, inside = 0;
    bool printing = false;
    while (read(s)) {
        const std::uint8_t b = s.CurrentByte;
        ++readCount;
        if (b == F0)
            printing = true;
        if (printing) {
            out.writeHexByte(b);
            ++run;
        }
        // run starts over at each F7, so the limit is for a single exclusive: its 401st byte is
        // printed, then the view ends without totals.
        if (run > 400)
            return;
        if (b == F7) {
            printing = false;
            // Only a closed exclusive counts as inside; the bytes of one left open end up among
            // the unused.
            inside += run;
            run = 0;
            out.lineEnd();
        }
    }
    totals(out, readCount, inside, 17);
}

void BiggestView(Session& session, Pause& pause) {
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    if (!session.FileGuard())
        return;
    session.ResetDisplay();
    out.write("******* Head of Biggest Exclusive Found ***************");
    out.lineEnd();
    out.lineEnd();
    // BiggestStart is the offset after an F0, so it is at least 1 once an exclusive has been
    // found.
    if (s.BiggestStart == 0) {
        out.write(" Biggest Exclusive not yet analysed");
        out.lineEnd();
        return;
    }
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart) - 1);
    std::uint64_t readCount = 0, head = 0, run = 0, inside = 0;
    bool printing = false;
    while (read(s)) {
        const std::uint8_t b = s.CurrentByte;
        ++readCount;
        if (b == F0)
            printing = true;
        if (printing)
            ++head;
        const bool headByte = printing && head < 100;
        if (headByte)
            out.writeHexByte(b);
        // BiggestSize leaves out the F0, so BiggestSize + 1 is the whole length. A biggest
        // exclusive of under 100 bytes gets no tail heading, even when later ones bring head to
        // 100.
        if (printing && head == 100 && readCount <= s.BiggestSize + 1) {
            out.lineEnd();
            out.lineEnd();
            out.write("******* Tail of Biggest Exclusive ***************");
            out.lineEnd();
        }
        // For a BiggestSize of 299, bytes 1 to 99 are the head and bytes 200 to 300 the tail. The
        // subtraction is signed because a size below 100 would otherwise wrap to a huge limit.
        if (printing && !headByte &&
            static_cast<std::int64_t>(readCount) > static_cast<std::int64_t>(s.BiggestSize) - 100)
            out.writeHexByte(b);
        if (printing)
            ++run;
        if (b == F7) {
            printing = false;
            inside += run;
            run = 0;
            out.lineEnd();
            pause.pause(std::chrono::milliseconds(100));
        }
    }
    totals(out, readCount, inside, 16);
}

void FirstView(Session& session) {
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    if (!session.FileGuard())
        return;
    s.SourceFile.rewind();
    session.ResetDisplay();
    out.write("******* First Found Exclusive File ***************");
    out.lineEnd();
    out.lineEnd();
    std::uint64_t preceding = 0, after = 0;
    bool seen = false;
    while (read(s)) {
        const std::uint8_t b = s.CurrentByte;
        if (seen)
            ++after;
        if (b == F0) {
            seen = true;
            out.lineEnd();
            out.write("First Ex Start Found after ");
            // The F0 is not yet in preceding, so an F0 at offset 0 reports 0 bytes.
            out.writeUnsigned(preceding);
            out.write(" Bytes");
            out.lineEnd();
        }
        out.writeHexByte(b);
        ++preceding;
        if (b == F7)
            out.lineEnd();
        // after leaves out the first F0, so the view stops once 51 bytes behind it are printed.
        if (after > 50)
            return;
    }
    out.write(" Total Bytes in File                = ");
    out.writeUnsigned(after);
    out.lineEnd();
}

void LeadInView(Session& session) {
    SharedState& s = session.state;
    if (!session.FileGuard())
        return;
    s.SourceFile.rewind();
    session.ResetDisplay();
    session.console.write(" Start of Windows File to First Exclusive");
    session.console.lineEnd();
    session.console.lineEnd();
    // The first F0 is still printed; a file without one is printed whole.
    while (read(s)) {
        session.console.writeHexByte(s.CurrentByte);
        if (s.CurrentByte == F0)
            return;
    }
}

} // namespace pennovar::reference
