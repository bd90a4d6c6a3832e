// SPDX-License-Identifier: MIT
#include "input.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace pennovar::compare {

InputFile InputFile::open(const std::string& path) {
    InputFile file;
    try {
        file.source_ = pennovar::InputFile::open(path);
    } catch (const IoError& error) {
        file.error_ = describeInputError(error);
    }
    return file;
}

InputFile InputFile::adopt(std::shared_ptr<pennovar::InputFile> source) {
    InputFile file;
    file.source_ = std::move(source);
    return file;
}

catalog::Totals InputFile::catalogue(catalog::CatalogVisitor& visitor, catalog::Options options) {
    if (!source_) {
        catalog::Totals totals;
        totals.readFailed = true;
        totals.error = error_;
        visitor.begin(catalog::Container::Raw, 0);
        visitor.end(totals);
        return totals;
    }
    return catalog::catalogInput(*source_, visitor, options);
}

std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size) {
    int fd;
    try {
        fd = source_->descriptor();
    } catch (const IoError& error) {
        throw std::runtime_error(describeInputError(error));
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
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

} // namespace pennovar::compare
