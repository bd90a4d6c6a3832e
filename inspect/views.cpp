// SPDX-License-Identifier: MIT
#include "views.h"

#include "kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace pennovar {

namespace {

constexpr std::uint64_t NoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::chrono::milliseconds PauseAfterEnd{100};

constexpr std::string_view IndeterminateLine = " Total Indeterminate - unused bytes = ";
// The exclusives view has one blank more before its equals sign than the others.
constexpr std::string_view BytesInFileLine17 = " Total Bytes in File                 = ";
constexpr std::string_view BytesInFileLine16 = " Total Bytes in File                = ";

void writeLine(ReportConsole& out, std::string_view text) {
    out.write(text);
    out.lineEnd();
}

// The heading and the empty line under it.
void writeHeading(ReportConsole& out, std::string_view heading) {
    writeLine(out, heading);
    out.lineEnd();
}

void writeTotals(ReportConsole& out, std::uint64_t readCount, std::uint64_t insideCount,
                 std::string_view bytesInFileLine) {
    out.lineEnd();
    out.write(IndeterminateLine);
    out.writeInt(static_cast<std::int64_t>(readCount) - static_cast<std::int64_t>(insideCount));
    out.lineEnd();
    out.write(bytesInFileLine);
    out.writeUnsigned(readCount);
    out.lineEnd();
}

// What one stretch of the file held.
struct Stretch {
    std::uint64_t count = 0; // bytes read; none at the end of the file
    bool found = false;      // the last byte read is a stop
    std::uint8_t last = 0;   // the last byte read, when count > 0
};

// Reads the file a stretch at a time instead of a byte at a time. Each stretch
// is a run of bytes that the view's steps treat alike, ended at most by one
// byte that needs its own step. The bytes are copied out before they are
// shown, so that what a flush lets happen cannot change them.
class Stretches {
public:
    explicit Stretches(SharedState& state) : state_(state) {}

    // The next stretch: up to `limit` bytes of the buffer, through the first
    // `stop1` or `stop2`. Called until it finds a stop, it reads as the loop
    // "until atEnd: readNext; stop if it was `stop1` or `stop2`" does.
    Stretch next(std::uint8_t stop1, std::uint8_t stop2, std::uint64_t limit, bool keep) {
        ByteFile& file = state_.SourceFile;
        const std::span<const std::uint8_t> buffered = file.buffered();
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>({buffered.size(), limit, Size}));
        if (size == 0)
            return {};
        const std::uint8_t* p = buffered.data();
        const std::size_t hit = stop1 == stop2 ? kernel_.find(p, size, stop1)
                                               : kernel_.findEither(p, size, stop1, stop2);
        Stretch stretch;
        stretch.found = hit < size;
        stretch.count = stretch.found ? hit + 1 : size;
        stretch.last = p[stretch.count - 1];
        if (keep)
            std::memcpy(bytes, p, stretch.count);
        file.advance(stretch.count);
        state_.CurrentByte = stretch.last;
        return stretch;
    }

    static constexpr std::size_t Size = 16 * 1024;
    std::uint8_t bytes[Size];

private:
    SharedState& state_;
    const kernels::Set& kernel_ = kernels::active();
};

} // namespace

