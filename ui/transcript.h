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
    void clear();

    // Bytes kept since the last clear.
    std::uint64_t size() const { return stored_ + used_; }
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
    void spill();
    // Appends the text to the file; false when the transcript is incomplete.
    bool store(const char* text, std::size_t size);
    void fail(const std::string& what);

    static constexpr std::size_t BufferSize = 1 << 16;
    // A file up to this size is kept for the next report after a clear:
    // writing over its pages costs far less than freeing them and taking
    // new ones, as the report of a 1 GiB file (200 MB) would each time.
    static constexpr std::uint64_t KeptFileSize = std::uint64_t{1} << 30;
    int fd_ = -1;
    std::string folder_;
    std::uint64_t stored_ = 0;   // bytes of this report already in the file
    std::uint64_t fileSize_ = 0; // the file's size, which may hold an older, longer report
    std::size_t used_ = 0;       // bytes waiting in the buffer
    std::unique_ptr<char[]> buffer_;
    std::string error_;
};

// The console the handlers write to: every operation goes to the report
// console as before, and the text also to the transcript. The scan's lines
// gather in a buffer it lends and go to both a bufferful at a time, before
// anything else is written; each bufferful is flushed, so that waiting
// messages still come through during a long scan (a bufferful takes about a
// millisecond to write).
namespace detail {
// The lines' buffer, made before the LineBuffer that points into it.
struct LineStorage {
    static constexpr std::size_t Size = 1 << 20;
    std::unique_ptr<char[]> lines = std::make_unique<char[]>(Size);
};
} // namespace detail

class TranscribedConsole : private detail::LineStorage, public ReportConsole, private LineBuffer {
public:
    TranscribedConsole(ReportConsole& console, Transcript& transcript)
        : LineBuffer(lines.get(), Size), console_(console), transcript_(transcript) {}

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

    ReportConsole& console_;
    Transcript& transcript_;
};

} // namespace pennovar::ui
