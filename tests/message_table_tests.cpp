// SPDX-License-Identifier: MIT
// The message table, headless: its model against the report tool's JSON
// listing of the same file, the filter and sorting, the hex of a message,
// copying, and export to .syx files that never replaces without asking.

#include "catalog_support.h"
#include "input_file.h"
#include "message_table_window.h"
#include "message_text.h"
#include "scripted_tool_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;
using catalog::ChecksumVerdict;
using catalog::Framing;
using nlohmann::json;

namespace {

// The mask keeps the data free of status bytes: 155 values run from 00 to 7F and then from 00 to
// 1A. Tests compare exported and re-read bytes with this constant whole.
const Bytes DxVoice = [] {
    Bytes data;
    for (int i = 0; i < 155; ++i)
        data.push_back(static_cast<std::uint8_t>(i & 0x7F));
    return yamahaBulk(0, data);
}();

// A capture of many kinds: good and bad check sums, a clock byte inside, a
// universal message, an interrupted one, an unknown maker, a stray F7, and a
// last message cut off by the end of the file.
const Bytes Capture = join({
    DxVoice,
    bytes({0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0x00, 0xF8, 0x00, 0x28, 0x06, 0x51, 0xF7}),
    bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
    bytes({0xF7}),
    bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F, 0x10, 0x20, 0x00, 0x3B,
           0xF7}),
    roland({0x00, 0x6A}, 0x12, {0x01, 0x00, 0x00, 0x28, 0x06}),
    bytes({0xF0, 0x00, 0x7F, 0x7E, 0x01, 0x90, 0x3C}),
    bytes({0xF0, 0x66, 0x01, 0x02, 0xF7}),
    bytes({0xF0, 0x43, 0x10, 0x4C, 0x00}),
});

// Two tracks; the second's message comes in two packets.
const Bytes Song = join({
    smfHeader(2),
    chunk("MTrk", join({bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                        bytes({0x60, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00}),
                        bytes({0x00, 0xFF, 0x2F, 0x00})})),
    chunk("MTrk", join({bytes({0x10, 0xF0, 0x03, 0x43, 0x10, 0x4C}),
                        bytes({0x05, 0xF7, 0x04, 0x00, 0x00, 0x7E, 0xF7}),
                        bytes({0x00, 0xFF, 0x2F, 0x00})})),
});

// An Electone registration: a block of 8-bit data holding three styles (one
// with notes and a CASM chunk, two empty slots) with padding between, then a
// message of its own after the block.
const Bytes GmOn = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
// The head of the block is nine bytes, so the first style starts at offset 9, and one 00 parts it
// from the second. The bytes 85, C3 and 90 are above 7F and would end a plain system exclusive
// message; here they belong to the block, which runs to the F7 after the third style.
const Bytes Registration =
    join({bytes({0xF0, 0x43, 0x70, 0x78, 0x00, 0x01, 0x85, 0x10, 0xC3}),
          style("User 1", true, true), bytes({0x00}), style("User 2", false, false),
          bytes({0x00, 0x00}), style("User 3", false, false), bytes({0x90, 0x12, 0xF7}), GmOn});
// The parameter change each style carries, joined.
const Bytes StyleMessage = bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});

// The model takes in what was read through the event loop, so the loop must run while the test
// waits; a plain sleep would see nothing arrive. The 20 s limit turns a read that hangs into a
// failure.
void waitUntilRead(MessageTableModel& model) {
    QElapsedTimer timer;
    timer.start();
    while (model.loading() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(model.loading()) << "the file was not read in 20 s";
}

// Writes bytes as the JSON listing does, so that both sides can be compared as text: the bytes 00
// 7F 7E give "00 7F 7E", and no bytes give the empty text.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            text += ' ';
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0xF];
    }
    return text;
}

// Runs the tool as a process of its own, so the table is held to what a user of the command would
// get. A warning on its error output fails the test as well.
json listJson(const std::string& path) {
    const CommandResult run =
        runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " --list --json " + shellQuote(path));
    EXPECT_EQ(run.err, "");
    return json::parse(run.out);
}

