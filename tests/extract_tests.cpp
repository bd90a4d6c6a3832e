// SPDX-License-Identifier: MIT
// Extraction: the names, the round trip, and that nothing is ever replaced
// or left half written under a final name.

#include "fault_cases.h"
#include "message_export.h"
#include "sysex_files.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace pennovar;
using namespace pennovar::test;
namespace fs = std::filesystem;
using nlohmann::json;

// Checks extraction two ways: the first test calls the naming helpers directly, and the others run
// the built report tool as a child process and judge it by its exit status, its output and the
// files it leaves. Each of those works in its own TempDir, and four of them feed the tool the
// mixed source built here, where only some messages are complete. The last test spawns the tool
// itself, passing it environ, because it needs the process id to stop, resume and signal the run.
extern char** environ;

namespace {

// Quoted because callers join it into a command line for runCommand; the test that uses
// posix_spawn takes the bare path instead.
std::string tool() {
    return shellQuote(PENNOVAR_REPORT_TOOL);
}

// Dot files are listed too, so a leftover temporary file shows up in every comparison. The set
// sorts the names, which makes the result independent of directory order. A missing folder throws.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ExtractNames, MakerPartsIndexWidthAndRepeatedBaseNames) {
    struct Case {
        catalog::ShortBytes maker;
        const char* slug;
    };
    const Case cases[] = {
        {{{0x43}, 1}, "yamaha"},
        {{{0x41}, 1}, "roland"},
        {{{0x7E}, 1}, "universal-7e"},
        {{{0x7F}, 1}, "universal-7f"},
        {{{0x7D}, 1}, "non-commercial"},
        {{{0x00, 0x20, 0x33}, 3}, "access"},
        {{{0x00, 0x7F, 0x7F}, 3}, "unknown-00-7f-7f"},
        {{}, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract::makerSlug(c.maker), c.slug);
    // Whatever the name, only a-z, 0-9 and single hyphens remain.
    for (int id = 1; id < 0x7D; ++id) {
        // The range stops short of the ends on purpose: 0x00 opens a three-byte id, and 0x7D to
        // 0x7F are in the table above.
        const std::string slug = extract::makerSlug({{static_cast<std::uint8_t>(id)}, 1});
        EXPECT_EQ(slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
                  std::string::npos)
            << slug;
        EXPECT_EQ(slug.find("--"), std::string::npos) << slug;
    }
    // The width follows the message count but is at least three digits: a count of 12 turns 3 into
    // 003, a count of 1000 turns 7 into 0007.
    EXPECT_EQ(extract::messageFileName("REG01", 3, extract::indexWidth(12), {{0x43}, 1}),
              "REG01-003-yamaha.syx");
    EXPECT_EQ(extract::messageFileName("B", 7, extract::indexWidth(1000), {{0x41}, 1}),
              "B-0007-roland.syx");
    // Folder and last extension are dropped, so three different inputs all come to REG01 and the
    // later ones get -2 and -3. The dot in dir.d must not count as an extension, and a name that
    // is only .syx stays whole.
    EXPECT_EQ(extract::uniqueBaseNames({"x/REG01.EVT", "y/REG01.B00", "REG01", "dir.d/.syx"}),
              (std::vector<std::string>{"REG01", "REG01-2", "REG01-3", ".syx"}));
    catalog::ShortBytes id;
    EXPECT_TRUE(extract::parseMakerId("00-20-33", id));
    EXPECT_EQ(id.size, 3);
    // In turn: nothing, one digit, three digits, a value above 7F, the 00 prefix alone, three
    // bytes that don't start with 00, a three-byte id cut short, and a trailing hyphen.
    for (const char* bad : {"", "4", "430", "80", "00", "01-20-33", "00-20", "43-"})
        EXPECT_FALSE(extract::parseMakerId(bad, id)) << bad;
}

// A source with every framing: real-time bytes inside a message, an
// unterminated and an interrupted one, bytes between.
struct Source {
    Bytes file;
    std::vector<Bytes> complete; // the complete messages as the catalogue reads them
};

// The pieces are numbered as the tool counts them: a is 1, the Roland message 2, the cut-off F0 43
// 10 is 3, c is 4, F0 41 90 is 5 and d is 6. The loose bytes 00 11 take no number. Only 1, 2, 4
// and 6 are complete, which is where the gaps in the expected file names come from.
Source mixedSource() {
    Source s;
    const Bytes a = yamahaBulk(300, 1);
    const Bytes b = rolandSet(9);
    Bytes bWithClock = b;
    // The expected list holds b without this byte, so extraction has to drop real-time bytes from
    // inside a message.
    bWithClock.insert(bWithClock.begin() + 4, 0xF8); // a clock byte a capture interleaved
    // The last argument damages the dump so that its check sum is wrong while its framing and
    // length stay intact: it is still complete, but its verdict is bad.
    const Bytes c = yamahaBulk(400, 2, true);
    const Bytes d = bytes({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7});
    s.file = joined({a, bytes({0x00, 0x11}), bWithClock, bytes({0xF0, 0x43, 0x10}), c,
                     bytes({0xF0, 0x41, 0x90}), d});
    s.complete = {a, b, c, d};
    return s;
}

// Each extracted file holds one message that --list reads as complete, with
// the source's check-sum verdict; concatenated they are the source's
// complete messages. The same for a MIDI file's sysex events.
TEST(Extract, RoundTripGivesTheCompleteMessagesByteForByte) {
    TempDir dir;
    const Source mixed = mixedSource();
    const std::string raw = dir.write("BANK.SYX", mixed.file);
    const std::string song = dir.write("song.mid", midiFile({rolandSet(1), yamahaBulk(200, 3)}));
    // Not created here, so the run has to make the folder itself.
    const fs::path out = dir.path() / "out";
    const CommandResult r = runCommand(tool() + " --extract " + shellQuote(out.string()) + " " +
                                       shellQuote(raw) + " " + shellQuote(song));
    ASSERT_EQ(r.status, 0) << r.err;
    // The index is the message's place in its source, not a count of files written, and it starts
    // again at 001 for the second input.
    const std::set<std::string> expected = {"BANK-001-yamaha.syx", "BANK-002-roland.syx",
                                            "BANK-004-yamaha.syx", "BANK-006-universal-7e.syx",
                                            "song-001-roland.syx", "song-002-yamaha.syx"};
    EXPECT_EQ(namesIn(out), expected);
    // The sorted set matches the order of writing, because the indexes are zero-padded and BANK
    // sorts before song.
    std::string listed;
    for (const std::string& name : expected)
        listed += (out / name).string() + "\n";
    EXPECT_EQ(r.out, listed) << "one line per file written";

    Bytes all;
    for (const std::string& name : expected) {
        if (name.rfind("BANK", 0) != 0)
            continue;
        const Bytes one = readBytes((out / name).string());
        all.insert(all.end(), one.begin(), one.end());
    }
    EXPECT_EQ(all,
              joined({mixed.complete[0], mixed.complete[1], mixed.complete[2], mixed.complete[3]}));
    EXPECT_EQ(readBytes((out / "song-002-yamaha.syx").string()), yamahaBulk(200, 3));

    const CommandResult source = runCommand(tool() + " --list --json " + shellQuote(raw));
    const json sourceList = json::parse(source.out)[0]["messages"];
    // Incomplete messages are left out so that the verdicts line up one to one with the extracted
    // files.
    std::vector<std::string> sourceVerdicts;
    for (const auto& m : sourceList)
        if (m["status"] == "complete")
            sourceVerdicts.push_back(m["checksum"]["verdict"]);
    std::vector<std::string> extractedVerdicts;
    for (const std::string& name : expected) {
        if (name.rfind("BANK", 0) != 0)
            continue;
        const json file = json::parse(
            runCommand(tool() + " --list --json " + shellQuote((out / name).string())).out)[0];
        EXPECT_EQ(file["message_count"], 1) << name;
        EXPECT_EQ(file["complete"], 1) << name;
        extractedVerdicts.push_back(file["messages"][0]["checksum"]["verdict"]);
    }
    EXPECT_EQ(extractedVerdicts, sourceVerdicts);
    // Index 2 is BANK-004, the third complete message and the damaged dump. Without this, two
    // lists of equal but wrong verdicts would pass.
    EXPECT_EQ(extractedVerdicts[2], "bad");

    // The filters; the same base name twice.
    const fs::path some = dir.path() / "some";
    // Both filters must hold: message 4 has maker 43 but a bad check sum, and message 2 has
    // another maker, so only message 1 is left. Giving the same input twice makes the second base
    // name BANK-2.
    const CommandResult good =
        runCommand(tool() + " --extract " + shellQuote(some.string()) + " --only good --maker 43 " +
                   shellQuote(raw) + " " + shellQuote(raw));
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(namesIn(some),
              (std::set<std::string>{"BANK-001-yamaha.syx", "BANK-2-001-yamaha.syx"}));
}

TEST(Extract, BiggestIsTheAnalysisRunsBiggestExclusive) {
    TempDir dir;
    // The analysis run frames F0 to the first F7: here the unterminated
    // F0 43 10 opens an exclusive that runs through the damaged dump.
    const std::string raw = dir.write("BANK.SYX", mixedSource().file);
    const std::string out = (dir.path() / "big.syx").string();
    const CommandResult r =
        runCommand(tool() + " --extract-biggest " + shellQuote(out) + " " + shellQuote(raw));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out + "\n");
    const Bytes big = readBytes(out);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 3), bytes({0xF0, 0x43, 0x10}));
    // The F0 that starts the dump does not end the open exclusive in this framing, so the result
    // is the three opening bytes plus the whole dump up to its F7. The undamaged dump has the same
    // length and serves for the sum.
    EXPECT_EQ(big.size(), 3 + yamahaBulk(400, 2).size());

    // An F0 with no F7 after it never becomes an exclusive, so there is nothing to pick.
    const std::string none = dir.write("none.syx", bytes({0x01, 0xF0, 0x02}));
    const CommandResult missing =
        runCommand(tool() + " --extract-biggest " + shellQuote(out + "2") + " " + shellQuote(none));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no complete exclusive"), std::string::npos);
}

