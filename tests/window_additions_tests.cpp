// SPDX-License-Identifier: MIT
// The window's additions around its fixed controls, driven headless: files
// dropped on the window, the context menus and shortcuts, and the whole
// report kept beside the console, copied and saved.

#include "analysis.h"
#include "console_window.h"
#include "folder_check_window.h"
#include "main_window.h"
#include "message_table_window.h"
#include "printed_names.h"
#include "scripted_dialogs.h"
#include "scripted_tool_dialogs.h"
#include "tallies.h"
#include "test_support.h"
#include "transcript.h"
#include "views.h"
#include "window_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Two complete exclusives and an unended one: the analysis finds the file
// inconsistent and shows Erase File.
const Bytes SmallFile =
    bytes({0x00, 0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x05, 0xF0, 0x7E});
const Bytes ValidFile = bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F,
                               0x10, 0x20, 0x00, 0x3A, 0xF7});

Bytes manyExclusives(int count) {
    Bytes data = {0x01, 0x02};
    for (int i = 0; i < count; ++i) {
        data.push_back(0xF0);
        for (int k = 0; k < 10 + i % 30; ++k)
            data.push_back(static_cast<std::uint8_t>(k));
        data.push_back(0xF7);
    }
    data.insert(data.end(), ValidFile.begin(), ValidFile.end());
    return data;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Window {
    ConsoleWindow console;
    ScriptedDialogs dialogs;
    NoPause pause;
    TForm1 form{console, dialogs, pause};
    std::vector<int> exits;

    Window() {
        form.setExitHandler([this](int code) { exits.push_back(code); });
        console.setDispatchInterval(0ms);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    SharedState& state() { return form.session().state; }
    WindowActions& actions() { return form.actions(); }

    void choose(const std::string& path) {
        dialogs.openAnswers.push_back(path);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
};

// A drag of these URLs over `target`, then the drop: whether each step was
// accepted and with which action.
struct DropResult {
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

DropResult drop(QWidget* target, const QList<QUrl>& urls,
                Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    DropResult result;
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    QDropEvent dropped(QPointF(at), possible, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    result.dropAccepted = dropped.isAccepted();
    result.action = dropped.dropAction();
    // The choice follows once the drop is over.
    QCoreApplication::processEvents();
    return result;
}

// The request a right click makes, sent where the click lands; a control
// that does not take it passes it on to its parent, as Qt does.
void requestMenu(QWidget* widget, QPoint at) {
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &request);
}

QUrl fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// What the report tool prints for these options on the file.
std::string toolOutput(const std::string& options, const std::string& path) {
    const CommandResult result =
        runCommand(std::string(PENNOVAR_REPORT_TOOL) + " " + options + " " + shellQuote(path));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// --- Transcript

// The whole text, as a save takes it piece by piece.
std::string copiedWhole(Transcript& transcript) {
    std::string copied, failure;
    EXPECT_TRUE(transcript.copyTo(
        [&](std::string_view piece) {
            copied += piece;
            return true;
        },
        failure))
        << failure;
    return copied;
}

TEST(Transcript, KeepsEverythingAcrossItsBufferAndForgetsAtAClear) {
    TempDir dir;
    Transcript transcript;
    transcript.setFolder(dir.path().string());
    // Pieces that fill the memory buffer exactly, cross it and span it.
    std::string expected;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{1},
                             std::size_t{70000}, std::size_t{3} << 20, std::size_t{17}}) {
        std::string piece(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            piece[i] = static_cast<char>('a' + (expected.size() + i) % 26);
        transcript.append(piece);
        expected += piece;
        ASSERT_EQ(transcript.size(), expected.size());
    }
    EXPECT_TRUE(transcript.intact());
    EXPECT_EQ(transcript.read(), expected);
    EXPECT_EQ(transcript.read(100000), expected.substr(0, 100000));
    EXPECT_EQ(copiedWhole(transcript), expected);
    // The file is gone from the folder from the start: nothing stays behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    transcript.clear();
    EXPECT_EQ(transcript.size(), 0u);
    EXPECT_EQ(transcript.read(), "");
    transcript.append("after\n");
    EXPECT_EQ(transcript.read(), "after\n");
}

TEST(Transcript, NumberLinesKeptAsRecordsReadAsTheirText) {
    TempDir dir;
    Transcript transcript;
    transcript.setFolder(dir.path().string());
    const auto records = [](std::uint64_t first, int count) {
        std::pair<std::string, std::string> result; // records and their text
        for (int i = 0; i < count; ++i) {
            const std::uint64_t number = first * static_cast<std::uint64_t>(i + 1);
            const auto text = static_cast<std::uint8_t>(i % 2);
            const std::uint64_t record = std::uint64_t{text} << LineBuffer::NumberBits | number;
            result.first.append(reinterpret_cast<const char*>(&record), sizeof record);
            result.second +=
                std::string(NumberLineTexts[text].text) + std::to_string(number) + "\n";
        }
        return result;
    };
    std::string expected;
    const auto text = [&](const std::string& piece) {
        transcript.append(piece);
        expected += piece;
    };
    const auto lines = [&](std::uint64_t first, int count) {
        const auto [kept, shown] = records(first, count);
        transcript.appendRecords(kept);
        expected += shown;
    };
    text(" File Requested = A.EVT\n\n");
    lines(7, 1);
    lines(999, 3);
    text("between");
    // More records than one read of the file takes, numbers of every length.
    lines(12345678901ull, 200000);
    text(std::string(70000, 't'));
    lines(1, 5);
    text("tail, still in memory\n");
    lines(5, 2); // records still in memory
    EXPECT_EQ(transcript.size(), expected.size());
    EXPECT_EQ(transcript.read(), expected);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{30}, std::size_t{100},
                                    expected.size() / 2, expected.size() - 3}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(transcript.read(limit), expected.substr(0, limit));
    }
    EXPECT_EQ(copiedWhole(transcript), expected);
    EXPECT_TRUE(transcript.intact());

    // After a clear, a shorter report over the longer one's file.
    transcript.clear();
    expected.clear();
    lines(3, 2);
    text("end\n");
    EXPECT_EQ(transcript.size(), expected.size());
    EXPECT_EQ(transcript.read(), expected);
}

TEST(Transcript, AFailedKeepIsReportedNotPassedOffAsWhole) {
    Transcript transcript;
    transcript.setFolder("/nonexistent/pennovar");
    transcript.append(std::string(200000, 'x'));
    EXPECT_FALSE(transcript.intact());
    EXPECT_NE(transcript.error(), "");
    // A clear starts a fresh transcript.
    transcript.clear();
    transcript.append("small");
    EXPECT_TRUE(transcript.intact());
    EXPECT_EQ(transcript.read(), "small");
}

// --- The transcript against the report tool

TEST(WholeReport, SavedTextEqualsTheReportToolsOutput) {
    TempDir dir;
    const std::string small = dir.write("REG01.EVT", SmallFile);
    // A report far beyond the console's 25 rows and the transcript's buffer.
    const std::string large = dir.write("LARGE.EVT", manyExclusives(6000));
    using Click = void (TForm1::*)();
    struct Case {
        const char* name;
        const std::string* file;
        std::vector<Click> clicks;
        // The tool prints every report; the window keeps what follows the
        // last clear, so the output of `before` is left off the front.
        const char* options;
        const char* before;
    };
    const Case cases[] = {
        {"analysis", &small, {&TForm1::Button7MouseUp}, "--analyse", ""},
        {"analysis and tallies",
         &large,
         {&TForm1::Button7MouseUp, &TForm1::hhALed2Click, &TForm1::hhALed1Click},
         "--analyse --starts --ends",
         ""},
        {"exclusives view", &large, {&TForm1::JLAquaIcon2Click}, "--exclusives", ""},
        {"biggest view after an analysis",
         &large,
         {&TForm1::Button7MouseUp, &TForm1::JLAquaIcon3Click},
         "--analyse --biggest",
         "--analyse"},
        {"first and lead-in views",
         &small,
         {&TForm1::JLAquaIcon4Click, &TForm1::hhALed2Click, &TForm1::JLAquaIcon5Click},
         "--first --starts --lead-in",
         "--first --starts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.console.setDispatchInterval(20ms); // as the program runs: long reports stay quick
        w.choose(*c.file);
        for (Click click : c.clicks)
            (w.form.*click)();
        std::string expected = toolOutput(c.options, *c.file);
        if (*c.before)
            expected.erase(0, toolOutput(c.before, *c.file).size());

        const fs::path saved = dir.path() / "saved.txt";
        fs::remove(saved);
        w.dialogs.saveAnswers.push_back(saved.string());
        w.actions().saveReport();
        EXPECT_TRUE(w.dialogs.warnings.empty());
        const std::string text = readText(saved);
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected);
        EXPECT_TRUE(w.form.transcript().read() == expected);
    }
}

// A file's name reaches the console and the saved report with its control
// characters escaped, exactly as the report tool prints it.
TEST(WholeReport, NamesAreEscapedAsTheReportToolEscapesThem) {
    for (const PrintedName& c : PrintedNames) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A report short enough that its first line stays on the screen.
        const std::string path = dir.write(c.name, ValidFile);
        Window w;
        w.choose(path);
        w.form.Button7MouseUp();
        std::vector<std::string> shown;
        for (int r = 0; r < ConsoleBuffer::Rows; ++r)
            shown.push_back(w.console.buffer().rowText(r));
        EXPECT_NE(std::find(shown.begin(), shown.end(), " File Requested = " + c.printed),
                  shown.end())
            << ::testing::PrintToString(shown);
        const std::string expected = toolOutput("--analyse", path);
        EXPECT_EQ(expected.rfind(" File Requested = " + c.printed + "\n", 0), 0u);

        TempDir out;
        const fs::path saved = out.path() / "saved.txt";
        w.dialogs.saveAnswers.push_back(saved.string());
        w.actions().saveReport();
        EXPECT_TRUE(w.dialogs.warnings.empty());
        EXPECT_EQ(readText(saved), expected);
    }
}

TEST(WholeReport, ClearEmptiesItAndAFailedHandlerKeepsWhatItWrote) {
    TempDir dir;
    Window w;
    const std::string path = dir.write("REG01.EVT", SmallFile);
    w.choose(path);
    w.form.Button7MouseUp();
    ASSERT_GT(w.form.transcript().size(), 0u);
    w.form.JLAquaIcon1Click();
    EXPECT_EQ(w.form.transcript().read(), "");
    // The file goes away under a tally: the error box shows, the report
    // keeps what came before the failure.
    w.form.hhALed2Click();
    const std::string before = w.form.transcript().read();
    w.state().SourceFile.close();
    fs::remove(path);
    w.form.hhALed2Click();
    EXPECT_EQ(w.dialogs.errorBoxes.size(), 1u);
    EXPECT_EQ(w.form.transcript().read().substr(0, before.size()), before);
}

TEST(WholeReport, WithNoReportSaveAndCopySaySoAndWriteNothing) {
    TempDir dir;
    Window w;
    const fs::path saved = dir.path() / "r.txt";
    // Before any report, and after Clear has emptied the console.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            w.choose(dir.write("REG01.EVT", SmallFile));
            w.form.Button7MouseUp();
            w.form.JLAquaIcon1Click();
        }
        w.dialogs.warnings.clear();
        w.dialogs.saveAnswers.push_back(saved.string());
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        w.actions().saveReport();
        w.actions().copyReport();
        EXPECT_TRUE(w.dialogs.saveStartedWith.empty());
        EXPECT_FALSE(fs::exists(saved));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        ASSERT_EQ(w.dialogs.warnings.size(), 2u);
        EXPECT_EQ(w.dialogs.warnings[0],
                  "There is no report yet to save: the report console is empty.");
        EXPECT_EQ(w.dialogs.warnings[1],
                  "There is no report yet to copy: the report console is empty.");
        w.dialogs.saveAnswers.clear();
    }
}