// Every field the index keeps, compared with the report tool's.
void expectSameAsListing(const MessageTableModel& model, const json& file) {
    const json& messages = file["messages"];
    // These two stop the function on a mismatch, because the loop below reads model entries by the
    // JSON's count. The row count equals the message count just as long as no filter hides rows.
    ASSERT_EQ(model.messageCount(), messages.size());
    ASSERT_EQ(static_cast<std::size_t>(model.rowCount()), messages.size());
    EXPECT_EQ(catalog::name(model.container()), file["container"].get<std::string>());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        const json& m = messages[i];
        const IndexEntry& e = model.entry(i);
        EXPECT_EQ(model.messageAt(static_cast<int>(i)), i);
        EXPECT_EQ(e.offset, m["offset"].get<std::uint64_t>());
        EXPECT_EQ(e.length, m["length"].get<std::uint64_t>());
        EXPECT_EQ(catalog::name(e.status), m["status"].get<std::string>());
        EXPECT_EQ(e.realtimeInside, m["realtime_inside"].get<std::uint64_t>());
        if (m["maker"].is_null()) {
            EXPECT_EQ(e.makerSize, 0);
        } else {
            EXPECT_EQ(hex(e.maker, e.makerSize), m["maker"]["id"].get<std::string>());
            const char* name = nameOf(e.makerName);
            EXPECT_EQ(m["maker"]["name"].is_null() ? "" : m["maker"]["name"].get<std::string>(),
                      name ? name : "");
        }
        // The index keeps no null: a marker value stands for a missing device, a size of 0 for a
        // missing maker or model, and a negative number for a missing check-sum byte. These are
        // turned into JSON null before comparing.
        EXPECT_EQ(e.device == IndexEntry::NoDevice ? json() : json(e.device), m["device"]);
        EXPECT_EQ(e.modelSize == 0 ? json() : json(hex(e.model, e.modelSize)), m["model"]);
        const json& sum = m["checksum"];
        EXPECT_EQ(catalog::name(e.rule), sum["rule"].get<std::string>());
        EXPECT_EQ(catalog::name(e.verdict), sum["verdict"].get<std::string>());
        EXPECT_EQ(e.stored < 0 ? json()
                               : json(hex(reinterpret_cast<const std::uint8_t*>(&e.stored), 1)),
                  sum["stored"]);
        EXPECT_EQ(e.expected < 0 ? json()
                                 : json(hex(reinterpret_cast<const std::uint8_t*>(&e.expected), 1)),
                  sum["expected"]);
        const char* reason = nameOf(e.reason);
        EXPECT_EQ(reason ? json(reason) : json(), sum["reason"]);
        if (model.container() == catalog::Container::Smf) {
            EXPECT_EQ(e.track, m["track"].get<std::uint64_t>());
            EXPECT_EQ(e.tick, m["tick"].get<std::uint64_t>());
        }
        // Damaged rows are told apart by an icon as well as by colour.
        const QModelIndex status = model.index(static_cast<int>(i), MessageTableModel::Status);
        // A row is marked for its framing or its check sum, so a complete message with a bad sum
        // is marked too, while a complete one with no check sum is not.
        const bool damaged = m["status"] != "complete" || sum["verdict"] == "bad";
        EXPECT_EQ(model.data(status, Qt::DecorationRole).isValid(), damaged);
        EXPECT_EQ(model.data(status, Qt::BackgroundRole).isValid(), damaged);
    }
    const auto& totals = model.totals();
    // The totals are there once the file has been read to its end, which is why callers wait
    // first.
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(catalog::name(totals->verdict()), file["verdict"].get<std::string>());
}

// What a window test needs, in an order that matters: members are destroyed from the last to the
// first, so the window goes before the dialogs it was given, and the directory with the files it
// reads goes last.
struct Fixture {
    TempDir dir;
    ScriptedToolDialogs dialogs;
    MessageTableWindow window{dialogs};

    void open(const std::string& path) {
        window.showFile(QString::fromStdString(path));
        // Returns with the whole file read, so a test can count rows right away. A test that
        // watches the reading itself calls showFile directly.
        waitUntilRead(window.model());
    }
    QString column(int column) {
        QStringList cells;
        for (int r = 0; r < window.model().rowCount(); ++r)
            cells << window.model().index(r, column).data().toString();
        return cells.join(QLatin1Char(','));
    }
    void selectRows(std::initializer_list<int> rows) {
        QTableView* table = window.table();
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(window.model().index(row, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
        // Sets the current row, which the hex view follows, without touching the selection just
        // made. The first row given becomes the current one, so {6, 2} selects two rows and shows
        // the bytes of row 6. The list must not be empty.
        table->selectionModel()->setCurrentIndex(window.model().index(*rows.begin(), 0),
                                                 QItemSelectionModel::NoUpdate);
    }
};

// What a disk backup of registrations holds: Electone messages of every
// length, with good and bad check sums, over more than one read window, so
// that messages span a window's edge.
Bytes registrationBackup() {
    // A fixed seed: the standard lays down the numbers mt19937 gives, so the file is the same in
    // each run and a failure can be repeated.
    std::mt19937 random(4);
    Bytes backup;
    while (backup.size() < 600 * 1024) {
        // Lengths from 9 to 3008, about 1500 on average, take some 400 messages to fill 600 KiB.
        // The last one may run past that size, since the loop tests before it adds.
        const std::size_t length = 9 + random() % 3000;
        Bytes m = bytes({0xF0, 0x43, static_cast<std::uint8_t>(0x70 | (random() % 16)), 0x72});
        // Fills up to the byte before F7, so that the message has exactly the length drawn. One
        // draw in four gives 50, 60 or 70, the others are spread over 00 to 7F; the largest sum,
        // 0x50 + 0x10 * 2 = 0x70, shows that no status byte can come up.
        for (std::size_t i = 4; i + 1 < length; ++i)
            m.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? 0x50 + 0x10 * (random() % 3)
                                                                    : random() % 0x80));
        m.push_back(0xF7);
        backup.insert(backup.end(), m.begin(), m.end());
    }
    return backup;
}

TEST(MessageTable, ModelEqualsTheJsonListing) {
    for (const auto& [name, data] :
         {std::pair{"capture.syx", Capture}, std::pair{"song.mid", Song},
          std::pair{"empty.syx", Bytes{}}, std::pair{"backup.evt", registrationBackup()}}) {
        SCOPED_TRACE(name);
        Fixture f;
        const std::string path = f.dir.write(name, data);
        f.open(path);
        const json document = listJson(path);
        ASSERT_EQ(document.size(), 1u);
        expectSameAsListing(f.window.model(), document[0]);
    }
}

