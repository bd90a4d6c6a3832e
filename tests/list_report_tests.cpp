// SPDX-License-Identifier: MIT
// pennovar-report --list: the text listing, the JSON parsed back and checked
// against its schema, and the exit status.

#include "catalog_support.h"
#include "list_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pennovar::test;
using nlohmann::json;

namespace {

// Joins the pieces that listFiles writes into one string, so a test can search the listing as a
// whole and need not care where the pieces were split.
class StringOutput : public pennovar::ListOutput {
public:
    void write(std::string_view text) override { text_ += text; }
    std::string text_;
};

struct Listing {
    std::string out;
    std::string err;
    int status;
};

Listing list(const std::vector<std::string>& files, pennovar::ListOptions options = {}) {
    StringOutput out, err;
    const int status = pennovar::listFiles(files, options, out, err);
    return {out.text_, err.text_, status};
}

// Voice data of 155 bytes, masked to seven bits because a status byte in the data would break the
// message: i = 127 gives 7F and i = 128 starts again at 00. With the six bytes before the data, a
// check sum and F7 the message is 163 bytes long, so the next one in Capture begins at offset 163.
const Bytes DxVoice = [] {
    Bytes data;
    for (int i = 0; i < 155; ++i)
        data.push_back(static_cast<std::uint8_t>(i & 0x7F));
    return yamahaBulk(0, data);
}();

// A capture: a good dump, one with a clock byte inside, one interrupted, one
// with a wrong check sum, an unknown maker, and a last one cut off.
const Bytes Capture = join({
    DxVoice,
    bytes({0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0x00, 0xF8, 0x00, 0x28, 0x06, 0x51, 0xF7}),
    bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
    bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F, 0x10, 0x20, 0x00, 0x3B,
           0xF7}),
    bytes({0xF0, 0x00, 0x7F, 0x7E, 0x01, 0x90, 0x3C}),
    bytes({0xF0, 0x43, 0x10, 0x4C, 0x00}),
});

// A MIDI file of one track. The length 05 after F0 counts the bytes that follow it, so the message
// joined is F0 7E 7F 09 01 F7. The note's end at 60 3C 00 has no status byte of its own and relies
// on the running status 90.
const Bytes Song = join({
    smfHeader(1),
    chunk("MTrk", join({bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                        bytes({0x60, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00}),
                        bytes({0x00, 0xFF, 0x2F, 0x00})})),
});

