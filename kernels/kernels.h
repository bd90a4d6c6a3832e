// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pennovar {

// The bytes the analysis looks for: an exclusive's start and its end.
constexpr std::uint8_t ExclusiveStart = 0xF0;
constexpr std::uint8_t ExclusiveEnd = 0xF7;

} // namespace pennovar

// The loops over buffered bytes that every reader of the file runs: the scan,
// the tallies, the views and the check sum take their bytes from ByteFile and
// hand them to these. Each comes in four variants: AVX-512, AVX2 and SSE2
// (x86-64 only) and plain C++. The program uses the widest the processor runs,
// unless the environment variable PENNOVAR_KERNELS names another (avx512,
// avx2, sse2 or scalar), which the tests use to run every variant; a name the
// processor cannot run, or an empty one, leaves the default.
namespace pennovar::kernels {

// The mark lister reads whole chunks: whoever lists `size` bytes lets it read
// up to the next multiple of Chunk past them (the bytes there are ignored),
// and gives room for size + Chunk offsets.
constexpr std::size_t Chunk = 64;

struct Set {
    const char* name;
    // Writes the offsets of the F0 and F7 bytes among `size` bytes to `out`,
    // in ascending order, and returns how many there are. A variant may list
    // F1 to F6 bytes among them, which its user passes over. `open` is not
    // looked at: it is there to share listTurns' form.
    std::size_t (*listMarks)(const std::uint8_t* bytes, std::size_t size, bool open,
                             std::uint32_t* out);
    // The same for the scan's turns only: the F0 bytes that open an
    // exclusive and the F7 bytes that end one. `open`: whether one is open
    // before bytes[0]. The F0 bytes inside an exclusive and the F7 bytes
    // between two are left out.
    std::size_t (*listTurns)(const std::uint8_t* bytes, std::size_t size, bool open,
                             std::uint32_t* out);
    // The index of the first byte equal to `value`, or `size` when there is none.
    std::size_t (*find)(const std::uint8_t* bytes, std::size_t size, std::uint8_t value);
    // The index of the first byte equal to `a` or `b`, or `size`.
    std::size_t (*findEither)(const std::uint8_t* bytes, std::size_t size, std::uint8_t a,
                              std::uint8_t b);
    // The index of the first byte of 80 or more (a status byte, F0 among
    // them), or `size`.
    std::size_t (*findStatus)(const std::uint8_t* bytes, std::size_t size);
    // How many of the bytes equal `value`.
    std::uint64_t (*count)(const std::uint8_t* bytes, std::size_t size, std::uint8_t value);
    // The check sum's iterations from bytes[0], which begins one, in blocks
    // of 64 bytes, while each block and 3 bytes after it lie within `size`
    // and within `room` (an iteration may begin only below it), runs of
    // escape markers (50, 60, 70) side by side included. The values taken
    // are added to `sum` (modulo 128 they are right). Returns the bytes
    // taken, ending where an iteration begins and at least 2 bytes before
    // `size` (a follower after the last block is taken with its pair); the
    // caller takes the rest a byte at a time.
    std::size_t (*sumEscapes)(const std::uint8_t* bytes, std::size_t size, std::uint64_t room,
                              std::uint64_t& sum);
    // The check sum's iterations from bytes[0] over all `size` bytes, as if
    // zeros followed them (no pair takes a byte past the end), added to `sum`
    // (modulo 128 right): whole blocks read in place, the last part block
    // from a zero-padded copy of under 64 bytes, so that a short message's
    // sum needs no copy of its own.
    void (*sumEscapesPadded)(const std::uint8_t* bytes, std::size_t size, std::uint64_t& sum);
    // The message catalogue's: the offsets from `first` of every byte in
    // [first, last) of `threshold` or more, in order (room for last - first
    // of them; stretches of at most 4 GiB); returns how many.
    std::size_t (*listAtLeast)(const std::uint8_t* first, const std::uint8_t* last,
                               std::uint8_t threshold, std::uint32_t* offsets);
    // listAtLeast, and with its places those of every byte equal to `second`
    // whose byte before it in [first, last) equals `firstByte`.
    std::size_t (*listAtLeastOrPair)(const std::uint8_t* first, const std::uint8_t* last,
                                     std::uint8_t threshold, std::uint8_t firstByte,
                                     std::uint8_t second, std::uint32_t* offsets);
    // Adds the sum and the XOR of the bytes of [first, last) to *sum and *xorAll.
    void (*sumXor)(const std::uint8_t* first, const std::uint8_t* last, std::uint64_t* sum,
                   std::uint8_t* xorAll);
};

// The variant in use.
const Set& active();
// The variants this processor runs, widest first.
std::span<const Set* const> available();
// The variant of that name, or null when the processor cannot run it (or
// there is none of that name).
const Set* named(std::string_view name);
// Makes `set`, one of available(), the variant in use from now on, as
// PENNOVAR_KERNELS does at the start: for a program that tries each in turn
// (the fuzzer). Readers take the variant when they begin, so a change
// reaches the next one.
void use(const Set& set);

} // namespace pennovar::kernels