TEST(WholeReport, CopyPutsItOnTheClipboardUpToItsLimit) {
    TempDir dir;
    Window w;
    w.choose(dir.write("REG01.EVT", SmallFile));
    w.form.Button7MouseUp();
    QGuiApplication::clipboard()->clear();
    w.actions().copyReport();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), w.form.transcript().read());

    // Beyond the limit: Save is offered instead, and the clipboard is left alone.
    w.form.transcript().append(std::string(WindowActions::ClipboardLimit, 'x'));
    const QString before = QGuiApplication::clipboard()->text();
    w.actions().copyReport();
    ASSERT_EQ(w.dialogs.saveInsteadOffers.size(), 1u);
    EXPECT_TRUE(w.dialogs.saveStartedWith.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), before);

    const fs::path saved = dir.path() / "long.txt";
    w.dialogs.saveInsteadAnswers.push_back(true);
    w.dialogs.saveAnswers.push_back(saved.string());
    w.actions().copyReport();
    EXPECT_EQ(w.dialogs.saveStartedWith.size(), 1u);
    EXPECT_EQ(fs::file_size(saved), w.form.transcript().size());
}

TEST(WholeReport, SavingNeverTouchesTheExaminedFileAndAsksBeforeReplacing) {
    TempDir dir;
    Window w;
    const std::string path = dir.write("REG01.EVT", SmallFile);
    w.choose(path);
    w.form.Button7MouseUp();
    const std::string report = w.form.transcript().read();

    // The dialog starts beside the file, with a name that is not the file's.
    w.actions().saveReport();
    ASSERT_EQ(w.dialogs.saveStartedWith.size(), 1u);
    EXPECT_EQ(w.dialogs.saveStartedWith[0].first, dir.path().string());
    EXPECT_EQ(w.dialogs.saveStartedWith[0].second, "REG01-report.txt");

    // The examined file itself: refused before any question.
    w.dialogs.saveAnswers.push_back(path);
    w.actions().saveReport();
    EXPECT_EQ(w.dialogs.warnings.size(), 1u);
    EXPECT_TRUE(w.dialogs.overwriteQuestions.empty());
    EXPECT_EQ(readBytes(path), SmallFile);

    // Another existing file: No keeps it, Yes replaces it.
    const std::string other = dir.write("notes.txt", bytes({'o', 'l', 'd'}));
    ::chmod(other.c_str(), 0640);
    w.dialogs.saveAnswers.push_back(other);
    w.dialogs.overwriteAnswers.push_back(false);
    w.actions().saveReport();
    EXPECT_EQ(w.dialogs.overwriteQuestions, std::vector<std::string>{other});
    EXPECT_EQ(readText(other), "old");
    w.dialogs.saveAnswers.push_back(other);
    w.dialogs.overwriteAnswers.push_back(true);
    w.actions().saveReport();
    EXPECT_EQ(readText(other), report);
    EXPECT_EQ(fs::status(other).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A folder that is not there: a warning, and nothing left behind.
    const fs::path nowhere = dir.path() / "missing" / "r.txt";
    w.dialogs.saveAnswers.push_back(nowhere.string());
    w.actions().saveReport();
    EXPECT_EQ(w.dialogs.warnings.size(), 2u);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    // Only the file, its report and nothing temporary.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"REG01.EVT", "notes.txt"}));
}

// --- Dropped files

TEST(Drop, AFileDroppedIsChosenAsFileChoosesIt) {
    TempDir dir;
    const std::string first = dir.write("REG01.EVT", SmallFile);
    const std::string second = dir.write("OTHER.EVT", manyExclusives(3));
    Window w;
    w.choose(first);
    w.form.Button7MouseUp();
    ASSERT_TRUE(w.form.DelBtn->isVisible());
    ASSERT_NE(w.state().BiggestStart, 0u);

    // Anywhere on the window, an edit field included.
    for (QWidget* target : {static_cast<QWidget*>(&w.form), static_cast<QWidget*>(w.form.Edit1)}) {
        w.form.DelBtn->setVisible(true);
        w.state().BiggestStart = 5;
        const DropResult result = drop(target, {fileUrl(second)});
        EXPECT_TRUE(result.enterAccepted);
        EXPECT_TRUE(result.dropAccepted);
        // Never a move: the file stays where it was.
        EXPECT_EQ(result.action, Qt::CopyAction);
        EXPECT_EQ(w.form.windowTitle(), "OTHER.EVT");
        EXPECT_EQ(w.form.Label14->text(), QString::number(manyExclusives(3).size()) + " Bytes");
        EXPECT_EQ(w.state().BiggestStart, 0u);
        EXPECT_FALSE(w.form.DelBtn->isVisible());
        EXPECT_EQ(w.state().SourceFile.boundName(), second);
        EXPECT_EQ(w.form.Edit1->text(), "3"); // the earlier report's count stays
        EXPECT_TRUE(fs::exists(second));
    }
    // The open dialog starts from the dropped file next time.
    QTest::mouseClick(w.form.Button1, Qt::LeftButton);
    EXPECT_EQ(w.dialogs.openStartedWith.back(), second);

    // A dropped file that cannot be opened gives FILE's error box.
    w.dialogs.errorBoxes.clear();
    drop(&w.form, {fileUrl((dir.path() / "GONE.EVT").string())});
    ASSERT_EQ(w.dialogs.errorBoxes.size(), 1u);
    EXPECT_EQ(w.dialogs.errorBoxes[0].text, "File not found.");
}

TEST(Drop, RefusedWhileAHandlerRunsAndForWhatItCannotTake) {
    TempDir dir;
    const std::string path = dir.write("LONG.EVT", manyExclusives(1000));
    const std::string other = dir.write("OTHER.EVT", SmallFile);
    Window w;
    w.choose(path);

    DropResult during;
    QTimer::singleShot(0, &w.form, [&] { during = drop(&w.form, {fileUrl(other)}); });
    w.form.Button7MouseUp();
    EXPECT_FALSE(during.enterAccepted);
    EXPECT_FALSE(during.dropAccepted);
    EXPECT_EQ(w.form.windowTitle(), "LONG.EVT");
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");

    // Two files at once, a remote file, and a drag that could only move.
    const DropResult two = drop(&w.form, {fileUrl(other), fileUrl(path)});
    const DropResult remote = drop(&w.form, {QUrl("https://example.org/A.EVT")});
    const DropResult moveOnly = drop(&w.form, {fileUrl(other)}, Qt::MoveAction);
    for (const DropResult& r : {two, remote, moveOnly}) {
        EXPECT_FALSE(r.enterAccepted);
        EXPECT_FALSE(r.dropAccepted);
    }
    EXPECT_EQ(w.form.windowTitle(), "LONG.EVT");
    EXPECT_TRUE(fs::exists(other));
}

TEST(Drop, AFolderGoesToTheFolderCheckOnceThatIsConnected) {
    TempDir dir;
    Window w;
    // Nothing takes folders yet: refused, nothing chosen.
    const DropResult before = drop(&w.form, {fileUrl(dir.path().string())});
    EXPECT_FALSE(before.enterAccepted);
    EXPECT_FALSE(before.dropAccepted);

    QStringList received;
    QObject::connect(&w.form, &TForm1::folderDropped, &w.form,
                     [&](const QString& folder) { received << folder; });
    const DropResult after = drop(&w.form, {fileUrl(dir.path().string())});
    EXPECT_TRUE(after.dropAccepted);
    EXPECT_EQ(received, QStringList{QString::fromStdString(dir.path().string())});
    EXPECT_EQ(w.form.windowTitle(), "Pennovar");
    EXPECT_FALSE(w.state().FileOpen);
}

// --- Esc stops a dump view

TEST(StopView, EscInTheWindowOrTheConsoleEndsAViewAtALineEndAddingNothing) {
    TempDir dir;
    const std::string many = dir.write("MANY.EVT", manyExclusives(600));
    // No F0: the first-exclusive view shows every line, the lead-in view the
    // whole file on one line.
    Bytes noStart;
    for (int i = 0; i < 40000; ++i)
        noStart.push_back(i % 20 == 19 ? 0xF7 : 0x41);
    const std::string plain = dir.write("PLAIN.BIN", noStart);
    using Click = void (TForm1::*)();
    struct Case {
        const char* name;
        const std::string* file;
        Click view;
        const char* options;
        bool analyseFirst = false;
        bool endsAtLineEnd = true;
    };
    const Case cases[] = {
        {"exclusives", &many, &TForm1::JLAquaIcon2Click, "--exclusives"},
        {"biggest", &many, &TForm1::JLAquaIcon3Click, "--biggest", true},
        {"first", &plain, &TForm1::JLAquaIcon4Click, "--first"},
        {"lead-in", &plain, &TForm1::JLAquaIcon5Click, "--lead-in", false, false},
    };
    for (const Case& c : cases) {
        for (const bool inConsole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inConsole ? " from the console" : ""));
            Window w;
            w.choose(*c.file);
            if (c.analyseFirst)
                w.form.Button7MouseUp();
            const std::string full =
                toolOutput(std::string(c.analyseFirst ? "--analyse " : "") + c.options, *c.file)
                    .substr(c.analyseFirst ? toolOutput("--analyse", *c.file).size() : 0);
            // Esc once the view is well under way, at its fiftieth dispatch.
            int dispatches = 0;
            QTimer press;
            press.setInterval(0);
            QObject::connect(&press, &QTimer::timeout, &w.form, [&] {
                if (++dispatches != 50)
                    return;
                QWidget* target = inConsole ? static_cast<QWidget*>(w.console.view()) : &w.form;
                QTest::keyClick(target, Qt::Key_Escape);
            });
            press.start();
            (w.form.*c.view)();
            press.stop();
            ASSERT_GE(dispatches, 50);
            EXPECT_FALSE(w.form.handlerRunning());
            EXPECT_TRUE(w.dialogs.errorBoxes.empty());
            const std::string stopped = w.form.transcript().read();
            EXPECT_LT(stopped.size(), full.size());
            EXPECT_TRUE(full.compare(0, stopped.size(), stopped) == 0) << "a start of the report";
            if (c.endsAtLineEnd) {
                EXPECT_EQ(stopped.back(), '\n');
            }
            // The next view runs to its end.
            w.console.setDispatchInterval(20ms);
            (w.form.*c.view)();
            EXPECT_TRUE(w.form.transcript().read() == full);
        }
    }
}

