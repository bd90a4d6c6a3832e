// SPDX-License-Identifier: MIT
#include "read_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace pennovar {

void FreeReadBuffer::operator()(std::uint8_t* p) const noexcept {
    std::free(p);
}

ReadBuffer newReadBuffer(std::size_t size) {
    void* buffer = nullptr;
#ifdef MADV_HUGEPAGE
    constexpr std::size_t HugePage = 2 * 1024 * 1024;
    if (size <= HugePage) {
        buffer = std::aligned_alloc(HugePage, HugePage);
        if (buffer)
            ::madvise(buffer, HugePage, MADV_HUGEPAGE);
    }
#endif
    if (!buffer)
        buffer = std::malloc(size);
    if (!buffer)
        throw std::bad_alloc();
    std::memset(buffer, 0, size);
    return ReadBuffer(static_cast<std::uint8_t*>(buffer));
}

} // namespace pennovar