TEST(MessageTable, CellsReadAsTheTextListing) {
    Fixture f;
    f.open(f.dir.write("capture.syx", Capture));
    const MessageTableModel& model = f.window.model();
    const auto cell = [&](int row, int column) {
        return model.index(row, column).data().toString();
    };
    EXPECT_EQ(cell(0, MessageTableModel::Checksum), "yamaha-bulk good");
    // The first eight bytes in pairs. 01 1B is the count of the data in seven-bit digits, 1 * 128
    // + 27 = 155, and the last two bytes shown are the start of the data.
    EXPECT_EQ(cell(0, MessageTableModel::FirstBytes), "F043 0000 011B 0001");
    EXPECT_EQ(cell(0, MessageTableModel::Maker), "Yamaha");
    EXPECT_TRUE(cell(3, MessageTableModel::Maker).startsWith("Yamaha, Electone"));
    EXPECT_TRUE(cell(3, MessageTableModel::Maker).endsWith(" (stored 3B, expected 3A)"));
    EXPECT_EQ(cell(5, MessageTableModel::Maker), "unknown 00 7F 7E");
    EXPECT_EQ(cell(5, MessageTableModel::Status), "interrupted");
    // Device numbers are decimal here although the bytes are listed in hex: 10 is 16 and 7F is
    // 127.
    EXPECT_EQ(cell(1, MessageTableModel::Device), "16");
    EXPECT_EQ(cell(2, MessageTableModel::Device), "127");
    EXPECT_EQ(cell(0, MessageTableModel::Model), "00");
}

// The table's cells are the text listing's: each message line of
// `pennovar-report --list` is the row's cells, padded to the listing's
// columns, and the header line names the same columns.
TEST(MessageTable, RowsAreTheTextListingsLines) {
    // An identity reply, for a long text in the maker's column, joined below with messages that
    // lack one part or another: F0 F7 has no maker, F0 43 F7 no device, F0 41 10 F7 no model.
    // Cells that hold a dash must line up as well.
    const Bytes longMaker =
        bytes({0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});
    const Bytes shortMessages = bytes({0xF0, 0xF7, 0xF0, 0x43, 0xF7, 0xF0, 0x41, 0x10, 0xF7});
    for (const auto& [name, data] : {std::pair{"capture.syx", Capture},
                                     std::pair{"identity.syx", join({longMaker, shortMessages})},
                                     std::pair{"backup.evt", registrationBackup()}}) {
        SCOPED_TRACE(name);
        Fixture f;
        const std::string path = f.dir.write(name, data);
        f.open(path);
        const MessageTableModel& model = f.window.model();
        const CommandResult run =
            runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " --list " + shellQuote(path));
        QStringList lines = QString::fromStdString(run.out).split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), model.rowCount());
        QStringList names;
        for (int c = 0; c < catalog::text::ListedColumns; ++c)
            names << model.headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(lines[0].simplified(), names.join(QLatin1Char(' ')));
        EXPECT_EQ(lines[0].toStdString(), catalog::text::listingHeader());
        for (int row = 0; row < model.rowCount(); ++row) {
            QString line;
            for (int c = 0; c < catalog::text::ListedColumns; ++c) {
                const catalog::text::Column& column = catalog::text::Columns[c];
                QString cell = model.index(row, c).data().toString();
                const int width = static_cast<int>(column.width);
                // The listing keeps the verdicts of the check sum column in line.
                if (c == catalog::text::Checksum && cell != QStringLiteral("-"))
                    cell = cell.section(' ', 0, 0).leftJustified(catalog::text::RuleWidth) + ' ' +
                           cell.section(' ', 1);
                // The last column has no padding, as nothing follows it. The others are padded on
                // the side the column asks for, with one blank between. A text wider than its
                // column is not cut, so it moves the rest of the line.
                line += c + 1 == catalog::text::ListedColumns ? cell
                        : column.right                        ? cell.rightJustified(width) + ' '
                                                              : cell.leftJustified(width) + ' ';
            }
            EXPECT_EQ(line.toStdString(), lines[row + 1].toStdString()) << "row " << row;
        }
    }
}

// Makers, models and reasons share one numbering of names: a model or a
// reason numbered after hundreds of makers keeps its own name.
TEST(MessageTable, NamesNumberedLateKeepTheirNames) {
    // Static, so that the texts outlive this test: nameNumber is given bare pointers, and nothing
    // in the test could tell when they are no longer used.
    static const std::vector<std::string> makers = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i)
            names.push_back("maker " + std::to_string(i));
        return names;
    }();
    // Uses up 300 numbers first, so that the model and the reason below get numbers above 255. A
    // number kept in a single byte would wrap there and give the name of a maker.
    for (const std::string& name : makers)
        nameNumber(name.c_str());
    static const char Model[] = "a model named late";
    static const char Reason[] = "a reason named late";
    catalog::Message m;
    m.maker.size = 1;
    m.maker.bytes[0] = 0x43;
    m.makerName = makers[299].c_str();
    m.modelName = Model;
    m.checksum.verdict = ChecksumVerdict::Bad;
    m.checksum.reason = Reason;
    const IndexEntry e = indexEntry(m);
    EXPECT_GT(e.modelName, 0xFF);
    EXPECT_GT(e.reason, 0xFF);
    EXPECT_EQ(makerText(e), "maker 299, a model named late (a reason named late)");
}

