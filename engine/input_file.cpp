// SPDX-License-Identifier: MIT
#include "input_file.h"

#include "errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pennovar {

namespace {

constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

ByteFile::Identity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

[[noreturn]] void throwSystem(int err) {
    throw IoError::system(err);
}

[[noreturn]] void throwNotAFile(mode_t mode) {
    throw IoError(io_code::AccessDenied, notAFileReason(mode));
}

int openReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), ReadFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwSystem(errno);
    return fd;
}

// Waits for the stream to have bytes or to end, looking at `cancel` in between.
void awaitInput(int fd, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            throwSystem(EINTR);
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, cancel ? 100 : -1);
        if (n > 0)
            return;
        if (n < 0 && errno != EINTR)
            throwSystem(errno);
    }
}

// Reads the stream to its end into an unnamed temporary file; its descriptor.
int copyStream(int from, const std::atomic<bool>* cancel) {
    const int to = unnamedTemporaryFile();
    try {
        constexpr std::size_t Size = 64 * 1024;
        const auto buffer = std::make_unique<char[]>(Size);
        for (;;) {
            awaitInput(from, cancel);
            const ssize_t got = ::read(from, buffer.get(), Size);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                throwSystem(errno);
            }
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put =
                    ::write(to, buffer.get() + done, static_cast<std::size_t>(got - done));
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    throwSystem(errno);
                }
                done += put;
            }
        }
    } catch (...) {
        ::close(to);
        throw;
    }
    return to;
}

// Standard input: a regular file in place, a stream through a copy. A
// terminal and a socket are streams as well; other devices are refused.
int openStandardInput(bool& copied, const std::atomic<bool>* cancel) {
    struct stat in {};
    if (::fstat(STDIN_FILENO, &in) != 0)
        throwSystem(errno);
    if (S_ISREG(in.st_mode)) {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            throwSystem(errno);
        copied = false;
        return fd;
    }
    if (!S_ISFIFO(in.st_mode) && !S_ISSOCK(in.st_mode) && !::isatty(STDIN_FILENO))
        throwNotAFile(in.st_mode);
    copied = true;
    return copyStream(STDIN_FILENO, cancel);
}

// A FIFO or pipe by name. Opened without waiting, so that a cancel is seen
// while no writer has come; reading then waits for the writer as any reader
// of a FIFO does.
int copyNamedStream(const std::string& path, const std::atomic<bool>* cancel) {
    const int fd = openReading(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        // The name was given to something else in between.
        const int err = errno;
        ::close(fd);
        if (st.st_mode == 0)
            throwSystem(err);
        throwNotAFile(st.st_mode);
    }
    ::fcntl(fd, F_SETFL, O_RDONLY);
    try {
        const int copy = copyStream(fd, cancel);
        ::close(fd);
        return copy;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

} // namespace

std::string notAFileReason(mode_t mode) {
    static constexpr struct {
        mode_t type;
        const char* reason;
    } Kinds[] = {
        {S_IFREG, ""},
        {S_IFCHR, "is a character device, not a file"},
        {S_IFBLK, "is a block device, not a file"},
        {S_IFSOCK, "is a socket, not a file"},
        {S_IFIFO, "is a FIFO, not a file"},
        {S_IFDIR, "is a folder, not a file"},
        {S_IFLNK, "is a symbolic link, not a file"},
    };
    for (const auto& kind : Kinds)
        if ((mode & S_IFMT) == kind.type)
            return kind.reason;
    return "is not a file";
}

std::string describeInputError(const IoError& error) {
    return error.isSystemCode() ? std::string(std::strerror(error.code())) : error.what();
}

int unnamedTemporaryFileIn(const std::string& folder) noexcept {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/pennovar.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

int unnamedTemporaryFile() {
    const char* tmp = std::getenv("TMPDIR");
    const int fd = unnamedTemporaryFileIn(tmp && *tmp ? tmp : "/tmp");
    if (fd < 0)
        throwSystem(errno);
    return fd;
}

bool InputFile::namesStream(const std::string& operand) {
    if (operand == "-")
        return true;
    struct stat st {};
    return ::stat(operand.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

InputFile::InputFile(std::string name, int fd, bool streamCopy)
    : name_(std::move(name)), fd_(fd), streamCopy_(streamCopy) {}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::shared_ptr<InputFile> InputFile::adopt(std::string name, int fd, bool streamCopy) {
    std::shared_ptr<InputFile> input;
    try {
        input.reset(new InputFile(std::move(name), fd, streamCopy));
    } catch (...) {
        ::close(fd);
        throw;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwSystem(errno);
    if (!S_ISREG(st.st_mode))
        throwNotAFile(st.st_mode);
    input->identity_ = identityOf(st);
    return input;
}

std::shared_ptr<InputFile> InputFile::open(const std::string& operand,
                                           const std::atomic<bool>* cancel) {
    if (operand == "-") {
        bool copied = false;
        const int fd = openStandardInput(copied, cancel);
        return adopt(operand, fd, copied);
    }
    // Refused by type before an open could block, take a stream's data from
    // another reader, or set a device going.
    struct stat st {};
    if (::stat(operand.c_str(), &st) != 0)
        throwSystem(errno);
    if (S_ISFIFO(st.st_mode))
        return adopt(operand, copyNamedStream(operand, cancel), true);
    if (!S_ISREG(st.st_mode))
        throwNotAFile(st.st_mode);
    return adopt(operand, openReading(operand), false);
}

std::shared_ptr<InputFile> InputFile::openRegular(const std::string& path) {
    return adopt(path, openReading(path), false);
}

int InputFile::descriptor() {
    if (fd_ >= 0)
        return fd_;
    const int fd = openReading(name_);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(identityOf(st) == identity_)) {
        ::close(fd);
        throw IoError(io_code::FileChanged);
    }
    fd_ = fd;
    return fd_;
}

void InputFile::release() noexcept {
    if (streamCopy_ || fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

int InputFile::duplicate() {
    const int fd = ::fcntl(descriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        throwSystem(errno);
    return fd;
}

void InputFile::checkUnchanged() {
    struct stat st {};
    if (::fstat(descriptor(), &st) != 0)
        throwSystem(errno);
    if (!(identityOf(st) == identity_))
        throw IoError(io_code::FileChanged);
}

} // namespace pennovar
