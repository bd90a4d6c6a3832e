// SPDX-License-Identifier: MIT
// pennovar-report: the analysis and the inspection tools without the window.
// Standard output receives exactly what the report console would receive.

#include "actions.h"
#include "analysis.h"
#include "compare_report.h"
#include "errors.h"
#include "extract_report.h"
#include "handler.h"
#include "input_file.h"
#include "list_report.h"
#include "printable_name.h"
#include "selection.h"
#include "stdout_console.h"
#include "summary_report.h"
#include "tallies.h"
#include "views.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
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
    "Comparison (instead of the actions): pennovar-report --compare A B\n"
    "  --compare     two files message by message, as diff compares lines: the\n"
    "                messages removed, added and changed, with their offsets; or\n"
    "                two folders file by file, paired by path (--ext applies)\n"
    "  --duplicates  every message found more than once in the PATHs given\n"
    "                (files or folders), with each place it was found\n"
    "  --files       with --duplicates: files that are identical or hold the same\n"
    "                messages in the same order\n"
    "  --min-length N  with --duplicates: leave out messages shorter than N bytes\n"
    "  --ignore-device messages that differ only in the device byte are the same\n"
    "  --tsv, --json tab-separated rows or JSON (docs/compare-json.md)\n"
    "\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Files are opened for reading only and never changed. A FILE of - is standard\n"
    "input. Standard input that is not a regular file, and any FIFO or pipe given\n"
    "by name (/dev/stdin, a named FIFO, <(command)), is read whole into an unnamed\n"
    "temporary file and examined there; the report names it - or the path given.\n"
    "Devices, sockets and folders are refused.\n"
    "A value that begins with - (a DIR, say) is taken only right after --.\n"
    "Control characters of file names are printed escaped, as \\x1b.\n"
    "pennovar-report writes only with --extract or --extract-biggest, and only\n"
    "into the target you name: each file goes to a temporary name there first and\n"
    "is then moved to its name without replacing anything (unless --force).\n"
    "Exit status: 0 when every file completed, 1 when any failed, 2 for a usage error.\n"
    "--summary: 1 when any file is damaged or could not be read (--strict: or is\n"
    "irregular). --extract: 1 when any message could not be written.\n"
    "--compare: 0 when the two are equal, 1 when they differ, 2 when a file could\n"
    "not be read. --duplicates: 1 when any file could not be read.\n";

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
        const std::string line = "pennovar-report: " + printableName(path_ + ": " + message) + "\n";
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
            session.forgetBiggestStart();
            session.state.BiggestStart = 0;
            openArgument(session, path);
            NoPause noPause;
            for (const ReadingAction action : actions)
                runReadingAction(session, action, noPause);
        });
    });
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "pennovar-report: %s\n", printableName(message).c_str());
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

// --compare and --duplicates with their own options; nothing when neither is
// asked for.
std::optional<int> compareModes(int argc, char** argv) {
    bool compareMode = false, duplicatesMode = false, optionsEnded = false;
    bool tsv = false, json = false, files = false;
    std::string extensions, minLength, unknown;
    compare::CompareOptions compareOptions;
    compare::DuplicateOptions duplicateOptions;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            paths.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h" || arg == "--version") {
            return std::nullopt;
        } else if (arg == "--ext" || arg == "--min-length") {
            if (i + 1 >= argc)
                return usageError("option '" + std::string(arg) + "' needs a value");
            (arg == "--ext" ? extensions : minLength) = argv[++i];
        } else {
            const std::pair<std::string_view, bool*> flags[] = {
                {"--compare", &compareMode},
                {"--duplicates", &duplicatesMode},
                {"--tsv", &tsv},
                {"--json", &json},
                {"--files", &files},
                {"--ignore-device", &compareOptions.ignoreDevice},
            };
            bool known = false;
            for (const auto& [option, flag] : flags) {
                if (arg == option)
                    *flag = known = true;
            }
            if (!known && unknown.empty())
                unknown = arg;
        }
    }
    if ((compareMode || duplicatesMode) && !unknown.empty())
        return usageError("'" + unknown +
                          "' does not go with --compare or --duplicates, which "
                          "take --ext, --tsv, --json, --ignore-device, --min-length and --files");
    if (!compareMode && !duplicatesMode) {
        if (files || !minLength.empty() || compareOptions.ignoreDevice)
            return usageError("--files, --min-length and --ignore-device go with --compare "
                              "or --duplicates");
        return std::nullopt;
    }
    if (compareMode && duplicatesMode)
        return usageError("--compare and --duplicates do not combine");
    if (tsv && json)
        return usageError("--tsv does not combine with --json");
    std::vector<std::string> suffixes;
    if (!extensions.empty() && !parseExtensions(extensions, suffixes))
        return usageError("--ext wants suffixes separated by commas: .evt,.syx");
    const ReportFormat format = tsv    ? ReportFormat::Tsv
                                : json ? ReportFormat::Json
                                       : ReportFormat::Text;
    FdOutput out(STDOUT_FILENO);
    FdOutput errors(STDERR_FILENO);
    if (compareMode) {
        if (files || !minLength.empty())
            return usageError("--files and --min-length go with --duplicates");
        if (paths.size() != 2)
            return usageError("--compare takes two files or two folders: A B");
        compareOptions.extensions = suffixes;
        return compareReport(paths[0], paths[1], compareOptions, format, out, errors);
    }
    if (paths.empty())
        return usageError("--duplicates takes one PATH or more");
    if (!minLength.empty()) {
        const char* end = minLength.data() + minLength.size();
        const auto [stop, error] =
            std::from_chars(minLength.data(), end, duplicateOptions.minLength);
        if (error != std::errc() || stop != end)
            return usageError("--min-length wants a number of bytes");
    }
    duplicateOptions.ignoreDevice = compareOptions.ignoreDevice;
    duplicateOptions.extensions = suffixes;
    return duplicatesReport(paths, duplicateOptions, files, format, out, errors);
}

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

