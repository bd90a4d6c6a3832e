// SPDX-License-Identifier: MIT
#include "input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pennovar::compare {

InputFile InputFile::open(const std::string& path) {
    InputFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        file.error_ = fd < 0 ? std::strerror(errno) : "Is a directory";
        if (fd >= 0)
            ::close(fd);
        return file;
    }
    file.fd_ = fd;
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), error_(std::move(other.error_)), read_(other.read_) {
    other.fd_ = -1;
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

catalog::Totals InputFile::catalogue(catalog::CatalogVisitor& visitor, catalog::Options options) {
    if (fd_ < 0 || (read_ && ::lseek(fd_, 0, SEEK_SET) != 0)) {
        catalog::Totals totals;
        totals.readFailed = true;
        totals.error = fd_ < 0           ? error_
                       : errno == ESPIPE ? "a pipe cannot be read a second time"
                                         : std::strerror(errno);
        visitor.begin(catalog::Container::Raw, 0);
        visitor.end(totals);
        return totals;
    }
    read_ = true;
    return catalog::catalogDescriptor(fd_, size_, visitor, options);
}

std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, to + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::strerror(errno));
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

catalog::Totals catalogueFile(const std::string& path, catalog::CatalogVisitor& visitor,
                              catalog::Options options) {
    InputFile file = InputFile::open(path);
    return file.catalogue(visitor, options);
}

} // namespace pennovar::compare