TEST(MessageTable, FilterByMakerFramingAndCheckSum) {
    Fixture f;
    f.open(f.dir.write("capture.syx", Capture));
    MessageTableModel& model = f.window.model();
    ASSERT_EQ(model.messageCount(), 8u);

    struct Case {
        MessageFilter filter;
        std::vector<std::size_t> rows; // message numbers shown
    };
    MessageFilter yamaha, interrupted, bad, goodRoland, none;
    // The key of a one-byte ID has 01 in its top byte, followed by the ID itself: 43 gives
    // 0x01430000 and 41 gives 0x01410000.
    yamaha.maker = 0x01430000;
    interrupted.status = Framing::Interrupted;
    bad.verdict = ChecksumVerdict::Bad;
    goodRoland.maker = 0x01410000;
    goodRoland.verdict = ChecksumVerdict::Good;
    none.maker = 0x01010000; // a maker the file does not hold
    // Conditions in one filter are joined by "and": goodRoland needs maker and check sum to fit.
    // Message 7 is in the Yamaha rows though it is cut off, as that filter sets no framing. The
    // empty filter comes last and brings back the rows the others hid.
    const Case cases[] = {
        {yamaha, {0, 3, 7}},  {interrupted, {5}}, {bad, {3}},
        {goodRoland, {1, 4}}, {none, {}},         {MessageFilter{}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        model.setFilter(c.filter);
        std::vector<std::size_t> shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown.push_back(model.messageAt(r));
        EXPECT_EQ(shown, c.rows);
    }

    // The window's own filter boxes: the makers met are offered by name.
    QComboBox* makers = f.window.makerFilter();
    const int roland = makers->findText(QStringLiteral("Roland (41)"));
    // findText gives -1 for a text that is not there, and 0 is a valid place.
    ASSERT_GE(roland, 0);
    EXPECT_GE(makers->findText(QStringLiteral("unknown 00 7F 7E")), 0);
    EXPECT_GE(makers->findText(QStringLiteral("unknown 66")), 0);
    makers->setCurrentIndex(roland);
    // Setting the index in code does not send activated, which Qt keeps for a choice by the user,
    // so the test sends it by hand.
    emit makers->activated(roland);
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(MessageTable, SortingKeepsFileOrderAmongEqualsAndFollowsTheFilter) {
    Fixture f;
    f.open(f.dir.write("capture.syx", Capture));
    MessageTableModel& model = f.window.model();
    const auto shown = [&] {
        std::vector<std::size_t> rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows.push_back(model.messageAt(r));
        return rows;
    };
    model.sort(MessageTableModel::Length, Qt::DescendingOrder);
    EXPECT_EQ(f.column(MessageTableModel::Length), "163,16,13,13,6,5,5,5");
    // Messages 1 and 4 both have 13 bytes, and 5, 6 and 7 have 5; they stay in file order in both
    // directions. Sorting down is therefore not the reverse of sorting up, which would give 7, 6,
    // 5.
    EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 3, 1, 4, 2, 5, 6, 7}));
    model.sort(MessageTableModel::Length, Qt::AscendingOrder);
    EXPECT_EQ(shown(), (std::vector<std::size_t>{5, 6, 7, 2, 1, 4, 3, 0}));
    model.sort(MessageTableModel::Maker, Qt::AscendingOrder);
    // One-byte IDs come before three-byte ones, so 41 stands first although the file also holds 00
    // 7F 7E.
    EXPECT_EQ(f.column(MessageTableModel::Maker).section(',', 0, 0), "Roland"); // by ID
    MessageFilter yamaha;
    yamaha.maker = 0x01430000;
    model.setFilter(yamaha); // the sort stays
    model.sort(MessageTableModel::Length, Qt::DescendingOrder);
    EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 3, 7}));
    model.sort(-1, Qt::AscendingOrder); // back to file order
    EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 3, 7}));

    // A sort chosen before a file is read holds for the rows as they come.
    Bytes many;
    // Lengths of 4 to 100 bytes in a scrambled order: i = 1 gives 7919 % 97 = 62 and a message of
    // 66 bytes. With 97 lengths for 20000 messages each length comes up some 206 times, which
    // gives the order among equals plenty to be tested on.
    for (int i = 0; i < 20000; ++i) {
        const Bytes m = join({bytes({0xF0, 0x43, 0x10}),
                              Bytes(static_cast<std::size_t>(i * 7919 % 97), 0x01), bytes({0xF7})});
        many.insert(many.end(), m.begin(), m.end());
    }
    model.setFilter({});
    // Set before the file is opened, so the rows must go to their sorted places as they are read,
    // and the sort must survive the change of file.
    model.sort(MessageTableModel::Length, Qt::AscendingOrder);
    f.open(f.dir.write("many.syx", many));
    ASSERT_EQ(model.rowCount(), 20000);
    for (int r = 1; r < model.rowCount(); ++r) {
        const IndexEntry& a = model.entry(model.messageAt(r - 1));
        const IndexEntry& b = model.entry(model.messageAt(r));
        ASSERT_TRUE(a.length < b.length || (a.length == b.length && a.offset < b.offset)) << r;
    }
}

