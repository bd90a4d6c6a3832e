// SPDX-License-Identifier: MIT
// The folder check: the library's rows, order, cancel and vanishing files,
// and pennovar-report --summary's rows, formats and exit status.

#include "fault_cases.h"
#include "folder_summary.h"
#include "sysex_files.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace pennovar;
using namespace pennovar::test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The file of the fault tests whose check sum the escape rule validates.
const Bytes Electone = CheckSumExample;

// The path comes from the PENNOVAR_REPORT_TOOL macro and is quoted here because the tests join it
// into shell lines with options, pipes and redirections; unquoted, a space in it would split the
// command.
std::string tool() {
    return shellQuote(PENNOVAR_REPORT_TOOL);
}

// Keeps every row, and can act on one as it arrives.
class Rows : public summary::SummaryVisitor {
public:
    // The row is stored before onRow runs, so a callback that looks at rows already finds the
    // current one there; the cancel test counts on this when it waits for rows.size() to be 5.
    void row(const summary::SummaryRow& r) override {
        rows.push_back(r);
        if (onRow)
            onRow(r);
    }
    std::vector<summary::SummaryRow> rows;
    // Empty unless a test sets it. It runs inside row(), so what it does, such as removing a file
    // or setting a cancel flag, happens before the summary gets control back.
    std::function<void(const summary::SummaryRow&)> onRow;
};

// Gives each row's path relative to the folder, in the order the rows arrived, so a comparison
// with an expected list checks order as well as names. The relative path is worked out from the
// text alone, so the files need not exist any more.
std::vector<std::string> paths(const std::vector<summary::SummaryRow>& rows,
                               const fs::path& under) {
    std::vector<std::string> names;
    for (const auto& r : rows)
        names.push_back(fs::path(r.path).lexically_relative(under).string());
    return names;
}

// The folder of the table: one file of each kind, links, a locked folder,
// all open to user 65534 but for the shut file and the locked folder.
void buildFolder(const TempDir& dir) {
    dir.write("good.syx", Electone);
    dir.write("bank.syx", joined({yamahaBulk(100, 1), yamahaBulk(100, 2)}));
    // The third argument spoils the second message's check sum: the table expects two complete
    // messages, one of them bad, and the verdict damaged.
    dir.write("damaged.syx", joined({yamahaBulk(100, 1), yamahaBulk(100, 2, true)}));
    const Bytes whole = yamahaBulk(100, 3);
    // Cutting nine bytes off the end takes the closing F7 with it, so the table expects one
    // message, none complete.
    dir.write("truncated.syx", Bytes(whole.begin(), whole.end() - 9));
    // The three bytes ahead of the exclusive lie outside any message; the exclusive itself is
    // whole, so the file is expected to be irregular and not damaged.
    dir.write("captured.evt", joined({bytes({0x90, 0x40, 0x7F}), rolandSet(5)}));
    dir.write("empty.syx", {});
    dir.write("song.mid", midiFile({rolandSet(1), yamahaBulk(20, 4)}));
    Bytes shortSong = midiFile({rolandSet(2)});
    // Offset 11 is the low byte of the track count in a standard MIDI file header: four bytes of
    // tag, four of length, two of format, then the count at 10 and 11.
    shortSong[11] = 2; // two tracks declared, one there
    dir.write("short.mid", shortSong);
    dir.write("shut.syx", Electone);
    fs::permissions(dir.path() / "shut.syx", fs::perms::none);
    fs::create_directory(dir.path() / "locked");
    dir.write("locked/inside.syx", Electone);
    // Locked only once inside.syx is written, since a folder without permissions would refuse the
    // new file to an ordinary user.
    fs::permissions(dir.path() / "locked", fs::perms::none);
    fs::create_directory(dir.path() / "sub");
    dir.write("sub/tiny.syx", bytes({0xF0, 0xF7}));
    // Both links are there to be passed over: the expected table has no row for sub/link.syx, and
    // following sub/loop, which leads back to the top folder, would walk the same files again.
    fs::create_symlink(dir.path() / "good.syx", dir.path() / "sub/link.syx");
    fs::create_directory_symlink(dir.path(), dir.path() / "sub/loop");
    fs::permissions(dir.path(), fs::perms::all);
}

