// SPDX-License-Identifier: MIT
#include "kernels.h"
#include "kernels_sysex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "arch.h"
#include "bit_places.h"

namespace pennovar::kernels {

namespace {

#if PENNOVAR_X86_64
// appendPlaces() where the processor has BMI, whose bit scan gives 64 for no bits
// at all, and a population count; the count decides the loop only when a
// chunk holds more than two marks.
__attribute__((target("popcnt,bmi"), always_inline)) inline std::size_t
appendScanned(std::uint32_t* out, std::size_t count, std::size_t chunkStart, std::uint64_t bits) {
    std::uint32_t* to = out + count;
    const auto base = static_cast<std::uint32_t>(chunkStart);
    const auto found = static_cast<unsigned>(_mm_popcnt_u64(bits));
    to[0] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
    bits = _blsr_u64(bits);
    to[1] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
    if (found > 2) [[unlikely]] {
        bits = _blsr_u64(bits);
        for (unsigned k = 2; k < found; ++k, bits = _blsr_u64(bits))
            to[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
    }
    return count + found;
}
#endif

// The chunk's bits past `size` cleared.
[[gnu::always_inline]] inline std::uint64_t within(std::uint64_t bits, std::size_t chunkStart,
                                                   std::size_t size) {
    const std::size_t left = size - chunkStart;
    return left < Chunk ? bits & ((std::uint64_t{1} << left) - 1) : bits;
}

// Of a chunk's F0 and F7 bytes, the turns: the F0 bytes whose mark before is
// an F7 and the F7 bytes whose mark before is an F0. `open` says whether the
// last mark before the chunk was an F0, and is left saying it of the chunk's
// last. In ~starts + ends a run of bytes without an F0 that holds an F7
// carries into the F0 after it, which is then a turn, and a carry in stands
// for an F7 before the chunk; that sum, with the carry in when no exclusive
// is open, is ends - starts - open (as ~x + 1 is -x). The other way round,
// ~ends + starts with a carry in when one is open, is its complement. It
// borrows just when the chunk's last mark is an F0, or it has none and the
// one before was.
[[gnu::always_inline]] inline std::uint64_t turns(std::uint64_t starts, std::uint64_t ends,
                                                  bool& open) {
#if PENNOVAR_X86_64
    unsigned long long difference = 0;
    open = _subborrow_u64(open, ends, starts, &difference) != 0;
#else
    std::uint64_t partial = 0;
    std::uint64_t difference = 0;
    const bool borrowed = __builtin_sub_overflow(ends, starts, &partial);
    open = __builtin_sub_overflow(partial, std::uint64_t{open}, &difference) || borrowed;
#endif
    return (starts | ends) & (difference ^ ends);
}

// What a chunk gives to the list: all its marks, or its turns only. A turn
// depends only on the marks at and before it, so the bits past the end of
// what is listed may be cleared after.
enum class Listing { Marks, Turns };

template <Listing What>
[[gnu::always_inline]] inline std::uint64_t listed(std::uint64_t starts, std::uint64_t ends,
                                                   bool& open) {
    if constexpr (What == Listing::Turns)
        return turns(starts, ends, open);
    else
        return starts | ends;
}

// The check sum's escape rule over blocks of 64 bytes, from bit masks of each
// block (bit k for byte k) kept in general registers, so that every variant
// shares it and only finds the masks its own way. A byte is joined to the one
// before it (taken as its follower) when it is a marker (50, 60 or 70), the
// one before is 40 or more and that one is not joined itself. Only a marker
// can be joined, so in a run of markers the joined ones alternate: from the
// run's first when the byte before the run is 40 or more, else from its
// second. Which bits those are is found for all runs of a block with one
// addition, whose carry runs through each chosen run, as for runs of escape
// characters in a text.
//
// The sum of the values taken is then the sum of all the bytes, corrected
// for each joined pair, and modulo 128 the correction of a pair depends on
// three bits alone: a pair's value is its first byte's low six bits, and 40
// more for the markers 50 and 70, while the bytes add the first byte (less
// 40 where its bit 6 is clear, since 80 vanishes) and the marker (40 and
// 10, 20 or 30). So each pair adds, beyond its two bytes: -40 if the first
// byte's bit 6 is clear (80 to BF), +30 if the marker's bit 4 is set, -20 if
// its bit 5 is. Those counts are needed only modulo 2, 8 and 4, and are kept
// as counters one bit wide per place, added to with a few logical operations
// per block; the places are counted once at the end.
struct EscapeMasks {
    std::uint64_t high;    // 40 or more
    std::uint64_t lowHigh; // 80 to BF: bit 7 set, bit 6 clear; data bytes never are
    std::uint64_t markers; // 50, 60 or 70
    std::uint64_t bit4; // bit 4 set; looked at only on markers (a variant may set it there alone)
    std::uint64_t bit5; // bit 5 set; likewise
};

inline bool isEscapeMarker(std::uint8_t b) {
    return b == 0x50 || b == 0x60 || b == 0x70;
}

// 64 bytes a block, a follower after the last and the 3 bytes beyond, as the
// kernels' users expect: while this holds, the next block is taken.
constexpr std::size_t EscapeBlock = 64;
[[gnu::always_inline]] inline bool escapeBlockFits(std::size_t i, std::size_t size,
                                                   std::uint64_t room) {
    return i + EscapeBlock + 3 <= size && i + EscapeBlock + 3 <= room;
}

// The joined bytes of a block, from its masks of markers and of bytes of 40
// or more; `leads`: 1 when the byte before the block is 40 or more and begins
// an iteration.
[[gnu::always_inline]] inline std::uint64_t joinedMarkers(std::uint64_t markers, std::uint64_t high,
                                                          std::uint64_t leads) {
    constexpr std::uint64_t Odd = 0xAAAAAAAAAAAAAAAAu;
    constexpr std::uint64_t Even = ~Odd;
    // The joined bytes as if the block's first byte began an iteration.
    const std::uint64_t runStarts = markers & ~(markers << 1);
    // Runs whose joined bytes stand at odd places: an odd start after a
    // byte of 40 or more, or an even one after a lower byte.
    const std::uint64_t oddStarts = runStarts & ((high << 1) ^ Even);
    const std::uint64_t oddRuns = markers & ~(markers + oddStarts);
    const std::uint64_t joinedAlone = markers & (oddRuns ^ Even);
    // Joined to the byte before the block, a run first in the block
    // alternates the other way.
    const std::uint64_t firstRun = markers & ~(markers + 1);
    return joinedAlone ^ (firstRun & (0 - leads));
}

class EscapeRuns {
public:
    [[gnu::always_inline]] void add(const EscapeMasks& m) {
        const std::uint64_t joined = joinedMarkers(m.markers, m.high, leads_);
        // The pairs' first bytes from 80 to BF, seen from their followers.
        count(joined & ((m.lowHigh << 1) | lowHighBefore_), joined & m.bit4, joined & m.bit5);
        leads_ = (m.high >> 63) & ~(joined >> 63);
        lowHighBefore_ = m.lowHigh >> 63;
    }
    // Whether the byte after the blocks is a follower; then it is to be taken.
    bool joins(std::uint8_t next) const { return leads_ != 0 && isEscapeMarker(next); }
    // The correction of the pairs counted, once `follower`, which joins(), is
    // counted too when given; right modulo 128.
    [[gnu::always_inline]] std::uint64_t correction(const std::uint8_t* follower) {
        if (follower)
            count(lowHighBefore_, *follower & 0x10 ? 1 : 0, *follower & 0x20 ? 1 : 0);
        // 30 (with4 + 2 with4' + 4 with4'') - 20 (with5 + 2 with5') - 40 clear6,
        // where 80 = 0: a place counted by 40 counts by its parity, and two
        // counted by 60 are one counted by 60 (their XOR) and one by C0 = 40
        // (their AND). Three counts of places, not six.
        const std::uint64_t by40 = with4_[2] ^ with5_[1] ^ clear6_ ^ (with4_[1] & with5_[0]);
        return 0x30 * places(with4_[0]) + 0x60 * places(with4_[1] ^ with5_[0]) +
               0x40 * (places(by40) & 1);
    }

private:
    [[gnu::always_inline]] void count(std::uint64_t clear6, std::uint64_t with4,
                                      std::uint64_t with5) {
        clear6_ ^= clear6;
        const std::uint64_t carry4 = with4_[0] & with4;
        with4_[0] ^= with4;
        const std::uint64_t carry4Twice = with4_[1] & carry4;
        with4_[1] ^= carry4;
        with4_[2] ^= carry4Twice;
        with5_[1] ^= with5_[0] & with5;
        with5_[0] ^= with5;
    }
    static std::uint64_t places(std::uint64_t x) {
        // Without the population-count instruction, which the x86-64 baseline
        // lacks; a few a call.
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return (x * 0x0101010101010101u) >> 56;
    }

    std::uint64_t leads_ = 0;         // 1: the byte before is 40 or more and begins an iteration
    std::uint64_t lowHighBefore_ = 0; // the byte before is 80 to BF
    // Per place, counted modulo 2, 8 and 4 in one word per binary digit.
    std::uint64_t clear6_ = 0;
    std::uint64_t with4_[3] = {};
    std::uint64_t with5_[2] = {};
};

// The end of sumEscapes for every variant: a follower after the blocks is
// taken with its pair, so that the bytes taken end where an iteration begins.
[[gnu::always_inline]] inline std::size_t finishEscapes(const std::uint8_t* bytes, std::size_t i,
                                                        EscapeRuns& runs, std::uint64_t bytesSum,
                                                        std::uint64_t& sum) {
    const bool follower = i > 0 && runs.joins(bytes[i]);
    if (follower)
        bytesSum += bytes[i];
    sum += bytesSum + runs.correction(follower ? bytes + i : nullptr);
    return i + follower;
}

// The part block after the whole ones of sumEscapesPadded, zeros after its
// bytes: zeros neither join nor add.
struct PaddedTail {
    alignas(64) std::uint8_t bytes[EscapeBlock] = {};
    PaddedTail(const std::uint8_t* from, std::size_t size) { std::memcpy(bytes, from, size); }
};

// The masks of a block read `before` bytes early, those bytes cleared: the
// masks of the bytes after them with zeros following.
[[gnu::always_inline]] inline EscapeMasks shiftedDown(EscapeMasks m, unsigned before) {
    m.high >>= before;
    m.lowHigh >>= before;
    m.markers >>= before;
    m.bit4 >>= before;
    m.bit5 >>= before;
    return m;
}

// Plain C++.
namespace scalar {

// Eight bytes at a time in a 64-bit word.
constexpr std::uint64_t EveryByte = 0x0101010101010101u;
constexpr std::uint64_t TopBits = 0x8080808080808080u;

inline std::uint64_t loadWord(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word; // the first byte lowest on the little-endian processors we build for
}

// Bit 7 of each byte where the byte is 0.
inline std::uint64_t zeroBytes(std::uint64_t word) {
    return ~(((word & ~TopBits) + ~TopBits) | word) & TopBits;
}

// The top bits of a word's bytes, as bits 0 to 7.
inline std::uint64_t packTops(std::uint64_t tops) {
    return ((tops >> 7) * 0x0102040810204080u) >> 56;
}

template <Listing What>
std::size_t list(const std::uint8_t* bytes, std::size_t size, bool open, std::uint32_t* out) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += Chunk) {
        std::uint64_t starts = 0;
        std::uint64_t ends = 0;
        for (unsigned k = 0; k < Chunk / 8; ++k) {
            const std::uint64_t word = loadWord(bytes + at + 8 * k);
            starts |= packTops(zeroBytes(word ^ (EveryByte * ExclusiveStart))) << (8 * k);
            ends |= packTops(zeroBytes(word ^ (EveryByte * ExclusiveEnd))) << (8 * k);
        }
        count = appendPlaces(out, count, at, within(listed<What>(starts, ends, open), at, size));
    }
    return count;
}

std::size_t find(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    const void* hit = std::memchr(bytes, value, size);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes) : size;
}

std::size_t findEither(const std::uint8_t* bytes, std::size_t size, std::uint8_t a,
                       std::uint8_t b) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == a || bytes[i] == b)
            return i;
    }
    return size;
}

