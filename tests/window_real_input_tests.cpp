// SPDX-License-Identifier: MIT
// The window's additions under a real X display, driven by real input
// (xdotool): what the offscreen tests cannot show, a right click that Qt
// turns into a context menu or not, the keyboard's shortcuts, a drag and drop
// through the X drag protocol, `pennovar FILE` from the command line, and the
// message table's groups opened by keyboard.
// Skipped without a display; run with `xvfb-run -a ctest -L xvfb`.

#include "compare_window.h"
#include "catalog_support.h"
#include "console_window.h"
#include "dialogs.h"
#include "main_window.h"
#include "message_table_window.h"
#include "scripted_dialogs.h"
#include "scripted_tool_dialogs.h"
#include "test_support.h"
#include "tool_windows.h"
#include "window_actions.h"

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;
namespace fs = std::filesystem;

namespace {

const Bytes SmallFile =
    bytes({0x00, 0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x05, 0xF0, 0x7E});

bool haveDisplay() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) == 0;
}

#define REQUIRE_DISPLAY()                                                                          \
    if (!haveDisplay())                                                                            \
    GTEST_SKIP() << "needs an X display and xdotool (xvfb-run -a ctest -L xvfb)"

// Runs xdotool with these words while the program goes on handling events.
void xdotool(const QStringList& words) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), words);
    ASSERT_TRUE(process.waitForStarted());
    while (process.state() != QProcess::NotRunning)
        QTest::qWait(10);
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

QStringList at(QPoint global) {
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

// Waits, handling events, until the condition holds or two seconds pass.
bool eventually(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 2000);
}

struct Window {
    ConsoleWindow console;
    ScriptedDialogs dialogs;
    NoPause pause;
    TForm1 form{console, dialogs, pause};

    Window() {
        form.setExitHandler([](int) {});
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        activate();
    }
    void activate() {
        form.activateWindow();
        form.raise();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    QPoint global(QWidget* widget, QPoint local) { return widget->mapToGlobal(local); }
};

// A window of another program as far as the drop is concerned: it drags one
// file's URL, offering to copy or to move it.
class DragSource : public QLabel {
public:
    explicit DragSource(const QString& path) : QLabel(QStringLiteral("drag me")), path_(path) {
        setWindowFlag(Qt::WindowStaysOnTopHint);
        resize(120, 60);
    }
    Qt::DropAction result = Qt::IgnoreAction;
    bool dragged = false;

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragged || (event->position().toPoint() - pressed_).manhattanLength() <
                           QApplication::startDragDistance())
            return;
        dragged = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path_)});
        drag->setMimeData(data);
        result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    }

private:
    QString path_;
    QPoint pressed_;
};

