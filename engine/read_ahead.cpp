#include "read_ahead.h"

#include <cerrno>
#include <unistd.h>

namespace pennovar {

ReadAhead::ReadAhead(std::size_t blockSize)
    : blockSize_(blockSize), spare_(new std::uint8_t[blockSize]), worker_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void ReadAhead::start(int fd, std::uint64_t offset) {
    {
        std::unique_lock lock(mutex_);
        waitDone(lock);
        fd_ = fd;
        offset_ = offset;
        requested_ = true;
        done_ = false;
    }
    changed_.notify_all();
}

void ReadAhead::waitDone(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !requested_ || done_; });
}

bool ReadAhead::take(std::uint64_t offset, std::unique_ptr<std::uint8_t[]>& block) {
    std::unique_lock lock(mutex_);
    waitDone(lock);
    const bool whole =
        requested_ && offset_ == offset && got_ == static_cast<long long>(blockSize_);
    requested_ = false;
    if (whole)
        block.swap(spare_);
    return whole;
}

void ReadAhead::cancel() {
    std::unique_lock lock(mutex_);
    waitDone(lock);
    requested_ = false;
}

void ReadAhead::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || (requested_ && !done_); });
        if (stop_)
            return;
        const int fd = fd_;
        const std::uint64_t offset = offset_;
        lock.unlock();
        ssize_t got;
        do {
            got = ::pread(fd, spare_.get(), blockSize_, static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        lock.lock();
        got_ = got;
        done_ = true;
        changed_.notify_all();
    }
}

} // namespace pennovar