std::size_t findStatus(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] >= 0x80)
            return i;
    }
    return size;
}

std::uint64_t count(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < size; ++i)
        total += bytes[i] == value;
    return total;
}

// Word k of a block; with Clear, its bytes at places below `clearBelow`
// (places 0 to 63 in the block) read as zeros.
template <bool Clear>
[[gnu::always_inline]] inline std::uint64_t blockWord(const std::uint8_t* p, unsigned k,
                                                      unsigned clearBelow) {
    const std::uint64_t word = loadWord(p + 8 * k);
    if constexpr (!Clear) {
        return word;
    } else {
        const unsigned first = 8 * k;
        if (clearBelow <= first)
            return word;
        return clearBelow >= first + 8 ? 0 : word & (~std::uint64_t{0} << 8 * (clearBelow - first));
    }
}

// The escape rule's masks of a block from its words; the bytes' sum is added
// to `lanes` in four 16-bit lanes.
template <bool Clear = false>
[[gnu::always_inline]] inline EscapeMasks escapeMasks(const std::uint8_t* p, std::uint64_t& lanes,
                                                      unsigned clearBelow = 0) {
    constexpr std::uint64_t LowBytes = 0x00FF00FF00FF00FFu;
    EscapeMasks m{};
#pragma GCC unroll 8
    for (unsigned k = 0; k < EscapeBlock / 8; ++k) {
        const std::uint64_t word = blockWord<Clear>(p, k, clearBelow);
        // Bits 6, 5 and 4 moved to bit 7 of their byte.
        const std::uint64_t at6 = word << 1;
        const std::uint64_t at5 = word << 2;
        const std::uint64_t at4 = word << 3;
        // 00, 10, ... 70: bit 7 and the low four bits clear; with bit 6 and
        // bit 4 or 5 a marker.
        const std::uint64_t quiet6 =
            ~(((word & 0x0F0F0F0F0F0F0F0Fu) + ~TopBits) | word) & at6 & TopBits;
        const unsigned shift = 8 * k;
        m.high |= packTops((word | at6) & TopBits) << shift;
        m.lowHigh |= packTops(word & ~at6 & TopBits) << shift;
        m.bit4 |= packTops(quiet6 & at4) << shift;
        m.bit5 |= packTops(quiet6 & at5) << shift;
        lanes += (word & LowBytes) + ((word >> 8) & LowBytes);
    }
    m.markers = m.bit4 | m.bit5;
    return m;
}