TEST(MessageTable, HexOfTheSelectedMessage) {
    Fixture f;
    f.open(f.dir.write("capture.syx", Capture));
    // The Roland message with a clock byte inside: shown without it, its
    // header and check-sum byte marked.
    f.selectRows({1});
    // The clock byte F8 stood between the two 00 bytes in the file; without it the message has 12
    // bytes and fits one row of 16.
    const QString text = f.window.hexView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("00000000  F0 41 10 6A 12 01 00 00 28 06 51 F7")))
        << text.toStdString();
    const QString html = f.window.hexView()->toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("F0</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("51</span>")));
    // An Electone message has no device byte: its model, 72 at offset 3, is
    // still in the header.
    f.selectRows({3});
    EXPECT_TRUE(f.window.hexView()->toHtml().contains(QStringLiteral("72</span>")));

    MessageBytes read;
    ASSERT_TRUE(readMessageBytes(f.window.model().input(), catalog::Container::Raw, 0,
                                 f.window.model().entry(0), read));
    EXPECT_EQ(read.bytes, DxVoice);
    // 18 bytes fill one row of 16 and leave two for the next, whose label is its offset in hex,
    // 00000010.
    EXPECT_EQ(MessageTableWindow::hexRows(Bytes(read.bytes.begin(), read.bytes.begin() + 18))
                  .toStdString(),
              "00000000  F0 43 00 00 01 1B 00 01 02 03 04 05 06 07 08 09\n"
              "00000010  0A 0B\n");

    // A MIDI file's message joined from its packets.
    f.open(f.dir.write("song.mid", Song));
    ASSERT_EQ(f.window.model().messageCount(), 2u);
    ASSERT_TRUE(readMessageBytes(f.window.model().input(), catalog::Container::Smf, 1,
                                 f.window.model().entry(1), read));
    // The packets are F0 03 43 10 4C and F7 04 00 00 7E F7. The F7 that opens the second packet
    // and the two lengths are left out, so 1 + 3 + 4 gives 8 bytes.
    EXPECT_EQ(read.bytes, bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0xF7}));

    // A file changed behind the table's back is said so, not shown wrong.
    f.open(f.dir.write("capture.syx", Capture));
    // The new file has the same size and no F0 in it, so a test of the size alone would miss the
    // change.
    f.dir.write("capture.syx", Bytes(Capture.size(), 0x00));
    EXPECT_FALSE(readMessageBytes(f.window.model().input(), catalog::Container::Raw, 0,
                                  f.window.model().entry(0), read));
}

// A stream is read once, into its copy: the table, the hex view and the
// export all read that copy, long after the stream has gone.
TEST(MessageTable, AStreamIsShownAndExportedFromItsCopy) {
    Fixture f;
    const std::string fifo = (f.dir.path() / "stream").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A thread of its own, because opening a FIFO for writing waits until another side opens it
    // for reading. With both in one thread the test would hang.
    std::thread writer([&] {
        std::ofstream to(fifo, std::ios::binary);
        to.write(reinterpret_cast<const char*>(Capture.data()),
                 static_cast<std::streamsize>(Capture.size()));
    });
    const std::shared_ptr<InputFile> input = InputFile::open(fifo);
    writer.join();
    // From here on nothing can be read through the path again, so what the window shows must come
    // from the copy that input holds.
    std::filesystem::remove(fifo);
    f.window.showFile(QString::fromStdString(fifo), input);
    waitUntilRead(f.window.model());
    ASSERT_EQ(f.window.model().messageCount(), 8u);
    ASSERT_TRUE(f.window.model().totals().has_value());
    EXPECT_EQ(f.window.model().totals()->size, Capture.size());
    MessageBytes read;
    ASSERT_TRUE(readMessageBytes(f.window.model().input(), catalog::Container::Raw, 0,
                                 f.window.model().entry(0), read));
    EXPECT_EQ(read.bytes, DxVoice);

    const std::filesystem::path out = f.dir.path() / "out";
    std::filesystem::create_directory(out);
    f.selectRows({0});
    f.dialogs.folderAnswers.push_back(out.string());
    const auto result = f.window.exportSelected();
    ASSERT_EQ(result.written.size(), 1u) << (result.failed.empty() ? "" : result.failed[0]);
    EXPECT_EQ(readBytes(result.written[0]), DxVoice);
}

