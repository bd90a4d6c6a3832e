// SPDX-License-Identifier: MIT
// pennovar-report as a user runs it: output, errors and exit status.

#include "printed_names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "analysis.h"
#include "handler.h"

using namespace pennovar::test;

namespace {

// Runs the built report tool through a shell and checks its output, error text and exit status.
// report puts the tool's quoted path before the arguments, which reach the shell as they stand:
// redirections work, and a test has to quote its file names itself. Tests that need a working
// folder, a pipe or another user build the whole command. Input files go into a TempDir made by
// the test, so no files are shared between tests. The expected status is 0 for success, 1 for a
// failed file, write or allocation, and 2 for a usage error.
CommandResult report(const std::string& arguments) {
    return runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " " + arguments);
}

} // namespace

TEST(ReportTool, AnalysesByDefaultExactlyAsTheConsoleShowsIt) {
    TempDir dir;
    const std::string path = dir.write("REG01.EVT", ThirteenByteExample);
    const CommandResult plain = report(shellQuote(path));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // The stored text pins the default output; the line after it then only has to show that naming
    // the action changes nothing.
    EXPECT_GOLDEN("analyse-thirteen-bytes.txt", plain.out);
    EXPECT_EQ(report("--analyse " + shellQuote(path)).out, plain.out);
}

// The tool writes through a buffer of its own; a report many times longer, of
// lines of every length, must reach standard output as the console has it.
TEST(ReportTool, LongReportIsTheConsoleTextWhole) {
    // The fixed seed gives the same bytes on every run. Plain % is used because the results of the
    // library's distributions may differ between implementations.
    std::mt19937 random(5);
    Bytes data;
    while (data.size() < 600000) {
        if (random() % 4 == 0)
            data.push_back(static_cast<std::uint8_t>(random() % 0x80)); // a stray byte
        data.push_back(0xF0);
        // About one exclusive in a hundred may reach 11999 data bytes; the others stay below 60.
        const std::size_t length = random() % 100 == 0 ? random() % 12000 : random() % 60;
        // Data bytes stay below 0x80, so no F0 or F7 turns up by chance and each exclusive ends
        // where its F7 is pushed.
        for (std::size_t i = 0; i < length; ++i)
            data.push_back(static_cast<std::uint8_t>(random() % 0x80));
        data.push_back(0xF7);
    }
    data.insert(data.end(), {0xF0, 0x43, 0x01}); // and one left open at the end
    TempDir dir;
    const std::string path = dir.write("BACKUP.EVT", data);

    // The expected text comes from the same analysis run in this process, with the console's text
    // kept in memory.
    Program program;
    program.choose(path);
    RecordingErrors errors;
    ASSERT_TRUE(runHandler(errors, [&] { pennovar::analyseChosenFile(program.session); }));
    // A report of 196608 characters or fewer would be too short for what this test is about, so it
    // stops here instead of passing on one.
    ASSERT_GT(program.console.text.size(), 3u * 65536);

    const CommandResult tool = report(shellQuote(path));
    EXPECT_EQ(tool.status, 0);
    EXPECT_EQ(tool.err, "");
    EXPECT_EQ(tool.out, program.console.text);
}

TEST(ReportTool, SeveralFilesAreHeadedAndAFailureDoesNotStopTheRest) {
    TempDir dir;
    const std::string good = dir.write("REG01.EVT", ThirteenByteExample);
    // The one byte after the F0 is the F7, so the biggest size is 1. The check sum would begin at
    // offset 5 of a file of 2 bytes, which is where the read error comes from.
    const std::string shortFile = dir.write("SHORT.EVT", bytes({0xF0, 0xF7}));
    const std::string missing = (dir.path() / "GONE.EVT").string();
    const CommandResult run =
        report(shellQuote(good) + " " + shellQuote(shortFile) + " " + shellQuote(missing));

    // One failing file is enough for status 1, although the first file was analysed in full.
    EXPECT_EQ(run.status, 1);
    // The whole error text is compared, so the messages must come in the order of the arguments
    // and the good file must add none.
    EXPECT_EQ(run.err, "pennovar-report: " + shortFile + ": Read beyond end of file\n" +
                           "pennovar-report: " + missing + ": File not found\n");
    // Each file's output under its heading, separated by an empty line; what a
    // failing file wrote before its error stays.
    const std::string shortHead = "\n==> " + shortFile + " <==\n File Requested = SHORT.EVT\n";
    // rfind with position 0 tries only the start of the text, so 0 means that the output begins
    // with this heading. The first heading has no empty line before it.
    EXPECT_EQ(run.out.rfind("==> " + good + " <==\n File Requested = REG01.EVT\n", 0), 0u);
    const auto at = run.out.find(shortHead);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The search starts at the short file's heading, so the good file's line of the same kind
    // cannot match.
    EXPECT_NE(run.out.find(" Biggest Exclusive File Size      = 1 Bytes\n", at), std::string::npos);
    // The 10 is the text around the name: five characters before it, line end included, and five
    // after it. Ending here shows that a missing file gets its heading and nothing more.
    EXPECT_EQ(run.out.substr(run.out.size() - missing.size() - 10), "\n==> " + missing + " <==\n");
}

