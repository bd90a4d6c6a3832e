// SPDX-License-Identifier: MIT
// The message builder (identification and check sums) and the raw reader.

#include "reading.h"

#include "checksum_rules.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace pennovar::catalog::detail {

namespace {

using rules::Roland;
using rules::UniversalNonRealTime;
using rules::Yamaha;
constexpr std::uint8_t Korg = 0x42;
constexpr std::uint8_t UniversalRealTime = 0x7F;

const char* yamahaModelName(std::uint8_t family, std::uint8_t model) {
    const bool electone = family == 0x70;
    switch (model) {
    case 0x0B:
        return electone ? "Electone HX-1" : "HX-1";
    case 0x72:
        return electone ? "Electone HS Series" : "HS Series";
    }
    return electone ? "Electone" : nullptr;
}

} // namespace

MessageBuilder::MessageBuilder(CatalogVisitor& visitor, Totals& totals)
    : visitor_(visitor), sink_(visitor.wantsContent() ? &visitor : nullptr),
      checksums_(visitor.wantsChecksums()), totals_(totals), kernels_(kernels::active()),
      makers_(makerIndex()) {}

void MessageBuilder::start(std::uint64_t offset) {
    message_.offset = offset;
    message_.realtimeInside = 0;
    open_ = true;
    length_ = 0;
    sum4_ = 0;
    xor1_ = 0;
    electone_ = false;
    needsSums_ = false;
    escapeAt_ = 5;
    escapeSum_ = 0;
    static constexpr std::uint8_t F0 = 0xF0;
    add(&F0, 1);
}

void MessageBuilder::startWith(std::uint64_t offset, const std::uint8_t* p, std::size_t n) {
    startWithInline(offset, p, n, false);
}

[[gnu::always_inline]] inline void MessageBuilder::startWithInline(std::uint64_t offset,
                                                                   const std::uint8_t* p,
                                                                   std::size_t n, bool whole) {
    if (n < Message::HeadSize) {
        start(offset);
        if (n > 1)
            add(p + 1, n - 1);
        return;
    }
    if (sink_) {
        if (whole)
            sink_->wholeContent(p, n);
        else
            sink_->content(p, n);
    }
    // The whole message at hand: its first bytes, last eight and sums taken
    // straight from memory rather than piece by piece.
    message_.offset = offset;
    message_.realtimeInside = 0;
    open_ = true;
    std::memcpy(message_.head, p, Message::HeadSize);
    length_ = 4;
    decide();
    escapeAt_ = 5;
    escapeSum_ = 0;
    sum4_ = 0;
    length_ = n;
    // The sums and the last bytes serve the check sum alone.
    if (!checksums_)
        return;
    if (electone_)
        electoneAlong(p + escapeAt_, n);
    xor1_ = static_cast<std::uint8_t>(p[1] ^ p[2] ^ p[3]);
    if (needsSums_)
        kernels_.sumXor(p + 4, p + n, &sum4_, &xor1_);
    std::uint64_t last8;
    std::memcpy(&last8, p + n - 8, 8);
    const unsigned shift = static_cast<unsigned>((n - 8) & 7) * 8;
    last8 = shift ? (last8 << shift | last8 >> (64 - shift)) : last8;
    std::memcpy(ring_, &last8, 8);
}

void MessageBuilder::addOne(std::uint8_t byte) {
    const std::uint64_t offset = length_;
    if (offset < Message::HeadSize)
        message_.head[offset] = byte;
    if (offset >= 4)
        sum4_ += byte;
    if (offset >= 1)
        xor1_ ^= byte;
    ring_[offset & 7] = byte;
    ++length_;
    // The escape rule begins at offset 5: addBytes() takes it, a piece at a time.
    if (offset == 3)
        decide();
}

