// File faults end to end: each case drives the real handlers (the dialogs
// answering as a user would) and compares a transcript of every action, the
// message it showed and the state it left, with the expected one. Every case
// runs in a child process, so a hang ends in a failure instead of a stuck run,
// and so that a refusal can be made real although the tests run as root.

#include "analysis.h"
#include "handler.h"
#include "selection.h"
#include "tallies.h"
#include "test_support.h"
#include "views.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pennovar;
using namespace pennovar::test;
namespace fs = std::filesystem;

namespace {

// A consistent file whose check sum is validated: the report completes and
// leaves "Erase File" hidden.
const Bytes GoodFile = bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F,
                              0x10, 0x20, 0x00, 0x3A, 0xF7});
// Three starts and two ends: inconsistent, so the analysis shows "Erase File".
const Bytes InconsistentFile =
    bytes({0x00, 0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x05, 0xF0, 0x7E});

class Dialogs : public SelectionDialogs {
public:
    std::optional<std::string> runOpenDialog(const std::string&) override { return answer; }
    bool confirmErase(const std::string& text) override {
        confirmation = text;
        if (beforeAnswer)
            beforeAnswer();
        return yes;
    }
    std::optional<std::string> answer;
    bool yes = false;
    std::function<void()> beforeAnswer;
    std::string confirmation;
};

class LastError : public ErrorDisplay {
public:
    void showError(const std::string& message) override { last = message; }
    std::string last;
};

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

// The program with its window's fields, answering its own dialogs, and a
// transcript of what each action showed and left.
struct Window {
    HookConsole console;
    MemoryFields fields;
    Session session{console, fields};
    Dialogs dialogs;
    LastError shown;
    NoPause noPause;
    std::ostringstream log;

    void act(const std::string& what, const std::function<void()>& handler) {
        shown.last.clear();
        const bool completed = runHandler(shown, handler);
        log << what << ": " << (completed ? "ok" : shown.last)
            << " | FileOpen=" << session.state.FileOpen << " DelBtn=" << fields.DelBtnVisible
            << " Label15=" << fields.Label15 << '\n';
    }
    void choose(const std::string& path) {
        dialogs.answer = path;
        act("choose " + nameWithoutFolder(path), [&] { Button1MouseUp(session, dialogs); });
    }
    void cancelChoice() {
        dialogs.answer.reset();
        act("cancel choice", [&] { Button1MouseUp(session, dialogs); });
    }
    void analyse() {
        act("analyse", [&] { Button7MouseUp(session); });
    }
    void startTally() {
        act("start tally", [&] { hhALed2Click(session); });
    }
    void endTally() {
        act("end tally", [&] { hhALed1Click(session); });
    }
    void views() {
        act("exclusives view", [&] { JLAquaIcon2Click(session); });
        act("biggest view", [&] { JLAquaIcon3Click(session, noPause); });
        act("first view", [&] { JLAquaIcon4Click(session); });
        act("lead-in view", [&] { JLAquaIcon5Click(session); });
    }
    void erase(bool yes) {
        dialogs.yes = yes;
        act(yes ? "erase Yes" : "erase No", [&] { DelBtnMouseUp(session, dialogs); });
    }
    void note(const std::string& text) { log << "  " << text << '\n'; }
    void noteWindow() {
        log << "  caption=" << fields.Form1Caption << " Label14=" << fields.Label14
            << " BiggestStart=" << session.state.BiggestStart << '\n';
    }
    void noteFlash() {
        log << "  flashing=" << (fields.Button1Colour == Colour::Red && fields.Timer1Enabled)
            << '\n';
    }
    // The last report line that begins with `prefix`.
    void noteLine(const std::string& prefix) {
        std::istringstream lines(console.text);
        std::string line, found = "(none)";
        while (std::getline(lines, line))
            if (line.rfind(prefix, 0) == 0)
                found = line;
        log << "  " << found << '\n';
    }
};

enum class Refusal {
    None,
    Nobody,        // the child drops to user and group 65534 with no groups
    ReadOnlyMount, // the child sees the test folder through a read-only bind mount
};