// The columns the table checks, from a TSV row read back by Python.
std::string brief(const std::map<std::string, std::string>& row) {
    // The error column is cut down to "yes" so that the table does not depend on the system's
    // wording, while analysis_error is compared in full. A column that is missing makes at()
    // throw, which fails the test.
    return row.at("container") + " messages=" + row.at("message_count") +
           " complete=" + row.at("complete") + " bad=" + row.at("checksum_bad") +
           " makers=" + row.at("makers") + " starts=" + row.at("starts") +
           " model=" + row.at("model") + " escape=" + row.at("escape_valid") +
           " analysis_error=" + row.at("analysis_error") +
           " error=" + (row.at("error").empty() ? "" : "yes") + " notes=" + row.at("notes") + " " +
           row.at("verdict");
}

// The TSV on standard input as JSON rows, read with Python's csv module.
const char* ReadTsv = "python3 -c 'import csv, json, sys; "
                      "r = csv.DictReader(sys.stdin, delimiter=\"\\t\"); "
                      "print(json.dumps({\"columns\": r.fieldnames, \"rows\": list(r)}))'";

struct Expected {
    // Relative to the folder under test, while the tool prints the path with the folder in front.
    const char* path;
    const char* brief;
};

// Every kind of file, as user 65534 for whom the locked folder and the
// shut file cannot be opened.
TEST(FolderCheck, EveryKindOfFileGivesItsRowAndTheExitStatusFollows) {
    TempDir dir;
    buildFolder(dir);
    // Only a string comes back from the child, so the lambda packs both results into one: the exit
    // status on the first line, the table as JSON after it.
    const std::string out = inChild(Refusal::Nobody, dir.path(), [&] {
        const CommandResult r = runCommand(tool() + " --summary --tsv " +
                                           shellQuote(dir.path().string()) + " | " + ReadTsv);
        // The tool runs a second time without a pipe because a pipeline's status is that of its
        // last command, here Python, which would hide the tool's own.
        const CommandResult status =
            runCommand(tool() + " --summary " + shellQuote(dir.path().string()) + " >/dev/null");
        return std::to_string(status.status) + "\n" + r.out + r.err;
    });
    // A text that starts with "skip:" in place of the results means the child could not run under
    // these conditions, so the test is skipped and not failed.
    if (out.rfind("skip:", 0) == 0)
        GTEST_SKIP() << out;
    std::istringstream lines(out);
    std::string status, tsv;
    std::getline(lines, status);
    // With a NUL as the delimiter, getline takes everything after the status line at once, line
    // breaks included.
    std::getline(lines, tsv, '\0');
    EXPECT_EQ(status, "1") << "damaged files and unreadable ones fail the check";

    // The parser accepts nothing but white space after the JSON value, so error text added behind
    // the table by the child makes this throw.
    const json parsed = json::parse(tsv);
    const std::vector<std::string> columns = {
        "path",         "size",          "container", "message_count", "complete",
        "unterminated", "interrupted",   "stray_f7",  "bytes_outside", "checksum_good",
        "checksum_bad", "checksum_none", "embedded",  "makers",        "starts",
        "ends",         "biggest",       "model",     "escape_valid",  "analysis_error",
        "error",        "notes",         "verdict"};
    EXPECT_EQ(parsed["columns"].get<std::vector<std::string>>(), columns);

    // In path order, as the rows are compared by index. The locked folder gets a row of its own in
    // place of the file inside it. A file can be sound though the analysis failed: sub/tiny.syx
    // holds F0 F7, one complete message, yet the analysis reads beyond its end, so starts, model
    // and escape stay empty while the verdict is ok.
    const Expected expected[] = {
        {"bank.syx", "raw messages=2 complete=2 bad=0 makers=Yamaha starts=2 model=09 escape=no "
                     "analysis_error= error= notes= ok"},
        {"captured.evt", "raw messages=1 complete=1 bad=0 makers=Roland starts=1 model=42 "
                         "escape=no analysis_error= error= notes= irregular"},
        {"damaged.syx", "raw messages=2 complete=2 bad=1 makers=Yamaha starts=2 model=09 "
                        "escape=no analysis_error= error= notes= damaged"},
        {"empty.syx", "raw messages=0 complete=0 bad=0 makers= starts=0 model= escape=no "
                      "analysis_error= error= notes= irregular"},
        {"good.syx", "raw messages=1 complete=1 bad=0 makers=Yamaha starts=1 model=72 "
                     "escape=yes analysis_error= error= notes= ok"},
        {"locked", " messages= complete= bad= makers= starts= model= escape= "
                   "analysis_error= error=yes notes= error"},
        {"short.mid", "smf messages=1 complete=1 bad=0 makers=Roland starts=1 model=10 "
                      "escape=no analysis_error= error= notes=1 of 2 tracks damaged"},
        {"shut.syx", " messages= complete= bad= makers= starts= model= escape= "
                     "analysis_error=File access denied error=yes notes= error"},
        {"song.mid", "smf messages=2 complete=2 bad=0 makers=Roland; Yamaha starts=2 model=00 "
                     "escape=no analysis_error= error= notes= ok"},
        {"sub/tiny.syx", "raw messages=1 complete=1 bad=0 makers= starts= model= escape= "
                         "analysis_error=Read beyond end of file error= notes= ok"},
        {"truncated.syx", "raw messages=1 complete=0 bad=0 makers=Yamaha starts=1 model=09 "
                          "escape=no analysis_error= error= notes= damaged"},
    };
    const auto& rows = parsed["rows"];
    // This has to stop the test when it fails, because the loop below uses the same index for
    // expected.
    ASSERT_EQ(rows.size(), std::size(expected)) << tsv;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Python's reader gives every value as text, and null for a column a short row lacks; the
        // conversion to strings throws on such a null, so a row with too few columns cannot pass.
        const auto row = rows[i].get<std::map<std::string, std::string>>();
        EXPECT_EQ(fs::path(row.at("path")).lexically_relative(dir.path()).string(),
                  expected[i].path);
        EXPECT_EQ(brief(row), expected[i].brief) << row.at("path");
    }
}