std::size_t sumEscapes(const std::uint8_t* bytes, std::size_t size, std::uint64_t room,
                       std::uint64_t& sum) {
    EscapeRuns runs;
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (; escapeBlockFits(i, size, room); i += EscapeBlock) {
        // A block's lanes hold at most 16 times 255 each.
        std::uint64_t lanes = 0;
        runs.add(escapeMasks(bytes + i, lanes));
        total += (lanes * 0x0001000100010001u) >> 48;
    }
    return finishEscapes(bytes, i, runs, total, sum);
}

void sumEscapesPadded(const std::uint8_t* bytes, std::size_t size, std::uint64_t& sum) {
    EscapeRuns runs;
    std::uint64_t lanes = 0; // at most 16 times 255 each a block: summed every block
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (; i + EscapeBlock <= size; i += EscapeBlock) {
        runs.add(escapeMasks(bytes + i, lanes));
        total += (lanes * 0x0001000100010001u) >> 48;
        lanes = 0;
    }
    if (i < size && size >= EscapeBlock) {
        // The last block read from where it ends the bytes, as SSE2's.
        const auto before = static_cast<unsigned>(EscapeBlock - (size - i));
        runs.add(shiftedDown(escapeMasks<true>(bytes + size - EscapeBlock, lanes, before), before));
        total += (lanes * 0x0001000100010001u) >> 48;
    } else if (i < size) {
        const PaddedTail tail(bytes + i, size - i);
        runs.add(escapeMasks(tail.bytes, lanes));
        total += (lanes * 0x0001000100010001u) >> 48;
    }
    sum += total + runs.correction(nullptr);
}

constexpr Set Kernels{"scalar",
                      list<Listing::Marks>,
                      list<Listing::Turns>,
                      find,
                      findEither,
                      findStatus,
                      count,
                      sumEscapes,
                      sumEscapesPadded,
                      kernels::list_at_least_scalar,
                      kernels::list_at_least_or_pair_scalar,
                      kernels::sum_xor_scalar};

} // namespace scalar

#if PENNOVAR_SSE2

// 16 bytes at a time; every x86-64 processor has these instructions, and
// WebAssembly's 128-bit vectors stand in for them in the page.
namespace sse2 {

inline unsigned equalMask(const std::uint8_t* p, __m128i value) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, value)));
}

inline unsigned eitherMask(const std::uint8_t* p, __m128i a, __m128i b) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
}

// A chunk's marks, or its turns, from four masks of 16 bytes each. The
// marks are listed with the F1 to F6 bytes among them, which the walk passes
// over: one comparison a vector (F0 to F7 are the bytes that are F7 with
// their low three bits set) in place of two, and rarely a byte more.
template <Listing What>
[[gnu::always_inline]] inline std::uint64_t chunkListed(const std::uint8_t* p, __m128i start,
                                                        __m128i end, bool& open) {
    const auto at = [](unsigned mask, unsigned k) { return std::uint64_t{mask} << (16 * k); };
    if constexpr (What == Listing::Marks) {
        const __m128i lowBits = _mm_set1_epi8(7);
        const auto upToEnd = [&](unsigned k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            return at(static_cast<unsigned>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, lowBits), end))),
                      k);
        };
        return upToEnd(0) | upToEnd(1) | upToEnd(2) | upToEnd(3);
    } else {
        const std::uint64_t starts = at(equalMask(p, start), 0) | at(equalMask(p + 16, start), 1) |
                                     at(equalMask(p + 32, start), 2) |
                                     at(equalMask(p + 48, start), 3);
        const std::uint64_t ends = at(equalMask(p, end), 0) | at(equalMask(p + 16, end), 1) |
                                   at(equalMask(p + 32, end), 2) | at(equalMask(p + 48, end), 3);
        return listed<What>(starts, ends, open);
    }
}