// The modes of the tool: the actions (the default) or one of the others.
namespace mode {
constexpr unsigned Actions = 1, List = 2, Summary = 4, Extract = 8, ExtractBiggest = 16;
} // namespace mode

// An option: a mode it chooses, or the modes it goes with; a value it takes
// (the next argument), or a flag it sets (if any).
struct OptionEntry {
    std::string_view name;
    unsigned chooses;
    unsigned goesWith;
    std::string* value;
    bool* flag;
};

// "--list", "--list or --summary": the options that choose these modes.
std::string modeNames(unsigned modes, const std::vector<OptionEntry>& options) {
    std::string names;
    for (const OptionEntry& option : options) {
        if ((option.chooses & modes) == 0)
            continue;
        names += names.empty() ? "" : " or ";
        names += option.name;
    }
    return names;
}

bool looksLikeOption(std::string_view arg) {
    return arg.size() >= 2 && arg[0] == '-';
}

int reportTool(int argc, char** argv) {
    if (const std::optional<int> status = compareModes(argc, argv))
        return *status;
    std::vector<ReadingAction> actions;
    std::string_view firstAction;
    ListOptions listOptions;
    bool tsv = false;
    std::string extensions;
    std::string extractDir, extractBiggest, only;
    ExtractReportOptions extractOptions;
    using namespace mode;
    const std::vector<OptionEntry> options = {
        {"--list", List, 0, nullptr, nullptr},
        {"--summary", Summary, 0, nullptr, nullptr},
        {"--extract", Extract, 0, &extractDir, nullptr},
        {"--extract-biggest", ExtractBiggest, 0, &extractBiggest, nullptr},
        {"--json", 0, List | Summary, nullptr, &listOptions.json},
        {"--hex", 0, List, nullptr, &listOptions.hex},
        {"--raw", 0, List, nullptr, &listOptions.raw},
        {"--check", 0, List, nullptr, &listOptions.check},
        {"--strict", 0, List | Summary, nullptr, &listOptions.strict},
        {"--tsv", 0, Summary, nullptr, &tsv},
        {"--ext", 0, Summary, &extensions, nullptr},
        {"--only", 0, Extract, &only, nullptr},
        {"--maker", 0, Extract, &extractOptions.maker, nullptr},
        {"--force", 0, Extract | ExtractBiggest, nullptr, &extractOptions.force},
        {"--quiet", 0, Extract | ExtractBiggest, nullptr, &extractOptions.quiet},
    };
    std::vector<const OptionEntry*> given; // in the order given, each once
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || !looksLikeOption(arg)) {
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
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const OptionEntry& o) { return o.name == arg; });
        if (option != options.end()) {
            const bool again = std::find(given.begin(), given.end(), &*option) != given.end();
            if (!again)
                given.push_back(&*option);
            if (!option->value) {
                if (option->flag)
                    *option->flag = true;
                continue;
            }
            const std::string name(arg);
            // A second value would silently replace the first.
            if (again)
                return usageError("option '" + name + "' is given twice");
            // A value that begins with - is taken only after --, so that a
            // forgotten value does not swallow the next option.
            if (i + 1 < argc && std::string_view(argv[i + 1]) == "--") {
                optionsEnded = true;
                ++i;
            } else if (i + 1 < argc && looksLikeOption(argv[i + 1])) {
                return usageError("option '" + name + "' needs a value, but '" + argv[i + 1] +
                                  "' looks like an option (a value that begins with - goes "
                                  "after --)");
            }
            if (i + 1 >= argc)
                return usageError("option '" + name + "' needs a value");
            *option->value = argv[++i];
            if (option->value->empty())
                return usageError("option '" + name + "' was given an empty value");
            continue;
        }
        const auto action =
            std::find_if(ReadingActions.begin(), ReadingActions.end(), [&](const auto& entry) {
                return arg.starts_with("--") && arg.substr(2) == entry.name;
            });
        if (action == ReadingActions.end())
            return usageError("unknown option '" + std::string(arg) + "'");
        if (actions.empty())
            firstAction = arg;
        actions.push_back(action->action);
    }

    // One mode, and only the options that go with it.
    const OptionEntry* chosen = nullptr;
    for (const OptionEntry* option : given) {
        if (option->chooses == 0)
            continue;
        if (chosen)
            return usageError(std::string(chosen->name) + " and " + std::string(option->name) +
                              " do not combine");
        chosen = option;
    }
    if (chosen && !actions.empty())
        return usageError(std::string(chosen->name) + " does not combine with " +
                          std::string(firstAction));
    const unsigned runMode = chosen ? chosen->chooses : Actions;
    for (const OptionEntry* option : given) {
        if (option->chooses != 0 || (option->goesWith & runMode) != 0)
            continue;
        std::string message =
            std::string(option->name) + " goes with " + modeNames(option->goesWith, options);
        if (chosen)
            message += ", not with " + std::string(chosen->name);
        else if (!actions.empty())
            message += ", not with the actions";
        return usageError(message);
    }
    if (files.empty())
        return usageError("no FILE given");

    FdOutput toolOut(STDOUT_FILENO);
    FdOutput toolErrors(STDERR_FILENO);
    switch (runMode) {
    case Summary: {
        if (tsv && listOptions.json)
            return usageError("--tsv does not combine with --json");
        SummaryReportOptions summaryOptions;
        summaryOptions.format = tsv                ? SummaryReportOptions::Format::Tsv
                                : listOptions.json ? SummaryReportOptions::Format::Json
                                                   : SummaryReportOptions::Format::Table;
        summaryOptions.strict = listOptions.strict;
        if (!extensions.empty() && !parseExtensions(extensions, summaryOptions.extensions))
            return usageError("--ext '" + extensions +
                              "' holds an empty suffix; give suffixes separated by commas: "
                              ".evt,.syx");
        summaryOptions.progressFd = ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
        return summaryReport(files, summaryOptions, toolOut);
    }
    case List:
        if (listOptions.json && listOptions.hex)
            return usageError("--hex does not combine with --json");
        if (listOptions.strict && !listOptions.check)
            return usageError("--strict goes with --check");
        return listFiles(files, listOptions, toolOut, toolErrors);
    case Extract:
        if (!only.empty() && only != "good")
            return usageError("--only takes 'good', not '" + only + "'");
        extractOptions.onlyGood = !only.empty();
        if (!extractOptions.maker.empty() && !validMakerOption(extractOptions.maker))
            return usageError("--maker wants a maker ID in hex, such as 43 or 00-20-33, not '" +
                              extractOptions.maker + "'");
        return extractReport(extractDir, files, extractOptions, toolOut, toolErrors);
    case ExtractBiggest:
        if (files.size() != 1)
            return usageError("--extract-biggest takes one FILE");
        return extractBiggestReport(extractBiggest, files[0], extractOptions, toolOut, toolErrors);
    default:
        break;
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
            out.write("==> " + printableName(files[i]) + " <==");
            out.lineEnd();
        }
        allCompleted = examine(files[i], actions, out) && allCompleted;
    }
    out.drain();
    return allCompleted ? 0 : 1;
}

} // namespace