// Without the damaged, truncated and unreadable files the backup is sound;
// --strict also fails it for the irregular ones.
TEST(FolderCheck, ExitStatusTellsWhetherTheBackupIsSound) {
    TempDir dir;
    dir.write("good.syx", Electone);
    dir.write("captured.evt", joined({bytes({0x90, 0x40, 0x7F}), rolandSet(5)}));
    const std::string folder = shellQuote(dir.path().string());
    struct Case {
        std::string options;
        int status;
    };
    // The irregular captured.evt passes without --strict and fails with it, in the JSON format
    // too; --ext .syx leaves it out, so the strict check passes again. Status 2 is for command
    // lines the tool turns down: two formats at once, --hex with --summary, and an extension list
    // with nothing in it.
    for (const Case& c : {Case{"--summary", 0}, Case{"--summary --strict", 1},
                          Case{"--summary --ext .syx --strict", 0}, Case{"--summary --tsv", 0},
                          Case{"--summary --json --strict", 1}, Case{"--summary --tsv --json", 2},
                          Case{"--summary --hex", 2}, Case{"--summary --ext ,", 2}}) {
        const CommandResult r = runCommand(tool() + " " + c.options + " " + folder);
        EXPECT_EQ(r.status, c.status) << c.options << "\n" << r.err;
    }
    // Added only after the loop, whose cases rely on a folder with nothing worse than an irregular
    // file.
    dir.write("damaged.syx", yamahaBulk(10, 1, true));
    EXPECT_EQ(runCommand(tool() + " --summary " + folder).status, 1);
    // The shell joins the quoted folder and the bare /none.syx into one argument. A path that does
    // not exist still gets its row, so the message is looked for on standard output.
    const CommandResult vanished = runCommand(tool() + " --summary " + folder + "/none.syx");
    EXPECT_EQ(vanished.status, 1);
    EXPECT_NE(vanished.out.find("No such file or directory"), std::string::npos) << vanished.out;
}

