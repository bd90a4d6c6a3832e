// SPDX-License-Identifier: MIT
// File faults end to end: each case drives the real handlers (the dialogs
// answering as a user would) and compares a transcript of every action, the
// message it showed and the state it left, with the expected one. Every case
// runs in a child process, so a hang ends in a failure instead of a stuck run,
// and so that a refusal can be made real although the tests run as root. The
// table is shared with the window's suite (fault_cases.h).

#include "fault_cases.h"
#include "handler.h"
#include "selection.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <utility>

using namespace pennovar;
using namespace pennovar::test;
namespace fs = std::filesystem;

namespace {

// Runs `onLine` once, when a line that begins with `trigger` is ended: what
// another program may do to the file while the report is being written.
class HookConsole : public StringConsole {
public:
    void lineEnd() override {
        const auto start = text.rfind('\n');
        const std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
        StringConsole::lineEnd();
        if (onLine && line.rfind(trigger, 0) == 0) {
            const auto action = std::move(onLine);
            onLine = nullptr;
            action();
        }
    }
    void clear() override {
        StringConsole::clear();
        text.clear();
    }
    std::string trigger;
    std::function<void()> onLine;
};

// The program with its window's fields, answering its own dialogs.
class EngineDriver : public FaultDriver {
public:
    void onLine(const std::string& trigger, std::function<void()> action) override {
        program.console.trigger = trigger;
        program.console.onLine = std::move(action);
    }
    void beforeConfirmation(std::function<void()> action) override {
        program.dialogs.beforeAnswer = std::move(action);
    }
    std::string lastConfirmation() const override { return program.dialogs.confirmation; }
    std::string reportText() const override { return program.console.text; }

protected:
    void answerOpen(const std::string& path) override { program.dialogs.answer = path; }
    void answerConfirmation(bool yes) override { program.dialogs.yes = yes; }

    std::optional<std::string> perform(Action action) override {
        Session& session = program.session;
        const bool completed = program.run([&] {
            switch (action.kind) {
            case Action::Choose:
                return chooseFileByDialog(session, program.dialogs);
            case Action::Read:
                return runReadingAction(session, action.reading, program.noPause);
            case Action::Erase:
                return eraseChosenFile(session, program.dialogs);
            }
        });
        return completed ? std::nullopt : std::optional(program.errors.messages.back());
    }