TEST(StopView, EscOutsideAViewOrDuringAnAnalysisStopsNothing) {
    TempDir dir;
    const std::string path = dir.write("MANY.EVT", manyExclusives(600));
    Window w;
    w.choose(path);
    QTimer::singleShot(0, &w.form, [&] { QTest::keyClick(&w.form, Qt::Key_Escape); });
    w.form.Button7MouseUp();
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
    EXPECT_TRUE(w.form.transcript().read() == toolOutput("--analyse", path));
    // Pressed between handlers, Esc is not kept for the next view.
    QTest::keyClick(&w.form, Qt::Key_Escape);
    w.form.JLAquaIcon2Click();
    EXPECT_TRUE(w.form.transcript().read() == toolOutput("--exclusives", path));
}

// --- Context menus and shortcuts

// What the controls' handlers could change: taken before and after an entry.
struct Snapshot {
    std::string transcript;
    ConsoleWindow::State console;
    QString edit1, edit2, label15, label17, caption;
    bool delBtn, lamp, timer;
    std::uint64_t biggestStart;
    bool fileOpen;
    std::size_t opens, confirms, errors;

    static Snapshot of(Window& w) {
        return {w.form.transcript().read(),
                w.console.state(),
                w.form.Edit1->text(),
                w.form.Edit2->text(),
                w.form.Label15->text(),
                w.form.Label17->text(),
                w.form.windowTitle(),
                w.form.DelBtn->isVisible(),
                w.form.hhALed3->value(),
                w.form.Timer1->isActive(),
                w.state().BiggestStart,
                w.state().FileOpen,
                w.dialogs.openStartedWith.size(),
                w.dialogs.confirmTexts.size(),
                w.dialogs.errorBoxes.size()};
    }
    bool operator==(const Snapshot&) const = default;
};

