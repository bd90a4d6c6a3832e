// SPDX-License-Identifier: MIT
#include "kernels_sysex.h"

#include "arch.h"
#include "bit_places.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace pennovar::kernels {

void sum_xor_scalar(const std::uint8_t* p, const std::uint8_t* last, std::uint64_t* sum,
                    std::uint8_t* xorAll) {
    std::uint64_t s = 0;
    std::uint8_t x = 0;
    for (; p < last; ++p) {
        s += *p;
        x ^= *p;
    }
    *sum += s;
    *xorAll ^= x;
}

std::size_t list_at_least_scalar(const std::uint8_t* first, const std::uint8_t* last,
                                 std::uint8_t threshold, std::uint32_t* offsets) {
    std::size_t count = 0;
    for (const std::uint8_t* p = first; p < last; ++p) {
        // Written every time, kept only for a match: no branch per byte.
        offsets[count] = static_cast<std::uint32_t>(p - first);
        count += *p >= threshold ? 1 : 0;
    }
    return count;
}

namespace {

// The pair lister's scalar part from p on; `afterFirst`: the byte before p
// equals firstByte.
std::size_t listPairTail(const std::uint8_t* p, const std::uint8_t* last, std::uint32_t base,
                         std::uint8_t threshold, std::uint8_t firstByte, std::uint8_t second,
                         bool afterFirst, std::uint32_t* offsets) {
    std::size_t count = 0;
    for (; p < last; ++p) {
        offsets[count] = base++;
        count += (*p >= threshold || (*p == second && afterFirst)) ? 1 : 0;
        afterFirst = *p == firstByte;
    }
    return count;
}

// Every byte of x that is zero gets its top bit set, and no other byte: the
// low seven bits added to 7F carry into the top bit, never into the next byte.
inline std::uint64_t zeroBytes(std::uint64_t x) {
    constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((x & Lows) + Lows) | x | Lows);
}

inline std::uint64_t wordAt(const std::uint8_t* at) {
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    return x;
}

// The block's exact mask, in order, each word's top bits gathered into one
// bit a byte: for a block that may hold a pair, or more than two status
// bytes. Kept out of line, so that the usual block keeps nothing for it.
[[gnu::noinline]] std::size_t listPairBlockExactly(const std::uint8_t* at,
                                                   std::uint64_t firstBefore, std::uint32_t base,
                                                   std::uint64_t firsts, std::uint64_t seconds,
                                                   std::uint32_t* offsets, std::size_t count) {
    constexpr std::uint64_t Tops = 0x8080808080808080u;
    constexpr std::uint64_t Gather = 0x0102040810204080u;
    std::uint64_t mask = 0;
    for (int w = 0; w < 8; ++w) {
        const std::uint64_t x = wordAt(at + 8 * w);
        const std::uint64_t before = w == 0 ? firstBefore : wordAt(at + 8 * w - 1);
        const std::uint64_t pairs = zeroBytes((x ^ seconds) | (before ^ firsts));
        mask |= (((x & Tops) | pairs) >> 7) * Gather >> 56 << (8 * w);
    }
    return appendPlaces(offsets, count, base, mask);
}

// The pair lister's block of 64 bytes at `at`, `base` its place, given the
// bytes before its first word; little-endian words.
//
// A "T" after an "M" is rare, and one test finds a block without one: the
// two XORs' low seven bits (a status byte's top bit must not raise it; one
// that matches in the low seven only costs the exact path), less a one in
// each byte, set a top bit only where a byte is zero or a zero below it
// borrowed. Such a block lists its status bytes from their top bits alone,
// shifted side by side without a multiply: bit 8i + w stands for byte i of
// word w, the place 8w + i. The one or two places of the usual block are
// swapped back and put in order with no branch on how many there are: a
// branch per block with a status byte mispredicts at every message's end.
// The words are read again on the rare exact path rather than kept. Two
// places are written past `count`: the caller leaves room for them.
[[gnu::always_inline]] inline std::size_t listPairBlock(const std::uint8_t* at,
                                                        std::uint64_t firstBefore,
                                                        std::uint32_t base, std::uint64_t firsts,
                                                        std::uint64_t seconds,
                                                        std::uint32_t* offsets, std::size_t count) {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t Tops = 0x8080808080808080u;
    constexpr std::uint64_t Top = std::uint64_t{1} << 63; // keeps the bit scan defined
    const auto beforeWord = [&](int w) { return w == 0 ? firstBefore : wordAt(at + 8 * w - 1); };
    std::uint64_t alarm = 0, sideBySide = 0;
#pragma GCC unroll 8
    for (int w = 0; w < 8; ++w) {
        // `second` is below 80: the XOR keeps the status bytes' top bits.
        const std::uint64_t notSecond = wordAt(at + 8 * w) ^ seconds;
        alarm |= ((notSecond | (beforeWord(w) ^ firsts)) & Lows) - Ones;
        sideBySide = sideBySide >> 1 | (notSecond & Tops);
    }
    const std::uint64_t second = sideBySide & (sideBySide - 1);
    if (((alarm & Tops) | (second & (second - 1))) != 0) [[unlikely]]
        return listPairBlockExactly(at, firstBefore, base, firsts, seconds, offsets, count);
    const auto place = [](std::uint64_t bits) {
        const auto c = static_cast<std::uint32_t>(__builtin_ctzll(bits | Top));
        return (c & 7) << 3 | c >> 3;
    };
    // In order by arithmetic: a compiler's min and max may branch.
    const std::uint32_t one = place(sideBySide), two = place(second);
    const std::uint32_t swap = (one ^ two) & (0u - static_cast<std::uint32_t>(two < one));
    offsets[count] = base + (one ^ swap);
    offsets[count + 1] = base + (two ^ swap);
    return count + static_cast<std::size_t>(sideBySide != 0) +
           static_cast<std::size_t>(second != 0);
}

} // namespace

