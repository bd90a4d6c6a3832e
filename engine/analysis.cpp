// SPDX-License-Identifier: MIT
#include "analysis.h"

#include "errors.h"
#include "kernels.h"
#include "line_buffer.h"
#include "printable_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace pennovar {

namespace {

struct CountKind {
    std::uint64_t SharedState::*size;
    bool nextToggle;
    std::uint8_t line; // the complete line's text in NumberLineTexts
    std::string_view completeLine;
    std::string_view unterminatedLine;
};

constexpr CountKind Count1{&SharedState::Count1Size, true, 0, NumberLineTexts[0].text,
                           "Count 1     Valid Start found but No Valid Exclusive End found"};
constexpr CountKind Count2{&SharedState::Count2Size, false, 1, NumberLineTexts[1].text,
                           "Count 2     Valid Start found but No Valid Exclusive End found"};

// The scan's hold on the two count fields. While a handler runs nothing else
// writes them, so their texts need not be read back and converted for every
// exclusive: each is converted once, at its first increment, counted on in
// 64-bit arithmetic, and written back when the scan leaves, also on an error.
// Meanwhile the session shows the counts to a window that repaints.
class ScanCounts {
public:
    explicit ScanCounts(Session& session)
        : session_(session), previous_(session.exchangeRunningCounts(&counts_)) {}
    ScanCounts(const ScanCounts&) = delete;
    ScanCounts& operator=(const ScanCounts&) = delete;
    ~ScanCounts() {
        session_.exchangeRunningCounts(previous_);
        try {
            publish(EditField::Edit1);
            publish(EditField::Edit2);
        } catch (...) {
            // Leaving on an error already; the fields keep their earlier text.
        }
    }

    void increment(EditField field) {
        std::optional<std::int64_t>& count = slot(field);
        if (!count)
            count = session_.countValue(field);
        // The maximum plus one, which no file reaches, turns to the minimum.
        count = static_cast<std::int64_t>(static_cast<std::uint64_t>(*count) + 1u);
    }
    // True once both counts are converted: from then on an increment can
    // neither fail nor look at a field, so it may be added later.
    bool converted() const noexcept { return counts_.starts && counts_.ends; }
    // Increments counted aside while converted().
    void add(std::uint64_t starts, std::uint64_t ends) noexcept {
        counts_.starts =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(*counts_.starts) + starts);
        counts_.ends = static_cast<std::int64_t>(static_cast<std::uint64_t>(*counts_.ends) + ends);
    }

private:
    std::optional<std::int64_t>& slot(EditField field) {
        return field == EditField::Edit1 ? counts_.starts : counts_.ends;
    }
    void publish(EditField field) {
        if (const auto& count = slot(field))
            session_.fields.setEditText(field, std::to_string(*count));
    }

    Session& session_;
    RunningCounts counts_;
    const RunningCounts* previous_;
};

// The steps of measuring an exclusive, inlined into the scan, which takes them
// for every exclusive.

// An exclusive's F0 has just been read.
[[gnu::always_inline]] inline void beginExclusive(Session& session, ScanCounts& counts,
                                                  const CountKind& kind) {
    SharedState& s = session.state;
    s.CurrentStart = s.BytesCounted;
    s.CountToggle = kind.nextToggle;
    counts.increment(EditField::Edit1);
}

// n more of its bytes have been read, the last of them `last`.
[[gnu::always_inline]] inline void extendExclusive(SharedState& s, const CountKind& kind,
                                                   std::uint64_t n, std::uint8_t last) {
    if (n > 0)
        s.CurrentByte = last;
    s.*kind.size += n;
    s.BytesCounted += n;
}

// Its F7 has just been read. Its line goes to the console, or to the buffer
// the console lent the scan.
[[gnu::always_inline]] inline void completeExclusive(Session& session, ScanCounts& counts,
                                                     const CountKind& kind,
                                                     LineBuffer* lines = nullptr) {
    SharedState& s = session.state;
    std::uint64_t& size = s.*kind.size;
    s.ExclusiveTotal += size;
    if (size > s.BiggestSize) {
        s.BiggestStart = s.CurrentStart;
        s.BiggestSize = size;
    }
    counts.increment(EditField::Edit2);
    if (lines)
        lines->numberLine(kind.line, size);
    else
        session.console.writeNumberLine(kind.completeLine, size);
    size = 0;
}

// The file ended before its F7.
void leaveUnterminated(Session& session, const CountKind& kind) {
    session.console.write(kind.unterminatedLine);
    session.console.lineEnd();
    session.state.*kind.size = 0;
}

