// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pennovar {

struct FreeReadBuffer {
    void operator()(std::uint8_t* p) const noexcept;
};
using ReadBuffer = std::unique_ptr<std::uint8_t[], FreeReadBuffer>;

// A zeroed buffer of `size` bytes (at most 2 MiB) that reads are copied into,
// in a huge page where the system gives them on request: the kernel's copy
// into it and the scans over it then walk fewer page tables.
ReadBuffer newReadBuffer(std::size_t size);

} // namespace pennovar
