// SPDX-License-Identifier: MIT
#pragma once

// Messages written out as single .syx files, for the report tool's
// extraction and the window's export alike.
//
// Names: the source's base name without its suffix, the message's 1-based
// index in the catalogue zero-padded to the width of the largest index (at
// least 3 digits), and the maker's name in lower case with blanks as hyphens:
// "REG01-003-yamaha.syx". A file is first written under a temporary name in
// its folder and then moved to its name by a rename that never replaces, so
// no incomplete file ever stands under a final name and a file that appeared
// meanwhile is kept.

#include "catalog.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pennovar {
class InputFile;
}

namespace pennovar::extract {

// The file name without its folder and without its last suffix (".EVT").
// A name that is only a suffix (".syx") is kept whole.
std::string baseName(const std::string& path);

// The maker part of a name: "yamaha", "roland", "universal-7e",
// "universal-7f", "unknown-41", "unknown-00-20-7f"; "unknown" for a message
// with no whole ID. Only a-z, 0-9 and single hyphens remain of a name.
std::string makerSlug(const catalog::ShortBytes& maker);

// Digits of the largest index, at least 3.
int indexWidth(std::uint64_t messageCount);

std::string messageFileName(const std::string& base, std::uint64_t index, int width,
                            const catalog::ShortBytes& maker);

// The base names of one run's sources, in their order, unique among them
// all: the second and later source with the same base name get the first of
// "-2", "-3"... that no source has as its own base name and no earlier one
// was given. Standard input ("-") is "stdin".
std::vector<std::string> uniqueBaseNames(const std::vector<std::string>& sourcePaths);

// "43", "00-20-33", "00 20 33" (hex, either case): a maker ID of one or three bytes.
bool parseMakerId(std::string_view text, catalog::ShortBytes& id);

// Files that must never be replaced, by device and inode: the inputs, and
// the files a run has written itself (--force replaces only files that were
// there before the run).
class Protected {
public:
    // False when the file cannot be looked at (it is then not protected).
    bool add(const std::string& path);
    void add(std::uint64_t device, std::uint64_t inode);
    bool holds(const std::string& path) const;
    // A file this run wrote; false when it cannot be looked at.
    bool addWritten(const std::string& path);
    bool wasWritten(const std::string& path) const;

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> files_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> written_;
};

enum class Outcome {
    Written,
    Exists,  // the target exists and replacing was not asked for
    Refused, // the target is a protected file
    Failed,  // any other error; `error` says which
};

// One file written to a temporary name in a folder, then moved to its name.
class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile() { discard(); }
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates ".pennovar-XXXXXX.part" in `folder`; false with `error` set.
    bool open(const std::string& folder);
    bool write(const std::uint8_t* bytes, std::size_t size);
    // Moves the finished file to `name` in its folder. Without `replace` an
    // existing target is kept (Exists); with it, an input in `keep` is still
    // never replaced (Refused), nor a file the run wrote itself (Exists).
    // The temporary file is gone afterwards.
    Outcome commit(const std::string& name, bool replace, const Protected& keep);
    // Removes the temporary file, if any.
    void discard();
    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const { return size_; }
    const std::string& error() const { return error_; }

private:
    bool drain();

    int fd_ = -1;
    std::string folder_;
    std::string temporary_;
    std::string error_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// For a tool that writes one file at a time: when SIGINT, SIGTERM or SIGHUP
// arrives, the temporary file being written is removed before the process
// ends as the signal would end it. (A SIGKILL still leaves it, under its
// temporary name only.)
void removeTemporaryOnSignal();

struct Filter {
    bool onlyGood = false;     // check sum good or none
    catalog::ShortBytes maker; // empty: every maker
    bool accepts(const catalog::Message& message) const;
};

// What an extraction reports, one call per file written or per failure.
class ExtractSink {
public:
    virtual ~ExtractSink() = default;
    virtual void written(const std::string& path, std::uint64_t bytes) = 0;
    // `what`: the target or source concerned.
    virtual void failed(const std::string& what, const std::string& error) = 0;
};

struct ExtractOptions {
    Filter filter;
    bool replace = false; // --force
};

// The names that extracting `source` as `base` would write (complete messages
// that pass the filter), with the source's message count; false with `error`
// when the source cannot be read.
bool plannedNames(InputFile& source, const std::string& base, const Filter& filter,
                  std::vector<std::string>& names, std::string& error);

// Writes every complete message of `source` that passes the filter to
// `folder`, each as its own file, F0 through F7 as the catalogue reads it
// (real-time bytes inside left out); a message the filter rejects costs no
// file at all. True when every file was written. Stops early only when the
// folder refuses a new file. Each file written is added to `keep`.
bool extractMessages(InputFile& source, const std::string& base, const std::string& folder,
                     const ExtractOptions& options, Protected& keep, ExtractSink& sink);

// Writes the biggest exclusive as the analysis run finds it (its F0 through
// its F7) to `target`.
bool extractBiggest(InputFile& source, const std::string& target, bool replace, Protected& keep,
                    ExtractSink& sink);

} // namespace pennovar::extract