// The capture holds damaged messages, yet the status is 0: without a check asked for, it tells
// whether the files could be read. The golden files fix the listing's text, so a change to columns
// or wording must change them too.
TEST(ListText, CaptureAsTheUserSeesIt) {
    TempDir dir;
    const std::string path = dir.write("capture.syx", Capture);
    const Listing run = list({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_GOLDEN("list-capture.txt", run.out);
    pennovar::ListOptions hex;
    hex.hex = true;
    EXPECT_GOLDEN("list-capture-hex.txt", list({path}, hex).out);
}

TEST(ListText, SeveralFilesAsTheOtherActionsShowThem) {
    TempDir dir;
    const std::string song = dir.write("song.mid", Song);
    const std::string empty = dir.write("empty.syx", {});
    const Listing run = list({song, empty});
    std::string expected = "==> " + song + " <==\n";
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
    EXPECT_NE(run.out.find("\n\n==> " + empty + " <==\n"), std::string::npos);
    EXPECT_NE(run.out.find("[track 0, tick 0]"), std::string::npos);
    // The last line has 18 characters and a line break, so 19 from the end take exactly that line.
    // The empty file comes last, which makes this its verdict.
    EXPECT_EQ(run.out.substr(run.out.size() - 19), "verdict: irregular\n");
}

// The numbers right-aligned in their columns and the first bytes in hex,
// across every change in the count of digits the listing meets in a file of
// this size, held to printf's formatting line by line.
TEST(ListText, NumbersAndFirstBytesInTheirColumns) {
    // Builds a message of exactly the given length: F0, length - 2 data bytes, F7. Length 2 gives
    // F0 F7 with no data, length 4 gives F0 01 40 F7, as (2 * 0x1B + 0x0A) & 0x7F is 0x40. The
    // first data byte stays 01 so that the columns for device, model and check sum hold a dash in
    // each line.
    const auto message = [](std::size_t length) {
        Bytes m{0xF0};
        for (std::size_t j = 1; j + 1 < length; ++j)
            m.push_back(j == 1 ? 0x01 : static_cast<std::uint8_t>((j * 0x1B + 0x0A) & 0x7F));
        m.push_back(0xF7);
        return m;
    };
    Bytes data;
    std::vector<std::pair<std::uint64_t, std::size_t>> placed; // offset, length
    // Short messages at offsets of one to seven digits, bytes outside between.
    for (const std::uint64_t offset :
         {0, 5, 10, 96, 100, 9996, 10000, 10004, 99996, 100000, 123456, 999996, 1000000, 1234567}) {
        // Pads with zero bytes up to the next offset. The list must ascend by at least the four
        // bytes of a message, or resize would cut off what was just placed. After the message at
        // 96 the data is already 100 long, so the one at 100 follows with nothing between.
        data.resize(offset, 0x00);
        placed.emplace_back(offset, 4);
        const Bytes m = message(4);
        data.insert(data.end(), m.begin(), m.end());
    }
    // Then back to back, lengths of one to six digits.
    for (const std::size_t length : {2, 3, 9, 10, 11, 99, 100, 101, 999, 1000, 1001, 9999, 10000,
                                     12345, 99999, 100000, 123456}) {
        placed.emplace_back(data.size(), length);
        const Bytes m = message(length);
        data.insert(data.end(), m.begin(), m.end());
    }
    TempDir dir;
    const Listing run = list({dir.write("columns.syx", data)});
    std::size_t start = run.out.find('\n') + 1;
    for (const auto& [offset, length] : placed) {
        const std::size_t end = run.out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = run.out.substr(start, end - start);
        start = end + 1;
        char numbers[64];
        // Offsets are right-aligned to nine characters and lengths to seven. The dashes stand for
        // no device, no model and no check sum. The text is 49 characters long, so it fits the
        // buffer, and the resize below fills it with blanks up to column 64, where the first bytes
        // begin.
        std::snprintf(numbers, sizeof numbers, "%9llu %7llu complete       - -        -    ",
                      static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(length));
        std::string expected = numbers;
        expected.resize(64, ' ');
        // Leaves out the closing F7, which the first-bytes column does not show: a message of
        // length 2 shows F0 alone, and one of length 3 shows F001.
        const Bytes m(data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + length - 1));
        for (std::size_t i = 0; i < m.size() && i < 8; ++i) {
            char hex[4];
            // A blank after each second byte makes pairs. Eight bytes take 16 digits and four
            // blanks, the 20 characters from column 64 to 84; shorter messages are padded to the
            // same width below.
            std::snprintf(hex, sizeof hex, i % 2 ? "%02X " : "%02X", m[i]);
            expected += hex;
        }
        expected.resize(84, ' ');
        EXPECT_EQ(line.substr(0, 84), expected);
    }
}

// Every line of the listing but the maker's name fits in 100 columns.
TEST(ListText, LinesAreAligned) {
    TempDir dir;
    const Listing run = list({dir.write("capture.syx", Capture)});
    std::size_t makerColumn = run.out.find("maker");
    ASSERT_NE(makerColumn, std::string::npos);
    EXPECT_LE(makerColumn, 90u);
    std::size_t start = run.out.find('\n') + 1;
    // Capture holds six messages, one line each. A line must reach past the maker's column and
    // have a blank just before it, which fails as soon as an earlier cell grows too wide and
    // pushes into the next.
    for (int line = 0; line < 6; ++line) {
        const std::size_t end = run.out.find('\n', start);
        ASSERT_GT(end - start, makerColumn) << run.out.substr(start, end - start);
        EXPECT_EQ(run.out[start + makerColumn - 1], ' ');
        start = end + 1;
    }
}

// Records each piece the listing is handed on in.
class PieceOutput : public pennovar::ListOutput {
public:
    void write(std::string_view text) override {
        text_ += text;
        pieces_.push_back(text.size());
    }
    std::string text_;
    std::vector<std::size_t> pieces_;
};

// A listing of some megabytes goes out in pieces that grow up to the
// buffer's size; every line whole and in order across their edges.
TEST(ListText, LongListingInPieces) {
    constexpr std::size_t Copies = 6000;
    Bytes file;
    for (std::size_t i = 0; i < Copies; ++i)
        file.insert(file.end(), Capture.begin(), Capture.end());
    TempDir dir;
    PieceOutput out, err;
    pennovar::listFiles({dir.write("long.syx", file)}, {}, out, err);
    // Must hold before pieces_[5] is read. The sixth piece has to be larger than the first, which
    // shows growth, while the largest may not pass 256 KiB.
    ASSERT_GT(out.pieces_.size(), 6u);
    EXPECT_LT(out.pieces_.front(), out.pieces_[5]);
    EXPECT_LE(*std::max_element(out.pieces_.begin(), out.pieces_.end()), 256u * 1024);
    // The offsets of the message lines, copy after copy, as in one copy's listing.
    const auto offsets = [](const std::string& text) {
        std::vector<std::uint64_t> found;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::uint64_t offset = 0;
            const char* first = line.data() + line.find_first_not_of(' ');
            // Lines that start with a word, such as the heading, give an error here and are left
            // out. A message line starts with its offset, and from_chars stops at the blank after
            // the number.
            if (std::from_chars(first, line.data() + line.size(), offset).ec == std::errc())
                found.push_back(offset);
        }
        return found;
    };
    const std::vector<std::uint64_t> one = offsets(list({dir.write("one.syx", Capture)}).out);
    const std::vector<std::uint64_t> all = offsets(out.text_);
    ASSERT_EQ(one.size(), 6u);
    ASSERT_EQ(all.size(), Copies * one.size());
    // Worked through for i = 7: copy 1, message 1, so 1 * 210 + 163 = 373. The cut-off message at
    // the end of a copy stops at the F0 of the next one, so the following copy still starts where
    // this sum puts it.
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], (i / one.size()) * Capture.size() + one[i % one.size()]) << i;
}