namespace {

// Each rule's tests and judging function called directly, in table order.
template <std::size_t... I>
[[gnu::always_inline]] inline void claimRunning(const std::uint8_t* h, bool& escape, bool& sums,
                                                std::index_sequence<I...>) {
    ((ChecksumRuleTable[I].claims(h, 4) ? (ChecksumRuleTable[I].escapeSum ? escape : sums) = true
                                        : false),
     ...);
}

template <std::size_t I = 0>
[[gnu::always_inline]] inline void judgeByTable(const RuleInput& in, Checksum& c) {
    if constexpr (I < ChecksumRuleCount) {
        constexpr const ChecksumRuleEntry& rule = ChecksumRuleTable[I];
        if (!rule.claims(in.head, in.n) || !rule.fits(in)) {
            judgeByTable<I + 1>(in, c);
            return;
        }
        if (in.total() < rule.needs) {
            if (!rule.shortReason)
                return;
            c.rule = rule.rule;
            c.verdict = ChecksumVerdict::Bad;
            c.reason = rule.shortReason;
            if (rule.storedWhenShort)
                c.stored = in.stored;
            return;
        }
        c.rule = rule.rule;
        rule.judge(in, c);
    }
}

} // namespace

[[gnu::always_inline]] inline void MessageBuilder::decide() {
    // The running values kept are those the rules about the message read:
    // the escape rule's sum, or the plain sums; neither for most messages.
    electone_ = false;
    needsSums_ = false;
    if (!checksums_)
        return;
    claimRunning(message_.head, electone_, needsSums_,
                 std::make_index_sequence<ChecksumRuleCount>());
}

void MessageBuilder::addBytes(const std::uint8_t* p, std::size_t n) {
    const std::uint8_t* end = p + n;
    if (length_ == 1 && n >= 3) {
        // Offsets 1 to 3 at once: they tell which sums the message needs.
        std::uint8_t* h = message_.head;
        h[1] = ring_[1] = p[0];
        h[2] = ring_[2] = p[1];
        h[3] = ring_[3] = p[2];
        xor1_ ^= static_cast<std::uint8_t>(p[0] ^ p[1] ^ p[2]);
        length_ = 4;
        p += 3;
        decide();
    }
    // Byte by byte up to offset 3.
    while (p < end && length_ < 4)
        addOne(*p++);
    if (p == end)
        return;
    const std::size_t count = static_cast<std::size_t>(end - p);
    if (electone_)
        electoneOn(p, count);
    if (length_ < Message::HeadSize) {
        const std::size_t room = static_cast<std::size_t>(Message::HeadSize - length_);
        std::memcpy(message_.head + length_, p, count < room ? count : room);
    }
    if (needsSums_)
        kernels_.sumXor(p, end, &sum4_, &xor1_);
    if (count >= 8) {
        // The last eight bytes, each to its place by offset modulo 8.
        std::uint64_t last8;
        std::memcpy(&last8, end - 8, 8);
        const unsigned shift = static_cast<unsigned>((length_ + count - 8) & 7) * 8;
        last8 = shift ? (last8 << shift | last8 >> (64 - shift)) : last8;
        std::memcpy(ring_, &last8, 8);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            ring_[(length_ + i) & 7] = p[i];
    }
    length_ += count;
}

namespace {

bool isEscapeMarker(std::uint8_t byte) {
    return byte == 0x50 || byte == 0x60 || byte == 0x70;
}

} // namespace

// The escape rule's sum, one step behind the reading: a byte is summed in
// the normal way once three more bytes follow it (then it lies below the
// stop position); the rest waits for the message's end. Offsets count from
// the F0; n, the offset of the F7, is the content length.
//
// Here for `count` more content bytes at p, which follow the byte at offset
// length_ - 1: the iterations that begin before p (at most three bytes, kept
// in the ring) a byte at a time, then electoneAlong().
void MessageBuilder::electoneOn(const std::uint8_t* p, std::size_t count) {
    const std::uint64_t from = length_;
    const std::uint64_t n = from + count;
    const auto byteAt = [&](std::uint64_t offset) {
        return offset < from ? ring_[offset & 7] : p[offset - from];
    };
    while (escapeAt_ < from && escapeAt_ + 3 < n) {
        std::uint8_t value = byteAt(escapeAt_);
        std::uint64_t step = 1;
        if (value >= 0x40 && isEscapeMarker(byteAt(escapeAt_ + 1))) {
            value =
                static_cast<std::uint8_t>((value & 0x3F) | ((byteAt(escapeAt_ + 1) - 0x40) << 2));
            step = 2;
        }
        escapeSum_ = static_cast<std::uint8_t>((escapeSum_ + value) & 0x7F);
        escapeAt_ += step;
    }
    if (escapeAt_ >= from)
        electoneAlong(p + (escapeAt_ - from), n);
}

