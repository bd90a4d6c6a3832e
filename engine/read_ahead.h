#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace pennovar {

// Reads the next block of a file on a thread of its own while the current
// block is being scanned, so that the system's copying and the scan overlap.
// It only ever hands over a whole block: a short read, the end and any error
// are left to the caller's own read, so they are met exactly where a plain
// read would meet them.
class ReadAhead {
public:
    explicit ReadAhead(std::size_t blockSize);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading a block at `offset` of `fd`. The descriptor must stay
    // open until take() or cancel() has returned.
    void start(int fd, std::uint64_t offset);
    // Waits for the read under way. When it was a whole block at `offset`,
    // swaps it with `block` and returns true.
    bool take(std::uint64_t offset, std::unique_ptr<std::uint8_t[]>& block);
    // Waits for the read under way, if any, and forgets it.
    void cancel();

private:
    void run();
    void waitDone(std::unique_lock<std::mutex>& lock);

    const std::size_t blockSize_;
    std::unique_ptr<std::uint8_t[]> spare_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
    bool done_ = false;
    bool stop_ = false;
    int fd_ = -1;
    std::uint64_t offset_ = 0;
    long long got_ = 0;
    std::thread worker_;
};

} // namespace pennovar