std::size_t list_at_least_or_pair_scalar(const std::uint8_t* first, const std::uint8_t* last,
                                         std::uint8_t threshold, std::uint8_t firstByte,
                                         std::uint8_t second, std::uint32_t* offsets) {
    if (threshold != 0x80 || second >= 0x80 || std::endian::native != std::endian::little)
        return listPairTail(first, last, 0, threshold, firstByte, second, false, offsets);
    // Eight bytes a word, as the vector versions do it sixteen or more: a
    // byte's top bit in one mask for a status byte or a `second` after
    // `firstByte`, the byte before each taken from the word shifted by one
    // byte, or read a byte back. The first byte of all has no byte before
    // it, and takes one that is not `firstByte`.
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Tops = 0x8080808080808080u;
    const std::uint64_t firsts = Ones * firstByte;
    const std::uint64_t seconds = Ones * second;
    std::size_t count = 0;
    const std::uint8_t* p = first;
    std::uint64_t before = static_cast<std::uint8_t>(~firstByte);
    const auto listWord = [&](std::uint64_t x) {
        // A byte is zero in both XORs only where it is `second` after `firstByte`.
        std::uint64_t mask = (x & Tops) | zeroBytes((x ^ seconds) | ((x << 8 | before) ^ firsts));
        before = x >> 56;
        const auto base = static_cast<std::uint32_t>(p - first);
        while (mask != 0) {
            offsets[count++] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask) >> 3);
            mask &= mask - 1;
        }
    };
    const bool anyBlock = last - p >= 64;
    if (anyBlock) {
        // The first byte of all: the byte before it is `before`.
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        count = listPairBlock(p, x << 8 | before, 0, firsts, seconds, offsets, count);
        p += 64;
    }
    // Room for two more places: count <= p - first and 64 bytes remain.
    for (; last - p >= 64; p += 64)
        count = listPairBlock(p, wordAt(p - 1), static_cast<std::uint32_t>(p - first), firsts,
                              seconds, offsets, count);
    if (anyBlock)
        before = p[-1];
    for (; last - p >= 8; p += 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        listWord(x);
    }
    return count + listPairTail(p, last, static_cast<std::uint32_t>(p - first), threshold,
                                firstByte, second, before == firstByte, offsets + count);
}

#if PENNOVAR_SSE2

void sum_xor_sse2(const std::uint8_t* p, const std::uint8_t* last, std::uint64_t* sum,
                  std::uint8_t* xorAll) {
    __m128i s = _mm_setzero_si128();
    __m128i x = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; last - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        s = _mm_add_epi64(s, _mm_sad_epu8(v, zero));
        x = _mm_xor_si128(x, v);
    }
    alignas(16) std::uint64_t sums[2];
    alignas(16) std::uint8_t xors[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), s);
    _mm_store_si128(reinterpret_cast<__m128i*>(xors), x);
    *sum += sums[0] + sums[1];
    std::uint8_t folded = 0;
    for (const std::uint8_t b : xors)
        folded ^= b;
    *xorAll ^= folded;
    sum_xor_scalar(p, last, sum, xorAll);
}

