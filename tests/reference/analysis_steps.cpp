// SPDX-License-Identifier: MIT
#include "byte_steps.h"

#include "count_increment.h"
#include "kernels.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pennovar::reference {

namespace {

// Scans a file for exclusives one byte at a time, then measures the biggest again and sums its
// data bytes. ScanExclusives hands each F0 found outside an exclusive to one of two measuring
// steps, which differ only in the Count they pass to measureCount. The findings stay in the
// session's SharedState: BytesCounted and the Biggest fields carry over from one exclusive to the
// next, and MeasureBiggest and ComputeCheckSum read them. The scan therefore has to run first.
struct Count {
    std::uint64_t SharedState::*size;
    bool nextToggle;
    std::string_view completeLine;
    std::string_view unterminatedLine;
};

void measureCount(Session& session, const Count& count) {
    SharedState& s = session.state;
    std::uint64_t& size = s.*count.size;
    // BytesCounted already includes the F0, so this is the offset of the byte after it: an F0 at
    // offset 0 gives 1.
    s.CurrentStart = s.BytesCounted;
    s.CountToggle = count.nextToggle;
    IncrementCount(session, EditField::Starts);
    while (!s.SourceFile.atEnd()) {
        s.CurrentByte = s.SourceFile.readNext();
        ++size;
        ++s.BytesCounted;
        if (s.CurrentByte == ExclusiveEnd) {
            s.ExclusiveTotal += size;
            // Strictly greater, so the first of several equally long exclusives stays the biggest.
            if (size > s.BiggestSize) {
                s.BiggestStart = s.CurrentStart;
                s.BiggestSize = size;
            }
            IncrementCount(session, EditField::Ends);
            session.console.writeNumberLine(count.completeLine, size);
            // The next exclusive given to this step counts on from what it finds here, so this has
            // to be zero again.
            size = 0;
            return;
        }
    }
    // Left open: the start stays counted, but the size reaches neither ExclusiveTotal nor the
    // biggest.
    session.console.write(count.unterminatedLine);
    session.console.lineEnd();
    size = 0;
}

void writeLine(ReportConsole& out, std::string_view text) {
    out.write(text);
    out.lineEnd();
}

} // namespace

void ScanExclusives(Session& session) {
    SharedState& s = session.state;
    while (!s.SourceFile.atEnd()) {
        s.CurrentByte = s.SourceFile.readNext();
        ++s.BytesCounted;
        if (s.CurrentByte == ExclusiveStart) {
            if (s.CountToggle)
                MeasureCount2(session);
            else
                MeasureCount1(session);
        }
    }
}

void MeasureCount1(Session& session) {
    measureCount(session, {&SharedState::Count1Size, true, "Count 1     This Exclusive Size = ",
                           "Count 1     Valid Start found but No Valid Exclusive End found"});
}

void MeasureCount2(Session& session) {
    measureCount(session, {&SharedState::Count2Size, false, "Count 2     This Exclusive Size = ",
                           "Count 2     Valid Start found but No Valid Exclusive End found"});
}

void MeasureBiggest(Session& session) {
    SharedState& s = session.state;
    // Starts behind the F0, so CheckedLength includes the F7 but not the F0, as BiggestSize does.
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart));
    s.CheckedLength = 0;
    for (;;) {
        if (s.SourceFile.atEnd())
            return;
        s.CurrentByte = s.SourceFile.readNext();
        ++s.CheckedLength;
        if (s.CurrentByte == ExclusiveEnd)
            return;
    }
}

void ComputeCheckSum(Session& session) {
    SharedState& s = session.state;
    ByteFile& file = s.SourceFile;
    ReportConsole& out = session.console;
    // With no end counted, no exclusive has become the biggest and there is nothing to sum.
    if (session.countTextIs(EditField::Ends, "0"))
        return;
    if (session.countTextIs(EditField::Starts, "0"))
        return;
    MeasureBiggest(session);
    s.SumPosition = 5;
    s.RunningSum = 0;
    const auto firstSummed = static_cast<std::int64_t>(s.BiggestStart + 4);
    file.rewind();
    file.seek(firstSummed);
    s.CurrentByte = file.readNext();
    out.write("Start CS from ");
    out.writeHex(s.CurrentByte);
    out.lineEnd();
    file.seek(firstSummed);

    // Signed, so that a very short exclusive stops on its first byte.
    const std::int64_t limit = static_cast<std::int64_t>(s.CheckedLength) - 3;
    for (;;) {
        if (file.atEnd()) {
            writeLine(out, " Exited on end of file");
            return;
        }
        s.CurrentByte = file.readNext();
        ++s.SumPosition;
        // With 16 bytes from F0 to F7, CheckedLength is 15 and limit 12: the byte at offset 12 is
        // the last one summed, and offsets 13 and 14 hold the two targets.
        if (static_cast<std::int64_t>(s.SumPosition) > limit) {
            out.lineEnd();
            s.RunningSum = (s.RunningSum + s.CurrentByte) & 0x7F;
            const std::uint8_t firstTarget = file.readNext();
            const std::uint8_t secondTarget = file.readNext();
            out.write("Combination Target ");
            out.writeHex(firstTarget);
            out.writeHex(secondTarget);
            out.flush();
            return;
        }
        // A marker behind the byte replaces its top two bits: 45 60 becomes 85, which adds 5 to
        // the 7-bit sum.
        if (s.CurrentByte >= 0x40) {
            const std::uint8_t follower = file.readNext();
            ++s.SumPosition;
            switch (follower) {
            case 0x50:
                s.CurrentByte = (s.CurrentByte & 0x3F) | 0x40;
                break;
            case 0x60:
                s.CurrentByte = (s.CurrentByte & 0x3F) | 0x80;
                break;
            case 0x70:
                s.CurrentByte = (s.CurrentByte & 0x3F) | 0xC0;
                break;
            default:
                // Not a marker: give it back to be read as a byte of its own.
                file.seek(static_cast<std::int64_t>(file.position()) - 1);
                --s.SumPosition;
                break;
            }
        }
        s.RunningSum = (s.RunningSum + s.CurrentByte) & 0x7F;
    }
}

} // namespace pennovar::reference
