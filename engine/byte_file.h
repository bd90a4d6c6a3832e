// SPDX-License-Identifier: MIT
#pragma once

#include "read_buffer.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace pennovar {

// How a file is opened: the desktop program asks for reading and writing (and
// so refuses read-only files, as users of it expect); the report tool only reads.
enum class OpenMode { ReadWrite, ReadOnly };

// A file of one-byte records bound to a name. Reads go through one fixed
// buffer, so memory stays the same whatever the file's size. Every operation
// throws IoError with the code of the error table when it fails.
class ByteFile {
public:
    explicit ByteFile(OpenMode mode = OpenMode::ReadWrite);
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    void setOpenMode(OpenMode mode) { mode_ = mode; }

    // Binds to the path, then opens it as rewind does.
    void openByName(const std::string& path);
    // Binds to an open descriptor of a regular file instead of a name (the
    // copy of a stream), taking it over; `name` stands for it in reports. A
    // rewind then goes back to its start through that descriptor, and an
    // erase is refused.
    void openDescriptor(int fd, const std::string& name);
    // Closes if open, then opens the bound file again at position 0. An
    // existing regular file only: nothing is ever created or truncated, and
    // anything else is refused by its type before it is opened. Within one
    // handler every reopen must find the file the first one found, of the
    // same size and modification time: otherwise io_code::FileChanged.
    void rewind();
    std::uint8_t readNext();
    // True when the current position is at or past the end. Reads nothing
    // that a later read would not deliver.
    bool atEnd();
    // An index at or past the end is accepted; the next read then fails.
    void seek(std::int64_t index);
    std::uint64_t position() const {
        requireOpen();
        return pos_;
    }
    std::uint64_t size() const;
    void close();
    bool isOpen() const noexcept { return fd_ >= 0; }
    void erase();

    // What tells one file from another, or a file from itself changed.
    struct Identity {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        bool operator==(const Identity& other) const noexcept;
    };
    // The open file's identity as it stands now.
    Identity identity() const;

    bool isBound() const noexcept { return bound_; }
    bool isBoundToDescriptor() const noexcept { return heldFd_ >= 0; }
    const std::string& boundName() const noexcept { return name_; }

    // The bytes buffered from the current position on; the buffer is filled
    // first when it holds none of them. None: the end of the file. They stay
    // valid while fillings() stays the same, and the kernels may read up to
    // kernels::Chunk bytes past them (what stands there is of no use).
    std::span<const std::uint8_t> buffered() {
        requireOpen();
        if (!inBuffer() && !fill())
            return {};
        return {buf_.get() + (pos_ - bufStart_),
                static_cast<std::size_t>(bufStart_ + bufLen_ - pos_)};
    }
    // Moves on over n of the buffered bytes, as n reads would.
    void advance(std::size_t n) noexcept { pos_ += n; }
    // Counts every filling, opening and closing: while it and the position
    // stay the same, the buffered bytes a caller holds are still the file's.
    std::uint64_t fillings() const noexcept { return fillings_; }

    static constexpr std::size_t BufferSize = 256 * 1024;

private:
    void requireOpen() const {
        if (fd_ < 0)
            throwNotOpen();
    }
    [[noreturn]] static void throwNotOpen();
    bool inBuffer() const noexcept { return pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_; }
    bool fill();
    void openBound();
    void releaseDescriptor() noexcept;

    // Checks the file just opened against the one the running handler
    // first opened; the first open of a handler records it.
    void checkIdentity(const Identity& found);

    OpenMode mode_;
    int fd_ = -1;
    int heldFd_ = -1; // a descriptor bound in place of a name
    std::optional<Identity> identity_;
    std::uint64_t identityHandler_ = 0; // the handler that recorded it
    bool bound_ = false;
    std::string name_;
    ReadBuffer buf_;
    std::uint64_t bufStart_ = 0;
    std::size_t bufLen_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t fillings_ = 0;
};

} // namespace pennovar
