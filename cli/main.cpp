// SPDX-License-Identifier: MIT
// pennovar-report: the analysis and the inspection tools without the window.
// Standard output receives exactly what the report console would receive.

#include "actions.h"
#include "analysis.h"
#include "errors.h"
#include "extract_report.h"
#include "handler.h"
#include "input_file.h"
#include "list_report.h"
#include "selection.h"
#include "stdout_console.h"
#include "summary_report.h"
#include "tallies.h"
#include "views.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace pennovar;

constexpr const char* Usage =
    "Usage: pennovar-report [ACTION...] FILE...\n"
    "Looks inside MIDI System Exclusive files and prints the reports of Pennovar.\n"
    "Each FILE is examined on its own, with the ACTIONs run in the order given.\n"
    "\n"
    "Actions (default: --analyse):\n"
    "  --analyse     the analysis run: every exclusive, summary, model, check sum\n"
    "  --starts      count the F0 bytes\n"
    "  --ends        count the F7 bytes\n"
    "  --exclusives  dump the exclusives from the start of the file, one per line;\n"
    "                stops at the 401st byte of the first one longer than 400 bytes\n"
    "                (its F0 counted), without the totals\n"
    "  --biggest     dump the biggest exclusive of the preceding analysis and all after it\n"
    "  --first       dump the file up to 51 bytes past its first F0\n"
    "  --lead-in     dump the file through its first F0\n"
    "\n"
    "Listing (instead of the actions):\n"
    "  --list        every exclusive of each FILE: offset, length, framing, maker,\n"
    "                model and the check sum of the maker's rule; offsets count from\n"
    "                0 as hex tools do. A MIDI file (\"MThd\") lists its sysex events.\n"
    "  --json        the listing as one JSON document (docs/catalog-json.md)\n"
    "  --hex         every byte of each message under its line\n"
    "  --raw         read MIDI files as plain bytes too\n"
    "  --check       exit status 1 also when a file is damaged\n"
    "  --strict      with --check: 1 also when a file is irregular\n"
    "\n"
    "Folder check (instead of the actions): pennovar-report --summary PATH...\n"
    "  --summary     one row per file: the listing's counts, the makers, the\n"
    "                analysis run's results and the verdict, then a total row.\n"
    "                Folders are walked recursively, sorted by path; symbolic\n"
    "                links inside them are not followed.\n"
    "  --ext LIST    only files ending in these suffixes (.evt,.b00,.syx,.mid),\n"
    "                case-insensitive; files named as PATH are always examined\n"
    "  --tsv         tab-separated rows under a header, for a spreadsheet\n"
    "  --json        the rows as one JSON array (docs/summary-json.md)\n"
    "  --strict      exit status 1 also when a file is irregular\n"
    "\n"
    "Extraction (instead of the actions):\n"
    "  --extract DIR FILE...          every complete message of each FILE into DIR\n"
    "                                 as its own .syx file: NAME-003-yamaha.syx\n"
    "  --only good                    only messages whose check sum is good or none\n"
    "  --maker ID                     only this maker's messages (43, 00-20-33)\n"
    "  --extract-biggest OUT.syx FILE the biggest exclusive of the analysis run\n"
    "  --force                        replace existing files (never an input)\n"
    "  --quiet                        no line per file written\n"
    "\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Files are opened for reading only and never changed. A FILE of - is standard\n"
    "input. Standard input that is not a regular file, and any FIFO or pipe given\n"
    "by name (/dev/stdin, a named FIFO, <(command)), is read whole into an unnamed\n"
    "temporary file and examined there; the report names it - or the path given.\n"
    "Devices, sockets and folders are refused.\n"
    "pennovar-report writes only with --extract or --extract-biggest, and only\n"
    "into the target you name: each file goes to a temporary name there first and\n"
    "is then moved to its name without replacing anything (unless --force).\n"
    "Exit status: 0 when every file completed, 1 when any failed, 2 for a usage error.\n"
    "--summary: 1 when any file is damaged or could not be read (--strict: or is\n"
    "irregular). --extract: 1 when any message could not be written.\n";

// Every write of the tool is checked: one that fails ends it with status 1.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "pennovar-report: write error: %s\n", std::strerror(errno));
            std::exit(1);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeAll(int fd, std::string_view text) {
    writeAll(fd, text.data(), text.size());
}

