// SPDX-License-Identifier: MIT
// The desktop program's window, driven headless: its controls and bindings,
// file selection and erase, the report console, the rule of one handler at a
// time and the ways the program ends.

#include "analysis.h"
#include "console_buffer.h"
#include "console_window.h"
#include "main_window.h"
#include "scripted_dialogs.h"
#include "tallies.h"
#include "test_support.h"
#include "views.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;
using namespace std::chrono_literals;

namespace {

// Enough exclusives for a report that dispatches many times.
Bytes manyExclusives(int count) {
    Bytes data;
    for (int i = 0; i < count; ++i) {
        data.push_back(0xF0);
        for (int k = 0; k < 10 + i % 30; ++k)
            data.push_back(static_cast<std::uint8_t>(k));
        data.push_back(0xF7);
    }
    return data;
}

std::vector<std::string> screenOf(const ConsoleBuffer& buffer) {
    std::vector<std::string> rows;
    for (int r = 0; r < ConsoleBuffer::Rows; ++r)
        rows.push_back(buffer.rowText(r));
    return rows;
}

// The screen that a stream of report text leaves on a console.
std::vector<std::string> screenFor(const std::string& text) {
    ConsoleBuffer buffer;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        buffer.write(std::string_view(text).substr(from, nl - from));
        buffer.lineEnd();
    }
    buffer.write(std::string_view(text).substr(from));
    return screenOf(buffer);
}

// A started program: the window shown, the console not yet opened, dialogs
// answered by the test, and the program's end recorded instead of taken.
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
    }

    SharedState& state() { return form.session().state; }
    std::vector<std::string> screen() const { return screenOf(console.buffer()); }
    QString caption() const { return form.windowTitle(); }

    void choose(const std::string& path) {
        dialogs.openAnswers.push_back(path);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
};

// What the engine writes for the same clicks on a window-less program.
std::string referenceReport(const std::string& path,
                            const std::vector<std::function<void(Session&)>>& clicks) {
    Program program;
    program.choose(path);
    for (const auto& click : clicks)
        click(program.session);
    return program.console.text;
}

// --- Report console buffer

TEST(ConsoleBuffer, WrapsAfterTheEightiethColumn) {
    struct Case {
        std::size_t length;
        std::vector<std::string> rows; // the first rows after the line and a line end
        int cursorRow;
    };
    const std::string a80(80, 'a');
    const Case cases[] = {
        {79, {std::string(79, 'a'), ""}, 1},
        {80, {a80, ""}, 2},
        {81, {a80, "a", ""}, 2},
        {160, {a80, a80, ""}, 3},
    };
    for (const Case& c : cases) {
        ConsoleBuffer buffer;
        buffer.write(std::string(c.length, 'a'));
        buffer.lineEnd();
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(buffer.rowText(static_cast<int>(r)), c.rows[r]) << c.length << " row " << r;
        EXPECT_EQ(buffer.cursorRow(), c.cursorRow) << c.length;
        EXPECT_EQ(buffer.cursorColumn(), 0);
    }
}

TEST(ConsoleBuffer, ScrollingKeepsTheLastRowsAndClearBlanksAll) {
    ConsoleBuffer buffer;
    for (int i = 1; i <= 30; ++i) {
        buffer.write("line " + std::to_string(i));
        buffer.lineEnd();
    }
    // Lines 7 to 30, and below them the empty row of the cursor.
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(buffer.rowText(r), "line " + std::to_string(r + 7));
    EXPECT_EQ(buffer.rowText(24), "");
    EXPECT_EQ(buffer.cursorRow(), 24);

    buffer.write("tail");
    buffer.clear();
    for (int r = 0; r < ConsoleBuffer::Rows; ++r)
        EXPECT_EQ(buffer.row(r), std::string(80, ' '));
    EXPECT_EQ(buffer.cursorRow(), 0);
    EXPECT_EQ(buffer.cursorColumn(), 0);
    buffer.write("x");
    EXPECT_EQ(buffer.rowText(0), "x");
}