// What readThrough read.
struct Run {
    std::uint64_t count = 0; // bytes read
    bool found = false;      // the last byte read is the stop
    std::uint8_t last = 0;   // the last byte read, when count > 0
};

// Reads on until a byte equal to `stop` has been read, or to the end: the
// loop "until atEnd: readNext; stop if it was `stop`", a buffer at a time.
Run readThrough(ByteFile& file, std::uint8_t stop) {
    const kernels::Set& kernel = kernels::active();
    Run run;
    for (;;) {
        const std::span<const std::uint8_t> bytes = file.buffered();
        if (bytes.empty())
            return run;
        const std::size_t hit = kernel.find(bytes.data(), bytes.size(), stop);
        run.found = hit < bytes.size();
        const std::size_t n = run.found ? hit + 1 : bytes.size();
        run.count += n;
        run.last = bytes[n - 1];
        file.advance(n);
        if (run.found)
            return run;
    }
}

// The F0 and F7 bytes of a stretch of the file's buffer, listed in one pass;
// a stretch small enough to stay in the processor's nearest cache. Where the
// marks come in no rhythm, as in random bytes, every other one opens or ends
// nothing and the walk cannot foresee which: there the list holds only the
// turns (the F0 bytes that open an exclusive and the F7 bytes that end one)
// for a while, which costs more to make but is walked without a misstep.
class MarkList {
public:
    // The list for the buffered bytes at the file's current position `at`,
    // where an exclusive is `open` or not: the one made before when it covers
    // them (and, for a list of turns, left the scan in that state there),
    // else a new one.
    void cover(const ByteFile& file, std::span<const std::uint8_t> buffered, std::uint64_t at,
               bool open, const kernels::Set& kernel) {
        if (file.fillings() == fillings_ && at >= from_ && at < to_ &&
            (!turns_ || openAt(static_cast<std::size_t>(at - from_)) == open))
            return;
        const std::size_t size = std::min(buffered.size(), Stretch);
        turns_ = turnsFor_ > 0;
        turnsFor_ -= turns_;
        count_ = (turns_ ? kernel.listTurns : kernel.listMarks)(buffered.data(), size, open,
                                                                marks_.get());
        bytes_ = buffered.data();
        fillings_ = file.fillings();
        from_ = at;
        to_ = at + size;
        openAtFrom_ = open;
    }
    // The walk passed over `passed` of the marks, which opened or ended nothing.
    void passedOver(std::size_t passed) noexcept {
        if (!turns_ && passed * PassedShare > count_)
            turnsFor_ = TurnsRun;
    }
    // True while the file's buffer has not been filled again since.
    bool holdsFilling(const ByteFile& file) const noexcept {
        return file.isOpen() && file.fillings() == fillings_;
    }
    // True while the file stands at offset `at` of the stretch, its buffer
    // not filled again.
    bool fileAt(const ByteFile& file, std::size_t at) const noexcept {
        return file.isOpen() && file.fillings() == fillings_ && file.position() == from_ + at;
    }
    // The stretch's bytes; the marks and offsets count from its first.
    const std::uint8_t* bytes() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(to_ - from_); }
    std::uint64_t from() const noexcept { return from_; }
    // The offsets of the marks from offset `at` on.
    const std::uint32_t* marksFrom(std::size_t at) const noexcept {
        const std::uint32_t* begin = marks_.get();
        return std::lower_bound(begin, end(), static_cast<std::uint32_t>(at));
    }
    const std::uint32_t* end() const noexcept { return marks_.get() + count_; }

private:
    // Whether the list has an exclusive open at offset `at` of the stretch:
    // so the last turn before it says.
    bool openAt(std::size_t at) const noexcept {
        const std::uint32_t* next = marksFrom(at);
        return next == marks_.get() ? openAtFrom_ : bytes_[next[-1]] == ExclusiveStart;
    }

    static constexpr std::size_t Stretch = 16 * 1024;
    // Lists of turns follow a list of marks of which more than one in this
    // many were passed over, this many in a row; then the marks are listed
    // again to see whether the rhythm came back.
    static constexpr std::size_t PassedShare = 8;
    static constexpr unsigned TurnsRun = 64;
    std::unique_ptr<std::uint32_t[]> marks_{new std::uint32_t[Stretch + kernels::Chunk]};
    std::size_t count_ = 0;
    const std::uint8_t* bytes_ = nullptr;
    std::uint64_t fillings_ = ~std::uint64_t{0};
    std::uint64_t from_ = 0;
    std::uint64_t to_ = 0;
    bool openAtFrom_ = false;
    bool turns_ = false;
    unsigned turnsFor_ = 0;
};