TEST(MessageTable, CopyRowsAndHex) {
    Fixture f;
    f.open(f.dir.write("capture.syx", Capture));
    // Chosen in the order 6, 2, but copied in the order of the table: offset 176 comes before 219.
    f.selectRows({6, 2});
    // Ctrl+C on the table copies the rows, not only the cell the table's own
    // copy would take.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.window.table()->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(f.window.table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "offset\tlength\tstatus\tdev\tmodel\tcheck sum\tfirst bytes\tmaker\n"
              "176\t6\tcomplete\t127\t-\t-\tF07E 7F09 01\tUniversal Non-Real Time: GM System On\n"
              "219\t5\tcomplete\t-\t-\t-\tF066 0102\tunknown 66\n");
    // Ctrl+Shift+C is the main window's Copy report everywhere; the hex has a key of its own.
    QTest::keyClick(f.window.table(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    // The hex is that of the current message alone, row 6, though two rows are selected.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "F0 66 01 02 F7\n");
}

TEST(MessageTable, EveryControlOfTheBarShowsWholeInANarrowWindow) {
    // A registration adds the box that turns the groups on and off.
    for (const auto& [name, data, boxes] :
         {std::tuple{"capture.syx", Capture, 7u}, std::tuple{"REG_001.B00", Registration, 8u}}) {
        SCOPED_TRACE(name);
        Fixture f;
        f.open(f.dir.write(name, data));
        const QWidget* rows =
            f.window.showsGroups() ? static_cast<QWidget*>(f.window.groupView()) : f.window.table();
        // The room beside a 405 px main window on a 1024 px screen, and less.
        const int narrowest = f.window.minimumSizeHint().width();
        EXPECT_LE(narrowest, 560) << "the smallest tool window";
        for (const int width : {1000, 619, 560, narrowest}) {
            SCOPED_TRACE(width);
            f.window.resize(width, 500);
            // Lets the layout place the controls anew before they are measured.
            QTest::qWait(50);
            EXPECT_EQ(f.window.width(), width);
            std::vector<QRect> controls;
            const QList<QWidget*> children = f.window.findChildren<QWidget*>();
            for (QWidget* control : children) {
                // Hidden check boxes are passed over, so the groups box does not count for a file
                // without groups. Combo boxes and tool buttons are taken even when hidden, and
                // then fail the test for being visible.
                if (!qobject_cast<QComboBox*>(control) && !qobject_cast<QToolButton*>(control) &&
                    !(qobject_cast<QCheckBox*>(control) && control->isVisibleTo(&f.window)))
                    continue;
                const QRect place(control->mapTo(&f.window, QPoint()), control->size());
                EXPECT_TRUE(control->isVisible());
                EXPECT_TRUE(f.window.rect().contains(place)) << control->metaObject()->className();
                EXPECT_GE(control->width(), control->minimumSizeHint().width())
                    << control->metaObject()->className();
                // Above the table, and clear of each other.
                EXPECT_LT(place.bottom(), rows->mapTo(&f.window, QPoint()).y());
                for (const QRect& other : controls)
                    EXPECT_FALSE(place.intersects(other));
                controls.push_back(place);
            }
            EXPECT_EQ(controls.size(), boxes);
        }
    }
}

TEST(MessageTable, ExportWritesCompleteMessagesAndAsksBeforeReplacing) {
    Fixture f;
    const std::string source = f.dir.write("REG01.syx", Capture);
    f.open(source);
    const std::filesystem::path out = f.dir.path() / "out";
    std::filesystem::create_directory(out);
    // A file already there under the name of message 2.
    const Bytes existing = bytes({1, 2, 3});
    const std::string taken = (out / "REG01-002-roland.syx").string();
    {
        TempDir scratch;
        std::filesystem::copy_file(scratch.write("x", existing), taken);
    }

    // Row 5 is the interrupted message, which is counted as skipped and not written. The other
    // names are made of the source's name, the message's number from 1 in three digits and its
    // maker, so row 6 gives REG01-007.
    f.selectRows({0, 1, 5, 6});
    f.dialogs.folderAnswers.push_back(out.string());
    f.dialogs.replaceAnswers.push_back(ReplaceAnswer::Keep);
    auto result = f.window.exportSelected();
    EXPECT_EQ(result.written,
              (std::vector<std::string>{(out / "REG01-001-yamaha.syx").string(),
                                        (out / "REG01-007-unknown-66.syx").string()}));
    EXPECT_EQ(result.kept, std::vector<std::string>{taken});
    EXPECT_EQ(result.skippedIncomplete, 1u); // the interrupted message
    EXPECT_EQ(f.dialogs.replaceAsked, std::vector<std::string>{taken});
    EXPECT_EQ(readBytes(taken), existing);
    EXPECT_EQ(readBytes((out / "REG01-001-yamaha.syx").string()), DxVoice);

    // Replace when told to; Cancel stops before anything else is written.
    f.dialogs.folderAnswers.push_back(out.string());
    // Questions come in the order of the messages. The first export left 001 there, so it is asked
    // about now and replaced; Cancel at 002 ends the run before 007 is reached.
    f.dialogs.replaceAnswers = {ReplaceAnswer::Replace, ReplaceAnswer::Cancel};
    result = f.window.exportSelected();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.written, std::vector<std::string>{(out / "REG01-001-yamaha.syx").string()});
    EXPECT_EQ(readBytes((out / "REG01-001-yamaha.syx").string()), DxVoice);
    EXPECT_EQ(readBytes(taken), existing) << "cancelled before the second";

    f.dialogs.folderAnswers.push_back(out.string());
    f.dialogs.replaceAnswers = {ReplaceAnswer::Keep, ReplaceAnswer::Replace, ReplaceAnswer::Keep};
    result = f.window.exportSelected();
    // 12 bytes and not 13: the export leaves out the clock byte F8 that stood inside the message
    // in the file, and the check sum 51 is still right, since it does not cover F8.
    EXPECT_EQ(readBytes(taken),
              bytes({0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0x00, 0x00, 0x28, 0x06, 0x51, 0xF7}));
    // No temporary file is left behind, and the source is untouched.
    for (const auto& entry : std::filesystem::directory_iterator(out))
        EXPECT_EQ(entry.path().extension(), ".syx") << entry.path();
    EXPECT_EQ(readBytes(source), Capture);

    // No folder chosen: nothing happens.
    result = f.window.exportSelected();
    EXPECT_TRUE(result.cancelled);
}

QString groupLine(MessageGroupModel& groups, int row) {
    return groups.index(row, 0).data().toString();
}