// The escape rule's sum once the content reaches offset n, the bytes from
// escapeAt_ to n lying together at p: the iterations that begin where three
// more bytes follow, taken as if zeros followed the byte at n - 3, which
// neither join nor add: the one question left is whether that byte joins
// the one before it.
void MessageBuilder::electoneAlong(const std::uint8_t* p, std::uint64_t n) {
    const std::uint64_t from = escapeAt_;
    if (from + 3 >= n)
        return;
    std::uint64_t sum = escapeSum_;
    kernels_.sumEscapesPadded(p, static_cast<std::size_t>(n - 2 - from), sum);
    // The byte at n - 3 is joined when it is a marker at a joined place of
    // its run: the run's first when the byte before the run is 40 or more
    // and begins an iteration (as the one at `from` does), else its second.
    const auto last = static_cast<std::size_t>(n - 3 - from);
    bool joined = false;
    if (isEscapeMarker(p[last])) {
        std::size_t first = last;
        while (first > 0 && isEscapeMarker(p[first - 1]))
            --first;
        const bool fromFirst = first > 0 && p[first - 1] >= 0x40;
        joined = ((last - first) % 2 == 0) == fromFirst;
    }
    // The stop: the byte after the last iteration, which check() adds as read.
    escapeAt_ = joined ? n - 2 : n - 3;
    if (!joined)
        sum -= p[last];
    escapeSum_ = static_cast<std::uint8_t>(sum & 0x7F);
}

[[gnu::always_inline]] inline void MessageBuilder::identify() {
    Message& m = message_;
    const std::uint8_t* h = m.head;
    const std::uint64_t n = length_;
    m.maker = {};
    m.makerName = nullptr;
    m.device = -1;
    m.model = {};
    m.modelName = nullptr;
    if (n < 2 || h[1] >= 0x80)
        return;
    if (h[1] != 0) {
        m.maker.bytes[0] = h[1];
        m.maker.size = 1;
    } else {
        if (n < 4 || h[2] >= 0x80 || h[3] >= 0x80)
            return;
        m.maker = {{0, h[2], h[3]}, 3};
        m.makerName = makers_.threeByte(h[2], h[3]);
        return;
    }
    const std::uint8_t id = h[1];
    if (id == UniversalNonRealTime || id == UniversalRealTime) {
        m.makerName = universalName(id, n > 3 ? h[3] : -1, n > 4 ? h[4] : -1);
        if (n > 2)
            m.device = h[2];
        return;
    }
    m.makerName = makers_.oneByte(id);
    if (n < 3)
        return;
    switch (id) {
    case Yamaha:
        // Byte 2: 0n bulk dump, 1n parameter change, 2n dump request, 3n
        // parameter request, n the device number; 70 the Electone family.
        if (h[2] < 0x40)
            m.device = h[2] & 0x0F;
        if (n > 3) {
            m.model = {{h[3]}, 1};
            m.modelName = yamahaModelName(h[2], h[3]);
        }
        break;
    case Roland: {
        // Device ID, then the model ID: leading 00 bytes and one that is not.
        m.device = h[2];
        std::size_t size = 0;
        while (size < 4 && 3 + size < n) {
            m.model.bytes[size] = h[3 + size];
            ++size;
            if (h[2 + size] != 0)
                break;
        }
        if (size > 0 && m.model.bytes[size - 1] != 0)
            m.model.size = static_cast<std::uint8_t>(size);
        else
            m.model = {};
        break;
    }
    case Korg:
        // Format 3n: n the channel.
        if ((h[2] & 0xF0) == 0x30)
            m.device = h[2] & 0x0F;
        if (n > 3)
            m.model = {{h[3]}, 1};
        break;
    }
}

