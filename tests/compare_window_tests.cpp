// SPDX-License-Identifier: MIT
// Two files compared in the window, headless: the aligned rows' arithmetic
// on its own, the tables, marks and hex views on crafted pairs, a stream and
// unreadable files, and the folder check's Duplicates view against the
// report tool's --duplicates.

#include "catalog_support.h"
#include "compare_rows.h"
#include "compare_window.h"
#include "folder_check_window.h"
#include "message_table_window.h"
#include "scripted_tool_dialogs.h"
#include "tool_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <thread>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;

namespace {

// --- The aligned rows, without a window

compare::Difference difference(char kind, std::int64_t a, std::int64_t b) {
    // A negative index stands for a side without the message and leaves that optional unset, so a
    // removed message is written difference('-', 1, -1). The parameters are signed for this, and
    // the cast to unsigned comes after the check. A kind other than '-' or '+' becomes Changed.
    compare::Difference d;
    d.kind = kind == '-'   ? compare::DifferenceKind::Removed
             : kind == '+' ? compare::DifferenceKind::Added
                           : compare::DifferenceKind::Changed;
    if (a >= 0)
        d.a = compare::MessageSide{static_cast<std::uint64_t>(a)};
    if (b >= 0)
        d.b = compare::MessageSide{static_cast<std::uint64_t>(b)};
    return d;
}

// The rows as "=0,0 -1,_ +_,1 ~2,2": kind, then each side's message or _.
std::string rowsText(const CompareRows& rows) {
    std::string text;
    for (std::uint64_t r = 0; r < rows.size(); ++r) {
        const AlignedRow row = rows.at(r);
        // The position in this array is the numeric value of the row's kind, so the four
        // characters must stay in the order equal, removed, added, changed, as the enumerators are
        // numbered. A new or moved enumerator needs the same change here.
        const char kinds[] = {'=', '-', '+', '~'};
        text += (r ? " " : "") + std::string(1, kinds[static_cast<int>(row.kind)]) +
                (row.a ? std::to_string(*row.a) : "_") + "," +
                (row.b ? std::to_string(*row.b) : "_");
    }
    return text;
}

// One pairing to lay out: the differences in row order, the count of complete messages on each
// side, and the expected text from rowsText(). Messages that no difference mentions must come out
// as equal rows, which is why both counts are needed.
struct RowsCase {
    const char* name;
    std::vector<compare::Difference> differences;
    std::uint64_t completeA, completeB;
    const char* rows;
};

TEST(CompareRows, AlignAsTheComparisonMatched) {
    // The counts must agree with the differences: what is left after taking out removed and
    // changed messages from A equals what is left of B without added and changed ones. In the last
    // case A leaves 5 - 2 = 3 and B leaves 6 - 3 = 3, so 3 equal rows and 4 differences make 7
    // rows.
    const RowsCase cases[] = {
        {"equal", {}, 3, 3, "=0,0 =1,1 =2,2"},
        {"both empty", {}, 0, 0, ""},
        {"added at the start", {difference('+', -1, 0)}, 2, 3, "+_,0 =0,1 =1,2"},
        {"added in the middle", {difference('+', -1, 1)}, 2, 3, "=0,0 +_,1 =1,2"},
        {"added at the end", {difference('+', -1, 2)}, 2, 3, "=0,0 =1,1 +_,2"},
        {"removed in the middle", {difference('-', 1, -1)}, 3, 2, "=0,0 -1,_ =2,1"},
        {"changed last", {difference('~', 2, 2)}, 3, 3, "=0,0 =1,1 ~2,2"},
        {"reordered: removed and added",
         {difference('-', 0, -1), difference('+', -1, 1)},
         2,
         2,
         "-0,_ =1,0 +_,1"},
        {"everything at once",
         {difference('-', 1, -1), difference('+', -1, 1), difference('~', 3, 3),
          difference('+', -1, 5)},
         5,
         6,
         "=0,0 -1,_ +_,1 =2,2 ~3,3 =4,4 +_,5"},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CompareRows rows(c.differences, c.completeA, c.completeB);
        EXPECT_EQ(rowsText(rows), c.rows);
        // Every message of each side is found at its row.
        for (std::uint64_t r = 0; r < rows.size(); ++r) {
            // The way back is checked too: rowOfA() and rowOfB() must undo at(). A side that is
            // empty in this row has no message to look up, so it is skipped.
            const AlignedRow row = rows.at(r);
            if (row.a)
                EXPECT_EQ(rows.rowOfA(*row.a), r);
            if (row.b)
                EXPECT_EQ(rows.rowOfB(*row.b), r);
        }
    }
}

TEST(CompareRows, StepsFromDifferenceToDifference) {
    // =0,0 -1,_ =2,1 =3,2 =4,3 ~5,4 =6,5
    const CompareRows rows({difference('-', 1, -1), difference('~', 5, 4)}, 7, 6);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.firstDifference(), 1u);
    EXPECT_EQ(rows.nextDifference(0), 1u);
    // The search begins after the given row, not at it: from row 1, itself a difference, the
    // answer is 5. previousDifference() is strict in the same way, so 5 leads back to 1, and past
    // either end there is nullopt.
    EXPECT_EQ(rows.nextDifference(1), 5u);
    EXPECT_EQ(rows.nextDifference(3), 5u);
    EXPECT_EQ(rows.nextDifference(5), std::nullopt);
    EXPECT_EQ(rows.previousDifference(6), 5u);
    EXPECT_EQ(rows.previousDifference(5), 1u);
    EXPECT_EQ(rows.previousDifference(1), std::nullopt);
    // The number held by a row is the position in the list of differences, not a message number:
    // row 5 holds the second one, index 1. An equal row holds none.
    EXPECT_EQ(rows.at(5).difference, 1u);
    EXPECT_EQ(rows.at(4).difference, std::nullopt);
    EXPECT_EQ(CompareRows({}, 4, 4).firstDifference(), std::nullopt);
}

