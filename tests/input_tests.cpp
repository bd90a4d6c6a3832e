// SPDX-License-Identifier: MIT
// Every mode opens its files one way: streams read once into a copy, devices
// and sockets refused at once by their kind, a file changed under a run
// noticed. And an extraction never writes over its own output.

#include "catalog.h"
#include "errors.h"
#include "input_file.h"
#include "message_export.h"
#include "sysex_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pennovar;
using namespace pennovar::test;
namespace fs = std::filesystem;

namespace {

std::string tool() {
    return shellQuote(PENNOVAR_REPORT_TOOL);
}

std::string textOf(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

// A Unix socket bound at `path`, closed at the end.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = path.size() < sizeof address.sun_path &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// What a mode made of one file, with the file's own name taken out, so that
// a stream's run can be held to the run over the file by name.
struct Mode {
    const char* name;
    // The command's arguments before the FILE; OUT stands for a scratch folder.
    std::string arguments;
    // The result to compare: the output, or the files written.
    std::string (*result)(const CommandResult& run, const fs::path& out);
};

std::string plainOutput(const CommandResult& run, const fs::path&) {
    return run.out;
}

// The TSV row without its path.
std::string rowWithoutPath(const CommandResult& run, const fs::path&) {
    const std::size_t row = run.out.find('\n') + 1;
    const std::size_t tab = run.out.find('\t', row);
    return tab == std::string::npos ? run.out : run.out.substr(tab);
}

// The bytes of every file written, in name order, the base name taken out
// (the fixtures' base names hold no "-0").
std::string filesWritten(const CommandResult& run, const fs::path& out) {
    std::string all = "exit " + std::to_string(run.status) + "\n";
    for (const std::string& name : namesIn(out)) {
        const std::size_t index = name.find("-0");
        const std::string shown = index == std::string::npos ? name : "BASE" + name.substr(index);
        all += shown + ": " + textOf(readBytes((out / name).string())) + "\n";
    }
    return all;
}

const Mode Modes[] = {
    {"list", "--list", plainOutput},
    {"list-json", "--list --json", nullptr}, // names the file: only the exit status is compared
    {"summary", "--summary --tsv", rowWithoutPath},
    {"extract", "--extract OUT", filesWritten},
    {"extract-biggest", "--extract-biggest OUT/biggest.syx", filesWritten},
};

std::string argumentsFor(const Mode& mode, const fs::path& out) {
    std::string arguments = mode.arguments;
    const std::size_t at = arguments.find("OUT");
    if (at != std::string::npos)
        arguments.replace(at, 3, shellQuote(out.string()));
    return arguments;
}

// Each mode reads a stream, however it comes, as the file it carries.
TEST(EveryMode, ReadsStreamsAsTheFileTheyCarry) {
    TempDir dir;
    const std::string raw = dir.write("good.syx", joined({rolandSet(5), yamahaBulk(40, 2)}));
    // A MIDI file's chunks are measured against the size read, not the
    // size of the pipe (0).
    const std::string song = dir.write("song.mid", midiFile({rolandSet(1), yamahaBulk(30, 3)}));
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // How the stream comes, given the tool with its arguments.
    const struct {
        const char* what;
        std::string (*command)(const std::string& tool, const std::string& file,
                               const std::string& fifo);
    } ways[] = {
        {"- from a pipe", [](const std::string& t, const std::string& f,
                             const std::string&) { return "cat " + f + " | " + t + " -"; }},
        {"- from a file", [](const std::string& t, const std::string& f,
                             const std::string&) { return t + " - < " + f; }},
        {"/dev/stdin from a pipe",
         [](const std::string& t, const std::string& f, const std::string&) {
             return "cat " + f + " | " + t + " /dev/stdin";
         }},
        {"process substitution",
         [](const std::string& t, const std::string& f, const std::string&) {
             return "bash -c " + shellQuote(t + " <(cat " + f + ")");
         }},
        {"a named FIFO with a writer",
         [](const std::string& t, const std::string& f, const std::string& fifo) {
             return "cat " + f + " > " + fifo + " & " + t + " " + fifo + "; wait";
         }},
    };
    for (const std::string& file : {raw, song}) {
        for (const Mode& mode : Modes) {
            const fs::path byNameOut = dir.path() / (std::string("by-name-") + mode.name);
            fs::remove_all(byNameOut);
            fs::create_directory(byNameOut);
            const CommandResult byName =
                runCommand(tool() + " " + argumentsFor(mode, byNameOut) + " " + shellQuote(file));
            ASSERT_EQ(byName.status, 0) << mode.name << ": " << byName.err;
            for (const auto& way : ways) {
                SCOPED_TRACE(std::string(mode.name) + ", " + way.what + ", " + file);
                const fs::path out = dir.path() / "out";
                fs::remove_all(out);
                fs::create_directory(out);
                const std::string command = way.command(tool() + " " + argumentsFor(mode, out),
                                                        shellQuote(file), shellQuote(fifo));
                const CommandResult run = runCommand("timeout 20 sh -c " + shellQuote(command));
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                if (mode.result) {
                    EXPECT_EQ(mode.result(run, out), mode.result(byName, byNameOut));
                }
            }
        }
    }
}

// Devices and sockets are refused before any reading, by every mode, with
// their kind named; so is a folder where a file is wanted.
TEST(EveryMode, RefusesDevicesAndSocketsAtOnce) {
    TempDir dir;
    const std::string socketPath = (dir.path() / "socket").string();
    const BoundSocket listener(socketPath);
    ASSERT_TRUE(listener.bound());
    const struct {
        std::string path;
        const char* reason;
    } files[] = {
        {"/dev/zero", "is a character device, not a file"},
        {"/dev/null", "is a character device, not a file"},
        {socketPath, "is a socket, not a file"},
    };
    for (const Mode& mode : Modes) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(mode.name) + " " + file.path);
            const fs::path out = dir.path() / "out";
            // A device read would not end within the timeout.
            const CommandResult run =
                runCommand("timeout 20 " + tool() + " " + argumentsFor(mode, out) + " " +
                           shellQuote(file.path));
            EXPECT_EQ(run.status, 1);
            const std::string reason = file.path + ": " + file.reason;
            if (std::string(mode.name) == "summary") {
                EXPECT_NE(run.out.find(file.reason), std::string::npos) << run.out;
            } else {
                EXPECT_EQ(run.err, "pennovar-report: " + reason + "\n");
            }
            EXPECT_TRUE(namesIn(out).empty());
        }
    }
    // The analysis run keeps its own words for every refusal.
    for (const auto& file : files) {
        const CommandResult run = runCommand("timeout 20 " + tool() + " " + shellQuote(file.path));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pennovar-report: " + file.path + ": File access denied\n");
    }
}

