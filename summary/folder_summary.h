// SPDX-License-Identifier: MIT
#pragma once

// The folder check: every file under the PATHs examined by the message
// catalogue and by the analysis run, one row per file, delivered in a stable
// order (the walk's, sorted by path) whatever the number of threads. Errors
// in one file (unreadable, vanished, a folder that cannot be opened) are
// rows, never the end of the run. Runs off any user interface thread: rows
// and progress reach the caller on its own thread; a cancel flag stops it.

#include "catalog.h"
#include "file_walk.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pennovar::summary {

struct SummaryRow {
    std::string path;
    std::uint64_t size = 0;
    // The catalogue's results; container and counts mean nothing on an
    // `error` row that has `error` set before any byte was read.
    catalog::Container container = catalog::Container::Raw;
    bool containerKnown = false; // false when the file could not be opened
    std::uint64_t messageCount = 0;
    std::uint64_t complete = 0;
    std::uint64_t unterminated = 0;
    std::uint64_t interrupted = 0;
    std::uint64_t strayF7 = 0;
    std::uint64_t bytesOutside = 0;
    std::uint64_t checksumGood = 0;
    std::uint64_t checksumBad = 0;
    std::uint64_t checksumNone = 0;
    std::uint64_t embedded = 0; // MIDI files found inside the file's bytes
    // The maker names found, by number of messages, most first (ties in name
    // order); an ID without a name as "unknown 00 20 33".
    std::vector<std::string> makers;

    // The analysis run's results; meaningful only when `analysed`.
    bool analysed = false;
    std::uint64_t starts = 0;
    std::uint64_t ends = 0;
    std::uint64_t biggest = 0;
    int model = -1; // -1: no model line (no exclusive start)
    bool escapeValid = false;
    std::string analysisError; // the error that ended the run, when it did not complete

    std::string error; // the catalogue's (or the walk's) reading error
    std::string notes; // what else the catalogue found wrong with the file's layout
    catalog::FileVerdict verdict = catalog::FileVerdict::Ok;
};

struct Progress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesFound = 0; // so far; final once walkDone
    bool walkDone = false;
    std::uint64_t bytesDone = 0;
    std::string current; // the file the next row waits for
};

class SummaryVisitor {
public:
    virtual ~SummaryVisitor() = default;
    // Each row once, in the walk's order, on the thread that called summarise.
    virtual void row(const SummaryRow& row) = 0;
    // About every 100 ms while the check runs, on the same thread.
    virtual void progress(const Progress&) {}
};

struct SummaryOptions {
    WalkOptions walk;
    // Files examined at once; 0: the machine's processors. 1 examines every
    // file on the calling thread, in order.
    unsigned threads = 0;
};

struct SummaryResult {
    std::uint64_t files = 0; // rows delivered
    bool cancelled = false;
};

// Checks the PATHs. When `cancel` becomes true the check stops within a
// fraction of a second (a file being read is given up); the rows delivered
// until then stand, and no row follows.
SummaryResult summarise(const std::vector<std::string>& paths, const SummaryOptions& options,
                        SummaryVisitor& visitor, const std::atomic<bool>* cancel = nullptr);

// One file's row; a walk entry with an error gives an `error` row.
SummaryRow examineFile(const WalkEntry& entry, const std::atomic<bool>* cancel = nullptr);

// Whether a file with this verdict leaves the check sound: not damaged, not
// an error, and with `strict` not irregular.
bool isSound(catalog::FileVerdict verdict, bool strict);

} // namespace pennovar::summary