class StderrDisplay : public ErrorDisplay {
public:
    StderrDisplay(StdoutConsole& out, const std::string& path) : out_(out), path_(path) {}
    void showError(const std::string& message) override {
        out_.drain();
        const std::string line = "pennovar-report: " + path_ + ": " + message + "\n";
        writeAll(STDERR_FILENO, line.data(), line.size());
    }

private:
    StdoutConsole& out_;
    const std::string& path_;
};

// Opens the FILE argument: standard input and streams through their copy,
// anything else by name (the byte file refuses all but regular files, with
// the analysis run's own message).
void openArgument(Session& session, const std::string& path) {
    if (!InputFile::namesStream(path)) {
        OpenChosenFile(session, path);
        return;
    }
    std::shared_ptr<InputFile> input;
    try {
        input = InputFile::open(path);
    } catch (const IoError& error) {
        if (error.isSystemCode() || error.code() != io_code::AccessDenied)
            throw;
        throw IoError(io_code::AccessDenied); // the run's own words for any refusal
    }
    OpenChosenDescriptor(session, input->duplicate(), path);
}

// On standard error a system's code alone says little: its description is
// added. The table's own codes keep their messages.
template <class Steps> void describingSystemErrors(Steps&& steps) {
    try {
        steps();
    } catch (const IoError& error) {
        if (!error.isSystemCode())
            throw;
        throw IoError(error.code(),
                      std::string(error.what()) + " (" + std::strerror(error.code()) + ")");
    }
}

// One file, as if just chosen with the FILE button in a freshly started program.
bool examine(const std::string& path, const std::vector<ReadingAction>& actions,
             StdoutConsole& out) {
    MemoryFields fields;
    Session session(out, fields);
    session.state.SourceFile.setOpenMode(OpenMode::ReadOnly);
    StderrDisplay errors(out, path);
    return runHandler(errors, [&] {
        describingSystemErrors([&] {
            session.FormActivate();
            session.state.BiggestStart = 0;
            openArgument(session, path);
            NoPause noPause;
            for (const ReadingAction action : actions)
                runReadingAction(session, action, noPause);
        });
    });
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "pennovar-report: %s\n", message.c_str());
    std::fputs("Try 'pennovar-report --help' for more information.\n", stderr);
    return 2;
}

// Standard output and standard error for the listing.
class FdOutput : public ListOutput {
public:
    explicit FdOutput(int fd) : fd_(fd) {}
    void write(std::string_view text) override { writeAll(fd_, text.data(), text.size()); }

private:
    int fd_;
};

int reportTool(int argc, char** argv);

} // namespace