void showExclusives(Session& session) {
    if (!session.FileGuard())
        return;
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    session.ResetDisplay();
    writeHeading(out, "300 bytes from Start of first Found Exclusive");
    s.SourceFile.rewind();

    // The view stops on the first byte of a run beyond this length.
    constexpr std::uint64_t LongestRun = 400;
    Stretches stretches(s);
    std::uint64_t readCount = 0;
    std::uint64_t runCount = 0;
    std::uint64_t insideCount = 0;
    bool printing = false;
    for (;;) {
        if (!printing) {
            // Between runs only an F0 (a run begins) or an F7 (an empty line) does anything.
            const Stretch gap = stretches.next(ExclusiveStart, ExclusiveEnd, NoLimit, false);
            if (gap.count == 0)
                break;
            readCount += gap.count;
            if (!gap.found)
                continue;
            if (gap.last == ExclusiveEnd) {
                insideCount += runCount;
                runCount = 0;
                out.lineEnd();
                continue;
            }
            printing = true;
            out.writeHexByte(ExclusiveStart);
            ++runCount;
            continue;
        }
        // Inside a run only its F7 and its 401st byte do anything; a further F0 changes nothing.
        const Stretch part =
            stretches.next(ExclusiveEnd, ExclusiveEnd, LongestRun + 1 - runCount, true);
        if (part.count == 0)
            break;
        readCount += part.count;
        out.writeHexBytes(stretches.bytes, part.count);
        runCount += part.count;
        if (runCount > LongestRun)
            return;
        if (part.found) {
            printing = false;
            insideCount += runCount;
            runCount = 0;
            out.lineEnd();
        }
    }
    writeTotals(out, readCount, insideCount, BytesInFileLine17);
}

namespace {

// The biggest-exclusive view's pass, from the biggest exclusive's F0 on.
class BiggestView {
public:
    BiggestView(Session& session, Pause& pause)
        : session_(session), s_(session.state), out_(session.console), pause_(pause),
          stretches_(s_), tailAfter_(static_cast<std::int64_t>(s_.BiggestSize) - 100),
          biggestEnd_(s_.BiggestSize + 1) {}

    void run() {
        for (;;) {
            if (!printing_) {
                // Outside runs only an F0 (a run begins) or an F7 (an empty line) does anything.
                const Stretch gap = stretches_.next(ExclusiveStart, ExclusiveEnd, NoLimit, false);
                if (gap.count == 0)
                    break;
                readCount_ += gap.count;
                if (!gap.found)
                    continue;
                if (gap.last == ExclusiveStart)
                    printing_ = true;
                step(gap.last);
                continue;
            }
            const std::uint64_t nextHead = headCount_ + 1;
            if (nextHead == HeadLength) {
                // The byte that may bring the banner takes its own step.
                const Stretch one = stretches_.next(ExclusiveEnd, ExclusiveEnd, 1, false);
                if (one.count == 0)
                    break;
                ++readCount_;
                step(one.last);
                continue;
            }
            // Up to the next F7, bytes that are all shown or all hidden.
            bool shown = true;
            std::uint64_t limit = NoLimit;
            if (nextHead < HeadLength) {
                limit = HeadLength - nextHead;
            } else if (static_cast<std::int64_t>(readCount_ + 1) <= tailAfter_) {
                shown = false;
                limit = static_cast<std::uint64_t>(tailAfter_) - readCount_;
            }
            if (!shown && skipKnownHidden(limit))
                continue;
            const Stretch part = stretches_.next(ExclusiveEnd, ExclusiveEnd, limit, shown);
            if (part.count == 0)
                break;
            readCount_ += part.count;
            headCount_ += part.count;
            runCount_ += part.count;
            if (shown)
                out_.writeHexBytes(stretches_.bytes, part.count);
            if (part.found)
                endRun();
        }
        writeTotals(out_, readCount_, insideCount_, BytesInFileLine16);
    }

private:
    // The head shows the bytes read while the head count is below this.
    static constexpr std::uint64_t HeadLength = 100;

    // The steps for one byte, already read and counted, with the printing
    // flag already set by it if it is an F0.
    void step(std::uint8_t byte) {
        bool written = false;
        if (printing_) {
            ++headCount_;
            if (headCount_ < HeadLength) {
                out_.writeHexByte(byte);
                written = true;
            }
            // The banner comes once, where the head ends inside the biggest exclusive.
            if (headCount_ == HeadLength && readCount_ <= biggestEnd_) {
                out_.lineEnd();
                out_.lineEnd();
                writeLine(out_, "******* Tail of Biggest Exclusive ***************");
            }
            // A byte of the head is not shown a second time as part of the tail.
            if (!written && static_cast<std::int64_t>(readCount_) > tailAfter_)
                out_.writeHexByte(byte);
            ++runCount_;
        }
        if (byte == ExclusiveEnd)
            endRun();
    }

