// SPDX-License-Identifier: MIT
#pragma once

// Two files compared message by message, as diff compares lines: the
// sequences of complete messages matched by content, the rest reported as
// removed, added or changed. Two folders compared file by file. The results
// are plain values for any front end; nothing here prints.

#include "catalog.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pennovar {
class InputFile;
}

namespace pennovar::compare {

struct CompareOptions {
    bool ignoreDevice = false; // messages that differ only in the device byte are the same
    // Folders: only files ending in these lower-case suffixes (".syx"); empty: all.
    std::vector<std::string> extensions;
    // A front end's way to give up: once set, the comparison returns early,
    // marked stopped. Null: it runs to its end.
    const std::atomic<bool>* stop = nullptr;
};

// The catalogue's counts of framing damage for one side.
struct FramingCounts {
    std::uint64_t messages = 0; // complete or not
    std::uint64_t complete = 0;
    std::uint64_t unterminated = 0;
    std::uint64_t interrupted = 0;
    std::uint64_t strayF7 = 0;
    std::uint64_t bytesOutside = 0;
    std::uint64_t realtimeInside = 0;
    bool damaged() const {
        return unterminated + interrupted + strayF7 + bytesOutside + realtimeInside > 0;
    }
};

// One message of a difference, as the catalogue read it.
struct MessageSide {
    std::uint64_t index = 0;  // among the file's complete messages, from 0
    std::uint64_t offset = 0; // of its F0 in the file
    std::uint64_t length = 0; // F0 through F7, as the listing gives it
    catalog::ShortBytes maker;
    const char* makerName = nullptr;
    catalog::ShortBytes model;
    const char* modelName = nullptr;
    // Offsets inside the message are offsets in the file from `offset` on:
    // a raw file's message without real-time bytes inside.
    bool contiguous = false;
};

enum class DifferenceKind : std::uint8_t { Removed, Added, Changed };
const char* name(DifferenceKind kind); // "removed", "added", "changed"

struct Difference {
    DifferenceKind kind = DifferenceKind::Removed;
    std::optional<MessageSide> a; // removed and changed
    std::optional<MessageSide> b; // added and changed
    // Changed: the first differing byte's offset inside the message, and the
    // positions that differ within the shorter length plus the difference in
    // length.
    std::uint64_t firstDifference = 0;
    std::uint64_t differingBytes = 0;
};

struct FileComparison {
    std::string a, b;
    std::string aError, bError; // why a side could not be read; empty when it was
    catalog::Container aContainer = catalog::Container::Raw;
    catalog::Container bContainer = catalog::Container::Raw;
    FramingCounts aFraming, bFraming;
    std::uint64_t unchanged = 0, changed = 0, added = 0, removed = 0;
    std::vector<Difference> differences; // in file order
    bool stopped = false;                // given up through CompareOptions::stop

    bool readable() const { return !stopped && aError.empty() && bError.empty(); }
    bool equal() const { return readable() && differences.empty(); }
};

FileComparison compareFiles(const std::string& a, const std::string& b,
                            const CompareOptions& options);
// The same for two files already open through the input layer, such as a
// stream's copy; each is read from its start, and named by its name().
FileComparison compareFiles(std::shared_ptr<pennovar::InputFile> a,
                            std::shared_ptr<pennovar::InputFile> b, const CompareOptions& options);

struct RenamedFile {
    std::string a, b;
};

struct FolderComparison {
    std::string a, b;
    // The files found on both sides, paired by their path below the folder,
    // in path order; also a file or a folder that could not be read, with
    // its error on its side.
    std::vector<FileComparison> files;
    std::vector<std::string> onlyInA, onlyInB; // without the renamed ones
    std::vector<RenamedFile> renamed;          // the same messages under another path
    bool stopped = false;                      // given up through CompareOptions::stop

    bool readable() const;
    bool equal() const;
};

FolderComparison compareFolders(const std::string& a, const std::string& b,
                                const CompareOptions& options);

// How the reports and the window name a message's header: "00 20 33" for
// bytes, "Yamaha" or "unknown 00 20 33" for a maker, "72 Electone" or "6A"
// for a model; empty when the message holds no whole ID.
std::string hexBytes(const catalog::ShortBytes& bytes);
std::string makerText(const catalog::ShortBytes& maker, const char* name);
std::string modelText(const catalog::ShortBytes& model, const char* name);

} // namespace pennovar::compare
