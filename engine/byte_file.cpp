// SPDX-License-Identifier: MIT
#include "byte_file.h"

#include "errors.h"
#include "handler.h"
#include "kernels.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pennovar {

namespace {

// Tells a missing file from a missing folder once an open has failed with ENOENT. The folder is
// what stands before the last slash: "a/b/c" asks for "a/b", "/c" for "/". A bare name lies in the
// current directory, which is taken to exist.
bool folderExists(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the error number by value, since the `stat` in folderExists may overwrite errno.
IoError errorFor(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return IoError(folderExists(path) ? io_code::FileNotFound : io_code::InvalidFilename);
    case ENOTDIR:
    case ENAMETOOLONG:
        return IoError(io_code::InvalidFilename);
    case EMFILE:
    case ENFILE:
        return IoError(io_code::TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return IoError(io_code::AccessDenied);
    default:
        // The system's own code; the message never borrows a named one.
        return IoError::system(err);
    }
}

} // namespace

// What the kernels may read past the bytes is defined: the buffer is zeroed.
ByteFile::ByteFile(OpenMode mode) : mode_(mode), buf_(newReadBuffer(BufferSize + kernels::Chunk)) {}

// While a held descriptor is open, fd_ and heldFd_ are the same number. It is left to
// releaseDescriptor, as a second close could hit a descriptor opened since under that number.
ByteFile::~ByteFile() {
    if (fd_ >= 0 && fd_ != heldFd_)
        ::close(fd_);
    releaseDescriptor();
}

void ByteFile::releaseDescriptor() noexcept {
    if (heldFd_ >= 0)
        ::close(heldFd_);
    if (fd_ == heldFd_)
        fd_ = -1;
    heldFd_ = -1;
}

void ByteFile::openByName(const std::string& path) {
    if (fd_ >= 0 && fd_ != heldFd_)
        ::close(fd_);
    // Cleared before rewind runs, which would otherwise close the same number again.
    fd_ = -1;
    releaseDescriptor();
    name_ = path;
    bound_ = true;
    rewind();
}

void ByteFile::openDescriptor(int fd, const std::string& name) {
    if (fd_ >= 0 && fd_ != heldFd_)
        ::close(fd_);
    fd_ = -1;
    releaseDescriptor();
    name_ = name;
    // Unbound until the descriptor has passed its checks, so a rewind after a failure here throws
    // NotOpen instead of opening `name` as a path.
    bound_ = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        // EBADF means there is no open descriptor to close; after any other failure it is closed
        // here, as it was taken over.
        if (err != EBADF)
            ::close(fd);
        throw IoError::system(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(io_code::AccessDenied);
    }
    heldFd_ = fd;
    bound_ = true;
    // openBound keeps the buffer for a held descriptor, so it has to be emptied here.
    bufStart_ = 0;
    bufLen_ = 0; // another file's bytes
    rewind();
}

void ByteFile::rewind() {
    if (fd_ >= 0 && fd_ != heldFd_)
        ::close(fd_);
    fd_ = -1;
    if (!bound_)
        throw IoError(io_code::NotOpen);
    openBound();
}

bool ByteFile::Identity::operator==(const Identity& other) const noexcept {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// Compares only within one nonzero handler number. Under handler 0, or a number other than the
// recorded one, the file found becomes the new record and nothing is refused.
void ByteFile::checkIdentity(const Identity& found) {
    const std::uint64_t handler = currentHandler();
    if (handler != 0 && identity_ && identityHandler_ == handler) {
        if (!(*identity_ == found))
            throw IoError(io_code::FileChanged);
        return;
    }
    identity_ = found;
    identityHandler_ = handler;
}

void ByteFile::openBound() {
    if (heldFd_ >= 0) {
        // The same open file as before: the bytes buffered from it stay
        // good, and a rewind reads nothing again.
        fd_ = heldFd_;
        // The buffer serves position 0 only if it starts there; otherwise the next read fills it
        // again.
        pos_ = 0;
        ++fillings_;
        return;
    } else {
        // Devices, sockets, FIFOs and folders are refused by their type before
        // an open could block, take a stream's data or kill its writer.
        struct stat before {};
        if (::stat(name_.c_str(), &before) != 0)
            throw errorFor(errno, name_);
        if (!S_ISREG(before.st_mode))
            throw IoError(io_code::AccessDenied);
        // Non-blocking, and the type checked again: the name may have been
        // given to something else in between.
        const int flags =
            (mode_ == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd;
        do {
            fd = ::open(name_.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            throw errorFor(errno, name_);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // Saved first, since `close` may change errno.
            const int err = errno;
            ::close(fd);
            throw errorFor(err, name_);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            throw IoError(io_code::AccessDenied);
        }
        // The descriptor is not in fd_ yet, so nothing else would close it when the identity check
        // throws.
        try {
            checkIdentity({st.st_dev, st.st_ino, st.st_size, st.st_mtim});
        } catch (...) {
            ::close(fd);
            throw;
        }
        fd_ = fd;
    }
    pos_ = 0;
    bufStart_ = 0;
    bufLen_ = 0;
    ++fillings_;
}

void ByteFile::throwNotOpen() {
    throw IoError(io_code::NotOpen);
}

// Reads at pos_ with `pread`, so the descriptor's own offset plays no part and seek need only set
// pos_. A short read is fine: at position 300000 of a 300010-byte file, bufStart_ becomes 300000
// and bufLen_ 10. At the end the buffer is left empty and the result is false.
bool ByteFile::fill() {
    ssize_t got;
    do {
        got = ::pread(fd_, buf_.get(), BufferSize, static_cast<off_t>(pos_));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        throw errorFor(errno, name_);
    bufStart_ = pos_;
    bufLen_ = static_cast<std::size_t>(got);
    ++fillings_;
    return got > 0;
}

std::uint8_t ByteFile::readNext() {
    requireOpen();
    if (!inBuffer() && !fill())
        throw IoError(io_code::ReadBeyondEnd);
    // With bufStart_ 262144 and pos_ 300000 this takes buf_[37856], then moves to 300001.
    return buf_[pos_++ - bufStart_];
}

bool ByteFile::atEnd() {
    requireOpen();
    return !inBuffer() && !fill();
}

// Keeps the buffer, so going back within it costs no read.
void ByteFile::seek(std::int64_t index) {
    requireOpen();
    if (index < 0)
        throw IoError::system(EINVAL);
    pos_ = static_cast<std::uint64_t>(index);
}

// Asks the system each time, so growth since the opening shows.
std::uint64_t ByteFile::size() const {
    requireOpen();
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw errorFor(errno, name_);
    return static_cast<std::uint64_t>(st.st_size);
}

ByteFile::Identity ByteFile::identity() const {
    requireOpen();
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw errorFor(errno, name_);
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

void ByteFile::close() {
    requireOpen();
    const int fd = fd_;
    // Cleared before the close, so the file counts as closed even if that fails.
    fd_ = -1;
    bufLen_ = 0;
    ++fillings_;
    // A bound descriptor stays held for the next rewind.
    if (fd != heldFd_ && ::close(fd) != 0 && errno != EINTR)
        throw errorFor(errno, name_);
}

// Removes only the name: the binding stays, and a descriptor still open goes on reading the file.
void ByteFile::erase() {
    if (!bound_)
        throw IoError(io_code::FileNotFound);
    // The name of a stream's copy names no file of the user's.
    if (heldFd_ >= 0)
        throw IoError(io_code::AccessDenied);
    if (::unlink(name_.c_str()) != 0)
        throw errorFor(errno, name_);
}

} // namespace pennovar