// A chunk's F0 and F7 bytes, exactly.
[[gnu::always_inline]] inline std::uint64_t exactMarks(const std::uint8_t* p, __m128i start,
                                                       __m128i end) {
    const auto at = [](unsigned mask, unsigned k) { return std::uint64_t{mask} << (16 * k); };
    return at(eitherMask(p, start, end), 0) | at(eitherMask(p + 16, start, end), 1) |
           at(eitherMask(p + 32, start, end), 2) | at(eitherMask(p + 48, start, end), 3);
}

// Turns in random bytes come a quarter of a place a chunk: one place written
// whatever their number. The marks keep two, as an exclusive's F7 and the
// next one's F0 often share a chunk.
template <Listing What>
[[gnu::always_inline]] inline std::size_t append(std::uint32_t* out, std::size_t count,
                                                 std::size_t base, std::uint64_t bits) {
    return appendPlaces < What == Listing::Marks ? 2 : 1 > (out, count, base, bits);
}

// Two chunks at a time, as AVX2's. Most chunks hold no place, and writing
// places costs more than a chunk's masks: the masks of 64 chunks are kept
// first, those of chunks without a place overwritten by the next, and only
// the kept ones are then written out.
template <Listing What>
std::size_t list(const std::uint8_t* bytes, std::size_t size, bool open, std::uint32_t* out) {
    const __m128i start = _mm_set1_epi8(static_cast<char>(ExclusiveStart));
    const __m128i end = _mm_set1_epi8(static_cast<char>(ExclusiveEnd));
    std::size_t count = 0;
    std::size_t at = 0;
    constexpr std::size_t Round = 64;
    std::uint64_t masks[Round];
    std::uint32_t bases[Round];
    while (at + Round * Chunk <= size) {
        std::size_t kept = 0;
        for (const std::size_t roundEnd = at + Round * Chunk; at < roundEnd; at += 2 * Chunk) {
            const std::uint64_t first = chunkListed<What>(bytes + at, start, end, open);
            const std::uint64_t second = chunkListed<What>(bytes + at + Chunk, start, end, open);
            masks[kept] = first;
            bases[kept] = static_cast<std::uint32_t>(at);
            kept += first != 0;
            masks[kept] = second;
            bases[kept] = static_cast<std::uint32_t>(at + Chunk);
            kept += second != 0;
        }
        if (What == Listing::Marks && kept > Round / 2) {
            // Bytes of every value: F1 to F6 three times as common as the
            // marks, and the places written one by one. Those chunks'
            // marks exactly.
            for (std::size_t k = 0; k < kept; ++k)
                masks[k] = exactMarks(bytes + bases[k], start, end);
        }
        for (std::size_t k = 0; k < kept; ++k)
            count = append<What>(out, count, bases[k], masks[k]);
    }
    for (; at + 2 * Chunk <= size; at += 2 * Chunk) {
        const std::uint64_t first = chunkListed<What>(bytes + at, start, end, open);
        const std::uint64_t second = chunkListed<What>(bytes + at + Chunk, start, end, open);
        count = append<What>(out, count, at, first);
        count = append<What>(out, count, at + Chunk, second);
    }
    for (; at < size; at += Chunk)
        count = append<What>(out, count, at,
                             within(chunkListed<What>(bytes + at, start, end, open), at, size));
    return count;
}

std::size_t find(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    std::size_t i = 0;
    // 64 bytes a round, their four compares in one mask; the 16 bytes that
    // hold the byte are then found below.
    for (; i + 64 <= size; i += 64) {
        const auto equal = [&](std::size_t at) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), v);
        };
        const __m128i any = _mm_or_si128(_mm_or_si128(equal(i), equal(i + 16)),
                                         _mm_or_si128(equal(i + 32), equal(i + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; i + 16 <= size; i += 16) {
        if (const unsigned mask = equalMask(bytes + i, v))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    for (; i < size; ++i) {
        if (bytes[i] == value)
            return i;
    }
    return size;
}

std::size_t findEither(const std::uint8_t* bytes, std::size_t size, std::uint8_t a,
                       std::uint8_t b) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        if (const unsigned mask = eitherMask(bytes + i, va, vb))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i + scalar::findEither(bytes + i, size - i, a, b);
}

std::size_t findStatus(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(v)))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i + scalar::findStatus(bytes + i, size - i);
}

std::uint64_t count(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    const __m128i vv = _mm_set1_epi8(static_cast<char>(value));
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (i + 16 <= size) {
        // Each lane counts at most 255 matches before it is summed up.
        __m128i lanes = zero;
        const std::size_t blocks = std::min<std::size_t>((size - i) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, vv));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return total + scalar::count(bytes + i, size - i, value);
}

// The sum of a block's byte lanes.
inline std::uint64_t bytesSum(__m128i total) {
    const __m128i sums = _mm_sad_epu8(total, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

// The check sum's escape rule in the lanes themselves, for a block of 64
// bytes (`bytes`) and the same bytes one place on (`next`, byte k + 1 in
// lane k). The sum is that of all the bytes and, for each pair, what it is
// worth beyond its two bytes: modulo 128, three times the marker (50, 60,
// 70 give F0, 20, 50, as the pair's value is the marker less 40 moved up
// two bits, less the marker), and 40 where the first byte's bit 6 is set
// (its bits 6 and 7 drop out of the value, and 80 counts for nothing). So
// the lanes keep three sums: the bytes, the markers that follow a pair's
// first byte, and the XOR of those first bytes, of which only bit 6 counts.
// A byte of 40 or more with a marker after it is a pair's first byte unless
// it is itself joined to the byte before; that can only be where two
// markers stand side by side, which random 7-bit data has in about one
// block of 30. Blocks without them are taken in the lanes alone; the others
// find their joined bytes in general registers as the other variants do
// (joinedMarkers()) and take the pairs from there.
// A block's 16-byte parts: bytes(k), and next(k), the same one place on.
struct InPlaceBlock {
    const std::uint8_t* p;
    __m128i bytes(unsigned k) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    }
    __m128i next(unsigned k) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    }
};