TEST(ConsoleBuffer, AWrapOnTheLastRowScrolls) {
    ConsoleBuffer buffer;
    for (int i = 0; i < 24; ++i)
        buffer.lineEnd();
    buffer.write("top");
    buffer.write(std::string(77, '-') + "next");
    EXPECT_EQ(buffer.rowText(23), "top" + std::string(77, '-'));
    EXPECT_EQ(buffer.rowText(24), "next");
    EXPECT_EQ(buffer.cursorRow(), 24);
    EXPECT_EQ(buffer.cursorColumn(), 4);
}

// --- The window and its controls

TEST(MainWindow, EveryControlStandsAtItsPlaceWithItsText) {
    Window w;
    struct Place {
        const char* name;
        const char* parent;
        QRect geometry;
        const char* text; // nullptr: a control without text
    };
    const Place places[] = {
        {"Label1", "Form1", {24, 104, 27, 13}, "SOEs"},
        {"Label2", "Form1", {112, 104, 27, 13}, "EOEs"},
        {"Line1", "Form1", {16, 240, 337, 17}, nullptr},
        {"Label3", "Form1", {112, 160, 7, 16}, "0"},
        {"Label4", "Form1", {24, 160, 84, 13}, "Exclusive Total = "},
        {"Button1", "Form1", {24, 24, 113, 57}, nullptr},
        {"Label12", "Form1", {72, 88, 38, 13}, "Decimal"},
        {"Label13", "Form1", {8, 184, 98, 13}, "Windows File Size = "},
        {"Label14", "Form1", {112, 184, 6, 13}, "0"},
        {"Label15", "Form1", {112, 208, 162, 24}, "Analysis Pending"},
        {"DelBtn", "Form1", {240, 256, 75, 25}, nullptr},
        {"Label16", "Form1", {16, 256, 132, 24}, "Confidence = "},
        {"Label17", "Form1", {152, 256, 45, 24}, "00% "},
        {"hhALed3", "Form1", {329, 258, 16, 16}, nullptr},
        {"Label18", "Form1", {312, 280, 55, 13}, "Check Sum"},
        {"Edit1", "Form1", {8, 120, 73, 28}, "0"},
        {"Edit2", "Form1", {96, 120, 73, 28}, "0"},
        {"Panel1", "Form1", {176, 8, 177, 185}, nullptr},
        {"Label7", "Panel1", {14, 16, 65, 13}, "Find Ex Starts"},
        {"hhALed2", "Panel1", {33, 64, 16, 16}, nullptr},
        {"Label5", "Panel1", {102, 16, 62, 13}, "Find Ex Ends"},
        {"hhALed1", "Panel1", {121, 64, 16, 16}, nullptr},
        {"Label6", "Panel1", {115, 80, 27, 13}, "Stops"},
        {"Label10", "Panel1", {16, 152, 3, 13}, ""},
        {"Label11", "Panel1", {80, 40, 19, 13}, "Hex"},
        {"Label9", "Panel1", {33, 156, 24, 13}, "Clear"},
        {"Label8", "Panel1", {26, 80, 27, 13}, "Starts"},
        {"Edit4", "Panel1", {24, 32, 41, 24}, "F0"},
        {"Edit3", "Panel1", {112, 32, 41, 24}, "F7"},
        {"Button7", "Panel1", {32, 112, 121, 33}, "Analyse  File"},
        {"JLAquaIcon1", "Panel1", {64, 156, 89, 21}, nullptr},
        {"JLAquaIcon2", "Form1", {360, 48, 25, 25}, nullptr},
        {"JLAquaIcon3", "Form1", {360, 96, 25, 25}, nullptr},
        {"JLAquaIcon4", "Form1", {360, 136, 25, 25}, nullptr},
        {"JLAquaIcon5", "Form1", {360, 176, 25, 25}, nullptr},
    };
    for (const Place& p : places) {
        auto* widget = w.form.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(p.parent)) << p.name;
        EXPECT_EQ(widget->pos(), p.geometry.topLeft()) << p.name;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A label grows to fit its text in the face that stands in.
            EXPECT_GE(label->width(), p.geometry.width()) << p.name;
            EXPECT_GE(label->height(), p.geometry.height()) << p.name;
            EXPECT_EQ(label->text(), QString::fromLatin1(p.text)) << p.name;
        } else {
            EXPECT_EQ(widget->size(), p.geometry.size()) << p.name;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(edit->text(), QString::fromLatin1(p.text)) << p.name;
        }
    }
    EXPECT_EQ(w.form.Button7->text(), "Analyse  File");
    EXPECT_EQ(w.form.Button1->caption(), "FILE");
    EXPECT_EQ(w.form.DelBtn->caption(), "Erase File");
    EXPECT_EQ(w.form.JLAquaIcon1->caption(), "x");
    EXPECT_EQ(w.form.JLAquaIcon5->caption(), "AquaPicker");

    EXPECT_EQ(w.form.objectName(), "Form1");
    EXPECT_EQ(w.caption(), "Pennovar");
    EXPECT_EQ(w.form.frameGeometry().size(), QSize(405, 331));
    EXPECT_TRUE(w.form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.form.palette().color(QPalette::Window), QColor(0x73, 0xEE, 0xE1));
    EXPECT_EQ(w.form.Panel1->palette().color(QPalette::Window), QColor(0xFF, 0xBE, 0x7D));
    EXPECT_EQ(w.form.font().pixelSize(), 11);
    EXPECT_EQ(w.form.Edit1->font().pixelSize(), 16);
    EXPECT_TRUE(w.form.Edit1->font().bold());
    EXPECT_EQ(w.form.Label15->font().pixelSize(), 19);
    EXPECT_EQ(w.form.Label15->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(w.form.Label17->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_FALSE(w.form.DelBtn->isVisible());
    EXPECT_EQ(w.form.DelBtn->color(), QColor(Qt::red));
    EXPECT_EQ(w.form.Button1->color(), QColor(0, 0x80, 0));
    EXPECT_FALSE(w.form.Timer1->isActive());
    EXPECT_EQ(w.form.Timer1->interval(), 100);
    // The lamps start in their false colours.
    EXPECT_EQ(w.form.hhALed1->shownColor(), QColor(0, 0xFF, 0));
    EXPECT_EQ(w.form.hhALed2->shownColor(), QColor(0, 0xFF, 0));
    EXPECT_EQ(w.form.hhALed3->shownColor(), QColor(Qt::red));
    EXPECT_EQ(w.console.state(), ConsoleWindow::State::NotCreated);
}

TEST(MainWindow, TabOrderRunsThroughTheEditsToAnalyse) {
    Window w;
    const QWidget* chain[] = {w.form.Edit1, w.form.Edit2, w.form.Edit4, w.form.Edit3,
                              w.form.Button7};
    // The next control that Tab reaches: the next in the chain that takes it.
    auto tabFrom = [](const QWidget* widget) {
        QWidget* next = widget->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible())
            next = next->nextInFocusChain();
        return next;
    };
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        EXPECT_EQ(tabFrom(chain[i]), chain[i + 1]) << i;
    EXPECT_EQ(tabFrom(w.form.Button7), w.form.Edit1);
}