namespace {

// The lanes of the bytes of `threshold` or more (x >= t for unsigned bytes:
// max(x, t) == x); for 80, the status bytes, their own top bit is the mask,
// with no compare.
template <bool Status>
[[gnu::always_inline]] inline __m128i atLeastLanes(__m128i x, __m128i threshold) {
    if constexpr (Status)
        return x;
    else
        return _mm_cmpeq_epi8(_mm_max_epu8(x, threshold), x);
}

template <bool Status>
std::size_t listAtLeastSse2(const std::uint8_t* first, const std::uint8_t* last,
                            std::uint8_t threshold, std::uint32_t* offsets) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    const auto at = [&](const std::uint8_t* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(atLeastLanes<Status>(x, t))));
    };
    std::size_t count = 0;
    const std::uint8_t* p = first;
    for (; last - p >= 64; p += 64) {
        const std::uint64_t mask = at(p) | at(p + 16) << 16 | at(p + 32) << 32 | at(p + 48) << 48;
        // Room for two more places: count <= p - first and 64 bytes remain.
        count = appendPlaces(offsets, count, static_cast<std::size_t>(p - first), mask);
    }
    const std::size_t rest = list_at_least_scalar(p, last, threshold, offsets + count);
    for (std::size_t i = count; i < count + rest; ++i)
        offsets[i] += static_cast<std::uint32_t>(p - first);
    return count + rest;
}

// A byte's place is listed when the byte is `threshold` or more, or equals
// `second` after `firstByte`: the byte before each is read from memory one
// place back, so one mask a vector holds both (the first byte of all has no
// byte before it in the stretch, and takes a zero for it).
template <bool Status>
std::size_t listAtLeastOrPairSse2(const std::uint8_t* first, const std::uint8_t* last,
                                  std::uint8_t threshold, std::uint8_t firstByte,
                                  std::uint8_t second, std::uint32_t* offsets) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i a = _mm_set1_epi8(static_cast<char>(firstByte));
    const __m128i b = _mm_set1_epi8(static_cast<char>(second));
    const auto at = [&](const std::uint8_t* p, __m128i before) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i listed =
            _mm_or_si128(atLeastLanes<Status>(x, t),
                         _mm_and_si128(_mm_cmpeq_epi8(x, b), _mm_cmpeq_epi8(before, a)));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(listed)));
    };
    const auto before = [](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    };
    // A block's mask, given the bytes before its first 16.
    const auto blockMask = [&](const std::uint8_t* p, __m128i firstBefore) {
        return at(p, firstBefore) | at(p + 16, before(p + 16)) << 16 |
               at(p + 32, before(p + 32)) << 32 | at(p + 48, before(p + 48)) << 48;
    };
    std::size_t count = 0;
    const std::uint8_t* p = first;
    if (last - p >= 64) {
        // The first byte of all: a zero before it, shifted in.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        count = appendPlaces(offsets, count, 0, blockMask(p, _mm_slli_si128(x, 1)));
        p += 64;
    }
    for (; last - p >= 64; p += 64) {
        // Room for two more places: count <= p - first and 64 bytes remain.
        count = appendPlaces(offsets, count, static_cast<std::size_t>(p - first),
                             blockMask(p, before(p)));
    }
    return count + listPairTail(p, last, static_cast<std::uint32_t>(p - first), threshold,
                                firstByte, second, p > first && p[-1] == firstByte,
                                offsets + count);
}

} // namespace

std::size_t list_at_least_sse2(const std::uint8_t* first, const std::uint8_t* last,
                               std::uint8_t threshold, std::uint32_t* offsets) {
    return threshold == 0x80 ? listAtLeastSse2<true>(first, last, threshold, offsets)
                             : listAtLeastSse2<false>(first, last, threshold, offsets);
}

std::size_t list_at_least_or_pair_sse2(const std::uint8_t* first, const std::uint8_t* last,
                                       std::uint8_t threshold, std::uint8_t firstByte,
                                       std::uint8_t second, std::uint32_t* offsets) {
    return threshold == 0x80
               ? listAtLeastOrPairSse2<true>(first, last, threshold, firstByte, second, offsets)
               : listAtLeastOrPairSse2<false>(first, last, threshold, firstByte, second, offsets);
}

#endif // PENNOVAR_SSE2

#if PENNOVAR_X86_64