[[gnu::always_inline]] inline void MessageBuilder::check() {
    Message& m = message_;
    Checksum& c = m.checksum;
    c = {};
    if (!checksums_ || m.status != Framing::Complete || length_ < 2 || m.maker.size != 1)
        return;
    RuleInput in;
    in.head = m.head;
    in.n = length_;
    in.stored = last(1);
    in.modelSize = m.model.size;
    in.sum4 = sum4_;
    in.xor1 = xor1_;
    // The stop of the escape rule's sum is added as read (see electoneOver).
    if (electone_)
        in.escapeSum = static_cast<std::uint8_t>((escapeSum_ + ring_[escapeAt_ & 7]) & 0x7F);
    judgeByTable(in, c);
}

void MessageBuilder::drop() {
    open_ = false;
    if (sink_)
        sink_->dropContent();
}

void MessageBuilder::finish(Framing status, std::uint64_t length) {
    finishInline(status, length);
}

[[gnu::always_inline]] inline void MessageBuilder::finishInline(Framing status,
                                                                std::uint64_t length) {
    Message& m = message_;
    open_ = false;
    m.status = status;
    m.length = length;
    m.contentLength = length_;
    identify();
    check();
    ++totals_.messages;
    switch (status) {
    case Framing::Complete:
        ++totals_.complete;
        break;
    case Framing::Unterminated:
        ++totals_.unterminated;
        break;
    case Framing::Interrupted:
        ++totals_.interrupted;
        break;
    }
    switch (m.checksum.verdict) {
    case ChecksumVerdict::Good:
        ++totals_.checksumGood;
        break;
    case ChecksumVerdict::Bad:
        ++totals_.checksumBad;
        break;
    case ChecksumVerdict::None:
        ++totals_.checksumNone;
        break;
    }
    visitor_.message(m);
}

void MessageBuilder::whole(std::uint64_t offset, const std::uint8_t* p, std::size_t n) {
    startWithInline(offset, p, n, true);
    finishInline(Framing::Complete, n + 1);
}

// A byte stream framed as MIDI receivers frame it: F0 opens; F7 completes;
// another F0 leaves the open message unterminated and opens the next; any
// other status byte but a real-time one (F8-FF, skipped and counted) ends it
// as interrupted and belongs to no message.
//
// Unless raw reading is asked for, two more things are found in the bytes:
// MIDI files (a well-formed "MThd" header, then its first "MTrk" header),
// read as MIDI files, and Electone ELS registration blocks: a message that
// begins F0 43 70 78 and meets a status byte before its F7 carries 8-bit
// data, and becomes a container that ends at the first F7 outside its
// embedded MIDI files. No public description of the block's layout (length
// fields, a check sum) is known, so none is checked.
//
// The window is read in stretches: the places of all status bytes of a
// stretch, and of every "T" after an "M", are listed first in one pass, then
// walked. A message is the data between two of those places, so no search
// runs per message.
class RawReader {
public:
    RawReader(Input& input, CatalogVisitor& visitor, Totals& totals, bool embedded)
        : input_(input), visitor_(visitor), totals_(totals), builder_(visitor, totals),
          kernels_(kernels::active()), marks_(new std::uint32_t[Stretch]), embedded_(embedded) {}

    void run();

private:
    static constexpr std::size_t Stretch = 16 * 1024;
    static constexpr std::size_t FirstStretch = 512;
    enum class State { Outside, Inside, InContainer };

    // Walks [from, to); true when it stopped for an embedded MIDI file, which
    // was then read: the input stands after it.
    bool walk(const std::uint8_t* from, const std::uint8_t* to);
    bool embeddedAt(const std::uint8_t* header, const std::uint8_t* p);
    // In container data from `from`: the first F7, or the "M" of the first
    // "MT" that lies whole before `to`; else `to`.
    const std::uint8_t* containerStop(const std::uint8_t* from, const std::uint8_t* to) const {
        for (const std::uint8_t* p = from; p < to; ++p) {
            p += kernels_.findEither(p, static_cast<std::size_t>(to - p), 0xF7, 'M');
            if (p == to || *p == 0xF7 || (p + 1 < to && p[1] == 'T'))
                return p;
        }
        return to;
    }
    // Where a message's first bytes end before the mark r: at the "M" when r
    // is the "T" after it, which is held back.
    static const std::uint8_t* heldBack(const std::uint8_t* r, const std::uint8_t* stop) {
        return r < stop && *r < 0x80 ? r - 1 : r;
    }
    bool elsHead() {
        const Message& m = builder_.message();
        return builder_.contentLength() >= 4 && m.head[1] == 0x43 && m.head[2] == 0x70 &&
               m.head[3] == 0x78;
    }
    void becomeContainer() {
        block_ = {};
        block_.offset = builder_.message().offset;
        builder_.drop();
        state_ = State::InContainer;
    }
    void endContainer(std::uint64_t end, bool closed) {
        block_.length = end - block_.offset;
        block_.closed = closed;
        ++totals_.containers;
        if (!closed)
            ++totals_.containersOpen;
        visitor_.container(block_);
        state_ = State::Outside;
    }