// Existing targets are errors for their messages unless --force; an input is
// never replaced, even with --force; a folder that would get an input's name
// is refused before anything is written.
TEST(Extract, NeverReplacesWithoutForceAndNeverAnInput) {
    TempDir dir;
    const std::string raw = dir.write("BANK.SYX", mixedSource().file);
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // Takes the name that message 2 will want, with content that cannot be mistaken for it.
    const std::string taken = dir.write("out/BANK-002-roland.syx", bytes({1, 2, 3}));
    const std::string extract =
        tool() + " --extract " + shellQuote(out.string()) + " " + shellQuote(raw);
    CommandResult r = runCommand(extract);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BANK-002-roland.syx: exists"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(taken), bytes({1, 2, 3}));
    // Three newly written files plus the one that was in the way.
    EXPECT_EQ(namesIn(out).size(), 4u) << "the others are written";
    r = runCommand(extract + " --quiet");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    r = runCommand(extract + " --force --quiet");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(taken), rolandSet(9));
    EXPECT_EQ(namesIn(out).size(), 4u) << "no temporary file left";

    // --extract-biggest onto its input.
    const Bytes before = readBytes(raw);
    for (const char* force : {"", " --force"}) {
        r = runCommand(tool() + " --extract-biggest " + shellQuote(raw) + " " + shellQuote(raw) +
                       force);
        EXPECT_EQ(r.status, 1) << force;
        EXPECT_EQ(readBytes(raw), before);
    }
    // An input named as an output would be, in the folder written to.
    const std::string a = dir.write("A.syx", yamahaBulk(5, 1));
    // The name that the first message of A.syx would be given. The two dumps differ in length, so
    // an overwrite would show in the bytes.
    const std::string lookalike = dir.write("A-001-yamaha.syx", yamahaBulk(6, 1));
    const std::set<std::string> namesBefore = namesIn(dir.path());
    r = runCommand(tool() + " --extract " + shellQuote(dir.path().string()) + " --force " +
                   shellQuote(a) + " " + shellQuote(lookalike));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(lookalike), yamahaBulk(6, 1));
    // The same set of names shows that the refusal came before any output, including files whose
    // own names were free.
    EXPECT_EQ(namesIn(dir.path()), namesBefore);
}