TEST(CompareRows, DifferingBytesIncludeTheLongerTail) {
    // The result has one flag for each byte of mine, compared with the byte of other at the same
    // position; nothing is realigned. In the third case the 2 meets F7 and differs, and the last
    // two bytes differ because other has ended. In the fourth, F7 meets 1, and the extra bytes of
    // other get no flag.
    const struct {
        Bytes mine, other;
        std::vector<bool> differs;
    } cases[] = {
        {bytes({0xF0, 1, 2, 0xF7}), bytes({0xF0, 1, 2, 0xF7}), {false, false, false, false}},
        {bytes({0xF0, 1, 2, 0xF7}), bytes({0xF0, 1, 3, 0xF7}), {false, false, true, false}},
        {bytes({0xF0, 1, 2, 3, 0xF7}), bytes({0xF0, 1, 0xF7}), {false, false, true, true, true}},
        {bytes({0xF0, 0xF7}), bytes({0xF0, 1, 2, 0xF7}), {false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(differingBytes(c.mine, c.other), c.differs);
}

// --- The window

bool waitFor(const std::function<bool()>& done) {
    // Runs the event loop while waiting, since the windows report their results through it; a
    // plain sleep would hold those events back. Each pass handles events for up to 20 ms, and the
    // wait is given up after 60 seconds.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass delivers what was queued when the condition came true. The condition is then
    // asked again, so a timeout returns false, and it has to be one that still holds after further
    // events.
    QApplication::processEvents();
    return done();
}

// Eight consecutive values starting at seed * 7, so seed 2 gives 14 to 21. The mask keeps them
// below 0x80, where no byte can be taken for F0, F7 or another status byte.
Bytes data(int seed) {
    Bytes d;
    for (int i = 0; i < 8; ++i)
        d.push_back(static_cast<std::uint8_t>((seed * 7 + i) & 0x7F));
    return d;
}

Bytes message(int address, int seed) {
    // The address tells messages apart as well as the seed, so two calls give equal bytes when
    // both arguments match. Tests that need a duplicate or a matching message rely on this.
    return yamahaAddress(0x4C, bytes({0x08, 0x00, address}), data(seed));
}

// A: messages 1, 2, 3, 4. B: 1, 2 with one data byte changed, 3, 9, 4.
struct Pair {
    // The folder has to live as long as the two paths are used, so it is kept here beside them.
    TempDir dir;
    std::string a, b;
    Pair() {
        a = dir.write("A.syx", join({message(1, 1), message(2, 2), message(3, 3), message(4, 4)}));
        Bytes changed = yamahaAddress(0x4C, bytes({0x08, 0x00, 2}), data(2));
        // Flipping 0x10 leaves the top bit alone, so a data byte stays a data byte and the message
        // remains complete. The address is untouched, which lets the comparison pair the two as
        // one changed message instead of one removed and one added.
        changed[11] ^= 0x10;
        b = dir.write("B.syx",
                      join({message(1, 1), changed, message(3, 3), message(9, 9), message(4, 4)}));
    }
};

// One character for each row, with a dot for an empty mark. A dot therefore covers both an
// unchanged message and a gap: the added message reads '+' in B's column and '.' in A's.
std::string markColumn(CompareTableModel& model) {
    std::string marks;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString mark = model.index(r, CompareTableModel::Mark).data().toString();
        marks += mark.isEmpty() ? "." : mark.toStdString();
    }
    return marks;
}

TEST(CompareWindow, ShowsBothTablesAlignedAndMarked) {
    Pair pair;
    ScriptedToolDialogs dialogs;
    CompareWindow window(dialogs);
    QSignalSpy finished(&window, &CompareWindow::finished);
    window.compareFiles(QString::fromStdString(pair.a), QString::fromStdString(pair.b));
    // The comparison goes on after compareFiles() returns, so the status, the models and the
    // selection are read once running() has turned false.
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(window.statusText().startsWith("Different: 1 changed, 1 added, 0 removed; 3 "
                                               "unchanged."))
        << window.statusText().toStdString();

    // A holds four messages but its table has five rows: the gap beside B's added message counts
    // as a row, which keeps equal row numbers level in both tables.
    ASSERT_EQ(window.modelA().rowCount(), 5);
    ASSERT_EQ(window.modelB().rowCount(), 5);
    EXPECT_EQ(markColumn(window.modelA()), ".~...");
    EXPECT_EQ(markColumn(window.modelB()), ".~.+.");
    // Rows level: the same offsets as the files hold, a gap beside the added one.
    const std::size_t size = message(1, 1).size();
    const auto offset = [](CompareTableModel& model, int row) {
        return model.index(row, CompareTableModel::Offset).data().toString().toStdString();
    };
    EXPECT_EQ(offset(window.modelA(), 4), std::to_string(3 * size));
    EXPECT_EQ(offset(window.modelB(), 4), std::to_string(4 * size));
    EXPECT_EQ(offset(window.modelA(), 3), "");
    EXPECT_EQ(offset(window.modelB(), 3), std::to_string(3 * size));
    // Coloured where they differ, the gap too; unchanged rows left plain.
    for (int r = 0; r < 5; ++r) {
        const bool differs = r == 1 || r == 3;
        // An invalid variant means the model asks for no colour and the view draws its default
        // background. Column 2 stands for the row here.
        EXPECT_EQ(window.modelA().index(r, 2).data(Qt::BackgroundRole).isValid(), differs) << r;
        EXPECT_EQ(window.modelB().index(r, 2).data(Qt::BackgroundRole).isValid(), differs) << r;
    }

    // The first difference is selected on both sides, its differing byte marked.
    EXPECT_EQ(window.tableA()->currentIndex().row(), 1);
    EXPECT_EQ(window.tableB()->currentIndex().row(), 1);
    for (QTextEdit* hex : {window.hexA(), window.hexB()}) {
        EXPECT_TRUE(hex->toPlainText().contains("1 bytes differ, the first at 11"))
            << hex->toPlainText().toStdString();
        // The colour is expected twice in each hex view, once for the differing byte and once in
        // the key that explains it. A change to the colour or to the key's markup has to be
        // followed here.
        EXPECT_EQ(hex->toHtml().count("background-color:#ff9d9d"), 2) << "the byte and the key";
    }
    // Next and back: the added message, one side empty.
    window.nextDifference();
    EXPECT_EQ(window.tableB()->currentIndex().row(), 3);
    EXPECT_TRUE(window.hexA()->toPlainText().startsWith("Not in this file"));
    EXPECT_TRUE(window.hexB()->toPlainText().contains("at offset " + QString::number(3 * size)));
    // Row 3 is the last difference, so this step must leave the selection where it is and not wrap
    // round to row 1.
    window.nextDifference();
    EXPECT_EQ(window.tableA()->currentIndex().row(), 3) << "no difference after the last";
    window.previousDifference();
    EXPECT_EQ(window.tableA()->currentIndex().row(), 1);
    // A row chosen on one side is chosen on the other.
    window.tableB()->selectRow(4);
    EXPECT_EQ(window.tableA()->currentIndex().row(), 4);
    // The number in the hex view counts the file's own messages from 1 and not the table's rows:
    // row 4 is the fourth message of A because row 3 is a gap there.
    EXPECT_TRUE(window.hexA()->toPlainText().contains("Message 4 at offset"));
}

TEST(CompareWindow, TheSameMessagesAreEqualWhateverTheFramingAround) {
    TempDir dir;
    const Bytes messages = join({message(1, 1), message(2, 2)});
    const std::string a = dir.write("A.syx", messages);
    // Bytes outside and a stray F7 do not make the two differ.
    const std::string b = dir.write("B.syx", join({bytes({0x01, 0xF7}), messages}));
    ScriptedToolDialogs dialogs;
    CompareWindow window(dialogs);
    window.compareFiles(QString::fromStdString(a), QString::fromStdString(b));
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    EXPECT_TRUE(window.statusText().startsWith("Equal"));
    // The damage is still reported in the status, although it does not count as a difference
    // between the files.
    EXPECT_TRUE(window.statusText().contains("Second file: 2 complete; framing damage: "))
        << window.statusText().toStdString();
    EXPECT_EQ(markColumn(window.modelA()), "..");
    // Without a difference there is nowhere to step to, so the action is disabled.
    EXPECT_FALSE(window.nextAction()->isEnabled());
}

TEST(CompareWindow, FilesThatCannotBeComparedSayWhy) {
    TempDir dir;
    const std::string good = dir.write("A.syx", message(1, 1));
    // The folder must exist, otherwise this case would give the same error as the missing file.
    std::filesystem::create_directory(dir.path() / "folder");
    // The device has to be turned down by its type and not by reading it: /dev/zero has no end. A
    // named pipe is not a regular file either, yet it is accepted, as the stream test below shows.
    const struct {
        const char* name;
        std::string other;
        const char* says;
    } cases[] = {
        {"missing", (dir.path() / "none.syx").string(), "No such file or directory"},
        {"a folder", (dir.path() / "folder").string(), "not a file"},
        {"a device", "/dev/zero", "not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedToolDialogs dialogs;
        CompareWindow window(dialogs);
        window.compareFiles(QString::fromStdString(good), QString::fromStdString(c.other));
        ASSERT_TRUE(waitFor([&] { return !window.running(); }));
        // The message names the file that failed, here the second one, followed by the reason.
        EXPECT_TRUE(window.statusText().startsWith("Cannot compare " +
                                                   QString::fromStdString(c.other) + ": "));
        EXPECT_TRUE(window.statusText().contains(c.says)) << window.statusText().toStdString();
        // The first file is readable, but half a comparison is not shown: its table stays empty as
        // well.
        EXPECT_EQ(window.modelA().rowCount(), 0);
    }
}

TEST(CompareWindow, AStreamIsReadOnceAndCompared) {
    Pair pair;
    const std::string fifo = (pair.dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a named pipe for writing blocks until somebody opens it for reading. The writer
    // needs its own thread, as the window that starts the reading is driven from this one.
    std::thread writer([&] {
        const Bytes b = readBytes(pair.b);
        if (FILE* out = std::fopen(fifo.c_str(), "wb")) {
            std::fwrite(b.data(), 1, b.size(), out);
            std::fclose(out);
        }
    });
    ScriptedToolDialogs dialogs;
    CompareWindow window(dialogs);
    // Both files chosen through the dialog, one after the other.
    dialogs.fileAnswers = {pair.a, fifo};
    window.chooseFiles();
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    writer.join();
    EXPECT_TRUE(window.statusText().startsWith("Different: 1 changed, 1 added"))
        << window.statusText().toStdString();
    // The hex of the stream's message comes from its copy.
    window.selectRow(3);
    EXPECT_TRUE(window.hexB()->toPlainText().contains("Message 4 at offset"))
        << window.hexB()->toPlainText().toStdString();

    // Cancelled at either question: nothing compared.
    dialogs.fileAnswers = {std::nullopt};
    window.chooseFiles();
    dialogs.fileAnswers = {pair.a, std::nullopt};
    window.chooseFiles();
    EXPECT_FALSE(window.running());
    // The five rows belong to the comparison before: a cancelled question leaves the earlier
    // result on show.
    EXPECT_EQ(window.modelA().rowCount(), 5);
}

// A stream nobody writes is awaited until the comparison is given up: by
// Cancel (or Esc), which keeps the window, or by closing the window.
TEST(CompareWindow, CancelOrClosingWhileAStreamIsAwaitedGivesItUp) {
    const struct {
        const char* name;
        bool close;
    } cases[] = {{"Cancel", false}, {"closing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string a = dir.write("A.syx", message(1, 1));
        const std::string fifo = (dir.path() / "fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ScriptedToolDialogs dialogs;
        CompareWindow window(dialogs);
        QSignalSpy finished(&window, &CompareWindow::finished);
        // Cancel follows the running comparison: disabled before it, enabled as soon as
        // compareFiles() has returned, and disabled again once it was given up.
        EXPECT_FALSE(window.cancelAction()->isEnabled());
        EXPECT_EQ(window.cancelAction()->shortcut(), QKeySequence(Qt::Key_Escape));
        window.compareFiles(QString::fromStdString(a), QString::fromStdString(fifo));
        EXPECT_TRUE(window.running());
        EXPECT_EQ(window.statusText(), "Comparing…");
        EXPECT_TRUE(window.cancelAction()->isEnabled());
        if (c.close) {
            window.close();
            // No event loop runs between close() and this check, so closing has to end the
            // comparison before it returns. Cancel may take effect later, which is why the other
            // branch waits.
            EXPECT_FALSE(window.running());
        } else {
            window.cancelAction()->trigger();
            ASSERT_TRUE(waitFor([&] { return !window.running(); }));
            EXPECT_TRUE(window.isVisible());
        }
        // A comparison given up reports its end once as well, just like one that ran through, so
        // whoever listens for finished() is not left waiting.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(window.statusText(), "Comparison stopped.");
        EXPECT_FALSE(window.cancelAction()->isEnabled());
        EXPECT_EQ(window.modelA().rowCount(), 0);
    }
}

TEST(CompareWindow, IgnoreDeviceComparesAgainAsTheReportToolDoes) {
    TempDir dir;
    const std::string a = dir.write("A.syx", join({message(1, 1), message(2, 2)}));
    Bytes otherDevice = message(2, 2);
    // Replaces the low four bits of the third byte, the device number, and keeps the high four.
    // The data bytes stay equal, so the device is the sole difference between the two messages.
    otherDevice[2] = static_cast<std::uint8_t>((otherDevice[2] & 0xF0) | 0x05);
    const std::string b = dir.write("B.syx", join({message(1, 1), otherDevice}));
    ScriptedToolDialogs dialogs;
    CompareWindow window(dialogs);
    window.compareFiles(QString::fromStdString(a), QString::fromStdString(b));
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    EXPECT_TRUE(window.statusText().startsWith("Different: 0 changed, 1 added, 1 removed"))
        << window.statusText().toStdString();
    // Ticked: compared again at once, the device byte left out.
    window.ignoreDeviceBox()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    EXPECT_TRUE(window.statusText().startsWith("Equal")) << window.statusText().toStdString();
    EXPECT_EQ(markColumn(window.modelB()), "..");
    window.ignoreDeviceBox()->setChecked(false);
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    // The device is part of a message's header: not one changed, but one
    // removed and another added.
    EXPECT_EQ(markColumn(window.modelA()), ".-.");
    EXPECT_EQ(markColumn(window.modelB()), "..+");
}

// Each row's cells and hex are read again from the file: they must be those
// of the right message also after messages that are not complete, and for
// one with a real-time byte inside.
TEST(CompareWindow, RowsReadAgainShowTheirOwnMessages) {
    TempDir dir;
    const Bytes first = message(1, 1), second = message(2, 2), third = message(3, 3);
    Bytes clocked = message(4, 4);
    // A real-time byte such as F8 may stand between any two bytes of a message without ending it.
    // It still takes up a place in the file, so the row's length and the offset of the next
    // message must count it.
    clocked.insert(clocked.begin() + 5, 0xF8);
    const Bytes cut(first.begin(), first.begin() + 6); // interrupted by the next F0
    // Seven messages begin in this file, and the three cut ones have no row. The complete ones are
    // therefore numbers 2, 5, 6 and 7, shown in rows 0 to 3.
    const Bytes file = join({cut, first, cut, cut, second, clocked, third});
    const std::string a = dir.write("A.syx", file);
    const std::string b = dir.write("B.syx", join({first, second, clocked, third}));
    ScriptedToolDialogs dialogs;
    CompareWindow window(dialogs);
    window.compareFiles(QString::fromStdString(a), QString::fromStdString(b));
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    EXPECT_TRUE(window.statusText().startsWith("Equal")) << window.statusText().toStdString();
    const struct {
        int row;
        std::size_t offset, length;
        int number; // among all of A's messages, from 1
    } rows[] = {
        {0, cut.size(), first.size(), 2},
        {1, 3 * cut.size() + first.size(), second.size(), 5},
        {2, 3 * cut.size() + first.size() + second.size(), clocked.size(), 6},
        {3, 3 * cut.size() + first.size() + second.size() + clocked.size(), third.size(), 7},
    };
    ASSERT_EQ(window.modelA().rowCount(), 4);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        const auto cell = [&](int column) {
            return window.modelA().index(r.row, column).data().toString().toStdString();
        };
        EXPECT_EQ(cell(CompareTableModel::Offset), std::to_string(r.offset));
        EXPECT_EQ(cell(CompareTableModel::Length), std::to_string(r.length));
        EXPECT_EQ(cell(CompareTableModel::Maker), "Yamaha");
        // The same message lies at another offset in B, so equal cells show that both tables read
        // the right bytes.
        EXPECT_EQ(cell(CompareTableModel::Checksum), window.modelB()
                                                         .index(r.row, CompareTableModel::Checksum)
                                                         .data()
                                                         .toString()
                                                         .toStdString());
        // The hex view is filled by a selection, so each row is selected before its text is
        // checked.
        window.selectRow(r.row);
        EXPECT_TRUE(window.hexA()->toPlainText().startsWith(
            QStringLiteral("Message %1 at offset %2").arg(r.number).arg(r.offset)))
            << window.hexA()->toPlainText().toStdString();
    }
}

// --- The folder check's Duplicates view

TEST(FolderCheckDuplicates, TheSameGroupsAsTheReportToolAndADoubleClickShowsTheMessage) {
    TempDir dir;
    const Bytes shared = message(5, 5);
    dir.write("A.syx", join({message(1, 1), shared}));
    std::filesystem::create_directory(dir.path() / "sub");
    // The shared message appears once in A.syx and twice in sub/B.syx: one group with three
    // places, two of them in the same file. The other messages occur once and must not form a
    // group.
    dir.write("sub/B.syx", join({shared, message(2, 2), shared}));
    dir.write("C.syx", message(3, 3));

    ScriptedToolDialogs dialogs;
    std::vector<std::string> chosen;
    // The callback stands in for the main window and records the paths it is asked to open. Going
    // through ToolWindows, and not a lone folder window, connects the double click with the
    // message table.
    ToolWindows tools(dialogs, [&](const std::string& path) { chosen.push_back(path); });
    FolderCheckWindow& window = tools.folderCheck();
    QSignalSpy found(&window, &FolderCheckWindow::duplicatesFound);
    window.checkFolder(QString::fromStdString(dir.path().string()));
    // The search for duplicates waits until its view is shown; checking a folder does not start it
    // while another view is in front.
    EXPECT_TRUE(window.duplicatesLabel()->text().contains("when this view is shown"));
    window.showDuplicates();
    ASSERT_TRUE(waitFor([&] { return found.count() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));

    // The report tool is run on the same folder and its output taken as the expected result, so
    // groups, their order and the order of places must agree between the two.
    const CommandResult tool =
        runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " --duplicates --json " +
                   shellQuote(dir.path().string()));
    ASSERT_EQ(tool.status, 0) << tool.err;
    const nlohmann::json groups = nlohmann::json::parse(tool.out);
    DuplicatesModel& model = window.duplicates();
    // Fatal on a mismatch, because the loop uses the model's row numbers as indexes into the
    // tool's list.
    ASSERT_EQ(static_cast<std::size_t>(model.rowCount()), groups.size());
    // The model shows paths without the folder in front, while the tool and occurrence() give them
    // whole. The slash belongs to the prefix, so "sub/B.syx" is left and not "/sub/B.syx".
    const std::string prefix = dir.path().string() + "/";
    for (int g = 0; g < model.rowCount(); ++g) {
        const nlohmann::json& group = groups[static_cast<std::size_t>(g)];
        const QModelIndex row = model.index(g, 0);
        EXPECT_EQ(model.index(g, DuplicatesModel::Length).data().toULongLong(),
                  group["length"].get<std::uint64_t>());
        EXPECT_EQ(model.index(g, DuplicatesModel::Count).data().toULongLong(),
                  group["count"].get<std::uint64_t>());
        ASSERT_EQ(static_cast<std::size_t>(model.rowCount(row)), group["occurrences"].size());
        for (int o = 0; o < model.rowCount(row); ++o) {
            const nlohmann::json& place = group["occurrences"][static_cast<std::size_t>(o)];
            const std::string path = place["path"];
            // Shown below the folder, chosen whole.
            EXPECT_EQ(model.index(o, DuplicatesModel::Message, row).data().toString().toStdString(),
                      path.substr(prefix.size()));
            const auto occurrence = model.occurrence(model.index(o, DuplicatesModel::Offset, row));
            ASSERT_TRUE(occurrence);
            EXPECT_EQ(occurrence->path, path);
            EXPECT_EQ(occurrence->offset, place["offset"].get<std::uint64_t>());
        }
        EXPECT_FALSE(model.occurrence(row)) << "a group's own row is no place";
    }
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(window.duplicatesLabel()->text().startsWith("1 messages found more than once in 3"))
        << window.duplicatesLabel()->text().toStdString();

    // A double click on the second copy in sub/B.syx: that file chosen, and
    // its message table open at that message.
    QTreeView* view = window.duplicatesView();
    // A place inside a collapsed group has no rectangle on screen, so the tree is opened before
    // the position for the mouse is asked for.
    view->expandAll();
    // Places run A.syx, then sub/B.syx twice, so index 2 is the second copy in sub/B.syx. The
    // first copy is at index 1 with the same name, and the two can be told apart by offset alone.
    const QModelIndex place = model.index(2, 0, model.index(0, 0));
    ASSERT_EQ(place.data().toString(), "sub/B.syx");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect cell = view->visualRect(place);
    // An item view accepts a double click on the item that was pressed last, so a single click on
    // the same cell goes first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    const std::string b = (dir.path() / "sub" / "B.syx").string();
    EXPECT_EQ(chosen, std::vector<std::string>{b});
    MessageTableWindow& messages = tools.messageTable();
    // The message table loads its file after it is opened, and the row for the wanted message can
    // be current only when loading is over.
    ASSERT_TRUE(waitFor([&] { return !messages.model().loading(); }));
    ASSERT_TRUE(messages.table()->currentIndex().isValid());
    // A table row is translated to a message number before use. Numbers count from 0 here: the
    // file holds shared, message 2 and shared, so the second copy is number 2, behind the two
    // others in the file.
    const std::size_t number = messages.model().messageAt(messages.table()->currentIndex().row());
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(messages.model().entry(number).offset, shared.size() + message(2, 2).size());
}

TEST(FolderCheckDuplicates, ANewFolderForgetsTheGroupsOfTheLast) {
    TempDir first, second;
    first.write("A.syx", message(1, 1));
    first.write("B.syx", message(1, 1));
    second.write("C.syx", message(2, 2));
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    QSignalSpy found(&window, &FolderCheckWindow::duplicatesFound);
    window.checkFolder(QString::fromStdString(first.path().string()));
    window.showDuplicates();
    ASSERT_TRUE(waitFor([&] { return found.count() == 1; }));
    EXPECT_EQ(window.duplicates().rowCount(), 1);
    // The view stays shown: the next folder's groups are looked for at once.
    window.checkFolder(QString::fromStdString(second.path().string()));
    // Checked without running the event loop, so the old group must be dropped by checkFolder()
    // itself and not when the new search ends. The next check, after the signal, shows that the
    // new folder has none of its own.
    EXPECT_EQ(window.duplicates().rowCount(), 0);
    // The signal comes after a search without a result too; the count reaches 2 although no group
    // was found.
    ASSERT_TRUE(waitFor([&] { return found.count() == 2; }));
    EXPECT_EQ(window.duplicates().rowCount(), 0);
    EXPECT_TRUE(window.duplicatesLabel()->text().startsWith("No message is found more than once"));
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
}

// The search stopped (Cancel, or the window closed) however far it got:
// the view shown again looks again and finds every group.
TEST(FolderCheckDuplicates, ASearchStoppedIsLookedForAgainWhenShown) {
    TempDir dir;
    for (int copy = 0; copy < 3; ++copy)
        dir.write("copy" + std::to_string(copy) + ".syx", join({message(1, 1), message(2, 2)}));
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    window.checkFolder(QString::fromStdString(dir.path().string()));
    // The folder check is finished first, so the cancel below meets the search for duplicates
    // alone.
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
    window.showDuplicates();
    EXPECT_TRUE(window.duplicatesCancelButton()->isEnabled());
    window.duplicatesCancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return !window.findingDuplicates(); }));
    EXPECT_FALSE(window.duplicatesCancelButton()->isEnabled());
    // Leaving the view and coming back is what starts the search again. A stopped search must not
    // be remembered as done, or the list would stay incomplete.
    window.views()->setCurrentIndex(0);
    window.showDuplicates();
    ASSERT_TRUE(waitFor([&] { return !window.findingDuplicates(); }));
    // Two different messages in each of three equal files make two groups, however many places had
    // been found before the cancel.
    EXPECT_EQ(window.duplicates().rowCount(), 2);

    // Closed mid-search: nothing left running.
    window.checkFolder(QString::fromStdString(dir.path().string()));
    window.showDuplicates();
    window.close();
    // Asked straight after close(), without a wait: closing must have ended the search by the time
    // it returns. The folder check itself is given time to wind down in the line after.
    EXPECT_FALSE(window.findingDuplicates());
    ASSERT_TRUE(waitFor([&] { return !window.running(); }));
}

} // namespace