    Input& input_;
    CatalogVisitor& visitor_;
    Totals& totals_;
    MessageBuilder builder_;
    const kernels::Set& kernels_;
    const std::unique_ptr<std::uint32_t[]> marks_;
    const bool embedded_; // MIDI files and containers are looked for
    State state_ = State::Outside;
    ContainerBlock block_;
    std::uint32_t embeddedFiles_ = 0;
    std::vector<std::uint8_t> lookAhead_; // the look ahead's window, kept
};

bool RawReader::embeddedAt(const std::uint8_t* header, const std::uint8_t* p) {
    const std::uint64_t at = input_.offsetOf(header);
    EmbeddedHeader head;
    if (!readEmbeddedHeader(header, static_cast<std::size_t>(input_.end - header), head))
        return false;
    // A header whose first track runs past the end of the file is a cut MIDI
    // file inside a container; elsewhere, the chance bytes of other data.
    const bool fits = at + EmbeddedHeader::Size + head.firstTrackLength <= input_.size();
    if (!fits && state_ != State::InContainer)
        return false;
    EmbeddedFile file;
    file.number = embeddedFiles_;
    if (!checkEmbedded(input_, at, file, lookAhead_))
        return false;
    switch (state_) {
    case State::Outside:
        totals_.bytesOutside += static_cast<std::uint64_t>(header - p);
        break;
    case State::Inside:
        if (header > p)
            builder_.add(p, static_cast<std::size_t>(header - p));
        if (elsHead()) {
            becomeContainer();
        } else {
            builder_.finish(Framing::Unterminated, at - builder_.message().offset);
            state_ = State::Outside;
        }
        break;
    case State::InContainer:
        break;
    }
    ++embeddedFiles_;
    input_.cur = header;
    readEmbedded(input_, visitor_, totals_, file);
    return true;
}

