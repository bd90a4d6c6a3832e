// SPDX-License-Identifier: MIT
#include "read_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace pennovar {

namespace {

// A thread's spare buffers. Plain data, so that it stays usable while the
// thread's other objects are destroyed; the keeper frees what it holds when
// the thread ends, and from then on buffers are freed at once.
struct Spares {
    static constexpr int Most = 2;
    std::uint8_t* buffer[Most];
    std::size_t capacity[Most];
    int count;
    bool closed;
};
thread_local Spares spares{};

struct SparesKeeper {
    ~SparesKeeper() {
        for (int i = 0; i < spares.count; ++i)
            std::free(spares.buffer[i]);
        spares.count = 0;
        spares.closed = true;
    }
};
thread_local SparesKeeper keeper;

} // namespace

void FreeReadBuffer::operator()(std::uint8_t* p) const noexcept {
    if (!spares.closed && capacity > 0) {
        (void)&keeper; // made on first use, to free the spares at the thread's end
        if (spares.count < Spares::Most) {
            spares.buffer[spares.count] = p;
            spares.capacity[spares.count] = capacity;
            ++spares.count;
            return;
        }
        // Small files get small buffers: the larger ones are kept, as they
        // serve any file.
        int smallest = 0;
        for (int i = 1; i < spares.count; ++i) {
            if (spares.capacity[i] < spares.capacity[smallest])
                smallest = i;
        }
        if (spares.capacity[smallest] < capacity) {
            std::free(spares.buffer[smallest]);
            spares.buffer[smallest] = p;
            spares.capacity[smallest] = capacity;
            return;
        }
    }
    std::free(p);
}

ReadBuffer newReadBuffer(std::size_t size) {
    for (int i = spares.count - 1; i >= 0; --i) {
        if (spares.capacity[i] >= size) {
            std::uint8_t* const p = spares.buffer[i];
            const std::size_t capacity = spares.capacity[i];
            spares.buffer[i] = spares.buffer[spares.count - 1];
            spares.capacity[i] = spares.capacity[spares.count - 1];
            --spares.count;
            return ReadBuffer(p, FreeReadBuffer{capacity});
        }
    }
    void* buffer = nullptr;
    std::size_t capacity = size;
#ifdef MADV_HUGEPAGE
    constexpr std::size_t HugePage = 2 * 1024 * 1024;
    // A smaller buffer holds a whole file, read once: clearing a huge page
    // would cost more than its fewer page tables save.
    constexpr std::size_t HugePageFrom = 128 * 1024;
    if (size >= HugePageFrom && size <= HugePage) {
        buffer = std::aligned_alloc(HugePage, HugePage);
        if (buffer) {
            ::madvise(buffer, HugePage, MADV_HUGEPAGE);
            capacity = HugePage;
        }
    }
#endif
    if (!buffer)
        buffer = std::malloc(size);
    if (!buffer)
        throw std::bad_alloc();
    std::memset(buffer, 0, capacity);
    return ReadBuffer(static_cast<std::uint8_t*>(buffer), FreeReadBuffer{capacity});
}

} // namespace pennovar