TEST(MessageTable, EmbeddedFilesShowAsGroupsWithTheirMessagesUnder) {
    Fixture f;
    const std::string path = f.dir.write("REG_001.B00", Registration);
    f.open(path);
    // The flat model is what it was: the listing's messages, in file order.
    expectSameAsListing(f.window.model(), listJson(path)[0]);
    ASSERT_TRUE(f.window.showsGroups());
    EXPECT_TRUE(f.window.groupBox()->isVisibleTo(&f.window));
    MessageGroupModel& groups = f.window.groupModel();
    ASSERT_EQ(groups.rowCount(), 4) << "three styles, then the message after the block";
    const char* const names[] = {"User 1", "User 2", "User 3"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex group = groups.index(row, 0);
        EXPECT_EQ(groups.fileOf(group), std::optional<std::size_t>(row));
        EXPECT_TRUE(groupLine(groups, row).startsWith(QStringLiteral("\"%1\", ").arg(names[row])))
            << groupLine(groups, row).toStdString();
        EXPECT_TRUE(groupLine(groups, row)
                        .endsWith(QStringLiteral("sections SInt, Main A") +
                                  (row == 0 ? "; chunks CASM" : "")))
            << groupLine(groups, row).toStdString();
        EXPECT_TRUE(f.window.groupView()->isFirstColumnSpanned(row, {}));
        ASSERT_EQ(groups.rowCount(group), 1);
        const QModelIndex message = groups.index(0, MessageTableModel::Maker, group);
        // With one message in each style, the flat row, the group's row and the file's number are
        // the same here, 0 to 2.
        EXPECT_EQ(groups.flatRow(message), std::optional<int>(row));
        EXPECT_EQ(groups.parent(message), group);
        EXPECT_EQ(message.data().toString(), "Yamaha");
        // Track and tick, which the flat table keeps for MIDI files.
        EXPECT_EQ(groups.index(0, MessageTableModel::Track, group).data().toString(), "0");
        EXPECT_EQ(groups.index(0, MessageTableModel::Tick, group).data().toString(), "0");
    }
    EXPECT_EQ(groupLine(groups, 0).toStdString(),
              "\"User 1\", 1 message - embedded MIDI file 0 at 9, " +
                  std::to_string(style("User 1", true, true).size()) +
                  " bytes, tempo 120 bpm, 3/4, sections SInt, Main A; chunks CASM");
    EXPECT_TRUE(
        groupLine(groups, 1).startsWith(QStringLiteral("\"User 2\", empty slot, 1 message")));
    EXPECT_EQ(groups.data(groups.index(1, 0), Qt::ForegroundRole).isValid(), true)
        << "an empty slot is greyed";
    EXPECT_EQ(groups.data(groups.index(0, 0), Qt::ForegroundRole).isValid(), false);
    EXPECT_EQ(groups.flatRow(groups.index(3, 0)), std::optional<int>(3));
    // The message after the block is the last thing in the file, six bytes long, so its offset is
    // the size less 6. Being in no embedded file, it has no track.
    EXPECT_EQ(groups.index(3, MessageTableModel::Offset).data().toString(),
              QString::number(Registration.size() - GmOn.size()));
    EXPECT_EQ(groups.index(3, MessageTableModel::Track).data().toString(), "");

    // A message of a style: its joined bytes in the hex view.
    QTreeView* view = f.window.groupView();
    view->setCurrentIndex(groups.index(0, 0, groups.index(0, 0)));
    EXPECT_TRUE(f.window.hexView()->toPlainText().contains(
        QStringLiteral("00000000  F0 43 10 4C 00 00 7E 00 F7")))
        << f.window.hexView()->toPlainText().toStdString();
    // A group: its line; selected, it stands for its messages.
    view->selectionModel()->setCurrentIndex(
        groups.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(f.window.hexView()->toPlainText(), groupLine(groups, 1));
    view->selectionModel()->select(groups.index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Message 1 is now chosen twice, by its group and by itself, and message 3 was selected in
    // between; the result still names each once, in file order.
    view->selectionModel()->select(groups.index(0, 0, groups.index(1, 0)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(f.window.selectedMessages(), (std::vector<std::size_t>{1, 3}));
    f.window.copySelectedRows();
    // The columns the groups show: track and tick for a message of a style,
    // empty for one outside.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "offset\tlength\tstatus\tdev\tmodel\tcheck sum\tfirst bytes\tmaker\ttrack\ttick\n" +
                  f.window.model().rowText(1).toStdString() + "\t0\t0\n" +
                  f.window.model().rowText(3).toStdString() + "\t\t\n");
    const std::filesystem::path out = f.dir.path() / "out";
    std::filesystem::create_directory(out);
    f.dialogs.folderAnswers.push_back(out.string());
    const auto result = f.window.exportSelected();
    ASSERT_EQ(result.written.size(), 2u) << (result.failed.empty() ? "" : result.failed[0]);
    // The export writes the joined message, not the bytes as they stand in the style, where a
    // length follows F0.
    EXPECT_EQ(readBytes(result.written[0]), StyleMessage);
    EXPECT_EQ(readBytes(result.written[1]), GmOn);

    // Sorting and filtering are the flat table's; the groups follow, and
    // an open group stays open.
    view->collapse(groups.index(0, 0));
    view->expand(groups.index(2, 0));
    view->sortByColumn(MessageTableModel::Length, Qt::AscendingOrder);
    // The GM message is shorter than the styles' messages, so it moves to the top. The style
    // messages are equal in length and keep their file order, which puts file 0 next.
    EXPECT_EQ(groups.flatRow(groups.index(0, 0)), std::optional<int>(0)) << "the shortest first";
    EXPECT_EQ(groups.fileOf(groups.index(1, 0)), std::optional<std::size_t>(0));
    // Asked through indexOfFile, because the sort has moved the groups to other rows; open or
    // closed goes with the file, not with the row.
    EXPECT_TRUE(view->isExpanded(groups.indexOfFile(2)));
    EXPECT_FALSE(view->isExpanded(groups.indexOfFile(0)));
    MessageFilter universal;
    // entry goes by the message's number in the file, so 3 is still the GM message although the
    // sort has put it in row 0.
    universal.maker = makerKey(f.window.model().entry(3));
    f.window.model().setFilter(universal);
    ASSERT_EQ(groups.rowCount(), 1) << "no group whose messages are all hidden";
    EXPECT_EQ(groups.flatRow(groups.index(0, 0)), std::optional<int>(0));
    f.window.model().setFilter({});
    view->sortByColumn(-1, Qt::AscendingOrder);
    EXPECT_EQ(groups.rowCount(), 4);

    // Grouping off: the flat table, with the same message current.
    view->setCurrentIndex(groups.index(0, 0, groups.index(2, 0)));
    f.window.groupBox()->setChecked(false);
    EXPECT_FALSE(f.window.showsGroups());
    // The two views share the current message: the one under file 2 is row 2 of the flat table,
    // and it is current again in the groups when they come back.
    EXPECT_EQ(f.window.table()->currentIndex().row(), 2);
    f.window.groupBox()->setChecked(true);
    EXPECT_EQ(view->currentIndex(), groups.index(0, 0, groups.index(2, 0)));

    // A file without embedded files has no groups to show.
    f.open(f.dir.write("capture.syx", Capture));
    EXPECT_FALSE(f.window.showsGroups());
    EXPECT_FALSE(f.window.groupBox()->isVisibleTo(&f.window));
    EXPECT_EQ(groups.rowCount(), 0);
}

// A style cut by the end of the file is marked as damaged, its message kept;
// the slots after it are not there to show.
TEST(MessageTable, ACutStyleIsMarked) {
    Fixture f;
    // Nine bytes of head, the first style and the single 00 after it. 60 bytes more keep the start
    // of the second style, with the rest and the third style gone.
    const std::size_t secondStyle = 9 + style("User 1", true, true).size() + 1;
    f.open(f.dir.write("cut.B00",
                       Bytes(Registration.begin(), Registration.begin() + secondStyle + 60)));
    MessageGroupModel& groups = f.window.groupModel();
    ASSERT_EQ(groups.rowCount(), 2);
    EXPECT_FALSE(groups.data(groups.index(0, 0), Qt::BackgroundRole).isValid());
    EXPECT_TRUE(groups.data(groups.index(1, 0), Qt::BackgroundRole).isValid());
    EXPECT_TRUE(groupLine(groups, 1).contains(QStringLiteral("cut by the end of the file")));
    ASSERT_TRUE(f.window.model().totals());
    EXPECT_EQ(f.window.model().totals()->verdict(), catalog::FileVerdict::Damaged);
}

TEST(MessageTable, BeyondTheMessagesHeldItCountsThemAndNamesTheListing) {
    Fixture f;
    Bytes file;
    for (int i = 0; i < 250; ++i)
        file.insert(file.end(), {0xF0, 0x43, static_cast<std::uint8_t>(i % 2 ? 0x10 : 0x20), 0xF7});
    const std::string path = f.dir.write("pairs.syx", file);
    // Set before the file is opened, as it bounds what is kept while reading; raising it further
    // down is followed by opening the file again.
    f.window.model().setMostHeld(100);
    f.open(path);
    const MessageTableModel& model = f.window.model();
    EXPECT_EQ(model.messageCount(), 100u);
    EXPECT_EQ(model.messagesRead(), 250u);
    EXPECT_FALSE(model.holdsEveryMessage());
    ASSERT_TRUE(model.totals());
    EXPECT_EQ(model.totals()->messages, 250u) << "the totals are the whole file's";
    EXPECT_TRUE(f.window.statusText().startsWith(
        "250 messages; the first 100 are shown here, and pennovar-report --list pairs.syx lists "
        "every one"))
        << f.window.statusText().toStdString();
    // The held messages are the file's first, and sort and filter as ever.
    EXPECT_EQ(model.entry(99).offset, 99u * 4);
    f.window.table()->sortByColumn(MessageTableModel::FirstBytes, Qt::AscendingOrder);
    EXPECT_EQ(model.rowCount(), 100);
    // F043 10 sorts before F043 20; the odd messages have it, so number 1 comes to the top.
    EXPECT_EQ(model.index(0, MessageTableModel::FirstBytes).data().toString(), "F043 10");

    // A file within the bound holds every message.
    f.window.model().setMostHeld(MessageTableModel::MostMessagesHeld);
    f.open(path);
    EXPECT_EQ(model.messageCount(), 250u);
    EXPECT_TRUE(model.holdsEveryMessage());
}

TEST(MessageTable, StopKeepsTheRowsReadSoFar) {
    Fixture f;
    Bytes many;
    // About 49 MB, 300000 times 163 bytes, so that the reading is likely still under way when the
    // first rows arrive and stop can cut it short.
    for (int i = 0; i < 300000; ++i)
        many.insert(many.end(), DxVoice.begin(), DxVoice.end());
    const std::string path = f.dir.write("many.syx", many);
    f.window.showFile(QString::fromStdString(path));
    QElapsedTimer timer;
    timer.start();
    while (f.window.model().rowCount() == 0 && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    f.window.model().stop();
    const int rows = f.window.model().rowCount();
    EXPECT_GT(rows, 0);
    EXPECT_FALSE(f.window.model().loading());
    QApplication::processEvents(); // batches still queued are not added
    EXPECT_EQ(f.window.model().rowCount(), rows);
    // A fast machine may have read the file to its end before stop was called; then nothing was
    // stopped, and the full count of rows is right as well.
    EXPECT_TRUE(f.window.model().stopped() || static_cast<std::size_t>(rows) == 300000u);
}

} // namespace