// Runs `scenario` in a child under the refusal; its transcript, or a line
// that starts with "skip:" when the refusal cannot be set up here.
std::string inChild(Refusal refusal, const fs::path& folder,
                    const std::function<std::string()>& scenario) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "child failed: no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "child failed: no fork";
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(30); // a hang ends the child
        std::string out;
        if (refusal == Refusal::Nobody) {
            const gid_t none[1] = {};
            if (::setgroups(0, none) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                out = std::string("skip: cannot drop to user 65534: ") + std::strerror(errno);
        } else if (refusal == Refusal::ReadOnlyMount) {
            const char* dir = folder.c_str();
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                out = std::string("skip: cannot mount read-only: ") + std::strerror(errno);
        }
        if (out.empty())
            out = scenario();
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        out += "child hung or crashed (status " + std::to_string(status) + ")\n";
    return out;
}

bool chattr(const std::string& flag, const fs::path& path) {
    return runCommand("chattr " + flag + " " + shellQuote(path.string()) + " 2>/dev/null").status ==
           0;
}

// One case of the table: what to prepare (an empty result, or the reason to
// skip), the refusal, the actions and the transcript they must give.
struct Fault {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;
    Refusal refusal;
    std::function<std::string(const TempDir&)> scenario;
    std::string expected;
};

void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

std::string line(const std::string& action, const std::string& result, bool fileOpen, bool delBtn,
                 const std::string& label15) {
    return action + ": " + result + " | FileOpen=" + (fileOpen ? "1" : "0") +
           " DelBtn=" + (delBtn ? "1" : "0") + " Label15=" + label15 + "\n";
}

// A choice that fails with `message`, first in a fresh program, then after a
// good file was chosen and analysed; afterwards the good file is chosen again.
Fault refusedChoice(const char* name, std::function<std::string(const TempDir&)> badPath,
                    std::function<std::string(const TempDir&)> prepare, Refusal refusal,
                    const std::string& message) {
    auto scenario = [badPath](const TempDir& dir) {
        const std::string good = (dir.path() / "GOOD.EVT").string();
        Window fresh;
        fresh.choose(badPath(dir));
        fresh.noteWindow();
        fresh.analyse();
        fresh.noteFlash();
        fresh.startTally();
        fresh.note(std::string("report written: ") + (fresh.console.text.empty() ? "no" : "yes"));

        Window used;
        used.choose(good);
        used.analyse();
        used.choose(badPath(dir));
        used.noteWindow();
        used.analyse(); // tries the new path again
        used.startTally();
        used.choose(good);
        used.analyse();
        return fresh.log.str() + used.log.str();
    };
    const std::string bad = "choose " + nameWithoutFolder(badPath(TempDir()));
    const std::string pending = "Analysis Pending", done = "Report Completed";
    std::string expected;
    if (message.empty()) { // the control case: the choice succeeds
        expected = line(bad, "ok", true, false, pending) + "  caption=BAD.EVT Label14=16 Bytes " +
                   "BiggestStart=0\n" + line("analyse", "ok", true, false, done) +
                   "  flashing=0\n" + line("start tally", "ok", true, false, done) +
                   "  report written: yes\n" + line("choose GOOD.EVT", "ok", true, false, pending) +
                   line("analyse", "ok", true, false, done) + line(bad, "ok", true, false, done) +
                   "  caption=BAD.EVT Label14=16 Bytes BiggestStart=0\n" +
                   line("analyse", "ok", true, false, done) +
                   line("start tally", "ok", true, false, done) +
                   line("choose GOOD.EVT", "ok", true, false, done) +
                   line("analyse", "ok", true, false, done);
    } else {
        expected = line(bad, message, false, false, pending) +
                   "  caption=Pennovar Label14=0 BiggestStart=0\n" +
                   line("analyse", "ok", false, false, pending) + "  flashing=1\n" +
                   line("start tally", "ok", false, false, pending) + "  report written: no\n" +
                   line("choose GOOD.EVT", "ok", true, false, pending) +
                   line("analyse", "ok", true, false, done) +
                   line(bad, message, true, false, done) +
                   "  caption=GOOD.EVT Label14=16 Bytes BiggestStart=0\n" +
                   line("analyse", message, true, false, pending) +
                   line("start tally", message, true, false, pending) +
                   line("choose GOOD.EVT", "ok", true, false, pending) +
                   line("analyse", "ok", true, false, done);
    }
    return Fault{name,
                 [prepare](const TempDir& dir) {
                     dir.write("GOOD.EVT", GoodFile);
                     return prepare ? prepare(dir) : std::string();
                 },
                 refusal, scenario, expected};
}

