// SPDX-License-Identifier: MIT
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

#include "errors.h"
#include "handler.h"
#include "report_console.h"
#include "selection.h"
#include "session.h"
#include "views.h"
#include "window_fields.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

namespace pennovar::test {

// The worked examples. Thirteen bytes with three starts and two ends: the
// scan's example, inconsistent, so its analysis offers "Erase File".
inline const Bytes ThirteenByteExample =
    bytes({0x00, 0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x05, 0xF0, 0x7E});
// One exclusive of model 72 whose stored check sum is valid: the report
// completes and leaves "Erase File" hidden.
inline const Bytes CheckSumExample = bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60,
                                            0x03, 0x7F, 0x10, 0x20, 0x00, 0x3A, 0xF7});

// Fails at the Nth line of an exclusive, before writing it.
class FailingConsole : public StringConsole {
public:
    void writeNumberLine(std::string_view text, std::uint64_t number) override {
        if (++lines_ == failAt)
            throw IoError::system(EIO);
        StringConsole::writeNumberLine(text, number);
    }
    long failAt = 0;

private:
    long lines_ = 0;
};

// Keeps every error a handler ended with, in order.
class RecordingErrors : public ErrorDisplay {
public:
    void showError(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// The open dialog and the erase confirmation, answered by the test.
class AnsweringDialogs : public SelectionDialogs {
public:
    std::optional<std::string> runOpenDialog(const std::string&) override { return answer; }
    bool confirmErase(const std::string& text) override {
        confirmation = text;
        if (beforeAnswer)
            std::exchange(beforeAnswer, nullptr)();
        return yes;
    }

    std::optional<std::string> answer; // nothing: cancelled
    bool yes = false;
    // Runs once while the confirmation waits for its answer.
    std::function<void()> beforeAnswer;
    std::string confirmation;
};

// A freshly started program without its window: the console (a string
// console unless a test needs its own), the window's fields as plain values,
// dialogs and errors that the test answers and reads.
template <class Console = StringConsole> struct BasicProgram {
    Console console;
    MemoryFields fields;
    Session session{console, fields};
    AnsweringDialogs dialogs;
    RecordingErrors errors;
    NoPause noPause;

    // As the FILE button does once the open dialog has given this path; an
    // error reaches the test.
    void choose(const std::string& path) {
        session.state.BiggestStart = 0;
        OpenChosenFile(session, path);
    }
    // A handler run as a click runs it: true when it completed, otherwise
    // its error is in `errors`.
    bool run(const std::function<void()>& handler) { return runHandler(errors, handler); }
    // The FILE button, the dialog answering `answer`.
    void chooseInDialog(const std::optional<std::string>& answer) {
        dialogs.answer = answer;
        run([&] { chooseFileByDialog(session, dialogs); });
    }
    // The Erase File button, the confirmation answering Yes or No.
    void erase(bool yes) {
        dialogs.yes = yes;
        run([&] { eraseChosenFile(session, dialogs); });
    }
};

using Program = BasicProgram<>;

} // namespace pennovar::test