TEST(MenusAndShortcuts, OnlyOpenRunsAHandlerAndItRunsFilesHandler) {
    TempDir dir;
    const std::string path = dir.write("REG01.EVT", SmallFile);
    struct Entry {
        const char* name;
        std::function<void(Window&)> use;
        bool isOpen;
        // What the entry does of its own, to see that it did run; nothing
        // for the keys that start nothing.
        std::function<bool(const Window&)> ran = [](const Window&) { return true; };
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](Window& w) { QTest::keyClick(&w.form, k, m); };
    };
    auto onButton = [](Qt::Key k) {
        return [k](Window& w) {
            w.form.Button7->setFocus();
            QTest::keyClick(w.form.Button7, k);
        };
    };
    auto menuEntry = [](int index) {
        return [index](Window& w) {
            requestMenu(&w.form, QPoint(5, 5));
            QMenu* menu = w.actions().backgroundMenu();
            ASSERT_TRUE(menu->isVisible());
            QList<QAction*> entries;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    entries << a;
            entries.at(index)->trigger();
            menu->close();
        };
    };
    auto saved = [](const Window& w) { return w.dialogs.saveStartedWith.size() == 1; };
    auto copied = [](const Window& w) {
        return QGuiApplication::clipboard()->text().toStdString() ==
               const_cast<Window&>(w).form.transcript().read();
    };
    auto aboutShown = [](const Window& w) { return w.dialogs.aboutTexts.size() == 1; };
    // Messages…, Check a folder… and Compare two files… are not wired yet:
    // they do nothing.
    const Entry entries[] = {
        {"Ctrl+O", key(Qt::Key_O, Qt::ControlModifier), true},
        {"menu Open", menuEntry(0), true},
        {"Ctrl+L", key(Qt::Key_L, Qt::ControlModifier), false},
        {"Ctrl+Shift+O", key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier), false},
        {"Ctrl+S", key(Qt::Key_S, Qt::ControlModifier), false, saved},
        {"Ctrl+Shift+C", key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), false, copied},
        {"menu Messages", menuEntry(1), false},
        {"menu Check a folder", menuEntry(2), false},
        {"menu Compare two files", menuEntry(3), false},
        {"menu Save report", menuEntry(4), false, saved},
        {"menu Copy report", menuEntry(5), false, copied},
        {"menu About", menuEntry(6), false, aboutShown},
        {"Space on the window", key(Qt::Key_Space), false},
        {"Enter on the window", key(Qt::Key_Return), false},
        {"Space on Analyse", onButton(Qt::Key_Space), false},
        {"Enter on Analyse", onButton(Qt::Key_Enter), false},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        Window w;
        w.choose(path);
        w.form.Button7MouseUp(); // shows Erase File, sets the counts and BiggestStart
        ASSERT_TRUE(w.form.DelBtn->isVisible());
        ASSERT_NE(w.state().BiggestStart, 0u);
        // The console opened with the report; the shortcuts are the main window's.
        w.form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));
        QGuiApplication::clipboard()->clear();
        const Snapshot before = Snapshot::of(w);
        e.use(w);
        EXPECT_TRUE(e.ran(w));
        Snapshot expected = before;
        if (e.isOpen) {
            // As FILE's click with the dialog cancelled: BiggestStart reset,
            // Erase File hidden, the dialog started from the chosen file.
            expected.biggestStart = 0;
            expected.delBtn = false;
            expected.opens += 1;
            EXPECT_EQ(w.dialogs.openStartedWith.back(), path);
        }
        EXPECT_TRUE(Snapshot::of(w) == expected);
    }
}