TEST(MainWindow, ActivationClearsBiggestStartOnlyAtTheFirstShowing) {
    Window w;
    w.state().BiggestStart = 7;
    w.form.hide();
    w.form.show();
    w.form.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.state().BiggestStart, 7u);
}

// --- Bindings

TEST(Bindings, FileAnswersTheLeftButtonOnly) {
    TempDir dir;
    Window w;
    const std::string path = dir.write("REG01.EVT", ThirteenByteExample);
    w.dialogs.openAnswers.push_back(path);
    QTest::mouseClick(w.form.Button1, Qt::RightButton);
    QTest::mouseClick(w.form.Button1, Qt::MiddleButton);
    EXPECT_TRUE(w.dialogs.openStartedWith.empty());
    QTest::mouseClick(w.form.Button1, Qt::LeftButton);
    EXPECT_EQ(w.dialogs.openStartedWith.size(), 1u);
    EXPECT_EQ(w.caption(), "REG01.EVT");
}

TEST(Bindings, AnalyseAnswersEveryButtonButNotTheKeyboard) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        Window w;
        QTest::mouseClick(w.form.Button7, button);
        // No file: the guard makes FILE flash.
        EXPECT_EQ(w.form.Button1->color(), QColor(Qt::red)) << button;
        EXPECT_TRUE(w.form.Timer1->isActive());
    }
    Window w;
    w.form.Button7->setFocus();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(w.form.Button7, key);
    EXPECT_EQ(w.form.Button1->color(), QColor(0, 0x80, 0));
    EXPECT_FALSE(w.form.Timer1->isActive());
    EXPECT_EQ(w.console.state(), ConsoleWindow::State::NotCreated);
}

