// SPDX-License-Identifier: MIT
#include "analysis.h"

#include "errors.h"
#include "handler.h"
#include "input_file.h"
#include "kernels.h"
#include "line_buffer.h"
#include "printable_name.h"
#include "selection.h"
#include "window_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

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
    explicit ScanCounts(Session& session) : session_(session) {
        session.showRunningCounts(&counts_);
    }
    ScanCounts(const ScanCounts&) = delete;
    ScanCounts& operator=(const ScanCounts&) = delete;
    ~ScanCounts() {
        session_.showRunningCounts(nullptr);
        try {
            publish(EditField::Starts);
            publish(EditField::Ends);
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
    const RunningCounts& counts() const noexcept { return counts_; }
    // Increments counted aside while converted().
    void add(std::uint64_t starts, std::uint64_t ends) noexcept {
        counts_.starts =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(*counts_.starts) + starts);
        counts_.ends = static_cast<std::int64_t>(static_cast<std::uint64_t>(*counts_.ends) + ends);
    }

private:
    std::optional<std::int64_t>& slot(EditField field) {
        return field == EditField::Starts ? counts_.starts : counts_.ends;
    }
    void publish(EditField field) {
        if (const auto& count = slot(field))
            session_.fields.setEditText(field, std::to_string(*count));
    }

    Session& session_;
    RunningCounts counts_;
};

// The steps of measuring an exclusive, inlined into the scan, which takes them
// for every exclusive.