    Shown shown() const override {
        const MemoryFields& fields = program.fields;
        return {program.session.state.FileOpen,
                fields.DelBtnVisible,
                fields.Label15,
                fields.Form1Caption,
                fields.Label14,
                program.session.state.BiggestStart,
                fields.Button1Colour == Colour::Red && fields.Timer1Enabled};
    }

private:
    BasicProgram<HookConsole> program;
};

class FileFaults : public testing::TestWithParam<Fault> {};

TEST_P(FileFaults, EndInTheirMessageAndLeaveTheProgramUsable) {
    const FaultRun run = runFault(GetParam(), [] { return std::make_unique<EngineDriver>(); });
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.transcript, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileFaults,
    testing::ValuesIn(fileFaults([](const std::string& message) { return message; })),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// pennovar-report opens for reading only: the same faults from the command line.
struct ToolFault {
    const char* name;
    // Prepares the folder; the path to give, or nothing with the reason to skip.
    std::function<std::string(const TempDir&, std::string&)> prepare;
    // How to run the tool: a prefix, or a wrapper that gets TOOL and PATH as $0 and $1.
    std::function<std::string(const TempDir&)> wrapper;
    const char* message; // empty: the report completes
};

void PrintTo(const ToolFault& fault, std::ostream* os) {
    *os << fault.name;
}

std::string asNobody(const TempDir&) {
    return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

std::vector<ToolFault> toolFaults() {
    auto file = [](const Bytes& content, fs::perms perms) {
        return [content, perms](const TempDir& d, std::string& path) {
            path = d.write("A.EVT", content);
            fs::permissions(path, perms);
            fs::permissions(d.path(), fs::perms::all);
            return std::string();
        };
    };
    auto at = [](const char* where) {
        return [where](const TempDir& d, std::string& path) {
            path = where[0] == '/' ? where : inFolder(d, where);
            return std::string();
        };
    };
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return {
        {"MissingFile", at("A.EVT"), nullptr, "File not found"},
        {"MissingFolder", at("NOFOLDER/A.EVT"), nullptr, "Invalid filename"},
        {"FolderAsFile",
         [](const TempDir& d, std::string& path) {
             path = d.path().string();
             return std::string();
         },
         nullptr, "File access denied"},
        // A FIFO is a stream: read whole from its writer, then examined.
        {"Fifo",
         [](const TempDir& d, std::string& path) {
             d.write("GOOD.EVT", CheckSumExample);
             path = inFolder(d, "A.EVT");
             return ::mkfifo(path.c_str(), 0666) == 0 ? std::string() : "cannot make a FIFO";
         },
         [](const TempDir& d) {
             return "sh -c 'cat \"" + inFolder(d, "GOOD.EVT") + "\" > \"$1\" & exec \"$0\" \"$1\"'";
         },
         ""},
        {"DevZero", at("/dev/zero"), nullptr, "File access denied"},
        {"DevNull", at("/dev/null"), nullptr, "File access denied"},
        {"EmptyFile", file({}, readable), nullptr, ""},
        // Reading needs no write permission, nor a writable file system.
        {"ReadOnlyFile", file(CheckSumExample, readable), asNobody, ""},
        {"NoReadPermission", file(CheckSumExample, writable), asNobody, "File access denied"},
        {"ReadOnlyFileSystem", file(CheckSumExample, readable),
         [](const TempDir& d) {
             const std::string dir = "\"" + d.path().string() + "\"";
             return "unshare -m sh -c 'mount --bind " + dir + " " + dir +
                    " && mount -o remount,bind,ro " + dir + " " + dir + " && exec \"$0\" \"$1\"'";
         },
         ""},
        {"ImmutableFile",
         [](const TempDir& d, std::string& path) {
             path = d.write("A.EVT", CheckSumExample);
             return chattr("+i", path) ? std::string()
                                       : "the file system takes no immutable flag (chattr +i)";
         },
         nullptr, ""},
        // A failing disk: every read of the file fails with EIO.
        {"ReadError", file(CheckSumExample, readable),
         [](const TempDir& d) {
             // The leak check of a sanitizer build cannot run under ptrace.
             return "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f "
                    "-o /dev/null -P " +
                    shellQuote(inFolder(d, "A.EVT")) +
                    " -e trace=pread64 -e inject=pread64:error=EIO";
         },
         // The system's code, not the table's 5, described on standard error.
         "I/O error 5 (Input/output error)"},
    };
}

class ReportToolFaults : public testing::TestWithParam<ToolFault> {};

TEST_P(ReportToolFaults, EndInTheirMessage) {
    const ToolFault& fault = GetParam();
    TempDir dir;
    std::string path;
    const std::string notReady = fault.prepare(dir, path);
    CommandResult run;
    if (notReady.empty()) {
        const std::string wrapper = fault.wrapper ? fault.wrapper(dir) : "";
        if (!wrapper.empty() && runCommand(wrapper + " true /dev/null").status != 0) {
            chattr("-R -i", dir.path());
            GTEST_SKIP() << "cannot run: " << wrapper;
        }
        run = runCommand("timeout 60 " + wrapper + " " + shellQuote(PENNOVAR_REPORT_TOOL) + " " +
                         shellQuote(path));
    }
    chattr("-R -i", dir.path());
    if (!notReady.empty())
        GTEST_SKIP() << notReady;
    if (*fault.message) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pennovar-report: " + path + ": " + fault.message + "\n");
    } else {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(" ------------ End of Report-------------\n"), std::string::npos)
            << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReportToolFaults, testing::ValuesIn(toolFaults()),
                         [](const testing::TestParamInfo<ToolFault>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