std::string inFolder(const TempDir& dir, const std::string& name) {
    return (dir.path() / name).string();
}

auto badFile = [](const TempDir& dir) { return inFolder(dir, "BAD.EVT"); };

// Lets user 65534 reach the folder and open GOOD.EVT for reading and writing.
std::string openToNobody(const TempDir& dir) {
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir.path() / "GOOD.EVT", fs::perms::all);
    return {};
}

std::vector<Fault> faults() {
    std::vector<Fault> table;
    const std::string notFound = "File not found", denied = "File access denied";

    // Choosing a file that cannot be opened for reading and writing.
    table.push_back(refusedChoice("MissingFile", badFile, nullptr, Refusal::None, notFound));
    table.push_back(refusedChoice(
        "MissingFolder", [](const TempDir& d) { return inFolder(d, "NOFOLDER/BAD.EVT"); }, nullptr,
        Refusal::None, "Invalid filename"));
    table.push_back(refusedChoice(
        "FolderAsFile", badFile,
        [](const TempDir& d) {
            fs::create_directory(d.path() / "BAD.EVT");
            return std::string();
        },
        Refusal::None, denied));
    table.push_back(refusedChoice(
        "Fifo", badFile,
        [](const TempDir& d) {
            return ::mkfifo(inFolder(d, "BAD.EVT").c_str(), 0666) == 0 ? std::string()
                                                                       : "cannot make a FIFO";
        },
        Refusal::None, denied));
    table.push_back(refusedChoice(
        "DevZero", [](const TempDir&) { return std::string("/dev/zero"); }, nullptr, Refusal::None,
        denied));
    table.push_back(refusedChoice(
        "DevNull", [](const TempDir&) { return std::string("/dev/null"); }, nullptr, Refusal::None,
        denied));
    // Control case: user 65534 may open a file it has every permission on, so
    // the refusals below come from the permissions.
    table.push_back(refusedChoice(
        "NobodyOpensAPermittedFile", badFile,
        [](const TempDir& d) {
            d.write("BAD.EVT", GoodFile);
            fs::permissions(d.path() / "BAD.EVT", fs::perms::all);
            return openToNobody(d);
        },
        Refusal::Nobody, ""));
    table.push_back(refusedChoice(
        "ReadOnlyFile", badFile,
        [](const TempDir& d) {
            d.write("BAD.EVT", GoodFile);
            fs::permissions(d.path() / "BAD.EVT",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            return openToNobody(d);
        },
        Refusal::Nobody, denied));
    table.push_back(refusedChoice(
        "NoReadPermission", badFile,
        [](const TempDir& d) {
            d.write("BAD.EVT", GoodFile);
            fs::permissions(d.path() / "BAD.EVT", fs::perms::owner_write | fs::perms::group_write |
                                                      fs::perms::others_write);
            return openToNobody(d);
        },
        Refusal::Nobody, denied));
    table.push_back(refusedChoice(
        "ImmutableFile", badFile,
        [](const TempDir& d) {
            d.write("BAD.EVT", GoodFile);
            return chattr("+i", d.path() / "BAD.EVT")
                       ? std::string()
                       : "the file system takes no immutable flag (chattr +i)";
        },
        Refusal::None, denied));

    // A read-only file system: the window's open asks for writing as well.
    table.push_back(Fault{"ReadOnlyFileSystem",
                          [](const TempDir& d) {
                              d.write("A.EVT", GoodFile);
                              return std::string();
                          },
                          Refusal::ReadOnlyMount,
                          [](const TempDir& d) {
                              Window w;
                              w.choose(inFolder(d, "A.EVT"));
                              w.noteWindow();
                              w.analyse();
                              w.noteFlash();
                              return w.log.str();
                          },
                          line("choose A.EVT", denied, false, false, "Analysis Pending") +
                              "  caption=Pennovar Label14=0 BiggestStart=0\n" +
                              line("analyse", "ok", false, false, "Analysis Pending") +
                              "  flashing=1\n"});

    // An empty file is no fault: everything completes.
    table.push_back(Fault{"EmptyFile",
                          [](const TempDir& d) {
                              d.write("EMPTY.EVT", {});
                              return std::string();
                          },
                          Refusal::None,
                          [](const TempDir& d) {
                              Window w;
                              w.choose(inFolder(d, "EMPTY.EVT"));
                              w.noteWindow();
                              w.analyse();
                              w.noteLine("Percentage Exclusive = ");
                              w.startTally();
                              w.endTally();
                              w.views();
                              return w.log.str();
                          },
                          line("choose EMPTY.EVT", "ok", true, false, "Analysis Pending") +
                              "  caption=EMPTY.EVT Label14=0 Bytes BiggestStart=0\n" +
                              line("analyse", "ok", true, true, "Report Completed") +
                              "  Percentage Exclusive = 0%\n" +
                              line("start tally", "ok", true, true, "Report Completed") +
                              line("end tally", "ok", true, true, "Report Completed") +
                              line("exclusives view", "ok", true, false, "Analysis Pending") +
                              line("biggest view", "ok", true, false, "Analysis Pending") +
                              line("first view", "ok", true, false, "Analysis Pending") +
                              line("lead-in view", "ok", true, false, "Analysis Pending")});

    // The file changes under the program.
    table.push_back(
        Fault{"DeletedAfterItWasChosen",
              [](const TempDir& d) {
                  d.write("A.EVT", GoodFile);
                  return std::string();
              },
              Refusal::None,
              [](const TempDir& d) {
                  const std::string a = inFolder(d, "A.EVT");
                  Window w;
                  w.choose(a);
                  w.analyse();
                  fs::remove(a);
                  w.note("deleted");
                  w.views(); // the biggest view positions without a rewind: the file is closed
                  w.analyse();
                  w.views();
                  w.startTally();
                  w.choose(a);
                  d.write("A.EVT", GoodFile);
                  w.note("written again");
                  w.analyse();
                  return w.log.str();
              },
              line("choose A.EVT", "ok", true, false, "Analysis Pending") +
                  line("analyse", "ok", true, false, "Report Completed") + "  deleted\n" +
                  line("exclusives view", "File not found", true, false, "Analysis Pending") +
                  line("biggest view", "I/O error 103", true, false, "Analysis Pending") +
                  line("first view", "File not found", true, false, "Analysis Pending") +
                  line("lead-in view", "File not found", true, false, "Analysis Pending") +
                  line("analyse", "File not found", true, false, "Analysis Pending") +
                  line("exclusives view", "File not found", true, false, "Analysis Pending") +
                  line("biggest view", "I/O error 103", true, false, "Analysis Pending") +
                  line("first view", "File not found", true, false, "Analysis Pending") +
                  line("lead-in view", "File not found", true, false, "Analysis Pending") +
                  line("start tally", "File not found", true, false, "Analysis Pending") +
                  line("choose A.EVT", "File not found", true, false, "Analysis Pending") +
                  "  written again\n" + line("analyse", "ok", true, false, "Report Completed")});

    table.push_back(Fault{
        "TruncatedDuringAnalysis",
        [](const TempDir& d) {
            d.write("A.EVT", InconsistentFile);
            return std::string();
        },
        Refusal::None,
        [](const TempDir& d) {
            const std::string a = inFolder(d, "A.EVT");
            Window w;
            w.choose(a);
            w.console.trigger = "Count 1     This Exclusive Size = ";
            w.console.onLine = [a] { fs::resize_file(a, 0); };
            w.analyse(); // the scan had the bytes; the model byte is gone
            w.noteLine("Total File Size = ");
            w.noteLine("Yamaha Model ID = ");
            w.analyse();
            w.noteLine("Total File Size = ");
            return w.log.str();
        },
        line("choose A.EVT", "ok", true, false, "Analysis Pending") +
            line("analyse", "Read beyond end of file", true, true, "Analysis Pending") +
            "  Total File Size = 13\n  (none)\n" +
            line("analyse", "ok", true, true, "Report Completed") + "  Total File Size = 0\n"});

    table.push_back(Fault{"GrownDuringAnalysis",
                          [](const TempDir& d) {
                              d.write("A.EVT", bytes({0xF0, 0x01, 0xF7}));
                              return std::string();
                          },
                          Refusal::None,
                          [](const TempDir& d) {
                              const std::string a = inFolder(d, "A.EVT");
                              Window w;
                              w.choose(a);
                              w.console.trigger = "Count 1";
                              w.console.onLine = [a] {
                                  Bytes more = bytes({0x00});
                                  more.insert(more.end(), GoodFile.begin(), GoodFile.end());
                                  const int fd = ::open(a.c_str(), O_WRONLY | O_APPEND);
                                  if (fd < 0 || ::write(fd, more.data(), more.size()) != 17)
                                      std::abort();
                                  ::close(fd);
                              };
                              w.analyse(); // reads on into what was appended
                              w.noteWindow();
                              w.noteLine("Count 2");
                              w.noteLine("Total File Size = ");
                              return w.log.str();
                          },
                          line("choose A.EVT", "ok", true, false, "Analysis Pending") +
                              line("analyse", "ok", true, false, "Report Completed") +
                              "  caption=A.EVT Label14=3 Bytes BiggestStart=5\n" +
                              "  Count 2     This Exclusive Size = 15\n  Total File Size = 20\n"});

    table.push_back(
        Fault{"ReplacedBetweenTwoRuns",
              [](const TempDir& d) {
                  d.write("A.EVT", InconsistentFile);
                  d.write("B.EVT", GoodFile);
                  return std::string();
              },
              Refusal::None,
              [](const TempDir& d) {
                  const std::string a = inFolder(d, "A.EVT");
                  Window w;
                  w.choose(a);
                  w.analyse();
                  fs::rename(inFolder(d, "B.EVT"), a);
                  w.note("replaced");
                  w.analyse(); // the rewind opens the file of that name anew
                  w.noteWindow();
                  w.noteLine("Total File Size = ");
                  Window fresh;
                  fresh.choose(a);
                  fresh.analyse();
                  w.note(std::string("same report as a fresh program: ") +
                         (w.console.text == fresh.console.text ? "yes" : "no"));
                  return w.log.str();
              },
              line("choose A.EVT", "ok", true, false, "Analysis Pending") +
                  line("analyse", "ok", true, true, "Report Completed") + "  replaced\n" +
                  line("analyse", "ok", true, false, "Report Completed") +
                  "  caption=A.EVT Label14=13 Bytes BiggestStart=1\n" + "  Total File Size = 16\n" +
                  "  same report as a fresh program: yes\n"});

    // Erasing.
    auto eraseCase = [](const char* name, std::function<std::string(const TempDir&)> prepare,
                        Refusal refusal, std::function<void(Window&, const TempDir&)> actions,
                        std::string expected) {
        return Fault{name,
                     [prepare](const TempDir& d) {
                         d.write("A.EVT", InconsistentFile);
                         d.write("KEEP.EVT", InconsistentFile);
                         return prepare ? prepare(d) : std::string();
                     },
                     refusal,
                     [actions](const TempDir& d) {
                         const std::string a = inFolder(d, "A.EVT");
                         Window w;
                         w.choose(a);
                         w.analyse();
                         actions(w, d);
                         w.note(std::string("A.EVT ") + (fs::exists(a) ? "exists" : "gone") +
                                ", KEEP.EVT " +
                                (fs::exists(inFolder(d, "KEEP.EVT")) ? "exists" : "gone"));
                         return w.log.str();
                     },
                     line("choose A.EVT", "ok", true, false, "Analysis Pending") +
                         line("analyse", "ok", true, true, "Report Completed") + expected};
    };
    const std::string completed = "Report Completed";
    table.push_back(eraseCase(
        "EraseYes", nullptr, Refusal::None,
        [](Window& w, const TempDir& d) {
            w.erase(true);
            w.note(
                std::string("confirmation names the file: ") +
                (w.dialogs.confirmation.find(inFolder(d, "A.EVT") + "     \r") != std::string::npos
                     ? "yes"
                     : "no"));
            w.analyse();
            w.noteFlash();
            w.startTally();
        },
        line("erase Yes", "ok", false, true, completed) + "  confirmation names the file: yes\n" +
            line("analyse", "ok", false, false, completed) + "  flashing=1\n" +
            line("start tally", "ok", false, false, completed) +
            "  A.EVT gone, KEEP.EVT exists\n"));
    table.push_back(eraseCase(
        "EraseNo", nullptr, Refusal::None,
        [](Window& w, const TempDir&) {
            w.erase(false);
            w.analyse();
        },
        line("erase No", "ok", true, false, completed) +
            line("analyse", "ok", true, true, completed) + "  A.EVT exists, KEEP.EVT exists\n"));
    table.push_back(eraseCase(
        "EraseYesTwice", nullptr, Refusal::None,
        [](Window& w, const TempDir& d) {
            w.erase(true);
            d.write("A.EVT", GoodFile);
            w.note("a new A.EVT");
            w.erase(true); // the file is closed: nothing is deleted
        },
        line("erase Yes", "ok", false, true, completed) + "  a new A.EVT\n" +
            line("erase Yes", "I/O error 103", false, true, completed) +
            "  A.EVT exists, KEEP.EVT exists\n"));
    table.push_back(eraseCase(
        "FileGoneBeforeYes", nullptr, Refusal::None,
        [](Window& w, const TempDir& d) {
            w.dialogs.beforeAnswer = [a = inFolder(d, "A.EVT")] { fs::remove(a); };
            w.erase(true);
            w.dialogs.beforeAnswer = nullptr;
            w.analyse();
        },
        line("erase Yes", "File not found", true, true, completed) +
            line("analyse", "File not found", true, false, "Analysis Pending") +
            "  A.EVT gone, KEEP.EVT exists\n"));
    const std::string refusedErase = line("erase Yes", denied, true, true, completed) +
                                     line("analyse", "ok", true, true, completed) +
                                     "  A.EVT exists, KEEP.EVT exists\n";
    auto eraseRefused = [](Window& w, const TempDir&) {
        w.erase(true);
        w.analyse(); // the file is opened again
    };
    table.push_back(eraseCase(
        "ImmutableFolderRefusesErase",
        [](const TempDir& d) {
            return chattr("+i", d.path()) ? std::string()
                                          : "the file system takes no immutable flag (chattr +i)";
        },
        Refusal::None, eraseRefused, refusedErase));
    table.push_back(eraseCase(
        "FolderWithoutWritePermissionRefusesErase",
        [](const TempDir& d) {
            fs::permissions(d.path() / "A.EVT", fs::perms::all);
            fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
            return std::string();
        },
        Refusal::Nobody, eraseRefused, refusedErase));
    return table;
}

class FileFaults : public testing::TestWithParam<Fault> {};

TEST_P(FileFaults, EndInTheirMessageAndLeaveTheProgramUsable) {
    const Fault& fault = GetParam();
    TempDir dir;
    const std::string notReady = fault.prepare(dir);
    std::string transcript;
    if (notReady.empty())
        transcript = inChild(fault.refusal, dir.path(), [&] { return fault.scenario(dir); });
    chattr("-R -i", dir.path());
    if (!notReady.empty())
        GTEST_SKIP() << notReady;
    if (transcript.rfind("skip:", 0) == 0)
        GTEST_SKIP() << transcript.substr(6);
    EXPECT_EQ(transcript, fault.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaults, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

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
        {"Fifo",
         [](const TempDir& d, std::string& path) {
             path = inFolder(d, "A.EVT");
             return ::mkfifo(path.c_str(), 0666) == 0 ? std::string() : "cannot make a FIFO";
         },
         nullptr, "File access denied"},
        {"DevZero", at("/dev/zero"), nullptr, "File access denied"},
        {"DevNull", at("/dev/null"), nullptr, "File access denied"},
        {"EmptyFile", file({}, readable), nullptr, ""},
        // Reading needs no write permission, nor a writable file system.
        {"ReadOnlyFile", file(GoodFile, readable), asNobody, ""},
        {"NoReadPermission", file(GoodFile, writable), asNobody, "File access denied"},
        {"ReadOnlyFileSystem", file(GoodFile, readable),
         [](const TempDir& d) {
             const std::string dir = "\"" + d.path().string() + "\"";
             return "unshare -m sh -c 'mount --bind " + dir + " " + dir +
                    " && mount -o remount,bind,ro " + dir + " " + dir + " && exec \"$0\" \"$1\"'";
         },
         ""},
        {"ImmutableFile",
         [](const TempDir& d, std::string& path) {
             path = d.write("A.EVT", GoodFile);
             return chattr("+i", path) ? std::string()
                                       : "the file system takes no immutable flag (chattr +i)";
         },
         nullptr, ""},
        // A failing disk: every read of the file fails with EIO.
        {"ReadError", file(GoodFile, readable),
         [](const TempDir& d) {
             // The leak check of a sanitizer build cannot run under ptrace.
             return "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f "
                    "-o /dev/null -P " +
                    shellQuote(inFolder(d, "A.EVT")) +
                    " -e trace=pread64 -e inject=pread64:error=EIO";
         },
         "I/O error 5"},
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