// An exclusive's F0 has just been read.
[[gnu::always_inline]] inline void beginExclusive(Session& session, ScanCounts& counts,
                                                  const CountKind& kind) {
    SharedState& s = session.state;
    s.CurrentStart = s.BytesCounted;
    s.CountToggle = kind.nextToggle;
    counts.increment(EditField::Starts);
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
    counts.increment(EditField::Ends);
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

// The F0 and F7 bytes of a stretch of the file's buffer, listed in one pass
// (with, from some kernels, the rare F1 to F6 bytes, which the walks pass
// over); a stretch small enough to stay in the processor's nearest cache.
// Where the marks come in no rhythm, as in random bytes, every other one
// opens or ends nothing and the walk cannot foresee which: there the list
// holds only the turns (the F0 bytes that open an exclusive and the F7
// bytes that end one) for a while, which costs more to make but is walked
// without a misstep.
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

// The scan's steps, taken a stretch of the buffer at a time: only the F0 and
// F7 bytes are looked at, from a list of them. Inside an exclusive that holds
// many F0 bytes, or runs past its stretch, its F7 is searched for instead, so
// that a file dense with F0 bytes is not listed byte by byte.
//
// Three walks share the scan's state, each in a function of its own: the
// search for the open exclusive's F7, the walk over a stretch's marks that
// takes the steps one by one, and the same walk while the console lends its
// buffer, which keeps the state to itself and gives it back through
// handOver().
class ExclusiveScanner {
public:
    explicit ExclusiveScanner(Session& session)
        : session_(session), s_(session.state), file_(session.state.SourceFile),
          kernel_(kernels::active()), counts_(session), lines_(session.console.lineBuffer()) {
        // What the scan learns of the biggest exclusive for the steps after
        // it, kept while the file keeps its identity.
        session.knownExclusive.reset();
        identity_ = identityIfOpen(file_);
    }
    ExclusiveScanner(const ExclusiveScanner&) = delete;
    ExclusiveScanner& operator=(const ExclusiveScanner&) = delete;
    // The lines written to a lent buffer reach the console's other text when
    // the scan leaves, also on an error.
    ~ExclusiveScanner() {
        if (!lines_)
            return;
        try {
            lines_->settle();
        } catch (...) {
            // Leaving on an error already.
        }
    }

    void run();
    // The counts as they stand; empty while not taken from their field.
    const RunningCounts& counts() const noexcept { return counts_.counts(); }

private:
    // The lent walk's copy of the scan's state, kept in registers while it
    // walks a stretch's marks.
    struct LentWalk {
        const std::uint8_t* bytes;
        std::uint64_t from;        // the stretch's first offset in the file
        std::size_t pos;           // read up to here
        std::size_t handed;        // the file stands here, the state counts to here
        unsigned kind;             // 0 or 1 for Count1 or Count2
        std::uint8_t awaited;      // the byte awaited: whether one is open
        unsigned inside;           // F0 bytes inside the open exclusive
        std::size_t passed;        // marks that opened or ended nothing
        bool toggle;               // CountToggle
        std::uint64_t sizes[2];    // Count1Size and Count2Size
        std::size_t sizeBase;      // the open exclusive's size at p is p - sizeBase
        std::size_t openedPos;     // after the open exclusive's F0; wraps before the stretch
        std::uint64_t countedBase; // BytesCounted at offset 0
        std::uint64_t currentStart;
        std::uint64_t total;
        std::uint64_t biggestSize;
        std::uint64_t biggestStart;
        std::uint64_t knownSize;
        // The exclusives ended since the last hand-over; as many started,
        // give or take the one open then and now.
        std::uint64_t ends;
        bool openHanded; // one was open at the last hand-over
        char* out;       // the lent buffer's cursor
        const char* lastPlace;
    };

    // Walk one: the open exclusive's F7, searched for through the buffer.
    void searchForEnd(std::span<const std::uint8_t> buffered);
    // Walk two: a stretch's marks from `at`, a step for each. True when it
    // left the marks early: the F7 is to be searched for.
    bool walkMarks(std::size_t& at);
    // Walk three: the same while the console lends its buffer, both counts
    // are converted and nothing is summed ahead: the common case, taken with
    // everything it keeps in locals and without a call.
    template <LineBuffer::Form F> bool walkLent(std::size_t& at);
    LentWalk startLentWalk(std::size_t at) const;
    void handOver(LentWalk& w);

    // An exclusive ended at offset `endedAt`: what the scan knows of the
    // biggest one so far.
    void noteEnd(std::uint64_t endedAt) {
        if (endedAt - openedAt_ > known_.size) {
            known_.start = openedAt_;
            known_.size = endedAt - openedAt_;
            known_.sumSoFar = ahead_.soFar();
        }
        ahead_.end();
    }
    // The open exclusive's F7 is searched for from here on; the stretch's
    // bytes up to `through` have been read. Its check sum is taken ahead
    // once it reaches past the buffer, from the stretch's bytes while the
    // buffer still holds them.
    void searchOn(std::size_t through) {
        searchEnd_ = true;
        searchedFrom_ = through;
    }

    // F0 bytes inside one exclusive walked in the list before its F7 is
    // searched for instead.
    static constexpr unsigned DenseStarts = 16;

    Session& session_;
    SharedState& s_;
    ByteFile& file_;
    const kernels::Set& kernel_;
    ScanCounts counts_;
    // With a console that lends its buffer, nothing but the scan can look at
    // the state or move the file while it walks a stretch.
    LineBuffer* const lines_;
    MarkList marks_;
    const CountKind* open_ = nullptr; // the exclusive being measured, if any
    bool searchEnd_ = false;          // its F7 is searched for
    std::size_t searchedFrom_ = 0;    // in the stretch; 0: the sum is not to begin
    unsigned startsInside_ = 0;
    std::optional<ByteFile::Identity> identity_;
    std::uint64_t openedAt_ = 0; // the offset after the open exclusive's F0
    KnownExclusive known_;
    SumAhead ahead_;
};

void ExclusiveScanner::run() {
    for (;;) {
        const std::span<const std::uint8_t> buffered = file_.buffered();
        if (buffered.empty())
            break;
        if (open_ && searchEnd_) {
            searchForEnd(buffered);
            continue;
        }
        const std::uint64_t position = file_.position();
        marks_.cover(file_, buffered, position, open_ != nullptr, kernel_);
        std::size_t at = static_cast<std::size_t>(position - marks_.from()); // read before it
        bool left;
        if (lines_ && counts_.converted() && !ahead_.active()) {
            left = lines_->form() == LineBuffer::Form::Records
                       ? walkLent<LineBuffer::Form::Records>(at)
                       : walkLent<LineBuffer::Form::Text>(at);
        } else {
            left = walkMarks(at);
        }
        if (left)
            continue;
        const std::size_t n = marks_.size() - at;
        if (n > 0) {
            file_.advance(n);
            const std::uint8_t last = marks_.bytes()[marks_.size() - 1];
            if (open_) {
                extendExclusive(s_, *open_, n, last);
                // An exclusive longer than a stretch: its F7 is searched for.
                searchOn(marks_.size());
            } else {
                s_.BytesCounted += n;
                s_.CurrentByte = last;
            }
        }
    }
    if (known_.size > 0 && identity_ && identityIfOpen(file_) == identity_) {
        known_.file = *identity_;
        session_.knownExclusive = known_;
    }
    if (open_)
        leaveUnterminated(session_, *open_);
}

void ExclusiveScanner::searchForEnd(std::span<const std::uint8_t> buffered) {
    const std::size_t hit = kernel_.find(buffered.data(), buffered.size(), ExclusiveEnd);
    const bool found = hit < buffered.size();
    const std::size_t n = found ? hit + 1 : buffered.size();
    if (searchedFrom_ > 0 && !found && marks_.holdsFilling(file_)) {
        ahead_.begin(openedAt_);
        ahead_.feed(marks_.bytes(), marks_.from(), searchedFrom_, SumAhead::NoCap, kernel_);
    }
    searchedFrom_ = 0;
    // The check sum stops 3 bytes before the F7.
    const std::uint64_t from = file_.position();
    ahead_.feed(buffered.data(), from, n,
                found ? std::max<std::uint64_t>(from + hit, 3) - 3 : SumAhead::NoCap, kernel_);
    file_.advance(n);
    extendExclusive(s_, *open_, n, buffered[n - 1]);
    if (found) {
        noteEnd(file_.position());
        completeExclusive(session_, counts_, *open_, lines_);
        open_ = nullptr;
        searchEnd_ = false;
        if (lines_)
            lines_->pace();
    }
}

bool ExclusiveScanner::walkMarks(std::size_t& at) {
    const std::uint8_t* bytes = marks_.bytes();
    std::size_t passed = 0;
    bool left = false;
    for (const std::uint32_t* mark = marks_.marksFrom(at); mark != marks_.end(); ++mark) {
        const std::size_t i = *mark;
        const std::uint8_t byte = bytes[i];
        const std::size_t n = i + 1 - at;
        if (!open_) {
            if (byte != ExclusiveStart) {
                ++passed;
                continue;
            }
            file_.advance(n);
            at = i + 1;
            openedAt_ = marks_.from() + at;
            s_.BytesCounted += n;
            s_.CurrentByte = byte;
            open_ = s_.CountToggle ? &Count2 : &Count1;
            beginExclusive(session_, counts_, *open_);
            startsInside_ = 0;
        } else if (byte == ExclusiveEnd) {
            file_.advance(n);
            at = i + 1;
            extendExclusive(s_, *open_, n, byte);
            noteEnd(marks_.from() + at);
            completeExclusive(session_, counts_, *open_, lines_);
            open_ = nullptr;
        } else if (++passed, byte == ExclusiveStart && ++startsInside_ == DenseStarts) {
            // Many F0 bytes inside the exclusive: a file dense with them.
            file_.advance(n);
            extendExclusive(s_, *open_, n, byte);
            searchOn(i + 1);
            left = true;
            break;
        }
    }
    marks_.passedOver(passed);
    return left;
}

ExclusiveScanner::LentWalk ExclusiveScanner::startLentWalk(std::size_t at) const {
    LentWalk w{};
    w.bytes = marks_.bytes();
    w.from = marks_.from();
    w.pos = at;
    w.handed = at;
    w.kind = open_ == &Count2;
    w.awaited = open_ ? ExclusiveEnd : ExclusiveStart;
    w.inside = open_ ? startsInside_ : 0;
    w.passed = 0;
    w.toggle = s_.CountToggle;
    w.sizes[0] = s_.Count1Size;
    w.sizes[1] = s_.Count2Size;
    w.sizeBase = open_ ? at - w.sizes[w.kind] : 0;
    w.openedPos = static_cast<std::size_t>(openedAt_ - w.from);
    w.countedBase = s_.BytesCounted - at;
    w.currentStart = s_.CurrentStart;
    w.total = s_.ExclusiveTotal;
    w.biggestSize = s_.BiggestSize;
    w.biggestStart = s_.BiggestStart;
    w.knownSize = known_.size;
    w.ends = 0;
    w.openHanded = open_ != nullptr;
    w.out = lines_->cursor();
    w.lastPlace = lines_->lastLinePlace();
    return w;
}

// The lent walk's state given back to the scan, so that from here on the
// file, the shared state, the counts and the lent buffer are as the steps one
// by one would have left them after offset w.pos of the stretch:
// - the file stands at w.pos, BytesCounted counts to it and CurrentByte is
//   the byte before it;
// - the sizes, CurrentStart, ExclusiveTotal, the biggest exclusive and
//   CountToggle are the walk's, the open exclusive's size measured to w.pos;
// - the counts take the starts and ends met since the last hand-over;
// - the scan's own members (the open exclusive, where it opened, its F0
//   bytes inside) follow;
// - the buffer keeps the lines written up to w.out.
// Anything that may fail or look at the state (a line the walk cannot write
// itself) comes only after a hand-over, so a failure leaves what the steps
// leave.
[[gnu::always_inline]] inline void ExclusiveScanner::handOver(LentWalk& w) {
    if (w.pos > w.handed) {
        file_.advance(w.pos - w.handed);
        s_.BytesCounted = w.countedBase + w.pos;
        s_.CurrentByte = w.bytes[w.pos - 1];
        w.handed = w.pos;
    }
    const bool openNow = w.awaited == ExclusiveEnd;
    if (openNow)
        w.sizes[w.kind] = w.pos - w.sizeBase;
    s_.Count1Size = w.sizes[0];
    s_.Count2Size = w.sizes[1];
    s_.CurrentStart = w.currentStart;
    s_.ExclusiveTotal = w.total;
    s_.BiggestSize = w.biggestSize;
    s_.BiggestStart = w.biggestStart;
    s_.CountToggle = w.toggle;
    counts_.add(w.ends + openNow - w.openHanded, w.ends);
    w.ends = 0;
    w.openHanded = openNow;
    openedAt_ = w.from + w.openedPos;
    open_ = openNow ? (w.kind ? &Count2 : &Count1) : nullptr;
    startsInside_ = w.inside;
    lines_->wrote(w.out);
}

template <LineBuffer::Form F> bool ExclusiveScanner::walkLent(std::size_t& at) {
    constexpr bool Records = F == LineBuffer::Form::Records;
    LentWalk w = startLentWalk(at);
    // The loop over the marks calls nothing, so that its state stays in
    // registers; a line it leaves to the buffer (no room, a long number) is
    // written outside it, after a hand-over.
    const std::uint32_t* mark = marks_.marksFrom(w.pos);
    const std::uint32_t* const lastMark = marks_.end();
    bool left = false;
    for (;;) {
        std::uint64_t leftToBuffer = 0; // the size of that line's exclusive, never 0
        for (; mark != lastMark; ++mark) {
            const std::size_t i = *mark;
            const std::uint8_t byte = w.bytes[i];
            if (byte != w.awaited) {
                // An F7 between exclusives changes nothing, nor does an F1 to
                // F6 that the list may hold; an F0 inside one is counted, and
                // many of them leave the list.
                ++w.passed;
                w.inside += byte == ExclusiveStart;
                if (w.inside == DenseStarts) [[unlikely]] {
                    w.pos = i + 1;
                    left = true;
                    break;
                }
                continue;
            }
            w.pos = i + 1;
            if (w.awaited == ExclusiveStart) {
                w.kind = w.toggle;
                w.toggle = !w.toggle;
                w.sizeBase = w.pos - w.sizes[w.kind];
                w.openedPos = w.pos;
                w.currentStart = w.countedBase + w.pos;
                w.inside = 0;
                w.awaited = ExclusiveEnd;
                continue;
            }
            const std::uint64_t size = w.pos - w.sizeBase;
            w.total += size;
            if (size > w.biggestSize) {
                w.biggestStart = w.currentStart;
                w.biggestSize = size;
            }
            ++w.ends;
            if (w.pos - w.openedPos > w.knownSize) [[unlikely]] {
                w.knownSize = w.pos - w.openedPos;
                known_.start = w.from + w.openedPos;
                known_.size = w.knownSize;
                known_.sumSoFar.reset();
            }
            if (w.out > w.lastPlace || (!Records && size >= ShortNumberLimit)) [[unlikely]] {
                leftToBuffer = size;
                ++mark;
                break;
            }
            if constexpr (Records)
                w.out = LineBuffer::putRecord(w.out, static_cast<std::uint8_t>(w.kind), size);
            else
                w.out = formatShortNumberLineEnd(
                    startNumberLine(w.out, static_cast<std::uint8_t>(w.kind)), size);
            w.sizes[w.kind] = 0;
            w.awaited = ExclusiveStart;
        }
        if (leftToBuffer == 0)
            break;
        // The exclusive has ended; it keeps its size until its line is written.
        w.awaited = ExclusiveStart;
        w.sizes[w.kind] = leftToBuffer;
        handOver(w);
        lines_->numberLine(static_cast<std::uint8_t>(w.kind), leftToBuffer);
        w.out = lines_->cursor();
        w.lastPlace = lines_->lastLinePlace();
        w.sizes[w.kind] = 0;
    }
    handOver(w);
    at = w.pos;
    marks_.passedOver(w.passed);
    if (left)
        searchOn(at);
    return left;
}

} // namespace