// A style of a registration: a click on its line, Right opens it, Down goes
// to its message, whose joined bytes show below the table.
TEST(RealInput, AStyleOpensByKeyboardAndItsMessageShowsItsBytes) {
    REQUIRE_DISPLAY();
    TempDir dir;
    const Bytes registration = join({bytes({0xF0, 0x43, 0x70, 0x78, 0x00, 0x01, 0x85}),
                                     style("User 1", true, true), bytes({0x90, 0xF7})});
    ScriptedToolDialogs dialogs;
    MessageTableWindow window(dialogs);
    window.showFile(QString::fromStdString(dir.write("REG_001.B00", registration)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.model().loading(); }, 20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.showsGroups());
    QTreeView* view = window.groupView();
    const QModelIndex style = window.groupModel().index(0, 0);
    const QPoint line = view->viewport()->mapToGlobal(view->visualRect(style).center());
    xdotool(at(line) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(eventually([&] { return view->currentIndex() == style; }));
    xdotool({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Down")});
    EXPECT_TRUE(eventually([&] {
        return window.hexView()->toPlainText().contains(
            QStringLiteral("00000000  F0 43 10 4C 00 00 7E 00 F7"));
    })) << window.hexView()->toPlainText().toStdString();
    EXPECT_TRUE(view->isExpanded(style));
}

TEST(RealInput, RightClickOnTheBackgroundOpensTheMenuOnAnalyseRunsIt) {
    REQUIRE_DISPLAY();
    TempDir dir;
    Window w;
    w.dialogs.openAnswers.push_back(dir.write("REG01.EVT", SmallFile));
    w.form.Button1MouseUp();
    QMenu* menu = w.form.actions().backgroundMenu();

    xdotool(at(w.global(&w.form, {6, 300})) << QStringLiteral("click") << QStringLiteral("3"));
    ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(eventually([&] { return !menu->isVisible(); }));

    // On Analyse the right button starts the run at its release, and no menu.
    xdotool(at(w.global(w.form.Button7, w.form.Button7->rect().center()))
            << QStringLiteral("click") << QStringLiteral("3"));
    EXPECT_TRUE(eventually([&] { return w.form.Label15->text() == "Report Completed"; }));
    QTest::qWait(200);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(RealInput, CompareTwoFilesFromTheMenuAndItsKeys) {
    REQUIRE_DISPLAY();
    TempDir dir;
    // B: the first message again, then one that A lacks.
    const Bytes first = bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
    const Bytes second = bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    Window w;
    ScriptedToolDialogs toolDialogs;
    toolDialogs.fileAnswers = {dir.write("A.syx", first), dir.write("B.syx", both)};
    ToolWindows tools(toolDialogs, nullptr, &w.form);
    QObject::connect(&w.form.actions(), &WindowActions::compareRequested, &tools,
                     [&tools] { tools.compareFiles(); });
    QCoreApplication::processEvents();

    xdotool(at(w.global(&w.form, {6, 300})) << QStringLiteral("click") << QStringLiteral("3"));
    QMenu* menu = w.form.actions().backgroundMenu();
    ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("t")}); // Compare &two files…
    CompareWindow& window = tools.compareWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible() && !window.running(); }, 10000));
    EXPECT_TRUE(toolDialogs.fileAnswers.empty()) << "both files asked for";
    ASSERT_EQ(window.modelB().rowCount(), 2);
    EXPECT_EQ(window.tableB()->currentIndex().row(), 1) << "the added message, selected";

    // F8 and Shift+F8 step between differences in the window with the focus.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.tableA()->setFocus();
    window.tableA()->selectRow(0);
    xdotool({QStringLiteral("key"), QStringLiteral("F8")});
    EXPECT_TRUE(eventually([&] { return window.tableA()->currentIndex().row() == 1; }));
    window.tableA()->selectRow(0);
    EXPECT_EQ(window.tableB()->currentIndex().row(), 0);
    xdotool({QStringLiteral("key"), QStringLiteral("F8")});
    EXPECT_TRUE(eventually([&] { return window.tableB()->currentIndex().row() == 1; }));
}

TEST(RealInput, CtrlORunsFileAndSpaceOnAnalyseNothing) {
    REQUIRE_DISPLAY();
    Window w;
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")});
    EXPECT_TRUE(eventually([&] { return w.dialogs.openStartedWith.size() == 1; }));

    w.form.Button7->setFocus();
    xdotool({QStringLiteral("key"), QStringLiteral("space"), QStringLiteral("Return")});
    QTest::qWait(200);
    EXPECT_EQ(w.console.state(), ConsoleWindow::State::NotCreated);
    EXPECT_FALSE(w.form.Timer1->isActive());
}