void writeLine(ReportConsole& console, std::string_view text) {
    console.write(text);
    console.lineEnd();
}

// The check sum's escape rule: a byte of 40 or more followed by one of these
// joins with it into one value.
[[gnu::always_inline]] inline bool isEscapeMarker(std::uint8_t follower) {
    return follower == 0x50 || follower == 0x60 || follower == 0x70;
}

[[gnu::always_inline]] inline std::uint8_t joinEscape(std::uint8_t byte, std::uint8_t follower) {
    return static_cast<std::uint8_t>((byte & 0x3F) | ((follower - 0x40) << 2));
}

// The check sum's loop over the buffered bytes: the iterations that lie
// wholly in the buffer (a byte and, for a byte of 40 or more, its follower)
// and that the stop rule lets pass, taken without a read each. What is left,
// the stop rule, the end of the file and a follower beyond the buffer, is
// for the steps a byte at a time.
void sumBuffered(SharedState& s, ByteFile& file, std::int64_t limit) {
    if (limit <= 0 || s.SumPosition >= static_cast<std::uint64_t>(limit))
        return;
    const std::uint64_t stop = static_cast<std::uint64_t>(limit);
    const std::span<const std::uint8_t> bytes = file.buffered();
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    const kernels::Set& kernel = kernels::active();
    std::size_t i = 0;
    std::uint64_t position = s.SumPosition;
    std::uint64_t sum = s.RunningSum;
    std::uint8_t value = s.CurrentByte;
    for (;;) {
        // Blocks at once where the kernel can, then a few iterations here,
        // at least one after any block, so that `value` is the last one's.
        const std::size_t blocks = kernel.sumEscapes(p + i, n - i, stop - position, sum);
        i += blocks;
        position += blocks;
        const std::size_t until = i + 16;
        // An iteration's first byte must find SumPosition + 1 within the limit.
        while (i < until && i < n && position < stop) {
            std::uint8_t byte = p[i];
            std::size_t taken = 1;
            if (byte >= 0x40) {
                if (i + 1 == n)
                    break; // its follower lies beyond the buffer
                if (isEscapeMarker(p[i + 1])) {
                    byte = joinEscape(byte, p[i + 1]);
                    taken = 2;
                }
            }
            value = byte;
            i += taken;
            position += taken;
            sum += value;
        }
        if (i < until || position >= stop)
            break;
    }
    if (i == 0)
        return;
    file.advance(i);
    s.SumPosition = position;
    s.RunningSum = static_cast<std::uint8_t>(sum & 0x7F);
    s.CurrentByte = value;
}

// The check sum of a long exclusive, taken ahead while the scan searches for
// its F7: the iterations from the fifth byte after its F0, as the check sum
// takes them should the exclusive turn out the biggest. The check sum then
// resumes where these stand instead of reading the exclusive a second time.
class SumAhead {
public:
    static constexpr std::uint64_t NoCap = ~std::uint64_t{0};

    // The exclusive whose F0 is the byte before offset `openedAt`.
    void begin(std::uint64_t openedAt) {
        active_ = true;
        pending_ = false;
        first_ = next_ = openedAt + 4;
        sum_ = 0;
        value_ = 0;
    }
    void end() { active_ = false; }
    bool active() const noexcept { return active_; }

    // The file's bytes [at, at + n), at `bytes`: the iterations among them
    // that end at or before offset `cap` are taken. Bytes that pass by
    // untaken end the summing.
    void feed(const std::uint8_t* bytes, std::uint64_t at, std::size_t n, std::uint64_t cap,
              const kernels::Set& kernel) {
        if (!active_)
            return;
        const std::uint64_t end = std::min(at + n, cap);
        if (pending_) {
            // A byte of 40 or more last in the bytes before: this one may join it.
            if (at != next_ + 1) {
                active_ = false;
                return;
            }
            if (at >= end)
                return;
            std::uint8_t value = pendingByte_;
            std::uint64_t taken = 1;
            if (isEscapeMarker(bytes[0])) {
                value = joinEscape(value, bytes[0]);
                taken = 2;
            }
            take(value, taken);
            pending_ = false;
        }
        if (next_ < at) {
            active_ = false;
            return;
        }
        if (next_ >= end)
            return;
        const std::uint8_t* p = bytes + (next_ - at);
        const auto count = static_cast<std::size_t>(end - next_);
        std::size_t i = 0;
        for (;;) {
            // Blocks at once where the kernel can, then a few iterations
            // here, at least one after any block (the kernel leaves two bytes
            // or more), so that value_ is the last one's; then the kernel again.
            std::uint64_t sum = 0;
            const std::size_t blocks = kernel.sumEscapes(p + i, count - i, count - i, sum);
            sum_ += sum;
            next_ += blocks;
            i += blocks;
            const std::size_t until = i + 16;
            while (i < until) {
                if (i == count)
                    return;
                std::uint8_t value = p[i];
                std::uint64_t taken = 1;
                if (value >= 0x40) {
                    if (i + 1 == count) {
                        // Its follower comes with the next bytes, unless the cap is here.
                        if (end == at + n) {
                            pending_ = true;
                            pendingByte_ = value;
                        }
                        return;
                    }
                    if (isEscapeMarker(p[i + 1])) {
                        value = joinEscape(value, p[i + 1]);
                        taken = 2;
                    }
                }
                take(value, taken);
                i += taken;
            }
        }
    }

