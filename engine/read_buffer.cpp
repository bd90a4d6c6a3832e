// SPDX-License-Identifier: MIT
#include "read_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace pennovar {

namespace {

void release(std::uint8_t* p, const FreeReadBuffer& how) noexcept {
    if (how.mapped)
        ::munmap(p, how.capacity);
    else
        std::free(p);
}

// A thread's spare buffers. Plain data, so that it stays usable while the
// thread's other objects are destroyed; the keeper frees what it holds when
// the thread ends, and from then on buffers are freed at once.
struct Spares {
    static constexpr int Most = 2;
    std::uint8_t* buffer[Most];
    FreeReadBuffer how[Most]; // each one's capacity, and how it is freed
    int count;
    bool closed;
};
thread_local Spares spares{};

struct SparesKeeper {
    ~SparesKeeper() {
        for (int i = 0; i < spares.count; ++i)
            release(spares.buffer[i], spares.how[i]);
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
            spares.how[spares.count] = *this;
            ++spares.count;
            return;
        }
        // Small files get small buffers: the larger ones are kept, as they
        // serve any file.
        int smallest = 0;
        for (int i = 1; i < spares.count; ++i) {
            if (spares.how[i].capacity < spares.how[smallest].capacity)
                smallest = i;
        }
        if (spares.how[smallest].capacity < capacity) {
            release(spares.buffer[smallest], spares.how[smallest]);
            spares.buffer[smallest] = p;
            spares.how[smallest] = *this;
            return;
        }
    }
    release(p, *this);
}

ReadBuffer newReadBuffer(std::size_t size) {
    for (int i = spares.count - 1; i >= 0; --i) {
        if (spares.how[i].capacity >= size) {
            ReadBuffer kept(spares.buffer[i], spares.how[i]);
            --spares.count;
            spares.buffer[i] = spares.buffer[spares.count];
            spares.how[i] = spares.how[spares.count];
            return kept;
        }
    }
#ifdef MADV_HUGEPAGE
    constexpr std::size_t HugePage = 2 * 1024 * 1024;
    // A smaller buffer holds a whole file, read once: clearing a huge page
    // would cost more than its fewer page tables save.
    constexpr std::size_t HugePageFrom = 128 * 1024;
    if (size >= HugePageFrom && size <= HugePage) {
        // Mapped here rather than taken from malloc: a new mapping is zero, so
        // that the page is cleared once, by the system, not a second time.
        // Twice the size is mapped and cut down to the aligned huge page.
        void* const mapping = ::mmap(nullptr, 2 * HugePage, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            const auto at = reinterpret_cast<std::uintptr_t>(mapping);
            const std::uintptr_t aligned = (at + HugePage - 1) & ~std::uintptr_t{HugePage - 1};
            if (aligned > at)
                ::munmap(mapping, aligned - at);
            if (aligned + HugePage < at + 2 * HugePage)
                ::munmap(reinterpret_cast<void*>(aligned + HugePage),
                         at + 2 * HugePage - (aligned + HugePage));
            ::madvise(reinterpret_cast<void*>(aligned), HugePage, MADV_HUGEPAGE);
            return ReadBuffer(reinterpret_cast<std::uint8_t*>(aligned),
                              FreeReadBuffer{HugePage, true});
        }
    }
#endif
    void* const buffer = std::malloc(size);
    if (!buffer)
        throw std::bad_alloc();
    std::memset(buffer, 0, size);
    return ReadBuffer(static_cast<std::uint8_t*>(buffer), FreeReadBuffer{size});
}

} // namespace pennovar
