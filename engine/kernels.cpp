// SPDX-License-Identifier: MIT
#include "kernels.h"
#include "kernels_sysex.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "arch.h"

namespace pennovar::kernels {

namespace {

// Appends the offsets of the set bits of a chunk's mask. Most chunks hold at
// most two marks (an exclusive's F7 and the next one's F0): two places are
// written whatever their number (those past the count are overwritten later),
// so that the common case does not branch on it.
[[gnu::always_inline]] inline std::size_t append(std::uint32_t* out, std::size_t count,
                                                 std::size_t chunkStart, std::uint64_t bits,
                                                 unsigned found) {
    constexpr std::uint64_t Top = std::uint64_t{1} << 63; // keeps the bit scan defined
    std::uint32_t* to = out + count;
    const auto base = static_cast<std::uint32_t>(chunkStart);
    to[0] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits | Top));
    bits &= bits - 1;
    to[1] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits | Top));
    bits &= bits - 1;
    for (unsigned k = 2; k < found; ++k, bits &= bits - 1)
        to[k] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits));
    return count + found;
}

#if PENNOVAR_X86_64
// append() where the processor has BMI, whose bit scan gives 64 for no bits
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

unsigned bitCount(std::uint64_t x) {
    // Without the population-count instruction, which the x86-64 baseline lacks.
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

// Plain C++.
namespace scalar {

template <Listing What>
std::size_t list(const std::uint8_t* bytes, std::size_t size, bool open, std::uint32_t* out) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += Chunk) {
        std::uint64_t starts = 0;
        std::uint64_t ends = 0;
        for (std::size_t i = 0; i < Chunk; ++i) {
            starts |= static_cast<std::uint64_t>(bytes[at + i] == ExclusiveStart) << i;
            ends |= static_cast<std::uint64_t>(bytes[at + i] == ExclusiveEnd) << i;
        }
        const std::uint64_t bits = within(listed<What>(starts, ends, open), at, size);
        count = append(out, count, at, bits, bitCount(bits));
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

std::size_t sumEscapes(const std::uint8_t*, std::size_t, std::uint64_t, std::uint64_t&) {
    return 0;
}

constexpr Set Kernels{"scalar",
                      list<Listing::Marks>,
                      list<Listing::Turns>,
                      find,
                      findEither,
                      findStatus,
                      count,
                      sumEscapes,
                      kernels::list_at_least_scalar,
                      kernels::sum_xor_scalar};

} // namespace scalar

#if PENNOVAR_X86_64

// 16 bytes at a time; every x86-64 processor has these instructions.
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

template <Listing What>
std::size_t list(const std::uint8_t* bytes, std::size_t size, bool open, std::uint32_t* out) {
    const __m128i start = _mm_set1_epi8(static_cast<char>(ExclusiveStart));
    const __m128i end = _mm_set1_epi8(static_cast<char>(ExclusiveEnd));
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += Chunk) {
        std::uint64_t starts = 0;
        std::uint64_t ends = 0;
        for (int k = 0; k < 4; ++k) {
            starts |= static_cast<std::uint64_t>(equalMask(bytes + at + 16 * k, start)) << (16 * k);
            ends |= static_cast<std::uint64_t>(equalMask(bytes + at + 16 * k, end)) << (16 * k);
        }
        const std::uint64_t bits = within(listed<What>(starts, ends, open), at, size);
        count = append(out, count, at, bits, bitCount(bits));
    }
    return count;
}

std::size_t find(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    std::size_t i = 0;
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

// Where no two markers stand side by side, whether a byte is joined to the
// one before it is known from the two alone: a marker's predecessor then is
// no marker, so it begins an iteration, and it joins the marker when it is 40
// or more. The sum of a stretch is then the sum of its bytes, each joined
// pair's two bytes replaced by its value, and its blocks are independent.
std::size_t sumEscapes(const std::uint8_t* bytes, std::size_t size, std::uint64_t room,
                       std::uint64_t& sum) {
    const __m128i marker50 = _mm_set1_epi8(0x50);
    const __m128i marker60 = _mm_set1_epi8(0x60);
    const __m128i marker70 = _mm_set1_epi8(0x70);
    const __m128i low6 = _mm_set1_epi8(0x3F);
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i x40 = _mm_set1_epi8(0x40);
    const __m128i zero = _mm_setzero_si128();
    const auto markers = [&](__m128i v) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, marker50), _mm_cmpeq_epi8(v, marker60)),
                            _mm_cmpeq_epi8(v, marker70));
    };
    __m128i total = zero;
    int lastJoined = 0; // the byte after the last block is joined to its last byte
    std::size_t i = 0;
    while (i + 19 <= size && i + 19 <= room) {
        // Lane k: the byte at i + k + 1 and the one before it.
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
        const __m128i isMarker = markers(current);
        if (_mm_movemask_epi8(_mm_and_si128(markers(before), isMarker)) != 0)
            break;
        const __m128i escapes = _mm_cmpeq_epi8(_mm_max_epu8(before, x40), before); // 40 or more
        const __m128i joined = _mm_and_si128(isMarker, escapes);
        // Modulo 128 a joined pair is worth its first byte's low six bits, and
        // 40 more for the markers 50 and 70.
        const __m128i value =
            _mm_or_si128(_mm_and_si128(before, low6),
                         _mm_and_si128(_mm_slli_epi16(_mm_and_si128(current, bit4), 2), x40));
        const __m128i correction =
            _mm_and_si128(joined, _mm_sub_epi8(_mm_sub_epi8(value, before), current));
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_add_epi8(before, correction), zero));
        lastJoined = _mm_movemask_epi8(joined) >> 15;
        i += 16;
    }
    std::uint64_t taken =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    // The last block's correction took the joined byte after it away: it is
    // taken with its pair.
    if (lastJoined) {
        taken += bytes[i];
        ++i;
    }
    sum += taken;
    return i;
}

