// SPDX-License-Identifier: MIT
#pragma once

// The one place where the comparison and the duplicate search open a file.
// Files are opened for reading only, as the listing opens them: a folder is
// refused, anything else that opens is read from its start to its end.

#include "catalog.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pennovar::compare {

class InputFile {
public:
    // Never throws for the file: `error` says why it could not be opened.
    static InputFile open(const std::string& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }

    // The catalogue of the whole file, from its start also when read before
    // (which a pipe cannot be); read failures end up in the totals.
    catalog::Totals catalogue(catalog::CatalogVisitor& visitor, catalog::Options options = {});
    // Up to `size` bytes from `offset`; fewer only at the end of the file.
    // Throws std::runtime_error when reading fails.
    std::size_t readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size);

private:
    InputFile() = default;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string error_;
    bool read_ = false;
};

// Opens `path` and reads its catalogue; a file that cannot be opened gives
// totals with readFailed and its error, as the catalogue's own would.
catalog::Totals catalogueFile(const std::string& path, catalog::CatalogVisitor& visitor,
                              catalog::Options options = {});

} // namespace pennovar::compare