TEST(MenusAndShortcuts, TheKeysMeanTheSameInEveryWindow) {
    TempDir dir;
    Window w;
    w.choose(dir.write("REG01.EVT", SmallFile));
    w.form.Button7MouseUp(); // the console opens
    int messagesAsked = 0, foldersAsked = 0;
    QObject::connect(&w.actions(), &WindowActions::messagesRequested, [&] { ++messagesAsked; });
    QObject::connect(&w.actions(), &WindowActions::folderCheckRequested, [&] { ++foldersAsked; });
    QCoreApplication::processEvents();
    ScriptedToolDialogs toolDialogs;
    MessageTableWindow messages(toolDialogs, &w.form);
    FolderCheckWindow folderCheck(toolDialogs, &w.form);
    const std::pair<const char*, QWidget*> windows[] = {{"main window", &w.form},
                                                        {"console", w.console.view()},
                                                        {"Messages", &messages},
                                                        {"Folder check", &folderCheck}};
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        const std::size_t opens = w.dialogs.openStartedWith.size();
        w.dialogs.openAnswers.push_back(std::nullopt); // Open… cancelled
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(w.dialogs.openStartedWith.size(), opens + 1) << "Ctrl+O is FILE's Open…";
        const int messagesBefore = messagesAsked, foldersBefore = foldersAsked;
        QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(messagesAsked, messagesBefore + 1);
        EXPECT_EQ(foldersAsked, foldersBefore + 1);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), w.form.transcript().read());
        if (window != &w.form && window != w.console.view())
            window->hide();
    }
}