TEST(Bindings, TheFlashRunsTickByTick) {
    Window w;
    const QColor green(0, 0x80, 0), red(Qt::red);
    w.form.JLAquaIcon2Click(); // any reading handler without a file
    EXPECT_EQ(w.form.Button1->color(), red);
    EXPECT_TRUE(w.form.Timer1->isActive());
    const QColor expected[] = {green, red, green, red, green, green};
    for (int tick = 0; tick < 6; ++tick) {
        if (tick == 2) {
            // A second request restarts the count from red.
            w.form.Button7MouseUp();
            EXPECT_EQ(w.form.Button1->color(), red);
            w.form.Timer1Timer();
            w.form.Timer1Timer();
        }
        w.form.Timer1Timer();
        EXPECT_EQ(w.form.Button1->color(), expected[tick]) << "tick " << tick + 1;
        EXPECT_EQ(w.form.Timer1->isActive(), tick < 5) << "tick " << tick + 1;
    }
    EXPECT_EQ(w.state().FlashTicks, 6u);
}

TEST(Bindings, TheTimerItselfFlashesAndStops) {
    Window w;
    w.form.Button7MouseUp();
    EXPECT_TRUE(w.form.Timer1->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.Timer1->isActive(), 3000);
    EXPECT_EQ(w.form.Button1->color(), QColor(0, 0x80, 0));
}

TEST(Bindings, LampsRunTalliesAndHoverLightsOneFixedLamp) {
    TempDir dir;
    Window w;
    w.choose(dir.write("A.EVT", ThirteenByteExample));

    QTest::mouseClick(w.form.hhALed2, Qt::LeftButton);
    const auto byHhALed2 = w.screen();
    const std::string edit1 = w.form.Edit1->text().toStdString();
    w.form.JLAquaIcon1Click();
    QTest::mouseClick(w.form.hhALed3, Qt::LeftButton);
    EXPECT_EQ(w.screen(), byHhALed2);
    EXPECT_EQ(w.form.Edit1->text().toStdString(), edit1);
    EXPECT_EQ(byHhALed2, screenFor(referenceReport(w.state().OpenDialogFileName,
                                                   {[](Session& s) { tallyStarts(s); }})));

    // Hover: hhALed3's events light hhALed2; hhALed3 keeps its own colour.
    emit w.form.hhALed3->mouseEnter();
    EXPECT_TRUE(w.form.hhALed2->value());
    EXPECT_FALSE(w.form.hhALed3->value());
    emit w.form.hhALed3->mouseLeave();
    EXPECT_FALSE(w.form.hhALed2->value());
    w.form.hhALed1MouseEnter();
    EXPECT_EQ(w.form.hhALed1->shownColor(), QColor(Qt::red));
    w.form.hhALed1MouseLeave();
    EXPECT_EQ(w.form.hhALed1->shownColor(), QColor(0, 0xFF, 0));
    w.form.hhALed2MouseEnter();
    EXPECT_EQ(w.form.hhALed2->shownColor(), QColor(Qt::red));
}

TEST(Bindings, ClearAsTheFirstActionOpensAnEmptyConsole) {
    Window w;
    w.form.Edit1->setText("12");
    w.form.Label15->setText("Report Completed");
    QTest::mouseClick(w.form.JLAquaIcon1, Qt::RightButton);
    EXPECT_EQ(w.console.state(), ConsoleWindow::State::NotCreated);
    QTest::mouseClick(w.form.JLAquaIcon1, Qt::LeftButton);
    ASSERT_EQ(w.console.state(), ConsoleWindow::State::Open);
    EXPECT_TRUE(w.console.view()->isVisible());
    EXPECT_EQ(w.console.view()->windowTitle(), ConsoleWindow::activeTitle());
    EXPECT_EQ(w.screen(), std::vector<std::string>(25));
    EXPECT_EQ(w.form.Edit1->text(), "0");
    EXPECT_EQ(w.form.Edit2->text(), "0");
    EXPECT_EQ(w.form.Label15->text(), "Analysis Pending");
    EXPECT_FALSE(w.form.DelBtn->isVisible());
}

