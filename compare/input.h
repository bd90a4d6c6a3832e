// SPDX-License-Identifier: MIT
#pragma once

// The one place where the comparison and the duplicate search open a file:
// through the input layer every mode uses (a stream read into a copy first,
// devices refused, the file's identity checked when it is read again).

#include "catalog.h"
#include "input_file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pennovar::compare {

// Thrown out of a reading once the stop flag a front end gave is set;
// caught where the comparison or the search returns.
struct Stopped {};

// Throws Stopped once `stop` is set; a null flag never stops.
void stopIfAsked(const std::atomic<bool>* stop);

class InputFile {
public:
    // Never throws for the file: `error` says why it could not be opened.
    static InputFile open(const std::string& path);
    // A file already open, such as a stream the folder walk read into its copy.
    static InputFile adopt(std::shared_ptr<pennovar::InputFile> source);

    bool ok() const { return source_ != nullptr; }
    const std::string& error() const { return error_; }
    std::uint64_t size() const { return source_ ? source_->size() : 0; }

    // Readings through catalogue() throw Stopped once `stop` is set.
    void stopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

    // The catalogue of the whole file, from its start also when read before;
    // read failures end up in the totals.
    catalog::Totals catalogue(catalog::CatalogVisitor& visitor, catalog::Options options = {});
    // Up to `size` bytes from `offset`; fewer only at the end of the file.
    // Throws std::runtime_error when reading fails.
    std::size_t readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size);

private:
    InputFile() = default;
    std::shared_ptr<pennovar::InputFile> source_;
    std::string error_;
    const std::atomic<bool>* stop_ = nullptr;
};

} // namespace pennovar::compare
