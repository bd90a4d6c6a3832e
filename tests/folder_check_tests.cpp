// SPDX-License-Identifier: MIT
// The folder check window, headless: its rows and saved TSV against the
// report tool's --summary --tsv, asking before a save replaces a file, Cancel
// keeping the rows so far and ending the check, and a double click choosing
// the file of its row.

#include "catalog_support.h"
#include "folder_check_window.h"
#include "message_table_window.h"
#include "scripted_tool_dialogs.h"
#include "tool_windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the check to end; false when it did not within a minute.
bool waitForEnd(FolderCheckWindow& window) {
    QElapsedTimer timer;
    timer.start();
    while (window.running() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return !window.running();
}

// A small backup: good, damaged, irregular and empty files, a MIDI song, a
// subfolder, and a name with a tab that TSV has to quote.
void writeBackup(const TempDir& dir) {
    Bytes voice;
    for (int i = 0; i < 155; ++i)
        voice.push_back(static_cast<std::uint8_t>(i & 0x7F));
    const Bytes good = yamahaBulk(0, voice);
    Bytes bad = good;
    bad[bad.size() - 2] ^= 1;
    dir.write("a-good.syx", good);
    dir.write("b-bad.syx", bad);
    dir.write("c-irregular.evt", join({bytes({0x01, 0x02}), good}));
    dir.write("d-empty.b00", {});
    dir.write("e\tsong.mid",
              join({smfHeader(1),
                    chunk("MTrk", join({bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                                        bytes({0x00, 0xFF, 0x2F, 0x00})}))}));
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/f-cut.syx", Bytes(good.begin(), good.end() - 20));
}

TEST(FolderCheckWindow, RowsAndSavedTsvEqualTheReportTool) {
    TempDir dir;
    writeBackup(dir);
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    QSignalSpy finished(&window, &FolderCheckWindow::finished);
    window.checkFolder(QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(waitForEnd(window));
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(window.model().rowCount(), 6);
    EXPECT_EQ(window.progressBar()->value(), 6);

    TempDir out;
    const std::filesystem::path saved = out.path() / "check.tsv";
    dialogs.saveAnswers.push_back(saved.string());
    ASSERT_TRUE(window.saveTsv());
    const CommandResult tool = runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " --summary --tsv " +
                                          shellQuote(dir.path().string()));
    EXPECT_EQ(tool.status, 1) << "a damaged file is in the folder";
    EXPECT_EQ(readText(saved), tool.out);

    // Damaged files are marked by colour and an icon; sound ones by neither.
    const FolderCheckModel& model = window.model();
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex verdict = model.index(r, FolderCheckModel::Verdict);
        const bool damaged = verdict.data().toString() == "damaged";
        EXPECT_EQ(verdict.data(Qt::DecorationRole).isValid(), damaged) << r;
        EXPECT_EQ(verdict.data(Qt::BackgroundRole).isValid(), damaged) << r;
    }
}

TEST(FolderCheckWindow, WordsForTheHeaderAndTheStatesOfItsProgress) {
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    // Nothing checked: no count to show.
    EXPECT_FALSE(window.progressBar()->isTextVisible());
    EXPECT_EQ(window.progressLabel()->text(), "No folder checked yet.");

    // The header in words, each whole in its column; the TSV's names as tips.
    const FolderCheckModel& model = window.model();
    const QHeaderView* header = window.table()->horizontalHeader();
    const std::pair<int, const char*> titles[] = {
        {3, "Messages"}, {4, "Complete"}, {7, "Stray F7"}, {10, "Check sums bad"}};
    for (const auto& [column, title] : titles) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), title);
        EXPECT_EQ(
            model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString(),
            FolderCheckModel::columnNames()[static_cast<std::size_t>(column)]);
    }
    for (int c = 0; c < model.columnCount(); ++c) {
        const QString title = model.headerData(c, Qt::Horizontal).toString();
        EXPECT_GT(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title))
            << title.toStdString();
    }

    // An empty folder: no files, and the bar no longer busy.
    TempDir empty;
    window.checkFolder(QString::fromStdString(empty.path().string()));
    ASSERT_TRUE(waitForEnd(window));
    EXPECT_NE(window.progressBar()->maximum(), 0);
    EXPECT_EQ(window.progressBar()->text(), "No files");
    EXPECT_TRUE(window.progressLabel()->text().startsWith("0 files, "));

    // One file: one, not "1 files".
    TempDir one;
    one.write("a.syx", bytes({0xF0, 0x43, 0x10, 0xF7}));
    window.checkFolder(QString::fromStdString(one.path().string()));
    ASSERT_TRUE(waitForEnd(window));
    EXPECT_EQ(window.progressBar()->text(), "1 of 1");
    EXPECT_TRUE(window.progressLabel()->text().startsWith("1 file, "));
}