TEST(RealInput, AFileDraggedOntoTheWindowIsChosenAndStaysWhereItWas) {
    REQUIRE_DISPLAY();
    TempDir dir;
    const std::string path = dir.write("DRAGGED.EVT", SmallFile);
    Window w;
    DragSource source(QString::fromStdString(path));
    source.move(w.form.frameGeometry().topRight() + QPoint(40, 0));
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));

    const QPoint from = source.mapToGlobal(source.rect().center());
    const QPoint to = w.global(&w.form, {8, 300});
    const QPoint mid = (from + to) / 2;
    const QString pause = QStringLiteral("0.2");
    xdotool(at(from) << "mousedown"
                     << "1"
                     << "sleep" << pause << at(from + QPoint(20, 0)) << "sleep" << pause << at(mid)
                     << "sleep" << pause << at(to) << "sleep" << pause << at(to + QPoint(1, 1))
                     << "sleep" << pause << "mouseup"
                     << "1");
    ASSERT_TRUE(eventually([&] { return w.form.windowTitle() == "DRAGGED.EVT"; }));
    EXPECT_TRUE(source.dragged);
    // Offered a move by default, the window took a copy.
    EXPECT_EQ(source.result, Qt::CopyAction);
    EXPECT_EQ(readBytes(path), SmallFile);
    EXPECT_EQ(w.form.Label14->text(), "13 Bytes");
}

TEST(RealInput, TheProgramStartsWithAFileNamedOnTheCommandLine) {
    REQUIRE_DISPLAY();
    TempDir dir;
    dir.write("NAMED.EVT", SmallFile);
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.start(QStringLiteral(PENNOVAR_DESKTOP_PROGRAM), {QStringLiteral("NAMED.EVT")});
    ASSERT_TRUE(program.waitForStarted());
    // Its window carries the file's name once the file is chosen.
    const QStringList search = {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("^NAMED\\.EVT$")};
    bool found = false;
    for (int tries = 0; tries < 50 && !found; ++tries) {
        found = QProcess::execute(QStringLiteral("xdotool"), search) == 0;
        if (!found)
            QTest::qWait(100);
    }
    EXPECT_TRUE(found);
    program.terminate();
    program.waitForFinished(3000);
    if (program.state() != QProcess::NotRunning)
        program.kill();
}

// --- Esc during a view, and the window during its pauses

// A file whose biggest exclusive comes first, followed by many short ones:
// the biggest-exclusive view pauses 100 ms after each.
Bytes biggestThenMany(int later) {
    Bytes data = {0xF0, 0x43, 0x10};
    data.insert(data.end(), 300, 0x11);
    data.push_back(0xF7);
    for (int i = 0; i < later; ++i)
        data.insert(data.end(), {0xF0, 0x7E, 0x01, static_cast<std::uint8_t>(i & 0x7F), 0xF7});
    return data;
}

TEST(RealInput, EscStopsTheBiggestViewAtAPauseAndTheWindowAnswersDuringThem) {
    REQUIRE_DISPLAY();
    TempDir dir;
    const std::string path = dir.write("BANK.EVT", biggestThenMany(3000));
    ConsoleWindow console;
    ScriptedDialogs dialogs;
    SleepPause pause; // the real pauses: 3000 of them, five minutes
    TForm1 form(console, dialogs, pause);
    form.setExitHandler([](int) {});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    dialogs.openAnswers.push_back(path);
    form.Button1MouseUp();
    form.Button7MouseUp();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // A timer of the window's ticks between the pauses' slices; Esc comes
    // from the keyboard a second into the view.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    ASSERT_TRUE(QProcess::startDetached(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 1; xdotool key Escape")}));
    QElapsedTimer clock;
    clock.start();
    form.JLAquaIcon3Click();
    const qint64 took = clock.elapsed();
    tick.stop();

    EXPECT_LT(took, 10000) << "stopped long before its five minutes";
    EXPECT_TRUE(dialogs.errorBoxes.empty());
    const std::string report = form.transcript().read();
    const CommandResult tool =
        runCommand(std::string(PENNOVAR_REPORT_TOOL) + " --analyse --biggest " + shellQuote(path));
    const CommandResult analysis =
        runCommand(std::string(PENNOVAR_REPORT_TOOL) + " --analyse " + shellQuote(path));
    const std::string full = tool.out.substr(analysis.out.size());
    ASSERT_FALSE(report.empty());
    EXPECT_LT(report.size(), full.size());
    EXPECT_TRUE(full.compare(0, report.size(), report) == 0) << "a start of the tool's report";
    EXPECT_EQ(report.back(), '\n');
    // About ten ticks a pause, where a pause that let nothing through gives one.
    const qint64 pauses = took / 100;
    EXPECT_GT(ticks, 4 * pauses) << ticks << " ticks in " << took << " ms";
}