// A FIFO, device or socket met inside a folder is a row with its error and
// is never opened: a FIFO nobody writes to cannot hold the walk.
TEST(EveryMode, FolderWalksNeverOpenFifosDevicesOrSockets) {
    TempDir dir;
    dir.write("a.syx", rolandSet(3));
    ASSERT_EQ(::mkfifo((dir.path() / "b.syx").c_str(), 0600), 0);
    const BoundSocket listener((dir.path() / "c.syx").string());
    ASSERT_TRUE(listener.bound());
    const bool device = ::mknod((dir.path() / "d.syx").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    const CommandResult run =
        runCommand("timeout 20 " + tool() + " --summary --tsv " + shellQuote(dir.path().string()));
    EXPECT_EQ(run.status, 1) << run.err;
    const struct {
        const char* name;
        const char* error; // the error, the notes and the verdict
    } rows[] = {
        {"b.syx", "\tis a FIFO, not a file\t\terror\n"},
        {"c.syx", "\tis a socket, not a file\t\terror\n"},
        {"d.syx", "\tis a character device, not a file\t\terror\n"},
    };
    for (const auto& row : rows) {
        if (!device && std::string(row.name) == "d.syx")
            continue; // no device can be made here
        const std::size_t at = run.out.find((dir.path() / row.name).string() + "\t");
        ASSERT_NE(at, std::string::npos) << row.name << "\n" << run.out;
        const std::string line = run.out.substr(at, run.out.find('\n', at) + 1 - at);
        EXPECT_TRUE(line.ends_with(row.error)) << line;
    }
    EXPECT_NE(run.out.find("a.syx\t11\traw\t1\t"), std::string::npos) << run.out;
}

// A visitor that shortens the file when it meets its first message.
class Truncating : public catalog::CatalogVisitor {
public:
    Truncating(std::string path, std::uintmax_t to) : path_(std::move(path)), to_(to) {}
    void message(const catalog::Message&) override {
        if (!done_)
            fs::resize_file(path_, to_);
        done_ = true;
    }

private:
    std::string path_;
    std::uintmax_t to_;
    bool done_ = false;
};

// A file shortened, lengthened or rewritten while it is read is reported as
// changed, never listed as a damaged file.
TEST(EveryMode, AFileChangedDuringTheRunIsAnError) {
    TempDir dir;
    // Two windows' worth of messages, so the change falls between reads.
    Bytes data;
    while (data.size() < 600 * 1024) {
        const Bytes message = yamahaBulk(1000, static_cast<std::uint8_t>(data.size() % 100));
        data.insert(data.end(), message.begin(), message.end());
    }
    const std::string path = dir.write("big.syx", data);
    for (const std::uintmax_t to : {std::uintmax_t{100}, std::uintmax_t{data.size() + 10}}) {
        SCOPED_TRACE(to);
        dir.write("big.syx", data);
        Truncating truncating(path, to);
        const catalog::Totals totals = catalog::catalogFile(path, truncating);
        EXPECT_EQ(totals.verdict(), catalog::FileVerdict::Error);
        EXPECT_EQ(totals.error, "File changed during the run");
    }
    // Opened, then changed before a later pass.
    dir.write("big.syx", data);
    const auto input = InputFile::open(path);
    fs::resize_file(path, 5);
    Truncating again(path, 5);
    EXPECT_EQ(catalog::catalogInput(*input, again).error, "File changed during the run");
}

// An extraction that sees its source change stops with that error, never
// writing a message cut short.
TEST(EveryMode, AnExtractionSeesItsSourceChange) {
    TempDir dir;
    Bytes data;
    while (data.size() < 600 * 1024)
        for (const Bytes& m : {yamahaBulk(1000, 1), rolandSet(2)})
            data.insert(data.end(), m.begin(), m.end());
    const std::string path = dir.write("src.syx", data);
    class ShortenAfterFirst : public extract::ExtractSink {
    public:
        explicit ShortenAfterFirst(std::string path) : path_(std::move(path)) {}
        void written(const std::string&, std::uint64_t) override {
            if (++written_ == 1)
                fs::resize_file(path_, 2000);
        }
        void failed(const std::string& what, const std::string& error) override {
            failures.push_back(what + ": " + error);
        }
        std::vector<std::string> failures;

    private:
        std::string path_;
        int written_ = 0;
    } sink(path);
    const auto input = InputFile::open(path);
    extract::Protected keep;
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    EXPECT_FALSE(extract::extractMessages(*input, "src", out.string(), {}, keep, sink));
    EXPECT_EQ(sink.failures, std::vector<std::string>{path + ": File changed during the run"});
}

TEST(Extract, BaseNamesAreUniqueAmongAllInputs) {
    const struct {
        std::vector<std::string> sources;
        std::vector<std::string> bases;
    } cases[] = {
        {{"a/x.syx", "b/x.syx", "x-2.syx"}, {"x", "x-3", "x-2"}},
        {{"x-2.syx", "a/x.syx", "b/x.syx"}, {"x-2", "x", "x-3"}},
        {{"x/REG01.EVT", "y/REG01.B00", "REG01"}, {"REG01", "REG01-2", "REG01-3"}},
        {{"a/x.syx", "b/x.syx", "c/x.syx", "x-3.mid"}, {"x", "x-2", "x-4", "x-3"}},
        {{"-", "stdin.syx", "/dev/stdin"}, {"stdin", "stdin-2", "stdin-3"}},
        {{"dir.d/.syx", ".syx"}, {".syx", ".syx-2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract::uniqueBaseNames(c.sources), c.bases) << c.sources.front();

    // The run of the report: every input's message is written, none lost.
    TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    const Bytes first = rolandSet(1), second = rolandSet(2), third = rolandSet(3);
    const std::string a = dir.write("a/x.syx", first);
    const std::string b = dir.write("b/x.syx", second);
    const std::string c = dir.write("x-2.syx", third);
    const fs::path out = dir.path() / "out";
    const CommandResult run =
        runCommand(tool() + " --extract " + shellQuote(out.string()) + " --force " + shellQuote(a) +
                   " " + shellQuote(b) + " " + shellQuote(c));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes((out / "x-001-roland.syx").string()), first);
    EXPECT_EQ(readBytes((out / "x-3-001-roland.syx").string()), second);
    EXPECT_EQ(readBytes((out / "x-2-001-roland.syx").string()), third);
}

// --force replaces a file that was there before the run, never one the run
// itself wrote.
TEST(Extract, ForceReplacesOnlyFilesFromBeforeTheRun) {
    TempDir dir;
    const std::string older = dir.write("x-001-roland.syx", bytes({0x01}));
    const std::string folder = dir.path().string();
    extract::Protected keep;
    const auto writeAs = [&](const Bytes& content) {
        extract::SafeFile file;
        EXPECT_TRUE(file.open(folder)) << file.error();
        file.write(content.data(), content.size());
        const extract::Outcome outcome = file.commit("x-001-roland.syx", true, keep);
        if (outcome == extract::Outcome::Written)
            keep.addWritten(older);
        return std::make_pair(outcome, file.error());
    };
    EXPECT_EQ(writeAs(rolandSet(1)).first, extract::Outcome::Written);
    EXPECT_EQ(readBytes(older), rolandSet(1));
    const auto [outcome, error] = writeAs(rolandSet(2));
    EXPECT_EQ(outcome, extract::Outcome::Exists);
    EXPECT_EQ(error, "was written earlier in this run; it is never replaced");
    EXPECT_EQ(readBytes(older), rolandSet(1));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x-001-roland.syx"});
}

// A message that --maker or --only turns away costs no temporary file.
TEST(Extract, RejectedMessagesOpenNoFile) {
    if (runCommand("strace -V").status != 0)
        GTEST_SKIP() << "no strace";
    TempDir dir;
    Bytes data;
    for (int i = 0; i < 50; ++i)
        for (const Bytes& m :
             {rolandSet(static_cast<std::uint8_t>(i)), yamahaBulk(20, 1), yamahaBulk(20, 2, true)})
            data.insert(data.end(), m.begin(), m.end());
    const std::string path = dir.write("mixed.syx", data);
    const struct {
        const char* options;
        std::size_t written;
    } cases[] = {
        {"--maker 41", 50},   {"--maker 43", 100},
        {"--only good", 100}, {"--only good --maker 43", 50},
        {"--maker 7E", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path out = dir.path() / "out";
        fs::remove_all(out);
        const std::string trace = (dir.path() / "trace").string();
        const CommandResult run = runCommand(
            "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -e "
            "trace=openat -o " +
            shellQuote(trace) + " " + tool() + " --quiet --extract " + shellQuote(out.string()) +
            " " + c.options + " " + shellQuote(path));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(namesIn(out).size(), c.written);
        std::ifstream lines(trace);
        std::size_t temporaries = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find(".pennovar-") != std::string::npos)
                ++temporaries;
        EXPECT_EQ(temporaries, c.written);
    }
}

} // namespace
