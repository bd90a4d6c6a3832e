// SPDX-License-Identifier: MIT
#include "handler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pennovar {

namespace {
std::atomic<std::uint64_t> handlersBegun{0};
// A handler runs on one thread: the one running is kept per thread.
thread_local std::uint64_t runningHandler = 0;
} // namespace

HandlerScope::HandlerScope() noexcept {
    if (runningHandler != 0) {
        std::fputs("pennovar: a handler was started inside another\n", stderr);
        std::abort();
    }
    runningHandler = handlersBegun.fetch_add(1, std::memory_order_relaxed) + 1;
}

HandlerScope::~HandlerScope() {
    runningHandler = 0;
}

std::uint64_t currentHandler() noexcept {
    return runningHandler;
}

} // namespace pennovar