namespace {

// Written without allocating; nothing more can be done.
[[noreturn]] void memoryExhausted() {
    static constexpr char Message[] = "pennovar-report: memory exhausted\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, Message, sizeof Message - 1);
    ::_exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // Ends the tool where an allocation fails: throwing bad_alloc needs memory
    // of its own, which a tight limit may not have left.
    std::set_new_handler(memoryExhausted);
    try {
        return reportTool(argc, argv);
    } catch (const std::bad_alloc&) {
        memoryExhausted();
    }
}

namespace {

int reportTool(int argc, char** argv) {
    std::vector<ReadingAction> actions;
    bool list = false;
    ListOptions listOptions;
    bool summary = false;
    bool tsv = false;
    std::string extensions;
    std::string extractDir, extractBiggest, only;
    bool extract = false, biggestOut = false;
    ExtractReportOptions extractOptions;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            writeAll(STDOUT_FILENO, Usage);
            return 0;
        }
        if (arg == "--version") {
            writeAll(STDOUT_FILENO, "pennovar-report " PENNOVAR_VERSION "\n");
            return 0;
        }
        // Options that take a value: the next argument.
        const std::pair<std::string_view, std::string*> withValue[] = {
            {"--ext", &extensions},
            {"--extract", &extractDir},
            {"--extract-biggest", &extractBiggest},
            {"--only", &only},
            {"--maker", &extractOptions.maker},
        };
        bool tookValue = false;
        for (const auto& [option, value] : withValue) {
            if (arg == option) {
                if (i + 1 >= argc)
                    return usageError("option '" + std::string(arg) + "' needs a value");
                *value = argv[++i];
                extract = extract || option == "--extract";
                biggestOut = biggestOut || option == "--extract-biggest";
                tookValue = true;
            }
        }
        if (tookValue)
            continue;
        const std::pair<std::string_view, bool*> listFlags[] = {
            {"--summary", &summary},
            {"--tsv", &tsv},
            {"--force", &extractOptions.force},
            {"--quiet", &extractOptions.quiet},
            {"--list", &list},
            {"--json", &listOptions.json},
            {"--hex", &listOptions.hex},
            {"--raw", &listOptions.raw},
            {"--check", &listOptions.check},
            {"--strict", &listOptions.strict},
        };
        bool known = false;
        for (const auto& [option, flag] : listFlags) {
            if (arg == option) {
                *flag = true;
                known = true;
            }
        }
        for (const ReadingActionEntry& entry : ReadingActions) {
            if (arg.starts_with("--") && arg.substr(2) == entry.name) {
                actions.push_back(entry.action);
                known = true;
            }
        }
        if (!known)
            return usageError("unknown option '" + std::string(arg) + "'");
    }
    if (files.empty())
        return usageError("no FILE given");
    if (summary || extract || biggestOut || tsv || !extensions.empty() || !only.empty() ||
        !extractOptions.maker.empty() || extractOptions.force || extractOptions.quiet) {
        const int modes = int(summary) + int(extract) + int(biggestOut) + int(list);
        if (modes == 0)
            return usageError("--ext and --tsv go with --summary; --only, --maker, --force and "
                              "--quiet with --extract");
        if (modes > 1 || !actions.empty())
            return usageError("--summary, --extract, --extract-biggest, --list and the "
                              "actions do not combine");
        if (summary) {
            if (listOptions.hex || listOptions.raw || listOptions.check || !only.empty() ||
                !extractOptions.maker.empty() || extractOptions.force || extractOptions.quiet)
                return usageError("--summary takes --ext, --tsv, --json and --strict");
            if (tsv && listOptions.json)
                return usageError("--tsv does not combine with --json");
            SummaryReportOptions summaryOptions;
            summaryOptions.format = tsv                ? SummaryReportOptions::Format::Tsv
                                    : listOptions.json ? SummaryReportOptions::Format::Json
                                                       : SummaryReportOptions::Format::Table;
            summaryOptions.strict = listOptions.strict;
            if (!extensions.empty() && !parseExtensions(extensions, summaryOptions.extensions))
                return usageError("--ext wants suffixes separated by commas: .evt,.syx");
            summaryOptions.progressFd = ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
            FdOutput out(STDOUT_FILENO);
            return summaryReport(files, summaryOptions, out);
        }
        if (list || tsv || !extensions.empty() || listOptions.json || listOptions.hex ||
            listOptions.raw || listOptions.check || listOptions.strict)
            return usageError("--extract and --extract-biggest take --only, --maker, --force "
                              "and --quiet");
        if (!only.empty() && only != "good")
            return usageError("--only takes 'good'");
        extractOptions.onlyGood = !only.empty();
        if (!extractOptions.maker.empty() && !validMakerOption(extractOptions.maker))
            return usageError("--maker wants a maker ID in hex: 43 or 00-20-33");
        FdOutput out(STDOUT_FILENO);
        FdOutput errors(STDERR_FILENO);
        if (biggestOut) {
            if (extractOptions.onlyGood || !extractOptions.maker.empty())
                return usageError("--only and --maker go with --extract");
            if (files.size() != 1)
                return usageError("--extract-biggest takes one FILE");
            return extractBiggestReport(extractBiggest, files[0], extractOptions, out, errors);
        }
        return extractReport(extractDir, files, extractOptions, out, errors);
    }
    if (!list && (listOptions.json || listOptions.hex || listOptions.raw || listOptions.check ||
                  listOptions.strict))
        return usageError("--json, --hex, --raw, --check and --strict go with --list");
    if (list) {
        if (!actions.empty())
            return usageError("--list does not combine with other actions");
        if (listOptions.json && listOptions.hex)
            return usageError("--hex does not combine with --json");
        if (listOptions.strict && !listOptions.check)
            return usageError("--strict goes with --check");
        FdOutput out(STDOUT_FILENO);
        FdOutput errors(STDERR_FILENO);
        return listFiles(files, listOptions, out, errors);
    }
    if (actions.empty())
        actions.push_back(ReadingAction::Analyse);

    static StdoutConsole out(
        [](std::string_view text) { writeAll(STDOUT_FILENO, text.data(), text.size()); });
    bool allCompleted = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files.size() > 1) {
            if (i > 0)
                out.lineEnd();
            out.write("==> " + files[i] + " <==");
            out.lineEnd();
        }
        allCompleted = examine(files[i], actions, out) && allCompleted;
    }
    out.drain();
    return allCompleted ? 0 : 1;
}

} // namespace