// The JSON parses, every row has the documented keys in order with their types.
TEST(FolderCheck, JsonRowsFollowTheDocumentedSchema) {
    TempDir dir;
    dir.write("good.syx", Electone);
    dir.write("song.MID", midiFile({rolandSet(1)}));
    dir.write("tiny.syx", bytes({0xF0, 0xF7}));
    dir.write(std::string("odd \xff\t\"name\".syx"), Electone);
    // The slash after the folder is deliberate: the paths expected below have a single slash
    // between folder and name.
    const CommandResult r =
        runCommand(tool() + " --summary --json " + shellQuote(dir.path().string()) + "/");
    ASSERT_EQ(r.status, 0) << r.err;
    const json rows = json::parse(r.out);
    ASSERT_TRUE(rows.is_array());
    // Guards the fixed indexes 0 to 3 used further down.
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::pair<std::string, std::vector<json::value_t>>> schema = {
        {"path", {json::value_t::string}},
        {"size", {json::value_t::number_unsigned}},
        {"container", {json::value_t::string, json::value_t::null}},
        {"message_count", {json::value_t::number_unsigned, json::value_t::null}},
        {"complete", {json::value_t::number_unsigned, json::value_t::null}},
        {"unterminated", {json::value_t::number_unsigned, json::value_t::null}},
        {"interrupted", {json::value_t::number_unsigned, json::value_t::null}},
        {"stray_f7", {json::value_t::number_unsigned, json::value_t::null}},
        {"bytes_outside", {json::value_t::number_unsigned, json::value_t::null}},
        {"checksum_good", {json::value_t::number_unsigned, json::value_t::null}},
        {"checksum_bad", {json::value_t::number_unsigned, json::value_t::null}},
        {"checksum_none", {json::value_t::number_unsigned, json::value_t::null}},
        {"embedded", {json::value_t::number_unsigned, json::value_t::null}},
        {"makers", {json::value_t::array}},
        {"starts", {json::value_t::number_unsigned, json::value_t::null}},
        {"ends", {json::value_t::number_unsigned, json::value_t::null}},
        {"biggest", {json::value_t::number_unsigned, json::value_t::null}},
        {"model", {json::value_t::string, json::value_t::null}},
        {"escape_valid", {json::value_t::boolean, json::value_t::null}},
        {"analysis_error", {json::value_t::string, json::value_t::null}},
        {"error", {json::value_t::string, json::value_t::null}},
        {"notes", {json::value_t::string, json::value_t::null}},
        {"verdict", {json::value_t::string}},
    };
    // Key order as written: parse with the order kept.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
    // The order has to be checked on ordered_json, since the plain json type keeps its keys sorted
    // by name and would lose the order they were written in.
    for (const auto& row : ordered) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.items())
            keys.push_back(key);
        // Checked before the loop, which reads keys[i] for each entry of the schema.
        ASSERT_EQ(keys.size(), schema.size());
        for (std::size_t i = 0; i < schema.size(); ++i) {
            EXPECT_EQ(keys[i], schema[i].first);
            const auto& allowed = schema[i].second;
            // The parser marks only non-negative whole numbers as number_unsigned, so a count
            // written as a negative number, a fraction or a string is refused here.
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), row[keys[i]].type()), allowed.end())
                << keys[i] << " in " << row.dump();
        }
    }
    // Sorted by path; the name that is not UTF-8 has its odd byte replaced.
    EXPECT_EQ(rows[0]["path"], dir.path().string() + "/good.syx");
    EXPECT_EQ(rows[1]["path"], dir.path().string() + "/odd \xef\xbf\xbd\t\"name\".syx");
    // The replaced byte is only in the printed path: the valid check sum shows that the file was
    // opened under its real name.
    EXPECT_EQ(rows[1]["escape_valid"], true);
    EXPECT_EQ(rows[1]["model"], "72");
    EXPECT_EQ(rows[2]["container"], "smf");
    EXPECT_EQ(rows[2]["makers"], json::array({"Roland"}));
    // Null and not 0, which tells an analysis that failed from one that found no exclusives.
    EXPECT_EQ(rows[3]["starts"], nullptr);
    EXPECT_EQ(rows[3]["analysis_error"], "Read beyond end of file");
}