// The schema of docs/catalog-json.md, key order included.
void checkMessage(const json& m, bool midi) {
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it)
        keys.push_back(it.key());
    std::vector<std::string> expected = {"offset", "length", "status", "realtime_inside",
                                         "maker",  "device", "model",  "checksum"};
    if (midi) {
        expected.push_back("track");
        expected.push_back("tick");
    }
    // nlohmann's object sorts its keys; the order is checked on the text.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(m["offset"].is_number_unsigned());
    EXPECT_TRUE(m["length"].is_number_unsigned());
    const std::string status = m["status"];
    EXPECT_TRUE(status == "complete" || status == "unterminated" || status == "interrupted");
    EXPECT_TRUE(m["realtime_inside"].is_number_unsigned());
    // Accepts bytes as two upper-case digits with single blanks between, at most the given count.
    // "00 7F 7E" has 8 characters: 8 % 3 is 2, and 8 / 3 + 1 gives 3 bytes. The empty text fails,
    // since 0 % 3 is 0.
    const auto hexBytes = [](const json& v, std::size_t most) {
        if (!v.is_string())
            return false;
        const std::string text = v;
        if (text.size() % 3 != 2 || text.size() / 3 + 1 > most)
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (i % 3 == 2 ? c != ' ' : !std::isxdigit(c) || std::islower(c))
                return false;
        }
        return true;
    };
    if (!m["maker"].is_null()) {
        EXPECT_TRUE(hexBytes(m["maker"]["id"], 3));
        EXPECT_TRUE(m["maker"]["name"].is_null() || m["maker"]["name"].is_string());
        EXPECT_EQ(m["maker"].size(), 2u);
    }
    EXPECT_TRUE(m["device"].is_null() || m["device"].is_number_unsigned());
    EXPECT_TRUE(m["model"].is_null() || hexBytes(m["model"], 4));
    const json& c = m["checksum"];
    EXPECT_EQ(c.size(), 5u);
    const std::string rule = c["rule"];
    EXPECT_TRUE(rule == "yamaha-bulk" || rule == "yamaha-address" || rule == "yamaha-reface" ||
                rule == "roland" || rule == "sds" || rule == "electone" || rule == "none");
    EXPECT_TRUE(c["stored"].is_null() || hexBytes(c["stored"], 1));
    EXPECT_TRUE(c["expected"].is_null() || hexBytes(c["expected"], 1));
    const std::string verdict = c["verdict"];
    EXPECT_TRUE(verdict == "good" || verdict == "bad" || verdict == "none");
    EXPECT_TRUE(c["reason"].is_null() || c["reason"].is_string());
    if (midi) {
        EXPECT_TRUE(m["track"].is_number_unsigned());
        EXPECT_TRUE(m["tick"].is_number_unsigned());
    }
}