// FF from place 64 on: read from place 64 - n, the lanes to keep of a block
// whose first n bytes are to read as zeros.
constexpr auto KeptFrom = [] {
    std::array<std::uint8_t, 128> lanes{};
    for (std::size_t i = 64; i < lanes.size(); ++i)
        lanes[i] = 0xFF;
    return lanes;
}();

// A last block, a zero after it and its first `before` bytes read as zeros;
// the bytes one place on are read likewise, but for the last 16.
struct LastBlock {
    const std::uint8_t* p;
    unsigned before;
    __m128i kept(unsigned from) const {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(KeptFrom.data() + EscapeBlock - before + from));
    }
    __m128i bytes(unsigned k) const {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)),
                             kept(16 * k));
    }
    __m128i next(unsigned k) const {
        if (k == 3)
            return _mm_srli_si128(bytes(3), 1);
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1)),
                             kept(16 * k + 1));
    }
};

// The sums of the lanes (see above), modulo 256 each.
struct LaneSums {
    __m128i bytes = _mm_setzero_si128();
    __m128i followers = _mm_setzero_si128();
    __m128i firsts = _mm_setzero_si128(); // only bit 6 counts

    // Adds 16 bytes and their pairs' lanes (FF at a pair's first byte).
    [[gnu::always_inline]] void add(__m128i v, __m128i next, __m128i pairs) {
        bytes = _mm_add_epi8(bytes, v);
        followers = _mm_add_epi8(followers, _mm_and_si128(pairs, next));
        firsts = _mm_xor_si128(firsts, _mm_and_si128(pairs, v));
    }
    [[gnu::always_inline]] void add(const LaneSums& other) {
        bytes = _mm_add_epi8(bytes, other.bytes);
        followers = _mm_add_epi8(followers, other.followers);
        firsts = _mm_xor_si128(firsts, other.firsts);
    }
    // Right modulo 128, where 40 taken an even number of times is nothing:
    // so each lane's bit 6 of the XOR counts as that lane's 40s do, in the
    // one sum of the lanes.
    std::uint64_t sum() const {
        const __m128i thrice = _mm_add_epi8(_mm_add_epi8(followers, followers), followers);
        return bytesSum(
            _mm_add_epi8(_mm_add_epi8(bytes, thrice), _mm_and_si128(firsts, _mm_set1_epi8(0x40))));
    }
};

inline __m128i markerLanes(__m128i v) {
    // Less 10 with signed saturation: the markers become 40 to 60, the only
    // bytes that OR 30 makes 70 (those from 80 on keep bit 7).
    return _mm_cmpeq_epi8(_mm_or_si128(_mm_subs_epi8(v, _mm_set1_epi8(0x10)), _mm_set1_epi8(0x30)),
                          _mm_set1_epi8(0x70));
}

inline __m128i highLanes(__m128i v) {
    return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x40)), v);
}

// The 16 bits of `bits` as lanes of FF (bit set) and 00.
inline __m128i bitLanes(unsigned bits) {
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(bits));
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);
    const __m128i weights =
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(x, weights), weights);
}

inline std::uint64_t laneMask(__m128i x, unsigned k) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * k);
}

// The pairs of a block with markers side by side (bit k for a pair's first
// byte at k), and whether its last byte leads; `before`: its first bytes,
// read as zeros, that stand for bytes taken before it.
struct RunsBlock {
    std::uint64_t pairs;
    std::uint64_t leads;
};

[[gnu::noinline]] RunsBlock runsBlock(__m128i b0, __m128i b1, __m128i b2, __m128i b3,
                                      __m128i lastNext, unsigned before, std::uint64_t leads) {
    const __m128i bytes[4] = {b0, b1, b2, b3};
    std::uint64_t high = 0;
    std::uint64_t markers = 0;
    for (unsigned k = 0; k < 4; ++k) {
        high |= laneMask(highLanes(bytes[k]), k);
        markers |= laneMask(markerLanes(bytes[k]), k);
    }
    const std::uint64_t markerAfter =
        static_cast<std::uint64_t>(_mm_movemask_epi8(markerLanes(lastNext)) >> 15);
    const std::uint64_t joined = joinedMarkers(markers >> before, high >> before, leads) << before;
    return {((markers >> 1) | markerAfter << 63) & high & ~joined, (high >> 63) & ~(joined >> 63)};
}

// Where the blocks stand: whether the byte before the next block is 40 or
// more and begins an iteration, and whether the next block's first byte is
// a marker.
struct BlockState {
    std::uint64_t leads = 0;
    std::uint64_t markerFirst = 0;
};