// --- Where the windows open, and the keys, on screens of common sizes

// A virtual X screen of its own, optionally with openbox, and commands run on it.
class VirtualScreen {
public:
    VirtualScreen(QSize size, bool openbox) : size_(size) {
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        server_.start();
        if (!server_.waitForStarted() || !server_.waitForReadyRead(10000))
            return;
        display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
        if (openbox) {
            windowManager_.setProcessEnvironment(environment());
            windowManager_.start(QStringLiteral("openbox"), {});
            windowManager_.waitForStarted();
            QTest::qWait(1000); // until it manages the screen
        }
    }
    ~VirtualScreen() {
        for (QProcess* process : {&program_, &windowManager_, &server_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(1000);
        }
    }
    bool ready() const { return !display_.isEmpty(); }
    QRect geometry() const { return QRect(QPoint(), size_); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }
    void startProgram(const QStringList& arguments, const QString& folder) {
        program_.setProcessEnvironment(environment());
        program_.setWorkingDirectory(folder);
        program_.start(QStringLiteral(PENNOVAR_DESKTOP_PROGRAM), arguments);
        program_.waitForStarted();
    }
    // xdotool on this screen: its output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList& words) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("xdotool"), words);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    // The visible window whose name matches, waiting up to five seconds.
    std::optional<QString> window(const QString& name) const {
        for (int tries = 0; tries < 50; ++tries) {
            if (const auto found =
                    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), name}))
                return found->split(QLatin1Char('\n'), Qt::SkipEmptyParts).constLast();
            QTest::qWait(100);
        }
        return std::nullopt;
    }
    // The window's inner area on the screen.
    QRect geometryOf(const QString& window) const {
        const auto shell =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        if (!shell)
            return {};
        QMap<QString, int> values;
        for (const QString& line : shell->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            values[line.left(equals)] = line.mid(equals + 1).toInt();
        }
        return {values[QStringLiteral("X")], values[QStringLiteral("Y")],
                values[QStringLiteral("WIDTH")], values[QStringLiteral("HEIGHT")]};
    }
    // Waits until the window's place stops changing (a window manager may
    // move it once more after mapping it).
    QRect settledGeometryOf(const QString& window) const {
        QRect last = geometryOf(window);
        for (int tries = 0; tries < 20; ++tries) {
            QTest::qWait(150);
            const QRect now = geometryOf(window);
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }
    // The whole screen as a PNG, for a person to look at.
    void screenshot(const QString& file) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), file});
        process.waitForFinished(10000);
    }

private:
    QSize size_;
    QString display_;
    QProcess server_;
    QProcess windowManager_;
    QProcess program_;
};

bool haveXvfb() {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"),
                              QStringLiteral("command -v Xvfb && command -v xdotool")}) == 0;
}

bool haveOpenbox() {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), QStringLiteral("command -v openbox")}) == 0;
}

// Windows measured by their inner areas, apart frame to frame.
bool apart(const QRect& a, const QRect& b, const QMargins& frame) {
    return !a.marginsAdded(frame).intersects(b.marginsAdded(frame));
}

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

