// SPDX-License-Identifier: MIT
// The console contract (console_contract.h) for the window's report console,
// part of the window's suite: it needs the application that suite starts.

#include "console_buffer.h"
#include "console_contract.h"
#include "console_window.h"
#include "transcript.h"

#include <string>

namespace pennovar::test {
namespace {

using ui::ConsoleBuffer;
using ui::ConsoleWindow;

// The screen: 25 rows without their trailing blanks, and where the cursor is.
std::string screenOf(const ConsoleBuffer& buffer) {
    std::string text;
    for (int r = 0; r < ConsoleBuffer::Rows; ++r)
        text += buffer.rowText(r) + "\n";
    return text + "cursor " + std::to_string(buffer.cursorRow()) + "," +
           std::to_string(buffer.cursorColumn());
}

class WindowConsoleKind {
public:
    ReportConsole& console() { return console_; }
    std::string shown() const { return screenOf(console_.buffer()); }
    // The screen a plain buffer shows for the stream.
    static std::string shownFor(std::string_view stream) {
        ConsoleBuffer buffer;
        std::size_t from = 0;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            if (stream[i] != '\n' && stream[i] != '\f')
                continue;
            buffer.write(stream.substr(from, i - from));
            if (stream[i] == '\n')
                buffer.lineEnd();
            else
                buffer.clear();
            from = i + 1;
        }
        buffer.write(stream.substr(from));
        return screenOf(buffer);
    }

private:
    ConsoleWindow console_;
};

// The console the handlers write to: the window's console with the
// transcript beside it, which keeps the text since the last clear.
class TranscribedConsoleKind {
public:
    ReportConsole& console() { return console_; }
    std::string shown() { return screenOf(window_.buffer()) + "\n--\n" + transcript_.read(); }
    static std::string shownFor(std::string_view stream) {
        const std::size_t clear = stream.rfind('\f');
        const std::string_view kept =
            clear == std::string_view::npos ? stream : stream.substr(clear + 1);
        return WindowConsoleKind::shownFor(stream) + "\n--\n" + std::string(kept);
    }

private:
    ConsoleWindow window_;
    ui::Transcript transcript_;
    ui::TranscribedConsole console_{window_, transcript_};
};

using WindowKinds = testing::Types<WindowConsoleKind, TranscribedConsoleKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Window, ConsoleContract, WindowKinds);

} // namespace
} // namespace pennovar::test
