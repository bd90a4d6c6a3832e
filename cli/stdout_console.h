// SPDX-License-Identifier: MIT
#pragma once

#include "hex_text.h"
#include "line_buffer.h"
#include "report_console.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace pennovar {

// The report tool's console: standard output through a fixed buffer.
// Clearing writes nothing: a report read from a pipe keeps everything it was
// given.
class StdoutConsole : public ReportConsole, private LineBuffer {
public:
    // Takes each full buffer, and text too long for one: standard output in
    // the tool, a string in the tests.
    using Sink = std::function<void(std::string_view)>;
    explicit StdoutConsole(Sink sink)
        : LineBuffer(buffer_, sizeof buffer_), sink_(std::move(sink)) {}

    void write(std::string_view text) override {
        if (text.size() > sizeof buffer_ - used_) {
            drain();
            if (text.size() > sizeof buffer_) {
                sink_(text);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void lineEnd() override {
        if (used_ == sizeof buffer_)
            drain();
        buffer_[used_++] = '\n';
    }
    void writeNumberLine(std::string_view text, std::uint64_t number) override {
        if (text.size() + NumberLineRoom > sizeof buffer_ - used_) {
            drain();
            if (text.size() + NumberLineRoom > sizeof buffer_) {
                ReportConsole::writeNumberLine(text, number);
                return;
            }
        }
        char* end = buffer_ + used_;
        std::memcpy(end, text.data(), text.size());
        used_ = static_cast<std::size_t>(formatNumberLineEnd(end + text.size(), number) - buffer_);
    }
    void flush() override {}
    // Flushing does nothing here, so the dump bytes go straight into the buffer.
    void writeHexBytes(const std::uint8_t* bytes, std::size_t count) override {
        while (count > 0) {
            if (sizeof buffer_ - used_ < HexDumpWidth)
                drain();
            const std::size_t room = (sizeof buffer_ - used_) / HexDumpWidth;
            const std::size_t n = count < room ? count : room;
            formatHexDump(bytes, n, buffer_ + used_);
            used_ += HexDumpWidth * n;
            bytes += n;
            count -= n;
        }
    }
    void clear() override {}
    // Only keeps what it is given: the scan may write its lines itself.
    LineBuffer* lineBuffer() override { return this; }
    void drain() {
        sink_(std::string_view(buffer_, used_));
        used_ = 0;
    }

private:
    void makeRoom() override { drain(); }

    Sink sink_;
    char buffer_[1 << 18];
};

} // namespace pennovar