TEST(ReportTool, HelpAndVersion) {
    const struct {
        const char* arguments;
        const char* inOut;
    } cases[] = {
        {"--help", "Usage: pennovar-report [ACTION...] FILE..."},
        {"--version", "pennovar-report 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult run = report(c.arguments);
        EXPECT_EQ(run.status, 0);
        // Only a part of the text is looked for, so the rest of the help and the minor version can
        // change without touching this test.
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// Every usage error exits 2 with a message that names what is wrong, and
// nothing is read or written: the folder holds only the file afterwards.
TEST(ReportTool, UsageErrorsNameTheProblem) {
    const struct {
        // Shell text, not a plain argument list: '' passes an empty argument, and $(printf '\033')
        // puts a real escape byte into the option, which the message must show as \x1b.
        const char* arguments;
        const char* message;
    } cases[] = {
        {"", "no FILE given"},
        {"--analyse", "no FILE given"},
        {"--list", "no FILE given"},
        {"--frobnicate good.syx", "unknown option '--frobnicate'"},
        {"\"--frob$(printf '\\033')[2J\" good.syx", "unknown option '--frob\\x1b[2J'"},
        // A DIR or OUT that looks like an option.
        {"--extract --quiet good.syx",
         "option '--extract' needs a value, but '--quiet' looks like an option (a value that "
         "begins with - goes after --)"},
        {"--extract-biggest -o good.syx",
         "option '--extract-biggest' needs a value, but '-o' looks like an option (a value that "
         "begins with - goes after --)"},
        {"--extract", "option '--extract' needs a value"},
        {"--extract --", "option '--extract' needs a value"},
        // Options of another mode.
        {"--list --ext .syx good.syx", "--ext goes with --summary, not with --list"},
        {"--ext .syx good.syx", "--ext goes with --summary"},
        {"--starts --tsv good.syx", "--tsv goes with --summary, not with the actions"},
        {"--summary --hex good.syx", "--hex goes with --list, not with --summary"},
        {"--json good.syx", "--json goes with --list or --summary"},
        {"--list --force good.syx",
         "--force goes with --extract or --extract-biggest, not with --list"},
        {"--extract-biggest big.syx --maker 43 good.syx",
         "--maker goes with --extract, not with --extract-biggest"},
        {"--list --summary good.syx", "--list and --summary do not combine"},
        {"--extract d --extract-biggest big.syx good.syx",
         "--extract and --extract-biggest do not combine"},
        {"--list --analyse good.syx", "--list does not combine with --analyse"},
        // Values.
        {"--summary --ext '' good.syx", "option '--ext' was given an empty value"},
        {"--summary --ext .syx,,.evt good.syx",
         "--ext '.syx,,.evt' holds an empty suffix; give suffixes separated by commas: .evt,.syx"},
        {"--extract-biggest '' good.syx", "option '--extract-biggest' was given an empty value"},
        {"--extract '' good.syx", "option '--extract' was given an empty value"},
        {"--extract d --maker '' good.syx", "option '--maker' was given an empty value"},
        {"--extract d --extract e good.syx", "option '--extract' is given twice"},
        {"--summary --ext .syx --ext .evt good.syx", "option '--ext' is given twice"},
        {"--extract d --only bad good.syx", "--only takes 'good', not 'bad'"},
        {"--extract d --maker 4G good.syx",
         "--maker wants a maker ID in hex, such as 43 or 00-20-33, not '4G'"},
        {"--extract-biggest big.syx good.syx good.syx", "--extract-biggest takes one FILE"},
        {"--summary --tsv --json good.syx", "--tsv does not combine with --json"},
        {"--list --json --hex good.syx", "--hex does not combine with --json"},
        {"--list --strict good.syx", "--strict goes with --check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A new folder for each case, so that anything one case leaves behind cannot change the
        // next.
        TempDir dir;
        dir.write("good.syx", ThirteenByteExample);
        // Run inside the folder, because the cases use relative names. A d or big.syx created by
        // mistake would land here and show up in the listing below.
        const CommandResult run = runCommand("cd " + shellQuote(dir.path().string()) + " && " +
                                             shellQuote(PENNOVAR_REPORT_TOOL) + " " + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "pennovar-report: " + std::string(c.message) +
                               "\nTry 'pennovar-report --help' for more information.\n");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            left.push_back(entry.path().filename().string());
        // Folders are listed as well as files, and with a single name expected the order of the
        // listing does not matter.
        EXPECT_EQ(left, std::vector<std::string>{"good.syx"});
    }
}

// A value that begins with - is taken after --.
TEST(ReportTool, ValuesNamedLikeOptionsAfterDoubleDash) {
    TempDir dir;
    dir.write("good.syx", ThirteenByteExample);
    // After -- the first word is the folder for --extract and the next one is the FILE. Without
    // the -- the same words are a usage error.
    const CommandResult run =
        runCommand("cd " + shellQuote(dir.path().string()) + " && " +
                   shellQuote(PENNOVAR_REPORT_TOOL) + " --extract -- --quiet good.syx");
    EXPECT_EQ(run.status, 0) << run.err;
    // Each name is made of the input's name without its suffix, a three-digit number and the
    // maker, so the two exclusives of good.syx give 001 and 002.
    EXPECT_EQ(run.out, "--quiet/good-001-yamaha.syx\n--quiet/good-002-sequential-circuits.syx\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "--quiet"));
}

// A name is printed with its control characters escaped in every form the
// tool prints it as text: headers, the analysis, the listing, the folder
// check's rows, the files written and the error messages.
TEST(ReportTool, NamesCannotDriveTheTerminal) {
    for (const PrintedName& c : PrintedNames) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.path().string();
        const std::string path = dir.write(c.name, ThirteenByteExample);
        // The missing file's name carries the same control characters, so the error messages are
        // tested with them too.
        const std::string missing = shellQuote(path + ".gone");
        // Only the name part is expected in escaped form; the folder's path is put in as it is.
        const std::string printed = folder + "/" + c.printed;
        const std::string header = "==> " + printed + " <==\n";
        // The message is a parameter because the analysis says \"File not found\" where the other
        // modes give the system's text.
        const auto notFound = [&](const char* message) {
            return "pennovar-report: " + printed + ".gone: " + message + "\n";
        };
        // Skips the first line of a summary and returns the row after it. This works for names
        // with a line end because it is printed as \x0a, which keeps the row on one line.
        const auto secondLine = [](const std::string& text) {
            const std::size_t from = text.find('\n') + 1;
            return text.substr(from, text.find('\n', from) - from);
        };

        const CommandResult analysis = report(shellQuote(path) + " " + missing);
        // The heading shows the whole path, the analysis only the file name, so both forms are
        // checked.
        EXPECT_EQ(analysis.out.rfind(header + " File Requested = " + c.printed + "\n", 0), 0u)
            << analysis.out.substr(0, 200);
        EXPECT_NE(analysis.out.find("\n==> " + printed + ".gone <==\n"), std::string::npos);
        EXPECT_EQ(analysis.err, notFound("File not found"));

        const CommandResult list = report("--list " + shellQuote(path) + " " + missing);
        EXPECT_EQ(list.out.rfind(header, 0), 0u) << list.out.substr(0, 200);
        EXPECT_EQ(list.err, notFound("No such file or directory"));

        const CommandResult tsv = report("--summary --tsv " + shellQuote(folder));
        // A tab inside the name is printed as \x09, so the first real tab is the one that ends the
        // name's column.
        EXPECT_EQ(secondLine(tsv.out).rfind(printed + "\t", 0), 0u) << tsv.out;
        const CommandResult table = report("--summary " + shellQuote(folder));
        EXPECT_EQ(secondLine(table.out).rfind(printed + "  ", 0), 0u) << table.out;

        // Extraction creates this folder inside the one summarised above, so it comes after both
        // summaries, which then find just the one input file.
        const std::string out = folder + "/out";
        const CommandResult extract =
            report("--extract " + shellQuote(out) + " " + shellQuote(path) + " " + missing);
        // Cuts the printed name at its last dot, since the extracted file replaces the suffix:
        // REG01.EVT becomes REG01-001-yamaha.syx.
        const std::string base = c.printed.substr(0, c.printed.rfind('.'));
        EXPECT_EQ(extract.out.rfind(out + "/" + base + "-001-yamaha.syx\n", 0), 0u) << extract.out;
        EXPECT_EQ(extract.err, notFound("No such file or directory"));
        // The missing file is the only input, so this run checks nothing but the error message.
        const CommandResult biggest =
            report("--extract-biggest " + shellQuote(out + "/big.syx") + " " + missing);
        EXPECT_EQ(biggest.err, notFound("No such file or directory"));
    }
}

TEST(ReportTool, FilesNamedLikeOptionsAfterDoubleDash) {
    TempDir dir;
    const std::string path = dir.write("--starts", ThirteenByteExample);
    // Run inside the folder so that the argument is exactly --starts; a full path would begin with
    // a slash and could not be mistaken for an option.
    const CommandResult run = runCommand("cd " + shellQuote(dir.path().string()) + " && " +
                                         shellQuote(PENNOVAR_REPORT_TOOL) + " -- --starts");
    EXPECT_EQ(run.status, 0) << run.err;
    // The name in the report shows that the word was opened as a file and not obeyed as an action.
    EXPECT_NE(run.out.find(" File Requested = --starts\n"), std::string::npos);
}

TEST(ReportTool, ReadsAFileItMayNotWrite) {
    // As an ordinary user, a read-only file can still be checked.
    if (runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups true").status != 0)
        GTEST_SKIP() << "setpriv cannot drop to an unprivileged user here";
    TempDir dir;
    const std::string path = dir.write("RO.EVT", ThirteenByteExample);
    // The other user has to be able to enter the folder; only the file itself is then made
    // read-only.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    ::chmod(path.c_str(), 0444);
    // The tool runs under the other user ID because root may write to a file whatever its
    // permission bits say, which would make the test pass for nothing.
    const CommandResult run = runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                         shellQuote(PENNOVAR_REPORT_TOOL) + " " + shellQuote(path));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("End of Report"), std::string::npos);
    EXPECT_EQ(readBytes(path), ThirteenByteExample);
}

namespace {

// A file of several buffers with its biggest exclusive near the end, so that
// the analysis and the biggest view reopen and seek far into it.
Bytes longFile() {
    Bytes data(300000, 0x11);
    // This early exclusive has 10 bytes after its F0 and the late one 15, so the late one is the
    // biggest. It begins at offset 299900.
    data[10] = 0xF0;
    data[20] = 0xF7;
    // The check sum holds: from offset 5, 01 and 02 give 03, 45 60 becomes 85 and gives 08, 03
    // gives 0B, 7F gives 0A since 10 is no marker, 10 gives 1A and 20 gives 3A. The targets 00 3A
    // stand before the F7.
    const Bytes exclusive = bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F,
                                   0x10, 0x20, 0x00, 0x3A, 0xF7});
    std::copy(exclusive.begin(), exclusive.end(), data.end() - 100);
    return data;
}

// Drops the line that names the file, which differs with the way the input is given. Text without
// a line end makes substr throw, which fails the test.
std::string withoutFirstLine(const std::string& text) {
    return text.substr(text.find('\n'));
}

} // namespace

TEST(ReportTool, StreamsAreReadWholeAndExaminedAsFiles) {
    TempDir dir;
    const std::string path = dir.write("REG01.EVT", longFile());
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string tool = shellQuote(PENNOVAR_REPORT_TOOL) + " --analyse --biggest ";
    // The same file opened by name sets the report that each stream has to reproduce.
    const CommandResult byName = report("--analyse --biggest " + shellQuote(path));
    ASSERT_EQ(byName.status, 0) << byName.err;
    // The background writer of the FIFO leaves its exit status here. Its command ends with wait,
    // so the file is complete before it is read.
    const std::string writerStatus = (dir.path() / "writer-status").string();
    const struct {
        const char* what;
        std::string command;
        // Empty for process substitution, where the shell picks the name; the check then covers
        // only the label in front of it.
        std::string name; // as the report names it
    } cases[] = {
        {"- from a pipe", "cat " + shellQuote(path) + " | " + tool + "-", "-"},
        {"- from a file", tool + "- < " + shellQuote(path), "-"},
        {"/dev/stdin from a pipe", "cat " + shellQuote(path) + " | " + tool + "/dev/stdin",
         "stdin"},
        {"a named FIFO",
         "(cat " + shellQuote(path) + " > " + shellQuote(fifo) + "; echo $? > " +
             shellQuote(writerStatus) + ") & " + tool + shellQuote(fifo) + "; wait",
         "fifo"},
        {"process substitution", "bash -c " + shellQuote(tool + "<(cat " + shellQuote(path) + ")"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult run = runCommand(c.command);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(" File Requested = " + c.name, 0), 0u) << run.out.substr(0, 80);
        EXPECT_EQ(withoutFirstLine(run.out), withoutFirstLine(byName.out));
    }
    // The FIFO's writer was read to its end, not cut off.
    EXPECT_EQ(readBytes(writerStatus), bytes({'0', '\n'}));
    // Nothing is left behind in the temporary folder.
    const CommandResult inOwnTmp =
        runCommand("TMPDIR=" + shellQuote(dir.path().string()) + " sh -c " +
                   shellQuote("cat " + shellQuote(path) + " | " + tool + "-"));
    // TMPDIR points at the test's own folder so that a leftover would be counted below. The inner
    // sh makes the setting apply to the tool and not just to cat.
    EXPECT_EQ(inOwnTmp.status, 0) << inOwnTmp.err;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 3u); // the file, the FIFO and the writer's status
}

TEST(ReportTool, DevicesSocketsAndFoldersAreRefusedAndSystemErrorsDescribed) {
    TempDir dir;
    const std::string socketPath = (dir.path() / "socket").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero that strcpy adds.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket file; nothing has to listen on it for this test.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The link's target is its own name in the same folder, so following it never ends and opening
    // it fails with the system's error 40 on Linux.
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    const std::string short_ = dir.write("SHORT.EVT", bytes({0xF0, 0xF7}));
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"/dev/null", "File access denied"},
        {"/dev/zero", "File access denied"},
        {dir.path().string(), "File access denied"},
        {socketPath, "File access denied"},
        // The system's own code, with its description.
        {(dir.path() / "loop").string(), "I/O error 40 (Too many levels of symbolic links)"},
        // The table's codes keep their messages.
        {(dir.path() / "missing").string(), "File not found"},
        {short_, "Read beyond end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CommandResult run = report(shellQuote(c.path));
        // The status is 1 whether the file was refused, could not be opened or failed while being
        // read.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pennovar-report: " + c.path + ": " + c.message + "\n");
    }
    ::close(listener);
}

