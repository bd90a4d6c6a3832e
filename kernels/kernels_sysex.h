// SPDX-License-Identifier: MIT
#pragma once

// The message catalogue's loops, each in a scalar, an SSE2, an AVX2 and an
// AVX-512 form:
// part of the kernel sets of kernels.h, which choose among them. Declared
// here by variant for the kernel sets and the tests.

#include <cstddef>
#include <cstdint>

namespace pennovar::kernels {

// The sum and the XOR of the bytes of [first, last), added to *sum and *xorAll.
using SumXor = void (*)(const std::uint8_t* first, const std::uint8_t* last, std::uint64_t* sum,
                        std::uint8_t* xorAll);
void sum_xor_scalar(const std::uint8_t*, const std::uint8_t*, std::uint64_t*, std::uint8_t*);
void sum_xor_sse2(const std::uint8_t*, const std::uint8_t*, std::uint64_t*, std::uint8_t*);
void sum_xor_avx2(const std::uint8_t*, const std::uint8_t*, std::uint64_t*, std::uint8_t*);
void sum_xor_avx512(const std::uint8_t*, const std::uint8_t*, std::uint64_t*, std::uint8_t*);

// The offsets from first of every byte in [first, last) that is >= threshold,
// in order, written to offsets (room for last - first of them); returns how
// many. For stretches of at most 4 GiB.
using ListAtLeast = std::size_t (*)(const std::uint8_t* first, const std::uint8_t* last,
                                    std::uint8_t threshold, std::uint32_t* offsets);
std::size_t list_at_least_scalar(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                                 std::uint32_t*);
std::size_t list_at_least_sse2(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                               std::uint32_t*);
std::size_t list_at_least_avx2(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                               std::uint32_t*);
std::size_t list_at_least_avx512(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                                 std::uint32_t*);

// The same, and with them the offset of every byte equal to `second` whose
// byte before it, within [first, last), equals `first_byte`: the catalogue
// finds the "MT" of an "MThd" header in the pass that finds the status bytes.
using ListAtLeastOrPair = std::size_t (*)(const std::uint8_t* first, const std::uint8_t* last,
                                          std::uint8_t threshold, std::uint8_t firstByte,
                                          std::uint8_t second, std::uint32_t* offsets);
std::size_t list_at_least_or_pair_scalar(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                                         std::uint8_t, std::uint8_t, std::uint32_t*);
std::size_t list_at_least_or_pair_sse2(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                                       std::uint8_t, std::uint8_t, std::uint32_t*);
std::size_t list_at_least_or_pair_avx2(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                                       std::uint8_t, std::uint8_t, std::uint32_t*);
std::size_t list_at_least_or_pair_avx512(const std::uint8_t*, const std::uint8_t*, std::uint8_t,
                                         std::uint8_t, std::uint8_t, std::uint32_t*);

} // namespace pennovar::kernels