TEST(MenusAndShortcuts, TheMenuShowsOnTheBackgroundOnlyAndAnalyseStillStarts) {
    TempDir dir;
    Window w;
    w.choose(dir.write("REG01.EVT", SmallFile));
    QMenu* menu = w.actions().backgroundMenu();

    requestMenu(&w.form, QPoint(395, 230));
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    // Analyse runs on the right button's release; Erase File shows.
    QTest::mouseClick(w.form.Button7, Qt::RightButton);
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
    ASSERT_TRUE(w.form.DelBtn->isVisible());

    // On a control: no menu, whether the control takes the request or not.
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.form.Button7, w.form.Button1, w.form.DelBtn, w.form.Panel1, w.form.Label16,
             w.form.hhALed3, w.form.JLAquaIcon2, w.form.Line1}) {
        requestMenu(control, QPoint(2, 2));
        EXPECT_FALSE(menu->isVisible()) << control->objectName().toStdString();
        menu->close();
    }
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
}

TEST(MenusAndShortcuts, TheConsoleCopiesAndSavesAlsoOnceInactive) {
    TempDir dir;
    Window w;
    w.choose(dir.write("REG01.EVT", SmallFile));
    w.form.Button7MouseUp();
    ConsoleView* view = w.console.view();
    ASSERT_TRUE(view);
    requestMenu(view->viewport(), QPoint(10, 10));
    QMenu* menu = w.actions().consoleMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions(),
              (QList<QAction*>{w.actions().copyReportAction(), w.actions().saveReportAction()}));
    menu->close();

    // Its keys, with the console the active window.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.dialogs.saveStartedWith.size(), 1u);

    // The main window closed, the console stays with the report to save.
    const std::string report = w.form.transcript().read();
    w.form.close();
    ASSERT_EQ(w.console.state(), ConsoleWindow::State::Inactive);
    const fs::path saved = dir.path() / "kept.txt";
    w.dialogs.saveAnswers.push_back(saved.string());
    w.actions().saveReportAction()->trigger();
    EXPECT_EQ(readText(saved), report);
}