// Serves as the order of the keys in checkKeyOrder and, by its length, as the count of keys a file
// object must have. The quotes belong to the search text, so that a key is not found inside a
// longer word. A new key goes in at its place in the order.
const char* const FileKeys[] = {"\"path\"",          "\"size\"",          "\"container\"",
                                "\"messages\"",      "\"message_count\"", "\"complete\"",
                                "\"unterminated\"",  "\"interrupted\"",   "\"stray_f7\"",
                                "\"bytes_outside\"", "\"checksum_good\"", "\"checksum_bad\"",
                                "\"checksum_none\"", "\"verdict\"",       "\"error\"",
                                "\"notes\"",         "\"embedded\"",      "\"containers\""};
const char* const MessageKeys[] = {"\"offset\"", "\"length\"", "\"status\"", "\"realtime_inside\"",
                                   "\"maker\"",  "\"device\"", "\"model\"",  "\"checksum\""};

// The keys of each object in the text, in the documented order.
void checkKeyOrder(const std::string& text) {
    std::size_t at = 0;
    while ((at = text.find("{\"path\"", at)) != std::string::npos) {
        std::size_t last = at;
        for (const char* key : FileKeys) {
            // Searches from the key before, so a key that comes too early is not found. The names
            // that messages share with the file, such as verdict, do no harm: message_count stands
            // after the messages array, so the search has passed the array by then.
            const std::size_t found = text.find(key, last);
            ASSERT_NE(found, std::string::npos) << key;
            last = found;
        }
        // Moves past this object; left at its start, the search would find the same object again
        // and never end.
        at = last;
    }
    at = 0;
    while ((at = text.find("{\"offset\"", at)) != std::string::npos) {
        std::size_t last = at;
        for (const char* key : MessageKeys) {
            const std::size_t found = text.find(key, last);
            ASSERT_NE(found, std::string::npos);
            last = found;
        }
        // Also catches a missing key: the search would then run on into a later message, past the
        // end of this line.
        EXPECT_LT(last, text.find('\n', at)) << "one message per line";
        at = last;
    }
}