    // Where the iterations stand, once past the first.
    std::optional<KnownExclusive::SumSoFar> soFar() const {
        if (!active_ || next_ == first_)
            return std::nullopt;
        return KnownExclusive::SumSoFar{next_, next_ - first_ + 5,
                                        static_cast<std::uint8_t>(sum_ & 0x7F), value_};
    }

private:
    void take(std::uint8_t value, std::uint64_t taken) {
        sum_ += value;
        value_ = value;
        next_ += taken;
    }

    bool active_ = false;
    bool pending_ = false; // the byte at next_, 40 or more, waits for its follower
    std::uint8_t pendingByte_ = 0;
    std::uint64_t first_ = 0;
    std::uint64_t next_ = 0; // the offset of the next iteration's first byte
    std::uint64_t sum_ = 0;
    std::uint8_t value_ = 0;
};

// The open file's identity; none when it is closed or cannot be told.
std::optional<ByteFile::Identity> identityIfOpen(const ByteFile& file) {
    if (!file.isOpen())
        return std::nullopt;
    try {
        return file.identity();
    } catch (const IoError&) {
        return std::nullopt;
    }
}

} // namespace

// The scan's steps, taken a stretch of the buffer at a time: only the F0 and
// F7 bytes are looked at, from a list of them. Inside an exclusive that holds
// many F0 bytes, or runs past its stretch, its F7 is searched for instead, so
// that a file dense with F0 bytes is not listed byte by byte.
void ScanExclusives(Session& session) {
    SharedState& s = session.state;
    ByteFile& file = s.SourceFile;
    const kernels::Set& kernel = kernels::active();
    ScanCounts counts(session);
    MarkList marks;
    const CountKind* open = nullptr; // the exclusive being measured, if any
    bool searchEnd = false;          // its F7 is searched for
    // F0 bytes inside one exclusive walked in the list before its F7 is
    // searched for instead.
    constexpr unsigned DenseStarts = 16;
    unsigned startsInside = 0;
    // What the scan learns of the biggest exclusive for the steps after it,
    // kept only when nothing but the scan moved the file.
    session.knownExclusive.reset();
    const std::optional<ByteFile::Identity> identity = identityIfOpen(file);
    bool undisturbed = true;
    std::uint64_t openedAt = 0; // the offset after the open exclusive's F0
    KnownExclusive known;
    SumAhead ahead;
    const auto noteEnd = [&](std::uint64_t endedAt) {
        if (endedAt - openedAt > known.size) {
            known.start = openedAt;
            known.size = endedAt - openedAt;
            known.sumSoFar = ahead.soFar();
        }
        ahead.end();
    };
    // The open exclusive's F7 is searched for from here on; the stretch's
    // bytes up to `through` have been read. Its check sum is taken ahead
    // once it reaches past the buffer, from the stretch's bytes while the
    // buffer still holds them.
    std::size_t searchedFrom = 0; // in the stretch; 0: the sum is not to begin
    const auto searchOn = [&](std::size_t through) {
        searchEnd = true;
        searchedFrom = through;
    };
    // With a console that lends its buffer, nothing but the scan can look at
    // the state or move the file while it walks a stretch: the walk keeps
    // them to itself and hands them over when it leaves, on an error too.
    LineBuffer* const lines = session.console.lineBuffer();
    // The lines written there reach the console's other text when the scan
    // leaves, also on an error.
    struct Settle {
        LineBuffer* lines;
        ~Settle() {
            if (!lines)
                return;
            try {
                lines->settle();
            } catch (...) {
                // Leaving on an error already.
            }
        }
    } settleLines{lines};
    // The walk over a stretch's marks while the console lends its buffer,
    // both counts are converted and nothing is summed ahead: the common
    // case, taken with everything it keeps in locals and without a call.
    // Where it cannot write a line itself (no room, a long number) it hands
    // the state over first and lets the buffer write it, so that a failure
    // there leaves what the steps leave.
    const auto walkLent = [&](std::size_t& at, auto form) {
        constexpr bool Records = decltype(form)::value == LineBuffer::Form::Records;
        const std::uint8_t* const bytes = marks.bytes();
        const std::uint64_t from = marks.from();
        std::size_t pos = at;
        std::size_t handed = at; // the file stands here, the state counts to here
        // 0 or 1 for Count1 or Count2; the byte awaited says whether one is open.
        unsigned kind = open == &Count2;
        std::uint8_t awaited = open ? ExclusiveEnd : ExclusiveStart;
        static_assert((ExclusiveEnd & 1) == 1 && (ExclusiveStart & 1) == 0);
        unsigned inside = open ? startsInside : 0;
        std::size_t passed = 0;
        bool toggle = s.CountToggle;
        std::uint64_t sizes[2] = {s.Count1Size, s.Count2Size};
        // The open exclusive's size at offset p is p - sizeBase.
        std::size_t sizeBase = open ? pos - sizes[kind] : 0;
        // The offset after the open exclusive's F0; it wraps when that lies
        // before the stretch.
        std::size_t openedPos = static_cast<std::size_t>(openedAt - from);
        // What BytesCounted was at offset 0.
        const std::uint64_t countedBase = s.BytesCounted - pos;
        std::uint64_t currentStart = s.CurrentStart;
        std::uint64_t total = s.ExclusiveTotal;
        std::uint64_t biggestSize = s.BiggestSize;
        std::uint64_t biggestStart = s.BiggestStart;
        std::uint64_t knownSize = known.size;
        // The exclusives ended since the last hand-over; as many started,
        // give or take the one open then and now.
        std::uint64_t ends = 0;
        bool openHanded = open != nullptr;
        char* out = lines->cursor();
        const char* lastPlace = lines->lastLinePlace();
        const auto handOver = [&]() __attribute__((always_inline)) {
            if (pos > handed) {
                file.advance(pos - handed);
                s.BytesCounted = countedBase + pos;
                s.CurrentByte = bytes[pos - 1];
                handed = pos;
            }
            const bool openNow = awaited == ExclusiveEnd;
            if (openNow)
                sizes[kind] = pos - sizeBase;
            s.Count1Size = sizes[0];
            s.Count2Size = sizes[1];
            s.CurrentStart = currentStart;
            s.ExclusiveTotal = total;
            s.BiggestSize = biggestSize;
            s.BiggestStart = biggestStart;
            s.CountToggle = toggle;
            counts.add(ends + openNow - openHanded, ends);
            ends = 0;
            openHanded = openNow;
            openedAt = from + openedPos;
            open = openNow ? (kind ? &Count2 : &Count1) : nullptr;
            startsInside = inside;
            lines->wrote(out);
        };
        // The loop over the marks calls nothing, so that its state stays in
        // registers; a line it leaves to the buffer is written outside it.
        const std::uint32_t* mark = marks.marksFrom(pos);
        const std::uint32_t* const lastMark = marks.end();
        bool left = false;
        for (;;) {
            std::uint64_t leftToBuffer = 0; // the size of that line's exclusive, never 0
            for (; mark != lastMark; ++mark) {
                const std::size_t i = *mark;
                const std::uint8_t byte = bytes[i];
                if (byte != awaited) {
                    // An F7 between exclusives changes nothing; an F0 inside one
                    // is counted, and many of them leave the list.
                    ++passed;
                    inside += awaited & 1;
                    if (inside == DenseStarts) [[unlikely]] {
                        pos = i + 1;
                        left = true;
                        break;
                    }
                    continue;
                }
                pos = i + 1;
                if (awaited == ExclusiveStart) {
                    kind = toggle;
                    toggle = !toggle;
                    sizeBase = pos - sizes[kind];
                    openedPos = pos;
                    currentStart = countedBase + pos;
                    inside = 0;
                    awaited = ExclusiveEnd;
                    continue;
                }
                const std::uint64_t size = pos - sizeBase;
                total += size;
                if (size > biggestSize) {
                    biggestStart = currentStart;
                    biggestSize = size;
                }
                ++ends;
                if (pos - openedPos > knownSize) [[unlikely]] {
                    knownSize = pos - openedPos;
                    known.start = from + openedPos;
                    known.size = knownSize;
                    known.sumSoFar.reset();
                }
                if (out > lastPlace || (!Records && size >= ShortNumberLimit)) [[unlikely]] {
                    leftToBuffer = size;
                    ++mark;
                    break;
                }
                if constexpr (Records)
                    out = LineBuffer::putRecord(out, static_cast<std::uint8_t>(kind), size);
                else
                    out = formatShortNumberLineEnd(
                        startNumberLine(out, static_cast<std::uint8_t>(kind)), size);
                sizes[kind] = 0;
                awaited = ExclusiveStart;
            }
            if (leftToBuffer == 0)
                break;
            // The exclusive has ended; it keeps its size until its line is written.
            awaited = ExclusiveStart;
            sizes[kind] = leftToBuffer;
            handOver();
            lines->numberLine(static_cast<std::uint8_t>(kind), leftToBuffer);
            out = lines->cursor();
            lastPlace = lines->lastLinePlace();
            sizes[kind] = 0;
        }
        handOver();
        at = pos;
        marks.passedOver(passed);
        if (left)
            searchOn(at);
        return left;
    };
    for (;;) {
        const std::span<const std::uint8_t> buffered = file.buffered();
        if (buffered.empty())
            break;
        if (open && searchEnd) {
            const std::size_t hit = kernel.find(buffered.data(), buffered.size(), ExclusiveEnd);
            const bool found = hit < buffered.size();
            const std::size_t n = found ? hit + 1 : buffered.size();
            if (searchedFrom > 0 && !found && marks.holdsFilling(file)) {
                ahead.begin(openedAt);
                ahead.feed(marks.bytes(), marks.from(), searchedFrom, SumAhead::NoCap, kernel);
            }
            searchedFrom = 0;
            // The check sum stops 3 bytes before the F7.
            const std::uint64_t from = file.position();
            ahead.feed(buffered.data(), from, n,
                       found ? std::max<std::uint64_t>(from + hit, 3) - 3 : SumAhead::NoCap,
                       kernel);
            file.advance(n);
            extendExclusive(s, *open, n, buffered[n - 1]);
            if (found) {
                const std::uint64_t at = file.position();
                const std::uint64_t fillings = file.fillings();
                noteEnd(at);
                completeExclusive(session, counts, *open, lines);
                open = nullptr;
                searchEnd = false;
                if (lines)
                    lines->pace();
                if (!file.isOpen() || file.fillings() != fillings || file.position() != at)
                    undisturbed = false;
            }
            continue;
        }
        const std::uint64_t position = file.position();
        marks.cover(file, buffered, position, open != nullptr, kernel);
        const std::uint8_t* bytes = marks.bytes();
        std::size_t at = static_cast<std::size_t>(position - marks.from()); // read before it
        bool left = false; // the walk left the stretch's marks early
        if (lines && counts.converted() && !ahead.active()) {
            if (lines->form() == LineBuffer::Form::Records)
                left = walkLent(
                    at, std::integral_constant<LineBuffer::Form, LineBuffer::Form::Records>{});
            else
                left = walkLent(at,
                                std::integral_constant<LineBuffer::Form, LineBuffer::Form::Text>{});
        } else {
            std::size_t passed = 0;
            for (const std::uint32_t* mark = marks.marksFrom(at); mark != marks.end(); ++mark) {
                const std::size_t i = *mark;
                const std::uint8_t byte = bytes[i];
                const std::size_t n = i + 1 - at;
                if (!open) {
                    if (byte != ExclusiveStart) {
                        ++passed;
                        continue;
                    }
                    file.advance(n);
                    at = i + 1;
                    openedAt = marks.from() + at;
                    s.BytesCounted += n;
                    s.CurrentByte = byte;
                    open = s.CountToggle ? &Count2 : &Count1;
                    beginExclusive(session, counts, *open);
                    startsInside = 0;
                } else if (byte == ExclusiveEnd) {
                    file.advance(n);
                    at = i + 1;
                    extendExclusive(s, *open, n, byte);
                    noteEnd(marks.from() + at);
                    completeExclusive(session, counts, *open, lines);
                    open = nullptr;
                    // Writing to the console may have let something else use the
                    // file. The window drops a handler started during another, but
                    // the fuzzer nests them in console writes on purpose, so the
                    // scan checks that the file stayed put instead of assuming it.
                    if (!marks.fileAt(file, at)) {
                        undisturbed = false;
                        left = true;
                        break;
                    }
                } else if (++passed, ++startsInside == DenseStarts) {
                    // Many F0 bytes inside the exclusive: a file dense with them.
                    file.advance(n);
                    extendExclusive(s, *open, n, byte);
                    searchOn(i + 1);
                    left = true;
                    break;
                }
            }
            marks.passedOver(passed);
        }
        if (left)
            continue;
        const std::size_t n = marks.size() - at;
        if (n > 0) {
            file.advance(n);
            const std::uint8_t last = bytes[marks.size() - 1];
            if (open) {
                extendExclusive(s, *open, n, last);
                // An exclusive longer than a stretch: its F7 is searched for.
                searchOn(marks.size());
            } else {
                s.BytesCounted += n;
                s.CurrentByte = last;
            }
        }
    }
    if (undisturbed && known.size > 0 && identity && identityIfOpen(file) == identity) {
        known.file = *identity;
        session.knownExclusive = known;
    }
    if (open)
        leaveUnterminated(session, *open);
}