// A DIR that is a file, and a folder that refuses new files: errors, nothing
// written, no temporary file left.
TEST(Extract, ATargetThatCannotTakeFilesIsAnError) {
    TempDir dir;
    const std::string raw = dir.write("BANK.SYX", mixedSource().file);
    const std::string file = dir.write("plain", bytes({9}));
    CommandResult r = runCommand(tool() + " --extract " + shellQuote(file) + " " + shellQuote(raw));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(file), bytes({9}));

    const fs::path shut = dir.path() / "shut";
    fs::create_directory(shut);
    fs::permissions(shut, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    // The folder above and the input are opened to everyone, so that the only thing left to refuse
    // the child is the shut folder.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(raw, fs::perms::all);
    // Permission bits don't hold back root, so both runs happen inside inChild. Their results come
    // back as one string with the two exit statuses first, which is why the first four characters
    // are compared below.
    const std::string out = inChild(Refusal::Nobody, dir.path(), [&] {
        const CommandResult run =
            runCommand(tool() + " --extract " + shellQuote(shut.string()) + " " + shellQuote(raw));
        const CommandResult biggest =
            runCommand(tool() + " --extract-biggest " + shellQuote((shut / "big.syx").string()) +
                       " " + shellQuote(raw));
        return std::to_string(run.status) + " " + std::to_string(biggest.status) + "\n" + run.err +
               biggest.err;
    });
    // Must come before the checks, since a skipped child returns its reason in place of the run's
    // results.
    if (out.rfind("skip:", 0) == 0)
        GTEST_SKIP() << out;
    EXPECT_EQ(out.substr(0, 4), "1 1\n");
    EXPECT_NE(out.find(shut.string() + ": Permission denied"), std::string::npos) << out;
    EXPECT_TRUE(namesIn(shut).empty());
}