void ScanExclusives(Session& session) {
    ExclusiveScanner(session).run();
}

namespace {

// The console of a run whose report nobody reads.
class DiscardingConsole : public ReportConsole {
public:
    void write(std::string_view) override {}
    void lineEnd() override {}
    void flush() override {}
    void clear() override {}
    void writeHexBytes(const std::uint8_t*, std::size_t) override {}
    void writeNumberLine(std::string_view, std::uint64_t) override {}
};

// The scan's findings, also those of a scan an error ended.
void takeScan(AnalysisResult& result, const SharedState& s, const RunningCounts& counts) {
    result.size = s.BytesCounted;
    result.exclusiveBytes = s.ExclusiveTotal;
    result.biggestStart = s.BiggestStart;
    result.biggestSize = s.BiggestSize;
    result.starts = counts.starts.value_or(0);
    result.ends = counts.ends.value_or(0);
}

// The scan, its findings in `result`; the counts it did not take from their
// fields are left to be read there.
RunningCounts scanInto(Session& session, AnalysisResult& result) {
    ExclusiveScanner scanner(session);
    try {
        scanner.run();
    } catch (...) {
        takeScan(result, session.state, scanner.counts());
        throw;
    }
    takeScan(result, session.state, scanner.counts());
    return scanner.counts();
}

// A count the scan did not take from its field: the field's text stands for it.
std::int64_t countOf(Session& session, EditField field, const std::optional<std::int64_t>& taken) {
    return taken ? *taken : session.countValue(field);
}

void writeSummary(Session& session, AnalysisResult& result, const RunningCounts& taken) {
    ReportConsole& out = session.console;
    WindowFields& fields = session.fields;
    result.bytesOutside =
        static_cast<std::int64_t>(result.size) - static_cast<std::int64_t>(result.exclusiveBytes);
    // An empty file has no share: it counts as none.
    result.percentage = result.size == 0 ? 0 : result.exclusiveBytes * 100 / result.size;

    out.write("Total File Size = ");
    out.writeUnsigned(result.size);
    out.lineEnd();
    out.write("Unused Exclusive Bytes = ");
    out.writeInt(result.bytesOutside);
    out.lineEnd();
    out.write("Percentage Exclusive = ");
    out.writeUnsigned(result.percentage);
    out.write("%");
    out.lineEnd();
    fields.setCaption(CaptionField::Confidence, std::to_string(result.percentage) + "%");
    result.starts = countOf(session, EditField::Starts, taken.starts);
    out.write(" Number of Exclusive Starts Found = ");
    out.writeInt(result.starts);
    out.lineEnd();
    result.ends = countOf(session, EditField::Ends, taken.ends);
    out.write(" Number of Exclusive Ends Found   = ");
    out.writeInt(result.ends);
    out.lineEnd();
    out.write(" Biggest Exclusive File Size      = ");
    out.writeUnsigned(result.biggestSize);
    out.write(" Bytes");
    out.lineEnd();
    fields.setCaption(CaptionField::BiggestSize, std::to_string(result.biggestSize));
    out.lineEnd();

    const bool agree = result.starts == result.ends;
    if (agree) {
        if (result.starts != 0)
            writeLine(out, "*********** File is good *****************");
        out.lineEnd();
        if (result.biggestSize < 1000 && result.starts != 0)
            writeLine(out, "***** May Not be a Rego File though? *****");
        out.lineEnd();
        if (result.starts > 5) {
            writeLine(out, " Possible Demo or EVT file ?");
            out.lineEnd();
        }
    }
    if (!(agree && result.starts != 0)) {
        writeLine(out, "               ------------------------");
        writeLine(out, "               ???  File is Inconsistent   ???  ");
        if (!agree)
            writeLine(out, "               ??? Starts Don't equal Stops ??? ");
        writeLine(out, "               ------------------------");
        fields.setEraseButtonVisible(true);
    }
}

std::string_view modelNameOf(std::uint8_t model) {
    switch (model) {
    case 0x0B:
        return "HX-1";
    case 0x72:
        return "HS Series";
    default:
        return {};
    }
}

void reportModel(Session& session, AnalysisResult& result) {
    SharedState& s = session.state;
    if (result.starts == 0)
        return;
    s.SourceFile.rewind();
    if (s.BiggestStart == 0) {
        // From the file's first byte up to and including its first F0.
        const Run run = readThrough(s.SourceFile, ExclusiveStart);
        if (run.count > 0)
            s.CurrentByte = run.last;
        s.BiggestStart = run.count;
        result.biggestStart = run.count;
        if (!run.found)
            throw IoError(io_code::ReadBeyondEnd);
    }
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart + 2));
    s.CurrentByte = s.SourceFile.readNext();
    result.modelByte = s.CurrentByte;
    result.modelName = modelNameOf(s.CurrentByte);

    session.console.write("Yamaha Model ID = ");
    session.console.writeHex(*result.modelByte);
    if (!result.modelName.empty()) {
        session.console.write(" = ");
        session.console.write(result.modelName);
    }
    session.console.lineEnd();
}

