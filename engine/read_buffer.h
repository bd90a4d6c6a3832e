// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pennovar {

// Gives a buffer back to its thread's few spare ones, or frees it.
struct FreeReadBuffer {
    std::size_t capacity = 0;
    bool mapped = false; // a mapping of its own, not from malloc
    void operator()(std::uint8_t* p) const noexcept;
};
using ReadBuffer = std::unique_ptr<std::uint8_t[], FreeReadBuffer>;

// A buffer of `size` bytes (at most 2 MiB) that reads are copied into; from
// 128 KiB on in a huge page where the system gives them on request: the
// kernel's copy into it and the scans over it then walk fewer page tables. A
// smaller one is a plain allocation of its size. Every byte of it is
// defined: zero when new (the huge page as the system maps it, cleared once),
// a former file's bytes when it comes from the spare ones a thread keeps, so
// that a worker examining many small files maps and clears no new buffer for
// each.
ReadBuffer newReadBuffer(std::size_t size);

} // namespace pennovar