// --- End to end

TEST(EndToEnd, FileAnalyseAndViewsShowTheirReportsInTheConsole) {
    TempDir dir;
    Window w;
    // Long enough that the dumps wrap and scroll the console.
    Bytes data = bytes({0x01, 0x02});
    const Bytes more = manyExclusives(40);
    data.insert(data.end(), more.begin(), more.end());
    data.insert(data.end(), CheckSumExample.begin(), CheckSumExample.end());
    const std::string path = dir.write("REG01.EVT", data);

    w.dialogs.openAnswers.push_back(path);
    QTest::mouseClick(w.form.Button1, Qt::LeftButton);
    EXPECT_EQ(w.caption(), "REG01.EVT");
    QTest::mouseClick(w.form.Button7, Qt::LeftButton);
    const std::string analysis = referenceReport(path, {[](Session& s) { analyseChosenFile(s); }});
    EXPECT_EQ(w.screen(), screenFor(analysis));
    EXPECT_NE(analysis.find(" File Requested = REG01.EVT\n"), std::string::npos);
    const auto screen = w.screen();
    EXPECT_NE(std::find(screen.begin(), screen.end(), " ------------ End of Report-------------"),
              screen.end());
    EXPECT_EQ(w.form.Edit1->text(), "41");
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
    EXPECT_TRUE(w.dialogs.errorBoxes.empty());

    // Each view clears the console and shows its own dump, as the engine
    // writes it byte by byte.
    struct View {
        AquaIcon* icon;
        std::function<void(Session&)> click;
    };
    static NoPause noPause;
    const View views[] = {
        {w.form.JLAquaIcon2, [](Session& s) { showExclusives(s); }},
        {w.form.JLAquaIcon3, [](Session& s) { showBiggest(s, noPause); }},
        {w.form.JLAquaIcon4, [](Session& s) { showFirstExclusive(s); }},
        {w.form.JLAquaIcon5, [](Session& s) { showLeadIn(s); }},
    };
    for (const View& view : views) {
        QTest::mouseClick(view.icon, Qt::LeftButton);
        Program reference;
        reference.choose(path);
        analyseChosenFile(reference.session);
        reference.console.text.clear();
        view.click(reference.session);
        EXPECT_EQ(w.screen(), screenFor(reference.console.text))
            << view.icon->objectName().toStdString();
        EXPECT_TRUE(w.dialogs.errorBoxes.empty());
    }
}

// --- Choosing and erasing

TEST(Selection, ChosenShowsNameAndTrueSize) {
    TempDir dir;
    Window w;
    w.state().BiggestStart = 9;
    w.choose(dir.write("REG01.EVT", Bytes(70000, 0x11)));
    EXPECT_EQ(w.caption(), "REG01.EVT");
    EXPECT_EQ(w.form.Label14->text(), "70000 Bytes");
    EXPECT_TRUE(w.state().FileOpen);
    EXPECT_EQ(w.state().BiggestStart, 0u);
    EXPECT_FALSE(w.form.DelBtn->isVisible());
    EXPECT_TRUE(w.dialogs.errorBoxes.empty());
}