TEST(MenusAndShortcuts, MessagesAndCheckAFolderWaitForTheirWindows) {
    Window w;
    QAction* messages = w.actions().messagesAction();
    QAction* folder = w.actions().checkFolderAction();
    EXPECT_FALSE(messages->isEnabled());
    EXPECT_FALSE(folder->isEnabled());

    int messagesAsked = 0, foldersAsked = 0;
    QObject::connect(&w.actions(), &WindowActions::messagesRequested, [&] { ++messagesAsked; });
    const auto folderConnection = QObject::connect(
        &w.actions(), &WindowActions::folderCheckRequested, [&] { ++foldersAsked; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages->isEnabled());
    EXPECT_TRUE(folder->isEnabled());
    QTest::keyClick(&w.form, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(&w.form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(messagesAsked, 1);
    EXPECT_EQ(foldersAsked, 1);
    EXPECT_EQ(w.console.state(), ConsoleWindow::State::NotCreated);
    QObject::disconnect(folderConnection);
    QCoreApplication::processEvents();
    EXPECT_FALSE(folder->isEnabled());
}

TEST(MenusAndShortcuts, NothingActsWhileAReportIsWritten) {
    TempDir dir;
    Window w;
    w.choose(dir.write("LONG.EVT", manyExclusives(1000)));
    bool fired = false;
    QTimer::singleShot(0, &w.form, [&] {
        fired = true;
        w.dialogs.saveAnswers.push_back((dir.path() / "r.txt").string());
        QTest::keyClick(&w.form, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(&w.form, Qt::Key_S, Qt::ControlModifier);
        w.actions().openAction()->trigger();
        w.actions().copyReportAction()->trigger();
        w.actions().aboutAction()->trigger();
        requestMenu(&w.form, QPoint(5, 5));
    });
    w.form.Button7MouseUp();
    ASSERT_TRUE(fired);
    EXPECT_EQ(w.dialogs.openStartedWith.size(), 1u);
    EXPECT_TRUE(w.dialogs.saveStartedWith.empty());
    EXPECT_TRUE(w.dialogs.aboutTexts.empty());
    EXPECT_FALSE(w.actions().backgroundMenu()->isVisible());
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