void Button7MouseUp(Session& session) {
    session.fields.setDelBtnVisible(false);
    if (!session.FileGuard())
        return;
    session.ResetDisplay();
    session.state.SourceFile.rewind();
    session.console.write(" File Requested = ");
    session.console.write(printableName(nameWithoutFolder(session.state.OpenDialogFileName)));
    session.console.lineEnd();
    session.console.lineEnd();
    session.fields.setEditText(EditField::Edit1, "0");
    session.fields.setEditText(EditField::Edit2, "0");
    AnalyseFile(session);
    session.console.lineEnd();
}

void AnalyseFile(Session& session) {
    SharedState& s = session.state;
    s.Count1Size = 0;
    s.Count2Size = 0;
    s.EndTally = 0;
    s.BytesCounted = 0;
    s.ExclusiveTotal = 0;
    s.BiggestSize = 0;
    s.CountToggle = false;
    // No sum of an earlier file may show in this run's verdict.
    s.StoredCheckSum = 0;
    s.RunningSum = 0;

    ScanExclusives(session);

    WriteSummary(session);
    ReportModelId(session);
    ReadStoredCheckSum(session);
    ComputeCheckSum(session);
    session.console.lineEnd();
    session.console.write("First Exclusive Starts at byte No: ");
    session.console.writeUnsigned(s.BiggestStart);
    session.console.lineEnd();
    CheckSumVerdict(session);
    session.console.lineEnd();
    writeLine(session.console, " ------------ End of Report-------------");
    session.fields.setCaption(CaptionField::Label15, "Report Completed");
}