namespace {

// Appends the offsets of a block's set bits.
inline std::size_t appendBits(std::uint64_t mask, std::uint32_t base, std::uint32_t* offsets,
                              std::size_t count) {
    while (mask != 0) {
        offsets[count++] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
    }
    return count;
}

// As appendBits, with the first two places written whatever the mask
// holds and the count advanced by its bits: status bytes are mostly sparse,
// and a loop whose length changes from block to block mispredicts its exit.
__attribute__((target("avx2,popcnt"))) inline std::size_t
appendBitsBranchLight(std::uint64_t mask, std::uint32_t base, std::uint32_t* offsets,
                      std::size_t count) {
    constexpr std::uint64_t Top = std::uint64_t{1} << 63; // keeps ctz defined for 0
    const std::uint64_t second = mask & (mask - 1);
    offsets[count] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask | Top));
    offsets[count + 1] = base + static_cast<std::uint32_t>(__builtin_ctzll(second | Top));
    const auto bits = static_cast<std::size_t>(__builtin_popcountll(mask));
    if (bits > 2)
        appendBits(second & (second - 1), base, offsets, count + 2);
    return count + bits;
}

__attribute__((target("avx2"))) inline std::uint64_t atLeastMask32(const std::uint8_t* p,
                                                                   __m256i t) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(x, t), x)));
}

} // namespace

__attribute__((target("avx2,popcnt"))) std::size_t list_at_least_avx2(const std::uint8_t* first,
                                                                      const std::uint8_t* last,
                                                                      std::uint8_t threshold,
                                                                      std::uint32_t* offsets) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    std::size_t count = 0;
    const std::uint8_t* p = first;
    for (; last - p >= 64; p += 64) {
        const std::uint64_t mask = atLeastMask32(p, t) | atLeastMask32(p + 32, t) << 32;
        // Room for two more places: count <= p - first and 64 bytes remain.
        count = appendBitsBranchLight(mask, static_cast<std::uint32_t>(p - first), offsets, count);
    }
    const std::size_t rest = list_at_least_scalar(p, last, threshold, offsets + count);
    for (std::size_t i = count; i < count + rest; ++i)
        offsets[i] += static_cast<std::uint32_t>(p - first);
    return count + rest;
}

// As SSE2's, 32 bytes a vector.
__attribute__((target("avx2,popcnt"))) std::size_t
list_at_least_or_pair_avx2(const std::uint8_t* first, const std::uint8_t* last,
                           std::uint8_t threshold, std::uint8_t firstByte, std::uint8_t second,
                           std::uint32_t* offsets) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    const __m256i a = _mm256_set1_epi8(static_cast<char>(firstByte));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(second));
    const auto at = [&](const std::uint8_t* p, __m256i before) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i listed = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_max_epu8(x, t), x),
            _mm256_and_si256(_mm256_cmpeq_epi8(x, b), _mm256_cmpeq_epi8(before, a)));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(listed)));
    };
    const auto before = [](const std::uint8_t* p) {
        return reinterpret_cast<const __m256i*>(p - 1);
    };
    std::size_t count = 0;
    const std::uint8_t* p = first;
    if (last - p >= 64) {
        // The first byte of all: a zero before it, shifted in from the next lane.
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i shifted = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 15);
        const std::uint64_t mask = at(p, shifted) | at(p + 32, _mm256_loadu_si256(before(p + 32)))
                                                        << 32;
        count = appendBitsBranchLight(mask, 0, offsets, count);
        p += 64;
    }
    for (; last - p >= 64; p += 64) {
        const std::uint64_t mask = at(p, _mm256_loadu_si256(before(p))) |
                                   at(p + 32, _mm256_loadu_si256(before(p + 32))) << 32;
        // Room for two more places: count <= p - first and 64 bytes remain.
        count = appendBitsBranchLight(mask, static_cast<std::uint32_t>(p - first), offsets, count);
    }
    return count + listPairTail(p, last, static_cast<std::uint32_t>(p - first), threshold,
                                firstByte, second, p > first && p[-1] == firstByte,
                                offsets + count);
}

__attribute__((target("avx2"))) void sum_xor_avx2(const std::uint8_t* p, const std::uint8_t* last,
                                                  std::uint64_t* sum, std::uint8_t* xorAll) {
    __m256i s = _mm256_setzero_si256();
    __m256i x = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (; last - p >= 32; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
        x = _mm256_xor_si256(x, v);
    }
    alignas(32) std::uint64_t sums[4];
    alignas(32) std::uint8_t xors[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), s);
    _mm256_store_si256(reinterpret_cast<__m256i*>(xors), x);
    *sum += sums[0] + sums[1] + sums[2] + sums[3];
    std::uint8_t folded = 0;
    for (const std::uint8_t b : xors)
        folded ^= b;
    *xorAll ^= folded;
    sum_xor_sse2(p, last, sum, xorAll);
}

