// SPDX-License-Identifier: MIT
#include "reading.h"

#include "errors.h"
#include "input_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pennovar::catalog {

namespace detail {

namespace {

constexpr std::size_t WindowSize = 256 * 1024;

} // namespace

Input::Input(const std::uint8_t* data, std::size_t size)
    : cur(data), end(data + size), size_(size), windowStart_(data), nextOffset_(size) {}

Input::Input(int fd, std::uint64_t size)
    : fd_(fd), size_(size), buffer_(newReadBuffer(WindowSize)) {
    cur = end = windowStart_ = buffer_.get();
}

bool Input::refill() {
    if (fd_ < 0 || !readError.empty() || nextOffset_ >= size_)
        return false;
    for (;;) {
        const std::uint64_t left = size_ - nextOffset_;
        const std::size_t want = left < WindowSize ? static_cast<std::size_t>(left) : WindowSize;
        const ssize_t n = ::pread(fd_, buffer_.get(), want, static_cast<off_t>(nextOffset_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readError = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            endedEarly = true;
            return false;
        }
        windowStart_ = buffer_.get();
        windowOffset_ = nextOffset_;
        nextOffset_ += static_cast<std::uint64_t>(n);
        cur = windowStart_;
        end = windowStart_ + n;
        return true;
    }
}

bool Input::skip(std::uint64_t n) {
    while (n > 0) {
        if (cur == end && !refill())
            return false;
        const std::uint64_t here = static_cast<std::uint64_t>(end - cur);
        const std::uint64_t step = n < here ? n : here;
        cur += step;
        n -= step;
    }
    return true;
}

} // namespace detail

namespace {

bool startsAsMidiFile(detail::Input& input) {
    // Looks at the first four bytes without giving them up: the first window
    // holds at least four bytes of any file that long.
    if (input.cur == input.end && !input.refill())
        return false;
    return input.end - input.cur >= 4 && std::memcmp(input.cur, "MThd", 4) == 0;
}

Totals read(detail::Input& input, CatalogVisitor& visitor, Options options, Totals totals,
            InputFile* source) {
    const bool smf = !options.raw && startsAsMidiFile(input);
    if (!input.readError.empty()) {
        totals.readFailed = true;
        totals.error = input.readError;
        visitor.begin(Container::Raw, totals.size);
        visitor.end(totals);
        return totals;
    }
    totals.container = smf ? Container::Smf : Container::Raw;
    visitor.begin(totals.container, totals.size);
    if (smf)
        detail::readSmf(input, visitor, totals);
    else
        detail::readRaw(input, visitor, totals);
    if (!input.readError.empty()) {
        totals.readFailed = true;
        totals.error = input.readError;
    } else if (source) {
        // What was read must be the file as it was opened, to its end.
        try {
            if (input.endedEarly)
                throw IoError(io_code::FileChanged);
            source->checkUnchanged();
        } catch (const IoError& error) {
            totals.readFailed = true;
            totals.error = describeInputError(error);
        }
    }
    visitor.end(totals);
    return totals;
}

Totals unreadable(const std::string& error, CatalogVisitor& visitor) {
    Totals totals;
    totals.readFailed = true;
    totals.error = error;
    visitor.begin(Container::Raw, 0);
    visitor.end(totals);
    return totals;
}

} // namespace

Totals catalogBytes(const std::uint8_t* data, std::size_t size, CatalogVisitor& visitor,
                    Options options) {
    detail::Input input(data, size);
    Totals totals;
    totals.size = size;
    return read(input, visitor, options, totals, nullptr);
}

Totals catalogInput(InputFile& source, CatalogVisitor& visitor, Options options) {
    Totals totals;
    int fd;
    try {
        fd = source.descriptor();
    } catch (const IoError& error) {
        return unreadable(describeInputError(error), visitor);
    }
    totals.size = source.size();
#ifdef POSIX_FADV_SEQUENTIAL
    if (totals.size > detail::WindowSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    detail::Input input(fd, totals.size);
    return read(input, visitor, options, totals, &source);
}

Totals catalogFile(const std::string& path, CatalogVisitor& visitor, Options options) {
    std::shared_ptr<InputFile> source;
    try {
        source = InputFile::open(path);
    } catch (const IoError& error) {
        return unreadable(describeInputError(error), visitor);
    }
    return catalogInput(*source, visitor, options);
}

} // namespace pennovar::catalog