void WriteSummary(Session& session) {
    const SharedState& s = session.state;
    ReportConsole& out = session.console;
    WindowFields& fields = session.fields;

    out.write("Total File Size = ");
    out.writeUnsigned(s.BytesCounted);
    out.lineEnd();
    out.write("Unused Exclusive Bytes = ");
    out.writeInt(static_cast<std::int64_t>(s.BytesCounted) -
                 static_cast<std::int64_t>(s.ExclusiveTotal));
    out.lineEnd();
    // An empty file has no share: it counts as none.
    const std::uint64_t percentage =
        s.BytesCounted == 0 ? 0 : s.ExclusiveTotal * 100 / s.BytesCounted;
    out.write("Percentage Exclusive = ");
    out.writeUnsigned(percentage);
    out.write("%");
    out.lineEnd();
    fields.setCaption(CaptionField::Label17, std::to_string(percentage) + "%");
    // The counts are read back from the two edit fields, not taken from the
    // scan: the fields are where the counts live (the scan and the tallies
    // hold them as numbers only while they run), so the summary reports and
    // judges whatever the fields show.
    const std::int64_t starts = session.countValue(EditField::Edit1);
    out.write(" Number of Exclusive Starts Found = ");
    out.writeInt(starts);
    out.lineEnd();
    const std::int64_t ends = session.countValue(EditField::Edit2);
    out.write(" Number of Exclusive Ends Found   = ");
    out.writeInt(ends);
    out.lineEnd();
    out.write(" Biggest Exclusive File Size      = ");
    out.writeUnsigned(s.BiggestSize);
    out.write(" Bytes");
    out.lineEnd();
    fields.setCaption(CaptionField::Label3, std::to_string(s.BiggestSize));
    out.lineEnd();

    const std::string startText = fields.editText(EditField::Edit1);
    const std::string endText = fields.editText(EditField::Edit2);
    if (startText == endText) {
        if (startText != "0")
            writeLine(out, "*********** File is good *****************");
        out.lineEnd();
        if (s.BiggestSize < 1000 && fields.editText(EditField::Edit1) != "0")
            writeLine(out, "***** May Not be a Rego File though? *****");
        out.lineEnd();
        if (session.countValue(EditField::Edit1) > 5)
            writeLine(out, " Possible Demo or EVT file ?");
        if (session.countValue(EditField::Edit1) > 5)
            out.lineEnd();
    }
    const bool agree = session.countValue(EditField::Edit1) == session.countValue(EditField::Edit2);
    if (!(agree && fields.editText(EditField::Edit1) != "0")) {
        writeLine(out, "               ------------------------");
        writeLine(out, "               ???  File is Inconsistent   ???  ");
        if (fields.editText(EditField::Edit1) != fields.editText(EditField::Edit2))
            writeLine(out, "               ??? Starts Don't equal Stops ??? ");
        writeLine(out, "               ------------------------");
        fields.setDelBtnVisible(true);
    }
}