// A name with a tab and quotes survives the TSV, read back by Python's csv:
// the quotes quoted, the tab escaped like every control character.
TEST(FolderCheck, TsvReadsBackWithPythonsCsvModule) {
    TempDir dir;
    const std::string odd = "odd\t\"quoted\" name.syx";
    dir.write(odd, Electone);
    dir.write("plain.syx", yamahaBulk(10, 1));
    const CommandResult r = runCommand(tool() + " --summary --tsv " +
                                       shellQuote(dir.path().string()) + " | " + ReadTsv);
    ASSERT_EQ(r.status, 0) << r.err;
    const json parsed = json::parse(r.out);
    ASSERT_EQ(parsed["rows"].size(), 2u) << r.out;
    // The tab comes back as the four characters \x09, since the tool's escape is not part of the
    // CSV rules and Python leaves it alone; the doubled quotes are part of them and come back
    // single.
    EXPECT_EQ(parsed["rows"][0]["path"], dir.path().string() + "/odd\\x09\"quoted\" name.syx");
    EXPECT_EQ(parsed["rows"][0]["escape_valid"], "yes");
    EXPECT_EQ(parsed["rows"][1]["makers"], "Yamaha");
    // yamahaBulk adds 8 bytes around its data, so 10 data bytes make a file of 18.
    EXPECT_EQ(parsed["rows"][1]["size"], "18");
}