// Adds a block to `sums`. The markers side by side are found in general
// registers, from the mask of markers one place on that the pairs need
// anyway: four moves out of the vectors cost the vectors less than testing
// the bytes themselves.
template <typename Block>
[[gnu::always_inline]] inline void addBlock(const Block& block, unsigned before, BlockState& state,
                                            LaneSums& sums) {
    std::uint64_t markersAfter = 0; // bit k: byte k + 1 is a marker
    std::uint64_t lastHigh = 0;
    LaneSums taken;
#pragma GCC unroll 4
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i v = block.bytes(k);
        const __m128i next = block.next(k);
        const __m128i markerNext = markerLanes(next);
        const __m128i high = highLanes(v);
        markersAfter |= laneMask(markerNext, k);
        if (k == 3)
            lastHigh = static_cast<unsigned>(_mm_movemask_epi8(high));
        taken.add(v, next, _mm_and_si128(high, markerNext));
    }
    const std::uint64_t sideBySide = markersAfter & (markersAfter << 1 | state.markerFirst);
    state.markerFirst = markersAfter >> 63;
    if (sideBySide != 0) [[unlikely]] {
        const RunsBlock runs = runsBlock(block.bytes(0), block.bytes(1), block.bytes(2),
                                         block.bytes(3), block.next(3), before, state.leads);
        taken = LaneSums{};
        for (unsigned k = 0; k < 4; ++k)
            taken.add(block.bytes(k), block.next(k),
                      bitLanes(static_cast<unsigned>(runs.pairs >> (16 * k)) & 0xFFFF));
        state.leads = runs.leads;
    } else {
        // The last byte is 40 or more and not joined: without markers side
        // by side, the byte before it begins no pair.
        const std::uint64_t pairBefore = (lastHigh >> 14) & (markersAfter >> 62) & 1;
        state.leads = (lastHigh >> 15) & ~pairBefore & 1;
    }
    sums.add(taken);
}

std::size_t sumEscapes(const std::uint8_t* bytes, std::size_t size, std::uint64_t room,
                       std::uint64_t& sum) {
    LaneSums sums;
    BlockState state;
    std::size_t i = 0;
    if (escapeBlockFits(i, size, room))
        state.markerFirst = isEscapeMarker(bytes[0]);
    for (; escapeBlockFits(i, size, room); i += EscapeBlock)
        addBlock(InPlaceBlock{bytes + i}, 0, state, sums);
    // A follower after the blocks is taken with its pair, so that the bytes
    // taken end where an iteration begins; its pair's worth is in already.
    const bool follower = state.leads != 0 && isEscapeMarker(bytes[i]);
    sum += sums.sum() + (follower ? bytes[i] : 0);
    return i + follower;
}

void sumEscapesPadded(const std::uint8_t* bytes, std::size_t size, std::uint64_t& sum) {
    LaneSums sums;
    BlockState state;
    if (size > 0)
        state.markerFirst = isEscapeMarker(bytes[0]);
    std::size_t i = 0;
    for (; i + EscapeBlock < size; i += EscapeBlock)
        addBlock(InPlaceBlock{bytes + i}, 0, state, sums);
    if (i < size && size >= EscapeBlock) {
        // The last block read from where it ends the bytes, those taken
        // already cleared: no copy. A cleared first byte is no marker.
        const auto before = static_cast<unsigned>(EscapeBlock - (size - i));
        if (before > 0)
            state.markerFirst = 0;
        addBlock(LastBlock{bytes + size - EscapeBlock, before}, before, state, sums);
    } else if (i < size) {
        const PaddedTail tail(bytes + i, size - i);
        addBlock(LastBlock{tail.bytes, 0}, 0, state, sums);
    }
    sum += sums.sum();
}

constexpr Set Kernels{"sse2",
                      list<Listing::Marks>,
                      list<Listing::Turns>,
                      find,
                      findEither,
                      findStatus,
                      count,
                      sumEscapes,
                      sumEscapesPadded,
                      kernels::list_at_least_sse2,
                      kernels::list_at_least_or_pair_sse2,
                      kernels::sum_xor_sse2};

} // namespace sse2

#endif

#if PENNOVAR_X86_64

// 32 bytes at a time, where the processor has AVX2.
namespace avx2 {

#define PENNOVAR_AVX2 __attribute__((target("avx2,popcnt,bmi")))

PENNOVAR_AVX2 inline std::uint32_t eitherMask(const std::uint8_t* p, __m256i a, __m256i b) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b))));
}

PENNOVAR_AVX2 inline std::uint64_t equalMask64(const std::uint8_t* p, __m256i value) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value))) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value))))
               << 32;
}

template <Listing What>
PENNOVAR_AVX2 inline std::uint64_t chunkListed(const std::uint8_t* p, __m256i start, __m256i end,
                                               bool& open) {
    return listed<What>(equalMask64(p, start), equalMask64(p, end), open);
}

// Two chunks a round, so that the bit scans of one overlap the other's.
template <Listing What>
PENNOVAR_AVX2 std::size_t list(const std::uint8_t* bytes, std::size_t size, bool open,
                               std::uint32_t* out) {
    const __m256i start = _mm256_set1_epi8(static_cast<char>(ExclusiveStart));
    const __m256i end = _mm256_set1_epi8(static_cast<char>(ExclusiveEnd));
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + 2 * Chunk <= size; at += 2 * Chunk) {
        const std::uint64_t first = chunkListed<What>(bytes + at, start, end, open);
        const std::uint64_t second = chunkListed<What>(bytes + at + Chunk, start, end, open);
        count = appendScanned(out, count, at, first);
        count = appendScanned(out, count, at + Chunk, second);
    }
    for (; at < size; at += Chunk)
        count = appendScanned(out, count, at,
                              within(chunkListed<What>(bytes + at, start, end, open), at, size));
    return count;
}

PENNOVAR_AVX2 std::size_t findEither(const std::uint8_t* bytes, std::size_t size, std::uint8_t a,
                                     std::uint8_t b) {
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        if (const std::uint32_t mask = eitherMask(bytes + i, va, vb))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i + sse2::findEither(bytes + i, size - i, a, b);
}

// The C library's search: it picks the widest instructions itself and is
// quicker than a plain loop of them on short stretches.
std::size_t find(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    return scalar::find(bytes, size, value);
}

PENNOVAR_AVX2 std::size_t findStatus(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(v)))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i + sse2::findStatus(bytes + i, size - i);
}

PENNOVAR_AVX2 std::uint64_t count(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    const __m256i vv = _mm256_set1_epi8(static_cast<char>(value));
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (i + 32 <= size) {
        // Each lane counts at most 255 matches before it is summed up.
        __m256i lanes = zero;
        const std::size_t blocks = std::min<std::size_t>((size - i) / 32, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, vv));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, zero);
        total += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    return total + sse2::count(bytes + i, size - i, value);
}

