#pragma once

// Small helpers shared by the tests: scratch files and golden outputs.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace pennovar::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes to a file of that name in the folder; returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

Bytes bytes(std::initializer_list<int> values);
Bytes readBytes(const std::string& path);

// Compares text with tests/golden/NAME. On a mismatch writes NAME.actual
// beside it and returns a diff, so the failure shows what changed; empty
// when equal. PENNOVAR_UPDATE_GOLDEN=1 rewrites the golden file instead.
std::string compareGolden(const std::string& name, const std::string& actual);

// Runs a command through the shell; its standard output, standard error and
// exit status.
struct CommandResult {
    std::string out;
    std::string err;
    int status = -1;
};
CommandResult runCommand(const std::string& command);

// A file name quoted for the shell.
std::string shellQuote(const std::string& text);

} // namespace pennovar::test

#define EXPECT_GOLDEN(name, actual)                                                                \
    do {                                                                                           \
        const std::string golden_diff_ = ::pennovar::test::compareGolden((name), (actual));        \
        EXPECT_TRUE(golden_diff_.empty()) << golden_diff_;                                         \
    } while (0)

#include "handler.h"
#include "report_console.h"
#include "selection.h"
#include "session.h"
#include "window_fields.h"

namespace pennovar::test {

// Keeps every error a handler ended with, in order.
class RecordingErrors : public ErrorDisplay {
public:
    void showError(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// A freshly started program without its window: the console text and the
// window's fields as plain values.
struct Program {
    StringConsole console;
    MemoryFields fields;
    Session session{console, fields};

    // As the FILE button does once the open dialog has given this path.
    void choose(const std::string& path) {
        session.state.BiggestStart = 0;
        OpenChosenFile(session, path);
    }
};

} // namespace pennovar::test