TEST(FolderCheckWindow, SaveAsksBeforeReplacingAFile) {
    TempDir dir;
    writeBackup(dir);
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    window.checkFolder(QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(waitForEnd(window));

    TempDir out;
    const std::string target = out.write("check.tsv", bytes({'o', 'l', 'd'}));
    struct Case {
        ReplaceAnswer answer;
        bool written;
    };
    for (const Case c : {Case{ReplaceAnswer::Keep, false}, Case{ReplaceAnswer::Cancel, false},
                         Case{ReplaceAnswer::Replace, true}}) {
        dialogs.saveAnswers.push_back(target);
        dialogs.replaceAnswers.push_back(c.answer);
        EXPECT_EQ(window.saveTsv(), c.written);
        EXPECT_EQ(readText(target) == "old", !c.written);
    }
    EXPECT_EQ(dialogs.replaceAsked.size(), 3u);
    EXPECT_EQ(readText(target), window.model().tsv());
    // Nothing left beside it but the file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                            std::filesystem::directory_iterator()),
              1);
    // A cancelled save dialog writes nothing.
    EXPECT_FALSE(window.saveTsv());
}

TEST(FolderCheckWindow, CancelKeepsTheRowsSoFarAndEndsTheCheck) {
    TempDir dir;
    constexpr int Files = 3000;
    const Bytes file = yamahaBulk(0, Bytes(2000, 0x11));
    for (int i = 0; i < Files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.syx", i);
        dir.write(name, file);
    }
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    QSignalSpy finished(&window, &FolderCheckWindow::finished);
    // Cancel as soon as the first row shows.
    QObject::connect(&window.model(), &FolderCheckModel::rowsInserted, &window,
                     [&] { window.cancel(); });
    window.checkFolder(QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(waitForEnd(window));
    EXPECT_EQ(finished.count(), 1);

    // The check stopped far before the end of the folder: at most the rows
    // already on their way to the window came after the cancel.
    const int rows = window.model().rowCount();
    EXPECT_GE(rows, 1);
    EXPECT_LT(rows, 200);
    // The rows kept are the first files, in order, whole.
    for (int r = 0; r < rows; ++r) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.syx", r);
        EXPECT_EQ(window.model().row(r).path, (dir.path() / name).string());
        EXPECT_EQ(window.model().row(r).verdict, catalog::FileVerdict::Ok);
    }
    EXPECT_TRUE(window.progressLabel()->text().startsWith("Cancelled after"));

    // A new check after a cancel runs to its end.
    QObject::disconnect(&window.model(), &FolderCheckModel::rowsInserted, &window, nullptr);
    window.checkFolder(QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(waitForEnd(window));
    EXPECT_EQ(window.model().rowCount(), Files);
}

TEST(FolderCheckWindow, DoubleClickChoosesTheFileOfItsRow) {
    TempDir dir;
    writeBackup(dir);
    ScriptedToolDialogs dialogs;
    FolderCheckWindow window(dialogs);
    window.show();
    QSignalSpy chosen(&window, &FolderCheckWindow::fileChosen);
    dialogs.folderAnswers.push_back(dir.path().string());
    window.chooseFolder();
    ASSERT_TRUE(waitForEnd(window));
    // Sorted by size, largest first: the good dump (with the irregular one
    // two bytes larger before it).
    window.table()->sortByColumn(FolderCheckModel::Size, Qt::DescendingOrder);
    QTableView* table = window.table();
    const QRect cell = table->visualRect(table->model()->index(1, FolderCheckModel::Path));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString().toStdString(), (dir.path() / "a-good.syx").string());
}

} // namespace

namespace {

TEST(ToolWindows, AFileChosenInTheFolderCheckGoesToTheMainWindow) {
    TempDir dir;
    writeBackup(dir);
    ScriptedToolDialogs dialogs;
    std::vector<std::string> chosen;
    ToolWindows tools(dialogs, [&](const std::string& path) { chosen.push_back(path); });
    dialogs.folderAnswers.push_back(dir.path().string());
    tools.checkFolder({}); // asks for the folder
    ASSERT_TRUE(waitForEnd(tools.folderCheck()));
    ASSERT_EQ(tools.folderCheck().model().rowCount(), 6);
    emit tools.folderCheck().fileChosen(QStringLiteral("/some/file.syx"));
    EXPECT_EQ(chosen, std::vector<std::string>{"/some/file.syx"});

    dialogs.fileAnswers.push_back(
        dir.write("one.syx", bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})));
    tools.showMessages({}); // asks for the file
    MessageTableModel& model = tools.messageTable().model();
    while (model.loading())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(model.messageCount(), 1u);
}

} // namespace

namespace {

// The windows belong to the main window when it is their owner: either may
// go first.
TEST(ToolWindows, OwnerAndHelperEndInEitherOrder) {
    ScriptedToolDialogs dialogs;
    {
        auto owner = std::make_unique<QWidget>();
        ToolWindows tools(dialogs, {}, owner.get());
        tools.messageTable();
        tools.folderCheck();
        owner.reset();
    }
    QWidget owner;
    auto tools = std::make_unique<ToolWindows>(dialogs, ToolWindows::ChooseFile{}, &owner);
    QPointer<MessageTableWindow> table = &tools->messageTable();
    tools.reset();
    EXPECT_TRUE(table.isNull());
}

} // namespace