PENNOVAR_AVX2 inline std::uint64_t topBits(__m256i x) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
}

// 32 bytes of a block; with Clear, those at places up to `clearTo` (places
// 0 to 63 in the block) read as zeros.
template <bool Clear>
[[gnu::always_inline]] PENNOVAR_AVX2 inline __m256i blockPart(const std::uint8_t* p, unsigned k,
                                                              __m256i clearTo) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    if constexpr (!Clear) {
        return v;
    } else {
        const __m256i places = _mm256_add_epi8(
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
            _mm256_set1_epi8(static_cast<char>(32 * k)));
        return _mm256_and_si256(v, _mm256_cmpgt_epi8(places, clearTo));
    }
}

// The escape rule's masks of a block, 32 bytes at a time; the bytes are added
// to `total` lane by lane, modulo 256: the sum is wanted modulo 128 only, so
// the lanes are summed once, by bytesSum(). Three masks a vector: 40 or more
// (adding 40 with saturation sets bit 7 just for those), and the markers
// with bit 4 (50, 70: 70 once bit 5 is set) and with bit 5 (60, 70: 70 once
// bit 4 is set), whose union is the markers. Bytes of 80 to BF are rare
// inside an exclusive: their mask is taken only for a block that holds one.
template <bool Clear = false>
[[gnu::always_inline]] PENNOVAR_AVX2 inline EscapeMasks
escapeMasks(const std::uint8_t* p, __m256i& total, __m256i clearTo = _mm256_setzero_si256()) {
    const __m256i x40 = _mm256_set1_epi8(0x40);
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    const __m256i bit4 = _mm256_set1_epi8(0x10);
    const __m256i x70 = _mm256_set1_epi8(0x70);
    const __m256i zero = _mm256_setzero_si256();
    EscapeMasks m{};
    __m256i lowHigh = zero;
#pragma GCC unroll 8
    for (unsigned k = 0; k < EscapeBlock / 32; ++k) {
        const __m256i v = blockPart<Clear>(p, k, clearTo);
        const unsigned shift = 32 * k;
        m.high |= topBits(_mm256_adds_epu8(v, x40)) << shift;
        m.bit4 |= topBits(_mm256_cmpeq_epi8(_mm256_or_si256(v, bit5), x70)) << shift;
        m.bit5 |= topBits(_mm256_cmpeq_epi8(_mm256_or_si256(v, bit4), x70)) << shift;
        lowHigh = _mm256_or_si256(lowHigh, _mm256_andnot_si256(_mm256_slli_epi16(v, 1), v));
        total = _mm256_add_epi8(total, v);
    }
    m.markers = m.bit4 | m.bit5;
    if (_mm256_movemask_epi8(lowHigh) != 0) [[unlikely]] {
        for (unsigned k = 0; k < EscapeBlock / 32; ++k) {
            const __m256i v = blockPart<Clear>(p, k, clearTo);
            m.lowHigh |= topBits(_mm256_andnot_si256(_mm256_slli_epi16(v, 1), v)) << (32 * k);
        }
    }
    return m;
}

// The sum of escapeMasks' byte lanes.
PENNOVAR_AVX2 inline std::uint64_t bytesSum(__m256i total) {
    const __m128i lanes =
        _mm_add_epi8(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    return sse2::bytesSum(lanes);
}

PENNOVAR_AVX2 std::size_t sumEscapes(const std::uint8_t* bytes, std::size_t size,
                                     std::uint64_t room, std::uint64_t& sum) {
    EscapeRuns runs;
    __m256i total = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; escapeBlockFits(i, size, room); i += EscapeBlock)
        runs.add(escapeMasks(bytes + i, total));
    return finishEscapes(bytes, i, runs, bytesSum(total), sum);
}

PENNOVAR_AVX2 void sumEscapesPadded(const std::uint8_t* bytes, std::size_t size,
                                    std::uint64_t& sum) {
    EscapeRuns runs;
    __m256i total = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + EscapeBlock <= size; i += EscapeBlock)
        runs.add(escapeMasks(bytes + i, total));
    if (i < size && size >= EscapeBlock) {
        const auto before = static_cast<unsigned>(EscapeBlock - (size - i));
        runs.add(shiftedDown(escapeMasks<true>(bytes + size - EscapeBlock, total,
                                               _mm256_set1_epi8(static_cast<char>(before - 1))),
                             before));
    } else if (i < size) {
        const PaddedTail tail(bytes + i, size - i);
        runs.add(escapeMasks(tail.bytes, total));
    }
    sum += bytesSum(total) + runs.correction(nullptr);
}

#undef PENNOVAR_AVX2

constexpr Set Kernels{"avx2",
                      list<Listing::Marks>,
                      list<Listing::Turns>,
                      find,
                      findEither,
                      findStatus,
                      count,
                      sumEscapes,
                      sumEscapesPadded,
                      kernels::list_at_least_avx2,
                      kernels::list_at_least_or_pair_avx2,
                      kernels::sum_xor_avx2};

} // namespace avx2

// 64 bytes at a time into mask registers, where the processor has AVX-512BW;
// what gains nothing from the wider registers is AVX2's.
namespace avx512 {

#define PENNOVAR_AVX512 __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi")))

template <Listing What>
PENNOVAR_AVX512 inline std::uint64_t chunkListed(const std::uint8_t* p, __m512i start, __m512i end,
                                                 bool& open) {
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 starts = _mm512_cmpeq_epi8_mask(v, start);
    const __mmask64 ends = _mm512_cmpeq_epi8_mask(v, end);
    // All marks joined in the mask registers: one move out of them.
    return What == Listing::Marks ? _kor_mask64(starts, ends) : turns(starts, ends, open);
}

// Two chunks a round, as AVX2's.
template <Listing What>
PENNOVAR_AVX512 std::size_t list(const std::uint8_t* bytes, std::size_t size, bool open,
                                 std::uint32_t* out) {
    const __m512i start = _mm512_set1_epi8(static_cast<char>(ExclusiveStart));
    const __m512i end = _mm512_set1_epi8(static_cast<char>(ExclusiveEnd));
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + 2 * Chunk <= size; at += 2 * Chunk) {
        const std::uint64_t first = chunkListed<What>(bytes + at, start, end, open);
        const std::uint64_t second = chunkListed<What>(bytes + at + Chunk, start, end, open);
        count = appendScanned(out, count, at, first);
        count = appendScanned(out, count, at + Chunk, second);
    }
    for (; at < size; at += Chunk)
        count = appendScanned(out, count, at,
                              within(chunkListed<What>(bytes + at, start, end, open), at, size));
    return count;
}

