// SPDX-License-Identifier: MIT
#pragma once

// The files a folder check examines: each PATH as given, folders walked
// recursively in sorted order without following symbolic links.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pennovar {
class InputFile;
}

namespace pennovar::summary {

struct WalkEntry {
    std::string path;
    // Set when the entry cannot be examined as a file: a folder that cannot
    // be opened, a PATH that does not exist, a device, socket or FIFO.
    std::string error;
    // A PATH that is a stream (standard input "-", a pipe, a FIFO), already
    // read into its copy by the walk; null for a file read in place.
    std::shared_ptr<InputFile> input;
};

struct WalkOptions {
    // Lower-case suffixes with their dot (".syx"); empty: every file. Only
    // files met inside folders are filtered; a file named as a PATH is kept.
    std::vector<std::string> extensions;
};

// True when `name` ends in one of the suffixes, compared without regard to case.
bool hasExtension(const std::string& name, const std::vector<std::string>& extensions);

// Walks every PATH in the order given; the files under a folder come sorted
// by path (byte order). Symbolic links met inside a folder are skipped;
// a PATH that is a link to a file or folder is followed, as a named argument.
// A PATH that is a stream is read into its copy here; a FIFO, device or
// socket met inside a folder is never opened (so a walk cannot hang on one)
// and becomes an entry with its error.
// `found` is called for each entry as it is found; the walk stops early when
// `cancel` becomes true.
void walk(const std::vector<std::string>& paths, const WalkOptions& options,
          const std::function<void(WalkEntry&&)>& found, const std::atomic<bool>* cancel);

} // namespace pennovar::summary