TEST(ListJson, ParsesBackAndFollowsTheSchema) {
    TempDir dir;
    const std::string capture = dir.write("capture.syx", Capture);
    const std::string song = dir.write("song.mid", Song);
    Bytes damagedSong = Song;
    damagedSong.resize(damagedSong.size() - 6);
    const std::string damaged = dir.write("damaged.mid", damagedSong);
    const std::string missing = (dir.path() / "missing.syx").string();
    pennovar::ListOptions options;
    options.json = true;
    const Listing run = list({capture, song, damaged, missing}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.syx"), std::string::npos);
    checkKeyOrder(run.out);
    const json document = json::parse(run.out);
    ASSERT_TRUE(document.is_array());
    // The file that cannot be read still has its place in the array, with the same keys and a text
    // under error, so the results stay in step with the arguments.
    ASSERT_EQ(document.size(), 4u);
    for (const json& file : document) {
        EXPECT_EQ(file.size(), std::size(FileKeys));
        const bool midi = file["container"] == "smf";
        EXPECT_TRUE(file["container"] == "raw" || midi);
        ASSERT_TRUE(file["messages"].is_array());
        EXPECT_EQ(file["message_count"], file["messages"].size());
        for (const json& m : file["messages"])
            checkMessage(m, midi);
        EXPECT_TRUE(file["error"].is_null() || file["error"].is_string());
        EXPECT_TRUE(file["notes"].is_null() || file["notes"].is_string());
    }
    EXPECT_EQ(document[0]["path"], capture);
    EXPECT_EQ(document[0]["size"], Capture.size());
    EXPECT_EQ(document[0]["verdict"], "damaged");
    EXPECT_EQ(document[0]["checksum_bad"], 1);
    EXPECT_EQ(document[0]["interrupted"], 1);
    const json& roland = document[0]["messages"][1];
    EXPECT_EQ(roland["realtime_inside"], 1);
    EXPECT_EQ(roland["maker"], json({{"id", "41"}, {"name", "Roland"}}));
    EXPECT_EQ(roland["device"], 16);
    EXPECT_EQ(roland["model"], "6A");
    // The sum of the address and data is 01 + 00 + 00 + 28 + 06 = 2F, and 80 - 2F = 51, in hex.
    // The clock byte F8 lies between them in the file but does not count.
    EXPECT_EQ(roland["checksum"], json({{"rule", "roland"},
                                        {"stored", "51"},
                                        {"expected", "51"},
                                        {"verdict", "good"},
                                        {"reason", nullptr}}));
    EXPECT_EQ(document[0]["messages"][4]["maker"], json({{"id", "00 7F 7E"}, {"name", nullptr}}));
    EXPECT_EQ(document[1]["container"], "smf");
    EXPECT_EQ(document[1]["verdict"], "ok");
    EXPECT_EQ(document[1]["messages"][0]["track"], 0);
    EXPECT_EQ(document[2]["verdict"], "damaged");
    EXPECT_TRUE(document[2]["error"].is_string());
    EXPECT_EQ(document[3]["verdict"], "error");
    EXPECT_TRUE(document[3]["error"].is_string());
}

// A file name that is not UTF-8 still gives valid JSON: its invalid bytes
// become U+FFFD.
TEST(ListJson, NonUtf8FileName) {
    TempDir dir;
    const std::string path = dir.write("caf\xE9\x01\".syx", DxVoice);
    pennovar::ListOptions options;
    options.json = true;
    const Listing run = list({path}, options);
    const json document = json::parse(run.out);
    // The part replaced is ten bytes: three letters, E9, 01, the quote and .syx. E9 would need two
    // more bytes to be UTF-8, while 01 and the quote are valid and must come back unchanged after
    // escaping and parsing.
    const std::string expected = path.substr(0, path.size() - 10) + "caf\xEF\xBF\xBD\x01\".syx";
    EXPECT_EQ(document[0]["path"], expected);
    EXPECT_EQ(pennovar::jsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

TEST(ListJson, EmptyRunAndEmptyFile) {
    TempDir dir;
    pennovar::ListOptions options;
    options.json = true;
    EXPECT_EQ(json::parse(list({}, options).out), json::array());
    const json document = json::parse(list({dir.write("empty", {})}, options).out);
    EXPECT_EQ(document[0]["messages"], json::array());
    EXPECT_EQ(document[0]["verdict"], "irregular");
}

// The names written into the JSON unescaped need no escaping: every maker,
// universal and model name, and the reasons.
TEST(ListJson, TableNamesNeedNoEscaping) {
    using namespace pennovar::catalog;
    std::vector<std::string> names;
    for (int b = 1; b < 0x80; ++b) {
        if (const char* n = makerName(ShortBytes{{static_cast<std::uint8_t>(b)}, 1}))
            names.push_back(n);
        // Universal messages exist under 7E and 7F alone. The result is pushed without a test for
        // null, so universalName must give a text for each pair tried, with -1 included.
        for (int s1 = -1; s1 < 0x80 && (b == 0x7E || b == 0x7F); ++s1) {
            for (int s2 = -1; s2 < 3; ++s2)
                names.push_back(universalName(static_cast<std::uint8_t>(b), s1, s2));
        }
    }
    for (int x = 0; x < 0x80; ++x)
        for (int y = 0; y < 0x80; ++y)
            if (const char* n = makerName(
                    ShortBytes{{0, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)}, 3}))
                names.push_back(n);
    EXPECT_GT(names.size(), 550u);
    names.push_back("length disagrees with the byte count");
    names.push_back("a sample data packet is 127 bytes long");
    names.push_back("no room for an address and a check sum");
    for (const std::string& n : names)
        EXPECT_EQ(pennovar::jsonString(n), "\"" + n + "\"");
}

// Exit status: 0 when every file was read; --check adds damaged files,
// --check --strict irregular ones; 2 for usage.
TEST(ListTool, ExitStatus) {
    TempDir dir;
    const std::string ok = dir.write("ok.syx", DxVoice);
    // One byte outside the message makes the file irregular but not damaged, which is what tells
    // --check from --check --strict below.
    const std::string irregular = dir.write("irregular.syx", join({bytes({0x00}), DxVoice}));
    const std::string damaged = dir.write("damaged.syx", Capture);
    const auto tool = [](const std::string& args) {
        return runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " " + args).status;
    };
    const std::string q = shellQuote(ok), i = shellQuote(irregular), d = shellQuote(damaged);
    EXPECT_EQ(tool("--list " + q + " " + i + " " + d), 0);
    EXPECT_EQ(tool("--list --check " + q + " " + i), 0);
    EXPECT_EQ(tool("--list --check " + q + " " + d), 1);
    EXPECT_EQ(tool("--list --check --strict " + q + " " + i), 1);
    EXPECT_EQ(tool("--list --check --strict " + q), 0);
    EXPECT_EQ(tool("--list --json --check " + d), 1);
    EXPECT_EQ(tool("--list " + q + " /nonexistent.syx"), 1);
    // Usage errors: --json without --list, two actions together, two output forms together, and
    // --strict without --check, the option it adds to.
    EXPECT_EQ(tool("--json " + q), 2);
    EXPECT_EQ(tool("--list --analyse " + q), 2);
    EXPECT_EQ(tool("--list --json --hex " + q), 2);
    EXPECT_EQ(tool("--list --strict " + q), 2);
    const CommandResult help = runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " --help");
    EXPECT_NE(help.out.find("--list"), std::string::npos);
}

TEST(ListTool, RawReadsAMidiFileAsBytes) {
    TempDir dir;
    const std::string song = dir.write("song.mid", Song);
    const CommandResult raw =
        runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " --list --json --raw " + shellQuote(song));
    const json document = json::parse(raw.out);
    EXPECT_EQ(document[0]["container"], "raw");
    // Read as bytes, the length byte 05 counts as data, so the message is F0 05 7E 7F 09 01 F7,
    // seven bytes, and the rest of the file lies outside. There is no track to name either.
    EXPECT_EQ(document[0]["bytes_outside"], Song.size() - 7);
    EXPECT_FALSE(document[0]["messages"][0].contains("track"));
}

} // namespace