TEST(ReportTool, EveryWriteIsChecked) {
    TempDir dir;
    const std::string path = shellQuote(dir.write("REG01.EVT", ThirteenByteExample));
    for (const std::string& arguments : {std::string("--help"), std::string("--version"), path}) {
        // Every write to /dev/full fails as if the disk were full, and >&- starts the tool with
        // its standard output closed.
        for (const char* output : {" > /dev/full", " >&-"}) {
            SCOPED_TRACE(arguments + output);
            const CommandResult run = report(arguments + output);
            EXPECT_EQ(run.status, 1);
            // Only the beginning is compared, since the two outputs fail for different reasons.
            EXPECT_EQ(run.err.rfind("pennovar-report: write error", 0), 0u) << run.err;
        }
    }
}

TEST(ReportTool, MemoryExhaustedIsReportedWithStatusOne) {
#if defined(PENNOVAR_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#else
    TempDir dir;
    const std::string path = dir.write("REG01.EVT", ThirteenByteExample);
    // The smallest address-space limit the tool starts under leaves no room
    // for the report's buffers; the limit is searched for, since it moves
    // with the size of the program and its libraries.
    for (int kib = 2048; kib <= 32768; kib += 32) {
        const CommandResult run =
            runCommand("ulimit -v " + std::to_string(kib) + " && " +
                       shellQuote(PENNOVAR_REPORT_TOOL) + " " + shellQuote(path));
        if (run.status == 127 || run.err.find("cannot allocate") != std::string::npos)
            continue; // not started: the loader itself ran out
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pennovar-report: memory exhausted\n");
        // Only the first limit under which the tool starts is judged; with more room the report
        // may succeed.
        return;
    }
    // Without this a search that never got the tool started would count as a pass.
    FAIL() << "the tool did not start under any limit tried";
#endif
}