TEST(Selection, CancelFirstAndAfterAFile) {
    TempDir dir;
    Window w;
    QTest::mouseClick(w.form.Button1, Qt::LeftButton); // cancelled
    EXPECT_EQ(w.caption(), "Pennovar");
    EXPECT_FALSE(w.state().FileOpen);
    EXPECT_FALSE(w.form.DelBtn->isVisible());
    EXPECT_EQ(w.dialogs.openStartedWith, std::vector<std::string>{""});

    const std::string path = dir.write("A.EVT", ThirteenByteExample);
    w.choose(path);
    w.form.Button7MouseUp();
    // Three starts and two ends: the report completes and offers the erase.
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
    EXPECT_TRUE(w.form.DelBtn->isVisible());
    QTest::mouseClick(w.form.Button1, Qt::LeftButton); // cancelled again
    EXPECT_EQ(w.dialogs.openStartedWith.back(), path);
    EXPECT_EQ(w.caption(), "A.EVT");
    EXPECT_EQ(w.form.Label14->text(), "13 Bytes");
    EXPECT_TRUE(w.state().FileOpen);
    EXPECT_FALSE(w.state().SourceFile.isOpen());
    EXPECT_FALSE(w.form.DelBtn->isVisible());
    // The next analysis opens the file again.
    w.form.Button7MouseUp();
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
    EXPECT_TRUE(w.dialogs.errorBoxes.empty());
}

TEST(Selection, FailedOpenShowsTheErrorBoxAndKeepsTheEarlierFile) {
    TempDir dir;
    Window w;
    w.choose(dir.write("A.EVT", ThirteenByteExample));
    const std::string missing = (dir.path() / "GONE.EVT").string();
    w.choose(missing);
    ASSERT_EQ(w.dialogs.errorBoxes.size(), 1u);
    EXPECT_EQ(w.dialogs.errorBoxes[0].text, "File not found.");
    EXPECT_EQ(w.dialogs.errorBoxes[0].caption, applicationTitle());
    EXPECT_EQ(w.caption(), "A.EVT");
    EXPECT_EQ(w.form.Label14->text(), "13 Bytes");
    EXPECT_TRUE(w.state().FileOpen);
    EXPECT_EQ(w.state().SourceFile.boundName(), missing);
    // The dialog keeps the name typed, and the next analysis fails the same way.
    QTest::mouseClick(w.form.Button1, Qt::LeftButton);
    EXPECT_EQ(w.dialogs.openStartedWith.back(), missing);
    w.form.Button7MouseUp();
    EXPECT_EQ(w.dialogs.errorBoxes.back().text, "File not found.");
    // The program goes on.
    EXPECT_FALSE(w.form.handlerRunning());
    EXPECT_TRUE(w.exits.empty());
}

TEST(Erase, YesThenYesAgainAndNo) {
    TempDir dir;
    Window w;
    const std::string path = dir.write("A.EVT", ThirteenByteExample);
    w.choose(path);
    w.form.DelBtn->setVisible(true);

    w.dialogs.confirmAnswers = {true};
    QTest::mouseClick(w.form.DelBtn, Qt::RightButton);
    ASSERT_EQ(w.dialogs.confirmTexts.size(), 1u);
    EXPECT_EQ(w.dialogs.confirmTexts[0], std::string(13, ' ') + "Confirm Erase File\r" + path +
                                             "     \r\r   File will NOT be recoverable ");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(w.state().FileOpen);
    EXPECT_TRUE(w.form.DelBtn->isVisible());
    EXPECT_EQ(w.caption(), "A.EVT");

    w.dialogs.confirmAnswers = {true};
    QTest::mouseClick(w.form.DelBtn, Qt::LeftButton);
    ASSERT_EQ(w.dialogs.errorBoxes.size(), 1u);
    EXPECT_EQ(w.dialogs.errorBoxes[0].text, "I/O error 103.");
    EXPECT_TRUE(w.form.DelBtn->isVisible());
    EXPECT_FALSE(w.state().FileOpen);

    // After the erase an analysis only flashes FILE and hides Erase File.
    w.form.Button7MouseUp();
    EXPECT_FALSE(w.form.DelBtn->isVisible());
    EXPECT_EQ(w.form.Button1->color(), QColor(Qt::red));

    const std::string kept = dir.write("B.EVT", ThirteenByteExample);
    w.choose(kept);
    w.form.DelBtn->setVisible(true);
    w.dialogs.confirmAnswers = {false};
    QTest::mouseClick(w.form.DelBtn, Qt::MiddleButton);
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(w.state().FileOpen);
    EXPECT_TRUE(w.state().SourceFile.isOpen());
    EXPECT_FALSE(w.form.DelBtn->isVisible());
}