    // The hidden middle of an exclusive, when the analysis scan has vouched
    // that it holds no F7: passed over at once instead of searched, only its
    // last byte read. Tried once a view.
    bool skipKnownHidden(std::uint64_t count) {
        if (skipTried_ || count == 0)
            return false;
        skipTried_ = true;
        ByteFile& file = s_.SourceFile;
        const std::uint64_t from = file.position();
        if (!session_.knownFreeOfEnds(from, from + count))
            return false;
        file.seek(static_cast<std::int64_t>(from + count - 1));
        s_.CurrentByte = file.readNext();
        readCount_ += count;
        headCount_ += count;
        runCount_ += count;
        return true;
    }

    void endRun() {
        printing_ = false;
        insideCount_ += runCount_;
        runCount_ = 0;
        out_.lineEnd();
        pause_.pause(PauseAfterEnd);
    }

    Session& session_;
    SharedState& s_;
    ReportConsole& out_;
    Pause& pause_;
    Stretches stretches_;
    bool skipTried_ = false;
    // Bytes of a run whose read count is above this belong to the tail.
    const std::int64_t tailAfter_;
    // The read count of the biggest exclusive's last byte.
    const std::uint64_t biggestEnd_;
    std::uint64_t readCount_ = 0;
    std::uint64_t headCount_ = 0;
    std::uint64_t runCount_ = 0;
    std::uint64_t insideCount_ = 0;
    bool printing_ = false;
};

} // namespace

void showBiggest(Session& session, Pause& pause) {
    if (!session.FileGuard())
        return;
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    session.ResetDisplay();
    writeHeading(out, "******* Head of Biggest Exclusive Found ***************");
    if (s.BiggestStart == 0) {
        writeLine(out, " Biggest Exclusive not yet analysed");
        return;
    }
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart) - 1);
    BiggestView(session, pause).run();
}

void showFirstExclusive(Session& session) {
    if (!session.FileGuard())
        return;
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    s.SourceFile.rewind();
    session.ResetDisplay();
    writeHeading(out, "******* First Found Exclusive File ***************");

    // The view stops on the byte that brings the after count above this.
    constexpr std::uint64_t MostAfter = 50;
    Stretches stretches(s);
    std::uint64_t precedingCount = 0;
    std::uint64_t afterCount = 0;
    bool seen = false;
    for (;;) {
        const Stretch part = stretches.next(ExclusiveStart, ExclusiveEnd,
                                            seen ? MostAfter + 1 - afterCount : NoLimit, true);
        if (part.count == 0)
            break;
        if (seen)
            afterCount += part.count;
        // Every byte but a found F0 or F7 is only shown.
        const std::size_t plain = part.found ? part.count - 1 : part.count;
        out.writeHexBytes(stretches.bytes, plain);
        precedingCount += plain;
        if (part.found) {
            if (part.last == ExclusiveStart) {
                seen = true;
                out.lineEnd();
                out.write("First Ex Start Found after ");
                // The bytes before this F0 in the file.
                out.writeUnsigned(precedingCount);
                out.write(" Bytes");
                out.lineEnd();
            }
            out.writeHexByte(part.last);
            ++precedingCount;
            if (part.last == ExclusiveEnd)
                out.lineEnd();
        }
        if (afterCount > MostAfter)
            return;
    }
    out.write(BytesInFileLine16);
    out.writeUnsigned(afterCount);
    out.lineEnd();
}

void showLeadIn(Session& session) {
    if (!session.FileGuard())
        return;
    SharedState& s = session.state;
    s.SourceFile.rewind();
    session.ResetDisplay();
    writeHeading(session.console, " Start of Windows File to First Exclusive");

    Stretches stretches(s);
    for (;;) {
        const Stretch part = stretches.next(ExclusiveStart, ExclusiveStart, NoLimit, true);
        if (part.count == 0)
            return;
        session.console.writeHexBytes(stretches.bytes, part.count);
        if (part.found)
            return;
    }
}

} // namespace pennovar