TEST(RealInput, OnCommonScreensTheWindowsOpenWholeAndApartAndTheKeysWorkEverywhere) {
    REQUIRE_DISPLAY();
    if (!haveXvfb())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    TempDir dir;
    dir.write("NAMED.EVT", biggestThenMany(40));
    const QString folder = QString::fromStdString(dir.path().string());
    // Screenshots for a person: PENNOVAR_SCREENSHOTS=FOLDER.
    const QString shots = qEnvironmentVariable("PENNOVAR_SCREENSHOTS");
    QSize consoleSize;
    const QSize sizes[] = {{1920, 1080}, {1280, 1024}, {1280, 800}, {1024, 768}};
    for (const bool openbox : {false, true}) {
        if (openbox && !haveOpenbox()) {
            ADD_FAILURE() << "openbox is not installed (scripts/packages.txt)";
            continue;
        }
        for (const QSize size : sizes) {
            const QString what = QStringLiteral("%1x%2%3")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(openbox ? QStringLiteral("-openbox") : QString());
            SCOPED_TRACE(what.toStdString());
            VirtualScreen screen(size, openbox);
            ASSERT_TRUE(screen.ready());
            // Title bars and borders: the room between windows a manager needs.
            // (Measured by their inner areas: xdotool gives no frame.)
            const QMargins frame;
            screen.startProgram({QStringLiteral("NAMED.EVT")}, folder);
            const auto main = screen.window(QStringLiteral("^NAMED\\.EVT$"));
            ASSERT_TRUE(main);
            QTest::qWait(500);
            // Analyse with a click: the console opens with the report.
            ASSERT_TRUE(screen.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                                        *main, QStringLiteral("268"), QStringLiteral("136"),
                                        QStringLiteral("click"), QStringLiteral("1")}));
            const auto console = screen.window(QStringLiteral("pennovar$"));
            ASSERT_TRUE(console);
            const QRect consoleRect = screen.settledGeometryOf(*console);
            QRect mainRect = screen.settledGeometryOf(*main);
            // Whole: as large as on the largest screen, inside the screen, apart.
            if (!consoleSize.isValid())
                consoleSize = consoleRect.size();
            EXPECT_EQ(consoleRect.size(), consoleSize);
            EXPECT_TRUE(screen.geometry().contains(consoleRect.marginsAdded(frame)))
                << text(consoleRect);
            EXPECT_TRUE(screen.geometry().contains(mainRect.marginsAdded(frame))) << text(mainRect);
            EXPECT_TRUE(apart(consoleRect, mainRect, frame))
                << text(consoleRect) << " and " << text(mainRect);

            // Ctrl+L from the console opens Messages; Ctrl+Shift+O from Messages
            // the folder check, whose folder dialog Esc cancels.
            screen.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *console});
            screen.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+l")});
            const auto messages = screen.window(QStringLiteral("^Messages - NAMED\\.EVT$"));
            ASSERT_TRUE(messages) << "Ctrl+L in the console";
            const QRect messagesRect = screen.settledGeometryOf(*messages);
            // The main window may have stepped aside for it.
            mainRect = screen.settledGeometryOf(*main);
            EXPECT_TRUE(apart(messagesRect, mainRect, frame))
                << "Messages not under the main window";
            // Whole on the screen, its bar wrapped where the room is narrow.
            const QRect toolArea = screen.geometry();
            EXPECT_TRUE(toolArea.contains(messagesRect.marginsAdded(frame))) << text(messagesRect);
            if (size.width() >= 1920) {
                EXPECT_TRUE(apart(messagesRect, consoleRect, frame));
            }
            screen.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *messages});
            screen.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+o")});
            const auto check = screen.window(QStringLiteral("^Folder check$"));
            ASSERT_TRUE(check) << "Ctrl+Shift+O in Messages";
            QTest::qWait(500);
            if (!shots.isEmpty())
                screen.screenshot(shots + QStringLiteral("/") + what + QStringLiteral(".png"));
            screen.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            const QRect checkRect = screen.settledGeometryOf(*check);
            mainRect = screen.settledGeometryOf(*main);
            EXPECT_TRUE(apart(checkRect, mainRect, frame))
                << "Folder check not under the main window";
            EXPECT_TRUE(toolArea.contains(checkRect.marginsAdded(frame))) << text(checkRect);
            if (size.width() >= 1920) {
                EXPECT_TRUE(apart(checkRect, consoleRect, frame));
                EXPECT_TRUE(apart(checkRect, messagesRect, frame));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // The real display when there is one; offscreen only to list the tests.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