// Killed mid-run: every file under a final name is complete; after SIGKILL
// only a temporary name may hold a partial file, after SIGINT or SIGTERM not
// even that.
TEST(Extract, AnInterruptedRunLeavesNoIncompleteFileUnderAFinalName) {
    TempDir dir;
    Bytes source;
    std::vector<Bytes> messages;
    for (int i = 0; i < 400; ++i) {
        // The length grows with i, so messages whose second argument repeats after 256 still
        // differ and a file with the wrong content cannot match.
        messages.push_back(yamahaBulk(60000 + i, static_cast<std::uint8_t>(i)));
        source.insert(source.end(), messages.back().begin(), messages.back().end());
    }
    const std::string raw = dir.write("BIG.SYX", source);
    const std::string toolPath = PENNOVAR_REPORT_TOOL;
    for (const int signal : {SIGKILL, SIGINT, SIGTERM}) {
        const fs::path out = dir.path() / ("out" + std::to_string(signal));
        // Made before the spawn, because namesIn would throw if it looked before the tool had
        // created the folder.
        fs::create_directory(out);
        const char* argv[] = {toolPath.c_str(), "--extract", out.c_str(),
                              "--quiet",        raw.c_str(), nullptr};
        pid_t pid = 0;
        // No shell stands between, so pid is the tool itself and the signals below reach it
        // directly.
        ASSERT_EQ(::posix_spawn(&pid, toolPath.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                                environ),
                  0);
        // Interrupt it once some files stand under their names. It runs in
        // short slices between stops, so that it cannot finish while a busy
        // machine keeps this test from looking.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto finalNames = [&] {
            std::size_t n = 0;
            for (const std::string& name : namesIn(out))
                n += name.ends_with(".part") ? 0 : 1;
            return n;
        };
        int status = 0;
        bool ended = false;
        // WUNTRACED makes waitpid return for a stop as well as an exit, so the folder holds still
        // while it is counted. If the child has ended, this call has already reaped it, and pid
        // must not be signalled or waited for again.
        const auto stop = [&] {
            ::kill(pid, SIGSTOP);
            ::waitpid(pid, &status, WUNTRACED);
            ended = !WIFSTOPPED(status);
        };
        stop();
        while (!ended && finalNames() < 20 && std::chrono::steady_clock::now() < deadline) {
            ::kill(pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            stop();
        }
        // SIGINT and SIGTERM stay pending while the process is stopped, so SIGCONT is needed to
        // deliver them; SIGKILL acts at once. The last wait has no WUNTRACED and returns only when
        // the process has ended.
        if (!ended) {
            ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be interrupted";
        // The tool must die from the signal itself, not exit with a status of its own after
        // tidying up.
        EXPECT_EQ(WTERMSIG(status), signal);

        std::size_t finals = 0;
        for (const std::string& name : namesIn(out)) {
            if (name.ends_with(".part")) {
                // SIGKILL cannot be caught, so it is the one signal that leaves the tool no chance
                // to remove its temporary file.
                EXPECT_EQ(signal, SIGKILL) << name << " left after signal " << signal;
                EXPECT_EQ(name.rfind(".pennovar-", 0), 0u) << name;
                continue;
            }
            ++finals;
            // The three digits after "BIG-": 017 gives 17, which is messages[16]. The range checks
            // guard that lookup.
            const std::size_t index = std::stoul(name.substr(4, 3));
            ASSERT_GE(index, 1u);
            ASSERT_LE(index, messages.size());
            EXPECT_EQ(readBytes((out / name).string()), messages[index - 1]) << name;
        }
        EXPECT_GE(finals, 20u);
        // Fewer files than messages proves that the signal landed in the middle of the work.
        EXPECT_LT(finals, messages.size());
    }
}

} // namespace