PENNOVAR_AVX512 inline std::uint64_t markerMask(__m512i v) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x50)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x60)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x70));
}

// The check sum's iterations 64 bytes at a time, runs of markers resolved as
// EscapeRuns does, here in the mask registers, and the pairs' values taken in
// their lanes.
PENNOVAR_AVX512 std::size_t sumEscapes(const std::uint8_t* bytes, std::size_t size,
                                       std::uint64_t room, std::uint64_t& sum) {
    constexpr std::uint64_t Odd = 0xAAAAAAAAAAAAAAAAu;
    constexpr std::uint64_t Even = ~Odd;
    const __m512i low6 = _mm512_set1_epi8(0x3F);
    const __m512i x40 = _mm512_set1_epi8(0x40);
    const __m512i zero = _mm512_setzero_si512();
    __m512i total = zero;
    // The byte before the block begins an iteration and is 40 or more: a
    // marker first in the block is joined to it. bytes[0] begins one.
    std::uint64_t leads = 0;
    std::uint64_t lastJoined = 0; // the byte after the last block is joined to it
    std::size_t i = 0;
    while (i + 67 <= size && i + 67 <= room) {
        const __m512i current = _mm512_loadu_si512(bytes + i);
        const __m512i next = _mm512_loadu_si512(bytes + i + 1);
        const std::uint64_t markers = markerMask(current);
        const std::uint64_t high = _mm512_cmpge_epu8_mask(current, x40);
        // The joined bytes as if the block's first byte began an iteration,
        // so that this does not wait for the block before.
        const std::uint64_t runStarts = markers & ~(markers << 1);
        const std::uint64_t afterHigh = high << 1;
        const std::uint64_t oddStarts = // runs whose joined bytes stand at odd places
            (runStarts & afterHigh & Odd) | (runStarts & ~afterHigh & Even);
        const std::uint64_t oddRuns = markers & ~(markers + oddStarts);
        const std::uint64_t joinedAlone = (oddRuns & Odd) | (markers & ~oddRuns & Even);
        // Joined to the byte before the block, a run first in the block
        // alternates the other way.
        const std::uint64_t firstRun = markers & ~(markers + 1);
        const std::uint64_t joined = joinedAlone ^ (firstRun & (0 - leads));
        // Byte k and byte k + 1 make one iteration.
        const std::uint64_t nextMarkers =
            (markers >> 1) | static_cast<std::uint64_t>(isEscapeMarker(bytes[i + 64])) << 63;
        const std::uint64_t pairs = nextMarkers & high & ~joined;
        // Modulo 128 a pair is worth its first byte's low six bits, and 40
        // more for the markers 50 and 70 (the follower's bit 4 moved to bit
        // 6; bit 7 counts for nothing). In the first byte's lane it stands
        // less the follower, which the follower's own lane adds back.
        const __m512i value =
            _mm512_ternarylogic_epi32(low6, current, _mm512_slli_epi16(next, 2), 0xCA);
        const __m512i taken = _mm512_mask_sub_epi8(current, pairs, value, next);
        total = _mm512_add_epi64(total, _mm512_sad_epu8(taken, zero));
        leads = (high >> 63) & ~(joined >> 63);
        lastJoined = pairs >> 63;
        i += 64;
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, total);
    std::uint64_t taken = 0;
    for (const std::uint64_t lane : lanes)
        taken += lane;
    // The last pair's follower lies past the blocks: it is taken with its pair.
    if (lastJoined) {
        taken += bytes[i];
        ++i;
    }
    sum += taken;
    return i;
}

#undef PENNOVAR_AVX512

constexpr Set Kernels{"avx512",
                      list<Listing::Marks>,
                      list<Listing::Turns>,
                      avx2::find,
                      avx2::findEither,
                      avx2::findStatus,
                      avx2::count,
                      sumEscapes,
                      avx2::sumEscapesPadded, // AVX-512's masked loads timed no faster
                      kernels::list_at_least_avx512,
                      kernels::list_at_least_or_pair_avx512,
                      kernels::sum_xor_avx512};

} // namespace avx512

#endif

struct Choice {
    std::array<const Set*, 4> available{};
    std::size_t count = 0;
    std::atomic<const Set*> active = nullptr;

    Choice() {
#if PENNOVAR_X86_64
        __builtin_cpu_init();
        const bool hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi");
        if (hasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("bmi2"))
            available[count++] = &avx512::Kernels;
        if (hasAvx2)
            available[count++] = &avx2::Kernels;
#endif
#if PENNOVAR_SSE2
        available[count++] = &sse2::Kernels;
#endif
        available[count++] = &scalar::Kernels;
        active = available[0];
        if (const char* wanted = std::getenv("PENNOVAR_KERNELS")) {
            for (std::size_t i = 0; i < count; ++i) {
                if (std::string_view(wanted) == available[i]->name)
                    active = available[i];
            }
        }
    }
};

Choice& choice() {
    static Choice made;
    return made;
}

} // namespace

const Set& active() {
    return *choice().active.load(std::memory_order_relaxed);
}

void use(const Set& set) {
    choice().active.store(&set, std::memory_order_relaxed);
}

std::span<const Set* const> available() {
    return {choice().available.data(), choice().count};
}

const Set* named(std::string_view name) {
    for (const Set* set : available()) {
        if (name == set->name)
            return set;
    }
    return nullptr;
}

} // namespace pennovar::kernels