bool RawReader::walk(const std::uint8_t* from, const std::uint8_t* to) {
    std::uint32_t* const marks = marks_.get();
    // In a local while the walk runs: the calls out could change the member.
    State state = state_;
    // The stretches grow from a small first one: a walk that begins after an
    // embedded MIDI file often meets the next one within a few hundred bytes,
    // and would list a whole stretch's places for nothing.
    std::size_t stretch = FirstStretch;
    for (const std::uint8_t* base = from; base < to;) {
        if (state == State::InContainer) {
            // Container data is 8-bit: half its bytes are status bytes. Only
            // its F7 and the "MT" of an embedded MIDI file matter in it, so
            // those alone are looked for.
            const std::uint8_t* const q = containerStop(base, to);
            if (q == to)
                break;
            if (*q == 0xF7) {
                endContainer(input_.offsetOf(q) + 1, true);
                state = State::Outside;
                stretch = FirstStretch;
            } else {
                state_ = state;
                if (embeddedAt(q, q))
                    return true;
                state = state_;
            }
            base = q + 1;
            continue;
        }
        const std::uint8_t* stop =
            to - base > static_cast<std::ptrdiff_t>(stretch) ? base + stretch : to;
        stretch = std::min(stretch * 2, Stretch);
        // An "MT" is never split between two stretches.
        if (embedded_ && stop < to && stop[-1] == 'M')
            --stop;
        const std::size_t count =
            embedded_ ? kernels_.listAtLeastOrPair(base, stop, 0x80, 'M', 'T', marks)
                      : kernels_.listAtLeast(base, stop, 0x80, marks);
        const std::uint8_t* p = base; // the bytes before p are accounted for
        const auto nextMark = [&](std::size_t i) {
            return i + 1 < count ? base + marks[i + 1] : stop;
        };
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* const q = base + marks[i];
            const std::uint8_t status = *q;
            if (status < 0x80) {
                // The "T" of an "MT": held back until the header is judged.
                state_ = state;
                if (embeddedAt(q - 1, p))
                    return true;
                state = state_;
                continue;
            }
            if (state == State::InContainer) {
                if (status == 0xF7) {
                    endContainer(input_.offsetOf(q) + 1, true);
                    state = State::Outside;
                    p = q + 1;
                }
                continue;
            }
            if (state == State::Outside) {
                // Status bytes 80-EF outside a message are plain bytes outside.
                if (status < 0xF0)
                    continue;
                totals_.bytesOutside += static_cast<std::uint64_t>(q - p);
                if (status == 0xF0) {
                    const std::uint8_t* const r = heldBack(nextMark(i), stop);
                    if (r < stop && *r == 0xF7) {
                        // The usual message, F0 to F7 with nothing between to
                        // stop it: read in one step.
                        builder_.whole(input_.offsetOf(q), q, static_cast<std::size_t>(r - q));
                        ++i;
                        p = r + 1;
                        continue;
                    }
                    builder_.startWith(input_.offsetOf(q), q, static_cast<std::size_t>(r - q));
                    state = State::Inside;
                    p = r;
                    continue;
                }
                if (status == 0xF7)
                    ++totals_.strayF7;
                ++totals_.bytesOutside;
                p = q + 1;
                continue;
            }
            if (q > p)
                builder_.add(p, static_cast<std::size_t>(q - p));
            const std::uint64_t at = input_.offsetOf(q);
            const std::uint64_t start = builder_.message().offset;
            p = q + 1;
            if (status >= 0xF8) {
                builder_.addRealtime();
            } else if (status == 0xF7) {
                builder_.finish(Framing::Complete, at - start + 1);
                state = State::Outside;
            } else if (embedded_ && elsHead()) {
                becomeContainer();
                state = State::InContainer;
                // The rest of the stretch is container data.
                stop = p;
                break;
            } else if (status == 0xF0) {
                builder_.finish(Framing::Unterminated, at - start);
                const std::uint8_t* const r = heldBack(nextMark(i), stop);
                builder_.startWith(at, q, static_cast<std::size_t>(r - q));
                p = r;
            } else {
                builder_.finish(Framing::Interrupted, at - start);
                ++totals_.bytesOutside;
                state = State::Outside;
            }
        }
        if (state == State::Outside)
            totals_.bytesOutside += static_cast<std::uint64_t>(stop - p);
        else if (state == State::Inside && stop > p)
            builder_.add(p, static_cast<std::size_t>(stop - p));
        base = stop;
    }
    state_ = state;
    return false;
}

void RawReader::run() {
    bool atEnd = false;
    while (input_.cur < input_.end || input_.refill()) {
        const std::uint8_t* const end = input_.end;
        const std::uint8_t* walkEnd = end;
        // When more bytes follow, the walk stops short of the window's end, so
        // that a header met in it lies whole in the window; the bytes left are
        // the next window's first.
        if (embedded_ && !atEnd && input_.more()) {
            walkEnd = end - static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                EmbeddedHeader::Size, static_cast<std::size_t>(end - input_.cur)));
            if (walkEnd > input_.cur && walkEnd[-1] == 'M')
                --walkEnd;
        }
        if (walk(input_.cur, walkEnd))
            continue;
        if (walkEnd == end) {
            input_.cur = end;
            continue;
        }
        if (!input_.refillKeeping(walkEnd)) {
            if (!input_.readError.empty())
                break;
            atEnd = true;
        }
    }
    if (state_ == State::Inside) {
        builder_.finish(Framing::Unterminated, input_.position() - builder_.message().offset);
        totals_.lastRunsToEnd = true;
    } else if (state_ == State::InContainer) {
        endContainer(input_.position(), false);
    }
}

void readRaw(Input& input, CatalogVisitor& visitor, Totals& totals, bool embedded) {
    RawReader(input, visitor, totals, embedded).run();
}

} // namespace pennovar::catalog::detail