void ReportModelId(Session& session) {
    SharedState& s = session.state;
    if (session.countValue(EditField::Edit1) == 0)
        return;
    s.SourceFile.rewind();
    if (s.BiggestStart == 0) {
        // From the file's first byte up to and including its first F0.
        const Run run = readThrough(s.SourceFile, ExclusiveStart);
        if (run.count > 0)
            s.CurrentByte = run.last;
        s.BiggestStart = run.count;
        if (!run.found)
            throw IoError(io_code::ReadBeyondEnd);
    }
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart + 2));
    s.CurrentByte = s.SourceFile.readNext();
    const char* suffix = "";
    if (s.CurrentByte == 0x0B)
        suffix = " = HX-1";
    else if (s.CurrentByte == 0x72)
        suffix = " = HS Series";
    session.console.write("Yamaha Model ID = ");
    session.console.writeHex(s.CurrentByte);
    session.console.write(suffix);
    session.console.lineEnd();
}

void ReadStoredCheckSum(Session& session) {
    SharedState& s = session.state;
    if (session.countTextIs(EditField::Edit2, "0"))
        return;
    if (session.countTextIs(EditField::Edit1, "0"))
        return;
    s.SourceFile.rewind();
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart + s.BiggestSize) - 2);
    s.CurrentByte = s.SourceFile.readNext();
    s.StoredCheckSum = s.CurrentByte;
}