// 64 bytes at a time with AVX-512: one compare gives a block's mask, and
// the last, short block is read with a masked load that cannot fault past
// the end. (Packing the places with VBMI2's compress and storing sixteen at
// a time was slower than writing two and looping for more.)
// GCC 12's AVX-512 headers fill the unused part of some results with a
// vector they leave undefined on purpose, and warn of it where inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define PENNOVAR_AVX512 __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2")))

PENNOVAR_AVX512 std::size_t list_at_least_avx512(const std::uint8_t* first,
                                                 const std::uint8_t* last, std::uint8_t threshold,
                                                 std::uint32_t* offsets) {
    const __m512i t = _mm512_set1_epi8(static_cast<char>(threshold));
    std::size_t count = 0;
    const std::uint8_t* p = first;
    for (; last - p >= 64; p += 64) {
        const __m512i x = _mm512_loadu_si512(p);
        // Room for two more places: count <= p - first and 64 bytes remain.
        count = appendBitsBranchLight(_mm512_cmpge_epu8_mask(x, t),
                                      static_cast<std::uint32_t>(p - first), offsets, count);
    }
    if (p < last) {
        const __mmask64 inside = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(last - p));
        const __m512i x = _mm512_maskz_loadu_epi8(inside, p);
        count = appendBits(_mm512_mask_cmpge_epu8_mask(inside, x, t),
                           static_cast<std::uint32_t>(p - first), offsets, count);
    }
    return count;
}

PENNOVAR_AVX512 std::size_t
list_at_least_or_pair_avx512(const std::uint8_t* first, const std::uint8_t* last,
                             std::uint8_t threshold, std::uint8_t firstByte, std::uint8_t second,
                             std::uint32_t* offsets) {
    const __m512i t = _mm512_set1_epi8(static_cast<char>(threshold));
    const __m512i a = _mm512_set1_epi8(static_cast<char>(firstByte));
    const __m512i b = _mm512_set1_epi8(static_cast<char>(second));
    std::size_t count = 0;
    std::uint64_t carry = 0; // the last byte of the block before equals firstByte
    const std::uint8_t* p = first;
    for (; last - p >= 64; p += 64) {
        const __m512i x = _mm512_loadu_si512(p);
        const std::uint64_t isFirst = _mm512_cmpeq_epi8_mask(x, a);
        const std::uint64_t mask =
            _mm512_cmpge_epu8_mask(x, t) | (_mm512_cmpeq_epi8_mask(x, b) & (isFirst << 1 | carry));
        carry = isFirst >> 63;
        // Room for two more places: count <= p - first and 64 bytes remain.
        count = appendBitsBranchLight(mask, static_cast<std::uint32_t>(p - first), offsets, count);
    }
    if (p < last) {
        const __mmask64 inside = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(last - p));
        const __m512i x = _mm512_maskz_loadu_epi8(inside, p);
        const std::uint64_t isFirst = _mm512_mask_cmpeq_epi8_mask(inside, x, a);
        const std::uint64_t mask =
            _mm512_mask_cmpge_epu8_mask(inside, x, t) |
            (_mm512_mask_cmpeq_epi8_mask(inside, x, b) & (isFirst << 1 | carry));
        count = appendBits(mask, static_cast<std::uint32_t>(p - first), offsets, count);
    }
    return count;
}

PENNOVAR_AVX512 void sum_xor_avx512(const std::uint8_t* p, const std::uint8_t* last,
                                    std::uint64_t* sum, std::uint8_t* xorAll) {
    __m512i s = _mm512_setzero_si512();
    __m512i x = _mm512_setzero_si512();
    const __m512i zero = _mm512_setzero_si512();
    for (; last - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        s = _mm512_add_epi64(s, _mm512_sad_epu8(v, zero));
        x = _mm512_xor_si512(x, v);
    }
    if (p < last) {
        const __mmask64 inside = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(last - p));
        const __m512i v = _mm512_maskz_loadu_epi8(inside, p);
        s = _mm512_add_epi64(s, _mm512_sad_epu8(v, zero));
        x = _mm512_xor_si512(x, v);
    }
    alignas(64) std::uint64_t sums[8];
    alignas(64) std::uint64_t xors[8];
    _mm512_store_si512(sums, s);
    _mm512_store_si512(xors, x);
    std::uint64_t total = 0;
    std::uint64_t folded = 0;
    for (int i = 0; i < 8; ++i) {
        total += sums[i];
        folded ^= xors[i];
    }
    *sum += total;
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    *xorAll ^= static_cast<std::uint8_t>(folded);
}

#undef PENNOVAR_AVX512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif // PENNOVAR_X86_64

} // namespace pennovar::kernels