// The text table: the header, one aligned line per file, then the total;
// no progress line when standard error is not a terminal.
TEST(FolderCheck, TextTableEndsWithATotalRow) {
    TempDir dir;
    dir.write("a.syx", Electone);
    dir.write("b.syx", yamahaBulk(10, 1, true));
    const CommandResult r = runCommand(tool() + " --summary " + shellQuote(dir.path().string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].rfind("path", 0), 0u);
    EXPECT_NE(lines[0].find("verdict"), std::string::npos);
    // The line starts with the full path, so the name follows the folder and one slash.
    EXPECT_EQ(lines[1].find("a.syx"), dir.path().string().size() + 1);
    EXPECT_EQ(lines[3].rfind("total: 2 files", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("1 ok, 1 damaged"), std::string::npos) << lines[3];
    // The columns line up: "size" right-aligned above the sizes.
    const std::size_t sizeEnd = lines[0].find("size") + 4;
    // sizeEnd is the column just past the heading, so the two characters before it are the last
    // digits of a right-aligned size: 16 for the example file, 10 + 8 = 18 for the bulk one.
    EXPECT_EQ(lines[1].substr(sizeEnd - 2, 2), "16");
    EXPECT_EQ(lines[2].substr(sizeEnd - 2, 2), "18");
}

// The same rows in the same order whatever the number of threads, sorted by
// path across folders (a file "a-b" before the folder "a"'s files), with
// --ext choosing suffixes without regard to case.
TEST(FolderSummary, RowsComeInPathOrderWhateverTheThreads) {
    TempDir dir;
    std::vector<std::string> expected;
    // Sorting whole paths as text puts '-' before '/' and '/' before '0', which gives a-b.syx,
    // a/x.SYX, a/y/z.syx, a0.evt. A walk that finished one folder before the next name would not
    // arrive at this order by itself.
    for (const char* name : {"a-b.syx", "a/x.SYX", "a/y/z.syx", "a0.evt", "b.mid", "c.txt"})
        expected.push_back(name);
    // Counting from 1000 keeps every number at four digits, so text order and number order agree.
    for (int i = 0; i < 150; ++i)
        expected.push_back("many/" + std::to_string(1000 + i) + ".syx");
    std::sort(expected.begin(), expected.end());
    for (const std::string& name : expected) {
        fs::create_directories((dir.path() / name).parent_path());
        // The size follows from the length of the name, which lets the size check below tell
        // whether a row was paired with the right file: a-b.syx has 7 characters, so 21 data bytes
        // and 29 in all.
        dir.write(name, yamahaBulk(static_cast<std::size_t>(name.size() * 3), 1));
    }
    for (const unsigned threads : {1u, 2u, 5u}) {
        Rows rows;
        summary::SummaryOptions options;
        options.threads = threads;
        const auto result = summary::summarise({dir.path().string()}, options, rows);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(paths(rows.rows, dir.path()), expected) << threads << " threads";
        EXPECT_EQ(rows.rows[0].size, 7u * 3 + 8) << "the row belongs to its file";
    }
    Rows some;
    summary::SummaryOptions options;
    options.walk.extensions = {".syx", ".evt"};
    summary::summarise({dir.path().string()}, options, some);
    // The 150 files in many, three more .syx files, one of them in capitals, and a0.evt; b.mid and
    // c.txt are left out.
    EXPECT_EQ(some.rows.size(), 154u);
}

// A file that vanishes after the walk found it, and a cancel that stops the
// check: the rows so far stand.
TEST(FolderSummary, VanishedFilesAreRowsAndCancelStops) {
    TempDir dir;
    for (const char* name : {"1.syx", "2.syx", "3.syx", "4.syx"})
        dir.write(name, Electone);
    Rows rows;
    // Runs on every row, but only the first call finds the file; removing one that is gone already
    // is no error.
    rows.onRow = [&](const summary::SummaryRow&) { fs::remove(dir.path() / "3.syx"); };
    summary::SummaryOptions one;
    // With more threads another one could have read 3.syx before the first row arrived, and the
    // row would then show a sound file.
    one.threads = 1;
    summary::summarise({dir.path().string()}, one, rows);
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[2].verdict, catalog::FileVerdict::Error);
    // The same failure is told twice: here in the system's words, and in analysisError in those of
    // the analysis.
    EXPECT_EQ(rows.rows[2].error, "No such file or directory");
    EXPECT_EQ(rows.rows[2].analysisError, "File not found");
    EXPECT_EQ(rows.rows[3].verdict, catalog::FileVerdict::Ok);

    fs::create_directory(dir.path() / "more");
    // Far more files than the five rows wanted, so the cancel comes while most of the work is
    // still ahead.
    for (int i = 0; i < 300; ++i)
        dir.write("more/" + std::to_string(i), Electone);
    for (const unsigned threads : {1u, 3u}) {
        // Atomic because worker threads may read it while the callback sets it, and declared
        // inside the loop so that each run starts without a cancel.
        std::atomic<bool> cancel{false};
        Rows some;
        some.onRow = [&](const summary::SummaryRow&) {
            if (some.rows.size() == 5)
                cancel = true;
        };
        summary::SummaryOptions options;
        options.threads = threads;
        const auto result = summary::summarise({dir.path().string()}, options, some, &cancel);
        EXPECT_TRUE(result.cancelled);
        // Exactly five with three threads as well: files that other threads finished ahead of the
        // cancel must not arrive as rows after it, nor be counted in result.files.
        EXPECT_EQ(some.rows.size(), 5u) << threads << " threads";
        EXPECT_EQ(result.files, 5u);
    }
}

} // namespace