TEST(ErrorBox, AddsAFullStopAfterCharactersThatSortAfterIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"File not found", "File not found."},
        {"I/O error 103", "I/O error 103."},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"ends.", "ends."},
        {"ends-", "ends-"},
        {"ends ", "ends "},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(errorBoxText(message), shown) << message;
}

TEST(CheckSumLamp, StaysLitThroughLaterRunsSelectionsAndErases) {
    TempDir dir;
    Window w;
    w.choose(dir.write("GOOD.EVT", CheckSumExample));
    w.form.Button7MouseUp();
    ASSERT_TRUE(w.form.hhALed3->value());
    EXPECT_EQ(w.form.hhALed3->shownColor(), QColor(0xFF, 0xFB, 0xF0));
    EXPECT_EQ(w.form.Label17->text(), "100%");

    w.choose(dir.write("OTHER.EVT", ThirteenByteExample));
    w.form.Button7MouseUp();
    w.dialogs.confirmAnswers = {true};
    w.form.DelBtn->setVisible(true);
    w.form.DelBtnMouseUp();
    w.form.JLAquaIcon1Click();
    EXPECT_TRUE(w.form.hhALed3->value());
}

// --- One handler at a time

TEST(OneHandlerAtATime, InputDuringAReportChangesNothingOfIt) {
    TempDir dir;
    Window w;
    const std::string path = dir.write("LONG.EVT", manyExclusives(1000));
    w.choose(path);
    const std::string other = dir.write("OTHER.EVT", ThirteenByteExample);
    w.dialogs.openAnswers.push_back(other);

    bool fired = false;
    bool busyThen = false;
    QTimer::singleShot(0, &w.form, [&] {
        fired = true;
        busyThen = w.form.handlerRunning();
        QTest::mouseClick(w.form.Button1, Qt::LeftButton);
        QTest::mouseClick(w.form.Button7, Qt::RightButton);
        QTest::mouseClick(w.form.JLAquaIcon2, Qt::LeftButton);
        QTest::mouseClick(w.form.JLAquaIcon1, Qt::LeftButton);
        QTest::mouseClick(w.form.hhALed1, Qt::LeftButton);
        QTest::keyClicks(w.form.Edit1, "99x");
        QTest::keyClick(w.form.Button7, Qt::Key_Space);
    });
    w.form.Button7MouseUp();

    ASSERT_TRUE(fired);
    EXPECT_TRUE(busyThen);
    EXPECT_EQ(w.dialogs.openStartedWith.size(), 1u); // the choice before the report only
    EXPECT_TRUE(w.dialogs.errorBoxes.empty());
    EXPECT_EQ(w.state().SourceFile.boundName(), path);
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
    EXPECT_EQ(w.form.Edit1->text(), "1000");
    EXPECT_EQ(w.form.Edit2->text(), "1000");
    EXPECT_EQ(w.screen(),
              screenFor(referenceReport(path, {[](Session& s) { analyseChosenFile(s); }})));

    // Once the report has ended the window answers again.
    QTest::mouseClick(w.form.Button1, Qt::LeftButton);
    EXPECT_EQ(w.caption(), "OTHER.EVT");
}

TEST(OneHandlerAtATime, CountsGrowWhileTheWindowRepaintsDuringARun) {
    TempDir dir;
    Window w;
    w.choose(dir.write("LONG.EVT", manyExclusives(1000)));
    // What the fields show whenever the window gets to run during the report.
    std::vector<std::pair<QString, QString>> seen;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, &w.form, [&] {
        if (w.form.handlerRunning())
            seen.emplace_back(w.form.Edit1->text(), w.form.Edit2->text());
    });
    watch.start();
    w.form.Button7MouseUp();
    watch.stop();

    ASSERT_GE(seen.size(), 3u);
    int last = 0;
    std::set<int> distinct;
    for (const auto& [starts, ends] : seen) {
        // Each dispatch comes after a whole exclusive's line: both counts agree.
        EXPECT_EQ(starts, ends);
        const int count = starts.toInt();
        EXPECT_GE(count, last);
        EXPECT_LE(count, 1000);
        last = count;
        distinct.insert(count);
    }
    EXPECT_GT(distinct.size(), 2u) << "the counts did not grow during the run";
    EXPECT_EQ(w.form.Edit1->text(), "1000");
    EXPECT_EQ(w.form.Edit2->text(), "1000");
}