void readStoredCheckSum(Session& session, AnalysisResult& result) {
    SharedState& s = session.state;
    s.SourceFile.rewind();
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart + s.BiggestSize) - 2);
    s.CurrentByte = s.SourceFile.readNext();
    s.StoredCheckSum = s.CurrentByte;
    result.storedCheckSum = s.StoredCheckSum;
}

// Where the biggest exclusive's F7 is: CheckedLength, its size.
void measureBiggest(Session& session) {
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

void computeCheckSum(Session& session, AnalysisResult& result) {
    SharedState& s = session.state;
    ByteFile& file = s.SourceFile;
    ReportConsole& out = session.console;
    measureBiggest(session);
    s.SumPosition = 5;
    s.RunningSum = 0;
    const auto firstSummed = static_cast<std::int64_t>(s.BiggestStart + 4);
    file.rewind();
    file.seek(firstSummed);
    s.CurrentByte = file.readNext();
    result.sumStartByte = s.CurrentByte;
    out.write("Start CS from ");
    out.writeHex(*result.sumStartByte);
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
            result.computedCheckSum = s.RunningSum;
            result.sumReachedEnd = true;
            writeLine(out, " Exited on end of file");
            return;
        }
        s.CurrentByte = file.readNext();
        ++s.SumPosition;
        if (static_cast<std::int64_t>(s.SumPosition) > limit) {
            out.lineEnd();
            s.RunningSum = (s.RunningSum + s.CurrentByte) & 0x7F;
            result.computedCheckSum = s.RunningSum;
            result.targetBytes[0] = file.readNext();
            result.targetBytes[1] = file.readNext();
            out.write("Combination Target ");
            out.writeHex(*result.targetBytes[0]);
            out.writeHex(*result.targetBytes[1]);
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

void judgeCheckSum(Session& session, AnalysisResult& result) {
    ReportConsole& out = session.console;
    const std::uint8_t stored = result.storedCheckSum.value_or(0);
    const std::uint8_t computed = result.computedCheckSum.value_or(0);
    result.verdict = stored == computed && result.ends != 0 && stored != 0
                         ? AnalysisResult::Verdict::Validated
                         : AnalysisResult::Verdict::NotValidated;
    if (result.verdict == AnalysisResult::Verdict::Validated) {
        out.lineEnd();
        out.write("Data Check Sum of biggest Exclusive file (");
        out.writeUnsigned(result.biggestSize);
        out.write(") has been correctly validated");
        out.lineEnd();
        session.fields.setCaption(CaptionField::Confidence, "100%");
        session.fields.setCheckSumLamp(true);
        return;
    }
    out.write("Data Check Sum ");
    out.writeHex(computed);
    out.write(" was NOT Validated");
    out.lineEnd();
}

// A run of its own on a session of its own, as a freshly started program
// with the file just chosen; an error that ends it goes into the value.
template <class Steps>
AnalysisResult runAlone(InputFile* input, const std::string& name, ReportConsole& console,
                        Steps&& steps) {
    AnalysisResult result;
    MemoryFields fields;
    Session session(console, fields);
    session.state.SourceFile.setOpenMode(OpenMode::ReadOnly);
    const HandlerScope scope;
    try {
        session.forgetBiggestStart();
        if (input)
            OpenChosenDescriptor(session, input->duplicate(), name);
        else
            OpenChosenFile(session, name);
        steps(session, result);
    } catch (const HandlerError& error) {
        result.error = error.what();
    }
    return result;
}

} // namespace

void runAnalysis(Session& session, AnalysisResult& result) {
    result = AnalysisResult{};
    session.fields.setEraseButtonVisible(false);
    if (!session.FileGuard())
        return;
    session.ResetDisplay();
    session.state.SourceFile.rewind();
    session.console.write(" File Requested = ");
    session.console.write(printableName(nameWithoutFolder(session.state.OpenDialogFileName)));
    session.console.lineEnd();
    session.console.lineEnd();
    session.fields.setEditText(EditField::Starts, "0");
    session.fields.setEditText(EditField::Ends, "0");
    AnalyseFile(session, result);
    session.console.lineEnd();
}

void analyseChosenFile(Session& session) {
    AnalysisResult result;
    runAnalysis(session, result);
}

void AnalyseFile(Session& session, AnalysisResult& result) {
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

    const RunningCounts taken = scanInto(session, result);
    writeSummary(session, result, taken);
    reportModel(session, result);
    if (result.starts != 0 && result.ends != 0) {
        readStoredCheckSum(session, result);
        computeCheckSum(session, result);
    }
    session.console.lineEnd();
    session.console.write("First Exclusive Starts at byte No: ");
    session.console.writeUnsigned(result.biggestStart);
    session.console.lineEnd();
    judgeCheckSum(session, result);
    session.console.lineEnd();
    writeLine(session.console, " ------------ End of Report-------------");
    session.fields.setCaption(CaptionField::Status, "Report Completed");
}

void ComputeCheckSum(Session& session) {
    if (session.countTextIs(EditField::Ends, "0") || session.countTextIs(EditField::Starts, "0"))
        return;
    AnalysisResult result;
    computeCheckSum(session, result);
}

AnalysisResult analyseAlone(InputFile* input, const std::string& name, ReportConsole& console) {
    return runAlone(input, name, console,
                    [](Session& session, AnalysisResult& result) { runAnalysis(session, result); });
}

AnalysisResult scanAlone(InputFile& input) {
    DiscardingConsole console;
    return runAlone(&input, input.name(), console,
                    [](Session& session, AnalysisResult& result) { scanInto(session, result); });
}

} // namespace pennovar