void MeasureBiggest(Session& session) {
    SharedState& s = session.state;
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart));
    s.CheckedLength = 0;
    // The scan has read this far already when it vouches for where the F7 is.
    if (const auto& known = session.knownExclusive;
        known && known->start == s.BiggestStart &&
        session.knownFreeOfEnds(known->start, known->start + known->size - 1)) {
        s.SourceFile.seek(static_cast<std::int64_t>(known->start + known->size));
        s.CurrentByte = ExclusiveEnd;
        s.CheckedLength = known->size;
        return;
    }
    const Run run = readThrough(s.SourceFile, ExclusiveEnd);
    if (run.count > 0)
        s.CurrentByte = run.last;
    s.CheckedLength = run.count;
}

void ComputeCheckSum(Session& session) {
    SharedState& s = session.state;
    ByteFile& file = s.SourceFile;
    ReportConsole& out = session.console;
    if (session.countTextIs(EditField::Edit2, "0"))
        return;
    if (session.countTextIs(EditField::Edit1, "0"))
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
    // The scan summed this exclusive ahead: on from where it stands, when
    // nothing has moved since and the stop rule comes later.
    if (const auto& known = session.knownExclusive;
        known && known->sumSoFar && known->start == s.BiggestStart && s.SumPosition == 5 &&
        s.RunningSum == 0 && static_cast<std::int64_t>(known->sumSoFar->position) <= limit &&
        session.knowsOpenFile()) {
        const KnownExclusive::SumSoFar& soFar = *known->sumSoFar;
        file.seek(static_cast<std::int64_t>(soFar.offset));
        s.SumPosition = soFar.position;
        s.RunningSum = soFar.sum;
        s.CurrentByte = soFar.value;
    }
    for (;;) {
        // The iterations within the buffer at once, then one by the steps.
        sumBuffered(s, file, limit);
        if (file.atEnd()) {
            writeLine(out, " Exited on end of file");
            return;
        }
        s.CurrentByte = file.readNext();
        ++s.SumPosition;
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

void CheckSumVerdict(Session& session) {
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    if (s.StoredCheckSum == s.RunningSum && !session.countTextIs(EditField::Edit2, "0") &&
        s.StoredCheckSum != 0) {
        out.lineEnd();
        out.write("Data Check Sum of biggest Exclusive file (");
        out.writeUnsigned(s.BiggestSize);
        out.write(") has been correctly validated");
        out.lineEnd();
        session.fields.setCaption(CaptionField::Label17, "100%");
        session.fields.setHhALed3(true);
        return;
    }
    out.write("Data Check Sum ");
    out.writeHex(s.RunningSum);
    out.write(" was NOT Validated");
    out.lineEnd();
}

} // namespace pennovar