constexpr Set Kernels{"sse2",
                      list<Listing::Marks>,
                      list<Listing::Turns>,
                      find,
                      findEither,
                      findStatus,
                      count,
                      sumEscapes,
                      kernels::list_at_least_sse2,
                      kernels::sum_xor_sse2};

} // namespace sse2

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

// The check sum's blocks as sse2::sumEscapes takes them, 32 bytes at a time.
PENNOVAR_AVX2 std::size_t sumEscapes(const std::uint8_t* bytes, std::size_t size,
                                     std::uint64_t room, std::uint64_t& sum) {
    const __m256i marker50 = _mm256_set1_epi8(0x50);
    const __m256i marker60 = _mm256_set1_epi8(0x60);
    const __m256i marker70 = _mm256_set1_epi8(0x70);
    const __m256i low6 = _mm256_set1_epi8(0x3F);
    const __m256i bit4 = _mm256_set1_epi8(0x10);
    const __m256i x40 = _mm256_set1_epi8(0x40);
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    int lastJoined = 0;
    std::size_t i = 0;
    while (i + 35 <= size && i + 35 <= room) {
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 1));
        const __m256i isMarker =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(current, marker50),
                                            _mm256_cmpeq_epi8(current, marker60)),
                            _mm256_cmpeq_epi8(current, marker70));
        const __m256i wasMarker =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(before, marker50),
                                            _mm256_cmpeq_epi8(before, marker60)),
                            _mm256_cmpeq_epi8(before, marker70));
        if (!_mm256_testz_si256(wasMarker, isMarker))
            break;
        const __m256i escapes = _mm256_cmpeq_epi8(_mm256_max_epu8(before, x40), before);
        const __m256i joined = _mm256_and_si256(isMarker, escapes);
        const __m256i value = _mm256_or_si256(
            _mm256_and_si256(before, low6),
            _mm256_and_si256(_mm256_slli_epi16(_mm256_and_si256(current, bit4), 2), x40));
        const __m256i correction =
            _mm256_and_si256(joined, _mm256_sub_epi8(_mm256_sub_epi8(value, before), current));
        total = _mm256_add_epi64(total, _mm256_sad_epu8(_mm256_add_epi8(before, correction), zero));
        lastJoined =
            static_cast<int>(static_cast<std::uint32_t>(_mm256_movemask_epi8(joined)) >> 31);
        i += 32;
    }
    std::uint64_t taken = static_cast<std::uint64_t>(_mm256_extract_epi64(total, 0)) +
                          static_cast<std::uint64_t>(_mm256_extract_epi64(total, 1)) +
                          static_cast<std::uint64_t>(_mm256_extract_epi64(total, 2)) +
                          static_cast<std::uint64_t>(_mm256_extract_epi64(total, 3));
    if (lastJoined) {
        taken += bytes[i];
        ++i;
    }
    sum += taken;
    // What is left of the room for blocks, 16 bytes at a time.
    return i + sse2::sumEscapes(bytes + i, size - i, room - i, sum);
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
                      kernels::list_at_least_avx2,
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

inline bool isEscapeMarker(std::uint8_t b) {
    return b == 0x50 || b == 0x60 || b == 0x70;
}

PENNOVAR_AVX512 inline std::uint64_t markerMask(__m512i v) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x50)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x60)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x70));
}

// The check sum's iterations 64 bytes at a time, markers side by side
// included. A byte is joined to the one before it (taken as its follower)
// when it is a marker, the one before is 40 or more and that one is not
// joined itself. Only a marker can be joined, so in a run of markers the
// joined ones alternate: from the run's first when the byte before the run
// begins an iteration of 40 or more, else from its second. Which bits those
// are is found for all runs at once with one addition, whose carry runs
// through each chosen run, as for runs of escape characters in a text.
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
                      kernels::list_at_least_avx512,
                      kernels::sum_xor_avx512};

} // namespace avx512

#endif

struct Choice {
    std::array<const Set*, 4> available{};
    std::size_t count = 0;
    const Set* active = nullptr;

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

const Choice& choice() {
    static const Choice made;
    return made;
}

} // namespace

const Set& active() {
    return *choice().active;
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
