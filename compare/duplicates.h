// SPDX-License-Identifier: MIT
#pragma once

// The same message found more than once across files and folders, and files
// that are identical or hold the same messages. Messages are matched by a
// hash of their content and their bytes compared before a group is given:
// a hash alone is no proof. The results are plain values; nothing here prints.

#include "catalog.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pennovar::compare {

struct DuplicateOptions {
    bool ignoreDevice = false;   // messages that differ only in the device byte are the same
    std::uint64_t minLength = 0; // shorter messages (F0 through F7) are left out
    // Folders: only files ending in these lower-case suffixes (".syx"); empty: all.
    std::vector<std::string> extensions;
    // For tests: every message gets the same hash, so that only the bytes
    // tell messages apart.
    bool forceHashCollisions = false;
    // A front end's way to give up: once set, the search returns early,
    // marked stopped. Null: it runs to its end.
    const std::atomic<bool>* stop = nullptr;
};

struct Occurrence {
    std::uint32_t file = 0; // index into DuplicateResult::paths
    std::uint64_t offset = 0;
};

struct DuplicateGroup {
    std::uint64_t length = 0; // F0 through F7 of the first occurrence
    catalog::ShortBytes maker;
    const char* makerName = nullptr;
    catalog::ShortBytes model;
    const char* modelName = nullptr;
    std::vector<Occurrence> occurrences; // in walk order, then by offset
};

enum class FileGroupKind : std::uint8_t { Identical, SameMessages };
const char* name(FileGroupKind kind); // "identical", "same messages"

struct FileGroup {
    FileGroupKind kind = FileGroupKind::Identical;
    std::vector<std::uint32_t> files; // indexes into DuplicateResult::paths
};

struct FileError {
    std::string path;
    std::string error;
};

struct DuplicateResult {
    std::vector<std::string> paths; // every file examined, in walk order
    std::vector<DuplicateGroup> groups;
    std::vector<FileGroup> fileGroups;
    std::vector<FileError> errors;
    bool stopped = false; // given up through DuplicateOptions::stop; the rest is partial
};

// Every complete message found more than once, grouped; groups in the order
// of their first occurrence.
DuplicateResult findDuplicateMessages(const std::vector<std::string>& paths,
                                      const DuplicateOptions& options);

// Files that are identical byte for byte, and files that hold the same
// complete messages in the same order without being all identical.
DuplicateResult findDuplicateFiles(const std::vector<std::string>& paths,
                                   const DuplicateOptions& options);

} // namespace pennovar::compare
