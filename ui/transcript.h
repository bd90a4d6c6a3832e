// SPDX-License-Identifier: MIT
#pragma once

#include "line_buffer.h"
#include "report_console.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pennovar::ui {

// Everything written to the report console since its last clear, kept in a
// temporary file so that a report of any length costs disk and not memory.
// The file is unlinked as soon as it is made: nothing is left behind,
// however the program ends.
class Transcript {
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    void append(std::string_view text);
    // Number lines as a line buffer's records (LineBuffer::Form::Records):
    // kept as they are, five times smaller than their text, and turned into
    // text when read.
    void appendRecords(std::string_view records);
    void clear();

    // Bytes of text kept since the last clear.
    std::uint64_t size() const;
    bool empty() const { return textSize_ == 0 && records_ == 0; }
    // False once a write to the temporary file failed: the text kept since
    // then is incomplete, and error() says why.
    bool intact() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The first `limit` bytes at most.
    std::string read(std::uint64_t limit = UINT64_MAX);
    // Hands the whole text to `sink` piece by piece, in order. False, with
    // the reason in `failure`, when the text cannot be read or the sink
    // returns false.
    bool copyTo(const std::function<bool(std::string_view)>& sink, std::string& failure);

    // Where the temporary file is made: by default TMPDIR, else /var/tmp.
    void setFolder(std::string folder) { folder_ = std::move(folder); }

private:
    bool ensureFile();
    // Text, or records, to the buffer and on to the file.
    void put(std::string_view data, bool records);
    void spill();
    // Appends a piece of text or of records to the file; false when the
    // transcript is incomplete.
    bool store(const char* data, std::size_t size, bool records);
    void fail(const std::string& what);
    // The text from the start, up to `limit` bytes, to `sink` piece by
    // piece, each with whether it was kept as records.
    using PieceSink = std::function<bool(std::string_view, bool)>;
    bool forEachPiece(std::uint64_t limit, const PieceSink& sink, std::string& failure) const;

    static constexpr std::size_t BufferSize = 1 << 16;
    // A file up to this size is kept for the next report after a clear:
    // writing over its pages costs far less than freeing them and taking
    // new ones, as the report of a 1 GiB file would each time.
    static constexpr std::uint64_t KeptFileSize = std::uint64_t{1} << 30;
    int fd_ = -1;
    std::string folder_;
    std::uint64_t stored_ = 0;   // bytes of this report already in the file
    std::uint64_t fileSize_ = 0; // the file's size, which may hold an older, longer report
    std::uint64_t textSize_ = 0; // bytes of text appended as text
    std::uint64_t records_ = 0;  // records appended
    // The text size of the records, counted when first asked for.
    mutable std::uint64_t recordsCounted_ = 0;
    mutable std::uint64_t recordTextSize_ = 0;
    std::size_t used_ = 0; // bytes waiting in the buffer
    bool bufferHoldsRecords_ = false;
    std::unique_ptr<char[]> buffer_;
    std::string error_;
};

// The console the handlers write to: every operation goes to the report
// console as before, and the text also to the transcript. The scan's lines
// gather as records in a buffer it lends and go to both a bufferful at a
// time, before anything else is written: the records to the transcript, and
// as text the lines the console can show of them. Each bufferful is flushed,
// so that waiting messages still come through during a long scan.
namespace detail {
// The lines' buffer, made before the LineBuffer that points into it: room
// for 32768 records, about a millisecond of the scan's work.
struct LineStorage {
    static constexpr std::size_t Size = 1 << 18;
    std::unique_ptr<char[]> lines = std::make_unique<char[]>(Size);
};
} // namespace detail

class TranscribedConsole : private detail::LineStorage, public ReportConsole, private LineBuffer {
public:
    TranscribedConsole(ReportConsole& console, Transcript& transcript)
        : LineBuffer(lines.get(), Size, Form::Records), console_(console), transcript_(transcript) {
    }

    void write(std::string_view text) override;
    void lineEnd() override;
    void flush() override;
    void clear() override;
    void writeHexBytes(const std::uint8_t* bytes, std::size_t count) override;
    void writeNumberLine(std::string_view text, std::uint64_t number) override;
    void writeLines(std::string_view text) override;
    LineBuffer* lineBuffer() override { return console_.takesLineBlocks() ? this : nullptr; }

private:
    void makeRoom() override;
    void settle() override;
    void pace() override;

    ReportConsole& console_;
    Transcript& transcript_;
    std::string shownLines_;
    // Lines written after long searches reach the console at least this often.
    static constexpr std::int64_t PaceMilliseconds = 10;
    std::int64_t lastSettled_ = 0;
};

} // namespace pennovar::ui