TEST(OneHandlerAtATime, TheFlashGoesOnDuringAReport) {
    TempDir dir;
    Window w;
    w.form.Button7MouseUp(); // no file yet: the flash starts
    w.choose(dir.write("LONG.EVT", manyExclusives(1000)));
    ASSERT_TRUE(w.form.Timer1->isActive());
    int ticksDuringReport = 0;
    QObject::connect(w.form.Timer1, &QTimer::timeout, &w.form, [&] {
        if (w.form.handlerRunning())
            ++ticksDuringReport;
    });
    // At the report's first dispatch, let a tick fall due.
    QTimer::singleShot(0, &w.form, [] { QTest::qSleep(150); });
    w.form.Button7MouseUp();
    EXPECT_GE(ticksDuringReport, 1);
    EXPECT_EQ(w.form.Label15->text(), "Report Completed");
}

// --- The program's end

TEST(Lifecycle, ClosingTheWindowBeforeAnyReportEndsAtOnce) {
    Window w;
    w.form.close();
    EXPECT_EQ(w.exits, std::vector<int>{0});
    EXPECT_EQ(w.console.state(), ConsoleWindow::State::NotCreated);
}

TEST(Lifecycle, AfterAReportTheConsoleStaysInactiveUntilClosed) {
    TempDir dir;
    Window w;
    w.choose(dir.write("A.EVT", ThirteenByteExample));
    w.form.Button7MouseUp();
    const auto report = w.screen();
    w.form.close();
    EXPECT_TRUE(w.exits.empty());
    EXPECT_FALSE(w.form.isVisible());
    ASSERT_EQ(w.console.state(), ConsoleWindow::State::Inactive);
    EXPECT_EQ(w.console.view()->windowTitle().toStdString(),
              "Inactive program: \"" + programPath() + "\" ");
    EXPECT_EQ(w.screen(), report);
    w.console.view()->close();
    EXPECT_EQ(w.exits, std::vector<int>{0});
}

TEST(Lifecycle, ClosingTheConsoleEndsTheProgram) {
    Window w;
    w.form.JLAquaIcon1Click();
    w.console.view()->close();
    EXPECT_EQ(w.exits, std::vector<int>{0});
    EXPECT_FALSE(w.form.isVisible());
}

TEST(Lifecycle, ACloseDuringAReportWriteEndsWith255) {
    TempDir dir;
    const std::string path = dir.write("LONG.EVT", manyExclusives(1000));
    {
        Window w;
        w.choose(path);
        QTimer::singleShot(0, &w.form, [&] { w.form.close(); });
        w.form.Button7MouseUp();
        // The report stopped where the request met it.
        EXPECT_EQ(w.form.Label15->text(), "Analysis Pending");
        EXPECT_FALSE(w.form.handlerRunning());
        EXPECT_TRUE(w.exits.empty());
        ASSERT_EQ(w.console.state(), ConsoleWindow::State::Inactive);
        w.console.view()->close();
        EXPECT_EQ(w.exits, std::vector<int>{255});
    }
    {
        Window w;
        w.choose(path);
        QTimer::singleShot(0, &w.form, [&] { w.console.view()->close(); });
        w.form.Button7MouseUp();
        EXPECT_EQ(w.exits, std::vector<int>{255});
        EXPECT_EQ(w.form.Label15->text(), "Analysis Pending");
        EXPECT_FALSE(w.form.isVisible());
    }
}

TEST(Lifecycle, TheEventLoopReturnsTheExitCode) {
    TempDir dir;
    Window w;
    w.form.setExitHandler([](int code) { QCoreApplication::exit(code); });
    w.choose(dir.write("LONG.EVT", manyExclusives(1000)));
    QTimer::singleShot(0, &w.form, [&] {
        QTimer::singleShot(0, &w.form, [&] { w.form.close(); });
        w.form.Button7MouseUp();
        w.console.view()->close();
    });
    EXPECT_EQ(QApplication::exec(), 255);
}

} // namespace

int main(int argc, char** argv) {
    // Headless unless told otherwise; also while the tests are only listed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
