// SPDX-License-Identifier: MIT
#pragma once

#include "byte_file.h"
#include "report_console.h"
#include "window_fields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pennovar {

// The one state every handler shares. Counters, sizes and positions are
// 64 bits wide, so nothing wraps on large files.
struct SharedState {
    ByteFile SourceFile;
    bool FileOpen = false;
    std::uint8_t CurrentByte = 0;
    bool CountToggle = false;
    std::uint64_t BytesCounted = 0;
    std::uint64_t Count1Size = 0;
    std::uint64_t Count2Size = 0;
    std::uint64_t EndTally = 0;
    std::uint64_t ExclusiveTotal = 0;
    std::uint64_t BiggestSize = 0;
    std::uint64_t BiggestStart = 0;
    std::uint64_t CurrentStart = 0;
    std::uint64_t FileSizeBytes = 0;
    std::uint64_t FlashTicks = 0;
    std::uint8_t StoredCheckSum = 0;
    std::uint64_t CheckedLength = 0;
    std::uint64_t SumPosition = 0;
    std::uint8_t RunningSum = 0;
    // The open dialog's FileName: the full path last chosen in it.
    std::string OpenDialogFileName;
};

// The counts of a scan under way. The scan keeps them to itself and writes
// them into the count fields when it ends; a count it has not yet taken from
// its field is empty, the field's text still standing for it.
struct RunningCounts {
    std::optional<std::int64_t> starts;
    std::optional<std::int64_t> ends;
};

// What a scan that read the file undisturbed learnt of it: the first F7 at or
// after offset `start` is the byte at `start + size - 1`. It holds for as long
// as the file keeps its identity, so that later steps need not read that far
// again to find it.
struct KnownExclusive {
    ByteFile::Identity file;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    // Where the check sum's iterations over this exclusive, begun at offset
    // start + 4 as the check sum begins them, stand at `offset`, an
    // iteration's first byte: SumPosition, RunningSum and the last value
    // taken. The scan sums a long exclusive ahead while it searches for its F7.
    struct SumSoFar {
        std::uint64_t offset = 0;
        std::uint64_t position = 0;
        std::uint8_t sum = 0;
        std::uint8_t value = 0;
    };
    std::optional<SumSoFar> sumSoFar;
};

// The shared state together with the two ways out of the engine: the report
// console and the window's fields. Handlers of every part take a Session.
class Session {
public:
    Session(ReportConsole& console, WindowFields& fields) : console(console), fields(fields) {}

    SharedState state;
    ReportConsole& console;
    WindowFields& fields;

    void ResetDisplay();
    // The FILE button's flash, asking for a file. It lives in the engine, not
    // the window, because every reading handler starts it through FileGuard
    // and the report tool runs those same handlers, on plain fields.
    void RequestFile();
    // A tick of the flash's timer: the FILE button's colour switched, the
    // flash ended after its sixth tick.
    void flashFileButton();
    // The first step of every handler that reads the file: false means the
    // handler ends here.
    bool FileGuard();
    // What the window's first showing does: no biggest exclusive known.
    void forgetBiggestStart();
    // The field's text as an integer; ConversionError when it is none.
    std::int64_t countValue(EditField field) const;
    bool countTextIs(EditField field, std::string_view text) const {
        return fields.editText(field) == text;
    }

    // Set by the analysis scan; empty when it learnt nothing it can vouch for.
    std::optional<KnownExclusive> knownExclusive;
    // True when what the scan learnt is of the file open now.
    bool knowsOpenFile() const;
    // True when the open file holds no F7 at offsets [from, to), by what the
    // scan learnt.
    bool knownFreeOfEnds(std::uint64_t from, std::uint64_t to) const;

    // The counts of the scan under way, for a window that shows them while it
    // repaints; nothing when no scan runs.
    std::optional<RunningCounts> runningCounts() const {
        if (!running_)
            return std::nullopt;
        return *running_;
    }
    // Where the scan keeps its counts while it lives; null when it ends.
    void showRunningCounts(const RunningCounts* counts) { running_ = counts; }

private:
    const RunningCounts* running_ = nullptr;
};

// The text-to-integer conversion of the count fields: a sign and decimal
// digits that fit 64 bits, nothing else.
std::int64_t parseCount(const std::string& text);

// The part of a path after its last "/".
std::string nameWithoutFolder(const std::string& path);

} // namespace pennovar
