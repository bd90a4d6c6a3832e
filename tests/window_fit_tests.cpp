// SPDX-License-Identifier: MIT
// The window shows every character and every digit: the report console's
// size against its face, the count fields and the file size label in their
// fixed rooms, and where the console and the boxes open.

#include "console_geometry.h"
#include "console_window.h"
#include "dialogs.h"
#include "fitting_fields.h"
#include "frame_fitter.h"
#include "main_window.h"
#include "scripted_dialogs.h"
#include "window_places.h"
#include "wrapping_bar.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace pennovar;
using namespace pennovar::ui;

namespace pennovar::ui {
void PrintTo(const FieldShow& shown, std::ostream* out) {
    *out << '"' << shown.text.toStdString() << "\" at " << shown.pixelSize << " px"
         << (shown.whole ? "" : ", standing for the whole");
}
} // namespace pennovar::ui

namespace {

// --- The console's size

TEST(ConsoleGeometry, EightyColumnsFitAtTheLargestSize) {
    // Whole advances, and fractional ones such as 7.1875 px of a 12 px face.
    for (const qreal advance : {6.0, 7.0, 7.1875, 7.2, 7.5, 7.8125, 8.0, 9.6015625}) {
        const ConsoleGeometry geometry(advance, 15, 80, 25);
        const QSize pixels = geometry.bufferPixels();
        EXPECT_EQ(pixels.width(), static_cast<int>(std::ceil(80 * advance))) << advance;
        EXPECT_EQ(pixels.height(), 15 * 25) << advance;
        EXPECT_EQ(geometry.wholeColumnsIn(pixels.width()), 80) << advance;
        EXPECT_LT(geometry.wholeColumnsIn(pixels.width() - 1), 80) << advance;
        // The last column ends inside the buffer, where the row's text ends.
        EXPECT_LE(80 * advance, geometry.columnRight(79)) << advance;
        EXPECT_EQ(geometry.columnRight(79), pixels.width()) << advance;
    }
    // The character width rounded down loses the last columns.
    EXPECT_EQ(ConsoleGeometry(7.1875, 15, 80, 25).wholeColumnsIn(7 * 80), 77);
}

TEST(ConsoleGeometry, ColumnsStartWhereTheFaceLaysThemOut) {
    const ConsoleGeometry geometry(7.1875, 15, 80, 25);
    EXPECT_EQ(geometry.columnLeft(0), 0);
    EXPECT_EQ(geometry.columnRight(0), 8);
    EXPECT_EQ(geometry.columnLeft(16), 115); // 16 x 7.1875 = 115 exactly
    EXPECT_EQ(geometry.columnRight(15), 115);
    EXPECT_EQ(geometry.columnLeft(79), 567); // 567.8125
    EXPECT_EQ(geometry.columnRight(79), 575);
}

// The view in its real face: at its largest it shows the 80th character.
TEST(ConsoleView, ShowsAllEightyColumnsAtItsLargest) {
    ConsoleWindow console;
    console.write(std::string(79, '.') + "M");
    ConsoleView* view = console.view();
    ASSERT_NE(view, nullptr);
    const qreal row = QFontMetricsF(view->font()).horizontalAdvance(QString(80, QLatin1Char('M')));
    EXPECT_GE(view->maximumWidth(), row);
    EXPECT_LT(view->maximumWidth(), row + 1);
    EXPECT_EQ(view->maximumSize(), view->bufferPixels());

    view->resize(view->maximumSize());
    console.showPending();
    const QImage shot = view->grab().toImage();
    const QRgb paper = view->viewport()->palette().color(QPalette::Base).rgb();
    const ConsoleGeometry& geometry = view->geometry();
    auto inkIn = [&](int left, int right) {
        for (int x = left; x < right && x < shot.width(); ++x)
            for (int y = 0; y < geometry.lineHeight(); ++y)
                if (shot.pixel(x, y) != paper)
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(geometry.columnLeft(79), geometry.columnRight(79)));
    // Smaller than the buffer: scroll bars reach the rest.
    view->resize(view->maximumSize() - QSize(100, 100));
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    console.setInactive();
    view->close();
}

// --- Where windows open

TEST(WindowPlace, TheConsoleOpensBesideTheMainWindowWhereThereIsRoom) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize console(582, 377);
    struct Case {
        const char* what;
        QRect main;
        QRect expected;
    };
    const Case cases[] = {
        {"right", {757, 374, 405, 331}, {1162, 374, 582, 377}},
        {"left: no room on the right", {1400, 100, 405, 331}, {818, 100, 582, 377}},
        {"kept inside vertically", {757, 900, 405, 160}, {1162, 703, 582, 377}},
        {"below: no room on either side", {0, 0, 1900, 331}, {0, 331, 582, 377}},
        {"above", {0, 700, 1900, 331}, {0, 323, 582, 377}},
    };
    for (const Case& c : cases) {
        const ConsolePlacement place = consolePlace(c.main, console, screen);
        EXPECT_EQ(place.console, c.expected) << c.what;
        EXPECT_EQ(place.main, c.main) << c.what << ": the main window stays";
    }
}

// The common screens, the main window centred as it starts: the console
// whole and beside it, the main window moved aside only where no side had
// room, both inside the screen.
const QRect CommonScreens[] = {
    {0, 0, 1024, 768}, {0, 0, 1280, 800}, {0, 0, 1280, 1024}, {0, 0, 1920, 1080}};

TEST(WindowPlace, OnCommonScreensTheConsoleOpensWholeBesideTheMainWindow) {
    const QSize main(405, 331);
    // The console's frame with and without a window manager's frame.
    for (const QSize console : {QSize(575, 347), QSize(582, 377)}) {
        for (const QRect& screen : CommonScreens) {
            SCOPED_TRACE(QStringLiteral("%1x%2, console %3x%4")
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(console.width())
                             .arg(console.height())
                             .toStdString());
            const QRect centred(centredIn(screen, main), main);
            const ConsolePlacement place = consolePlace(centred, console, screen);
            EXPECT_EQ(place.console.size(), console);
            EXPECT_EQ(place.main.size(), main);
            EXPECT_TRUE(screen.contains(place.console));
            EXPECT_TRUE(screen.contains(place.main));
            EXPECT_FALSE(place.console.intersects(place.main));
            const bool roomBeside = centred.left() - screen.left() >= console.width() ||
                                    screen.right() - centred.right() >= console.width() ||
                                    centred.top() - screen.top() >= console.height() ||
                                    screen.bottom() - centred.bottom() >= console.height();
            EXPECT_EQ(place.main == centred, roomBeside);
        }
    }
    // 1280 x 800: no side has room; the main window moves left by what the
    // right side lacks, and the console stands level with it.
    const ConsolePlacement moved =
        consolePlace({437, 234, 405, 331}, QSize(582, 377), QRect(0, 0, 1280, 800));
    EXPECT_EQ(moved.main, QRect(293, 234, 405, 331));
    EXPECT_EQ(moved.console, QRect(698, 234, 582, 377));
}

TEST(WindowPlace, ASmallScreenKeepsTheConsoleWholeWhereItCoversLeastAndShrinksItOnlyBelowItsSize) {
    const QSize console(582, 377);
    // 800 x 600 cannot hold both: the console whole, inside, the main window where it was.
    const QRect small(0, 0, 800, 600);
    const QRect centred(197, 134, 405, 331);
    const ConsolePlacement inside = consolePlace(centred, console, small);
    EXPECT_EQ(inside.console.size(), console);
    EXPECT_TRUE(small.contains(inside.console));
    EXPECT_EQ(inside.main, centred);
    // Larger than the screen: the screen's size, from its top left.
    const ConsolePlacement larger = consolePlace(centred, QSize(900, 700), small);
    EXPECT_EQ(larger.console, small);
}

TEST(WindowPlace, ToolWindowsOpenBesideTheMainWindowNeverUnderIt) {
    const QSize main(405, 331);
    const QSize console(582, 377);
    const QSize messages(980, 640);
    const QSize folderCheck(1000, 560);
    const QSize smallest(560, 340);
    for (const QRect& screen : CommonScreens) {
        for (const bool consoleOpen : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2, console %3")
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(consoleOpen ? "open" : "not open")
                             .toStdString());
            QRect mainFrame(centredIn(screen, main), main);
            std::vector<QRect> uncovered;
            if (consoleOpen) {
                const ConsolePlacement place = consolePlace(mainFrame, console, screen);
                mainFrame = place.main;
                uncovered.push_back(place.console);
            }
            // Messages first, then the folder check beside it.
            for (const QSize wanted : {messages, folderCheck}) {
                const ToolPlacement place =
                    toolWindowPlace(mainFrame, uncovered, wanted, smallest, screen);
                EXPECT_TRUE(screen.contains(place.tool));
                EXPECT_TRUE(screen.contains(place.main));
                EXPECT_FALSE(place.tool.intersects(place.main));
                EXPECT_GE(place.tool.width(), smallest.width());
                EXPECT_GE(place.tool.height(), smallest.height());
                EXPECT_LE(place.tool.width(), wanted.width());
                EXPECT_LE(place.tool.height(), wanted.height());
                // A main window that moves covers nothing it kept clear.
                for (const QRect& other : uncovered)
                    EXPECT_TRUE(place.main == mainFrame || !place.main.intersects(other));
                // Room enough: it covers neither the console nor the other.
                if (screen.height() >= 1024) {
                    for (const QRect& other : uncovered)
                        EXPECT_FALSE(place.tool.intersects(other));
                }
                mainFrame = place.main;
                uncovered.push_back(place.tool);
            }
        }
    }
    // 1920 x 1080, nothing else open: right of the main window, level with it,
    // as wide as the room there.
    EXPECT_EQ(toolWindowPlace({757, 374, 405, 331}, {}, messages, smallest, CommonScreens[3]).tool,
              QRect(1162, 374, 758, 640));
    // 1024 x 768: no side of the centred main window holds the smallest size;
    // the main window moves up to the edge, and the tool window opens below it.
    const ToolPlacement small =
        toolWindowPlace({309, 218, 405, 331}, {}, messages, smallest, CommonScreens[0]);
    EXPECT_EQ(small.main, QRect(309, 0, 405, 331));
    EXPECT_EQ(small.tool, QRect(44, 331, 980, 437));
}

TEST(WindowPlace, FreeRectanglesAreTheLargestThatMeetNoObstacle) {
    const QRect area(0, 0, 100, 100);
    const std::vector<QRect> free = freeRectangles(area, {QRect(40, 40, 20, 20)});
    const std::vector<QRect> expected = {QRect(0, 0, 40, 100), QRect(60, 0, 40, 100),
                                         QRect(0, 0, 100, 40), QRect(0, 60, 100, 40)};
    EXPECT_EQ(free, expected);
    EXPECT_EQ(freeRectangles(area, {QRect(200, 200, 5, 5)}), std::vector<QRect>{area});
    EXPECT_TRUE(freeRectangles(area, {area}).empty());
}

TEST(WindowPlace, CentredInTheArea) {
    EXPECT_EQ(centredIn(QRect(0, 0, 1280, 800), QSize(405, 331)), QPoint(437, 234));
    EXPECT_EQ(centredIn(QRect(100, 30, 1000, 700), QSize(200, 100)), QPoint(500, 330));
}

// --- A bar of two parts

TEST(TwoPartBar, SideBySideWhereBothFitElseTheTrailingPartBelowFlushRight) {
    const QSize leading(480, 30);
    const QSize trailing(270, 26);
    struct Case {
        int width;
        QRect leading;
        QRect trailing;
        int height;
    } const cases[] = {
        // Room to spare: the trailing part at the right edge, both as tall as the taller.
        {900, {0, 0, 480, 30}, {630, 0, 270, 30}, 30},
        // Just room for both and the spacing between them.
        {756, {0, 0, 480, 30}, {486, 0, 270, 30}, 30},
        // One pixel short: two rows.
        {755, {0, 0, 480, 30}, {485, 36, 270, 26}, 62},
        // Beside the main window on 1024 pixels.
        {600, {0, 0, 480, 30}, {330, 36, 270, 26}, 62},
        // Narrower than a part: that part takes the whole width.
        {400, {0, 0, 400, 30}, {130, 36, 270, 26}, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const BarRows rows = barRows(leading, trailing, c.width, 6);
        EXPECT_EQ(rows.leading, c.leading);
        EXPECT_EQ(rows.trailing, c.trailing);
        EXPECT_EQ(rows.height, c.height);
    }
}

// --- Fitting texts

// A face of proportional digits: 0.55 em each, a blank 0.3 em, letters 0.6 em.
qreal fakeWidth(const QString& text, int pixels) {
    qreal width = 0;
    for (QChar c : text)
        width += pixels * (c.isDigit() ? 0.55 : c == u' ' ? 0.3 : 0.6);
    return width;
}

TEST(TextFitter, StepsDownUntilTheWholeTextFits) {
    const TextFitter fitter(fakeWidth, 16, 8);
    struct Case {
        const char* text;
        qreal room;
        FieldShow expected;
    };
    const Case cases[] = {
        {"0", 63, {"0", 16, true}},
        {"1234567", 63, {"1234567", 16, true}},             // 61.6 px at 16
        {"119304648", 63, {"119304648", 12, true}},         // 59.4 px at 12
        {"4294967295", 63, {"4294967295", 11, true}},       // 60.5 px at 11
        {"9999999999", 55, {"9999999999", 10, true}},       // 55 px at 10, exactly
        {"12345678901", 46, {"123456789\u2026", 8, false}}, // 44.4 px at 8
        {"-2147483648999", 62, {"-2147483648999", 8, true}},
        {"-2147483648999", 50, {"-214748364\u2026", 8, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitter.fitOrCut(QString::fromUtf8(c.text), c.room), c.expected) << c.text;
}

TEST(TextFitter, WholeAdvancesFitAsWell) {
    // Every character 6 px at 12 px, 5 px at 10 px.
    const TextFitter fitter([](const QString& t, int px) { return t.size() * (px / 2); }, 12, 10);
    EXPECT_EQ(fitter.wholeSize(QStringLiteral("1234567890"), 60), 12);
    EXPECT_EQ(fitter.wholeSize(QStringLiteral("1234567890"), 59), 11);
    EXPECT_EQ(fitter.wholeSize(QStringLiteral("1234567890"), 49), std::nullopt);
}

TEST(FileSizeText, BinaryUnitsWithOneDecimal) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.0 KiB"},
        {1126, "1.1 KiB"},
        {1000000, "976.6 KiB"},
        {1048575, "1.0 MiB"}, // 1023.999 KiB rounds into the next unit
        {1073741824, "1.0 GiB"},
        {5368709120, "5.0 GiB"},
        {std::uint64_t{1} << 40, "1.0 TiB"},
        {std::numeric_limits<std::uint64_t>::max(), "16.0 EiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(binarySize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    EXPECT_EQ(bytesOfCaption(QStringLiteral("70000 Bytes")), 70000u);
    EXPECT_EQ(bytesOfCaption(QStringLiteral("18446744073709551615 Bytes")),
              std::numeric_limits<std::uint64_t>::max());
    for (const char* other :
         {"0", " Bytes", "x Bytes", "-1 Bytes", "12 bytes", "18446744073709551616 Bytes"})
        EXPECT_EQ(bytesOfCaption(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(FileSizeText, WholeWhereItFitsOtherwiseInUnits) {
    const TextFitter fitter(fakeWidth, 11, 9);
    EXPECT_EQ(fitter.fitFileSize(QStringLiteral("7000 Bytes"), 64),
              (FieldShow{"7000 Bytes", 11, true}));
    EXPECT_EQ(fitter.fitFileSize(QStringLiteral("70000 Bytes"), 64),
              (FieldShow{"70000 Bytes", 10, true}));
    // 64.35 px at 9 px.
    EXPECT_EQ(fitter.fitFileSize(QStringLiteral("1000000 Bytes"), 65),
              (FieldShow{"1000000 Bytes", 9, true}));
    EXPECT_EQ(fitter.fitFileSize(QStringLiteral("1000000 Bytes"), 64),
              (FieldShow{"976.6 KiB", 11, false}));
    EXPECT_EQ(fitter.fitFileSize(QStringLiteral("1073741824 Bytes"), 64),
              (FieldShow{"1.0 GiB", 11, false}));
    // Not a size caption: cut, and marked as cut.
    EXPECT_EQ(fitter.fitFileSize(QStringLiteral("a caption far too long"), 30).whole, false);
}

// --- The fields in the window

struct Window {
    ConsoleWindow console;
    ScriptedDialogs dialogs;
    NoPause pause;
    TForm1 form{console, dialogs, pause};

    Window() {
        form.setExitHandler([](int) {});
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
};

TEST(CountFields, CountsOfUpToTenDigitsShowWhole) {
    Window w;
    for (CountEdit* edit :
         {qobject_cast<CountEdit*>(w.form.Edit1), qobject_cast<CountEdit*>(w.form.Edit2)}) {
        ASSERT_NE(edit, nullptr);
        const QPoint place = edit->pos();
        for (const char* count :
             {"0", "41", "119304648", "2147483648", "4294967295", "9999999999"}) {
            w.form.setEditText(edit == w.form.Edit1 ? EditField::Starts : EditField::Ends, count);
            const QString text = QString::fromLatin1(count);
            EXPECT_EQ(edit->text(), text) << count;
            EXPECT_TRUE(edit->shown().whole) << count;
            EXPECT_TRUE(edit->toolTip().isEmpty()) << count;
            EXPECT_LE(std::ceil(QFontMetricsF(edit->font()).horizontalAdvance(text)),
                      edit->textRoom())
                << count;
            EXPECT_LE(edit->font().pixelSize(), 16);
            EXPECT_TRUE(edit->font().bold());
            EXPECT_EQ(edit->size(), QSize(73, 28)) << count;
            EXPECT_EQ(edit->pos(), place);

            // With the cursor at the end, as after typing, the edit does not
            // scroll its first digit out of sight.
            edit->setCursorPosition(static_cast<int>(text.size()));
            edit->grab();
            auto cursorX = [edit] {
                return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            };
            const int endX = cursorX();
            edit->setCursorPosition(0);
            EXPECT_GE(cursorX(), 0) << count;
            EXPECT_LE(endX, edit->width()) << count;
        }
        // Ten digits need a smaller face than the field's own.
        EXPECT_LT(edit->font().pixelSize(), 16);
    }
    w.form.setEditText(EditField::Starts, "7");
    EXPECT_EQ(w.form.Edit1->font().pixelSize(), 16);
}

TEST(CountFields, LongerTextsShowLeadingDigitsAndAnEllipsisWithTheWholeInATip) {
    Window w;
    auto* edit = qobject_cast<CountEdit*>(w.form.Edit2);
    ASSERT_NE(edit, nullptr);
    const QString longCount = QStringLiteral("123456789012345678901");
    w.form.setEditText(EditField::Ends, longCount.toStdString());
    // The text read back is the whole, exact value.
    EXPECT_EQ(w.form.editText(EditField::Ends), longCount.toStdString());
    EXPECT_EQ(edit->text(), longCount);
    EXPECT_FALSE(edit->shown().whole);
    EXPECT_TRUE(edit->shown().text.endsWith(QChar(0x2026)));
    EXPECT_TRUE(longCount.startsWith(edit->shown().text.chopped(1)));
    EXPECT_GE(edit->shown().text.size(), 8);
    EXPECT_EQ(edit->toolTip(), longCount);
    EXPECT_EQ(edit->size(), QSize(73, 28));

    // Eleven digits are more than the field steps down for.
    w.form.setEditText(EditField::Ends, "99999999999");
    EXPECT_FALSE(edit->shown().whole);
    EXPECT_EQ(edit->toolTip(), "99999999999");

    w.form.setEditText(EditField::Ends, "5");
    EXPECT_TRUE(edit->shown().whole);
    EXPECT_TRUE(edit->toolTip().isEmpty());
}

TEST(FileSizeLabel, NeverRunsUnderThePanelNorShowsACutNumber) {
    Window w;
    auto* label = qobject_cast<FittingLabel*>(w.form.Label14);
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->geometry().right() + 1, w.form.Panel1->x());
    EXPECT_EQ(label->width(), 64);
    for (std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{4464}, std::uint64_t{65535}, std::uint64_t{999999},
          std::uint64_t{1000000}, std::uint64_t{119304648}, std::uint64_t{1073741824},
          std::uint64_t{5368709120}, std::uint64_t{1} << 62}) {
        const std::string caption = std::to_string(size) + " Bytes";
        w.form.setCaption(CaptionField::FileSize, caption);
        // The caption stays the text that the engine set.
        EXPECT_EQ(label->text().toStdString(), caption);
        const FieldShow& shown = label->shown();
        if (shown.whole) {
            EXPECT_EQ(shown.text.toStdString(), caption);
            EXPECT_TRUE(label->toolTip().isEmpty()) << size;
        } else {
            EXPECT_EQ(shown.text, binarySize(size)) << size;
            EXPECT_EQ(label->toolTip().toStdString(), caption);
        }
        EXPECT_GE(shown.pixelSize, 9) << size;
        QFont face = label->font();
        face.setPixelSize(shown.pixelSize);
        EXPECT_LE(QFontMetricsF(face).horizontalAdvance(shown.text), label->contentsRect().width())
            << size;
        EXPECT_LE(label->geometry().right() + 1, w.form.Panel1->x()) << size;
    }
    w.form.setCaption(CaptionField::FileSize, "4464 Bytes");
    EXPECT_EQ(label->shown(), (FieldShow{"4464 Bytes", 11, true}));
}

TEST(BiggestSizeLabel, KeepsToItsRoomBeforeThePanel) {
    Window w;
    auto* label = qobject_cast<FittingLabel*>(w.form.Label3);
    ASSERT_NE(label, nullptr);
    for (const char* size : {"0", "65535", "268435455", "4294967295"}) {
        w.form.setCaption(CaptionField::BiggestSize, size);
        EXPECT_EQ(label->text(), QString::fromLatin1(size));
        EXPECT_TRUE(label->shown().whole) << size;
        EXPECT_LE(label->geometry().right() + 1, w.form.Panel1->x()) << size;
    }
}

// --- Boxes and the console

TEST(Boxes, ConfirmAndErrorBoxesAreCentredOnTheScreen) {
    Window w;
    // The main window away from the middle: the boxes must not follow it.
    w.form.move(0, 0);
    QtDialogs dialogs(&w.form);
    const QRect screen = w.form.screen()->availableGeometry();
    std::vector<QPoint> centres;
    auto answerNextBox = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            centres.push_back(box->frameGeometry().center());
            box->close();
        });
    };
    answerNextBox();
    dialogs.confirmErase(
        "             Confirm Erase File\r/tmp/A.EVT     \r\r   File will NOT be recoverable ");
    answerNextBox();
    dialogs.showErrorBox("pennovar", "File not found.");
    ASSERT_EQ(centres.size(), 2u);
    for (const QPoint& centre : centres) {
        EXPECT_LE(std::abs(centre.x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(centre.y() - screen.center().y()), 1);
    }
}

TEST(MainWindowPlace, OuterSizeFrameIncludedAndCentredOnTheScreen) {
    Window w;
    const QRect outer = outerGeometryOf(w.form);
    EXPECT_EQ(outer.size(), QSize(405, 331));
    EXPECT_EQ(outer.topLeft(), centredIn(w.form.screen()->availableGeometry(), QSize(405, 331)));
    // The inner area gives way to the frame, whatever its width.
    EXPECT_EQ(w.form.size(), QSize(405, 331).shrunkBy(frameMarginsOf(w.form)));
}

TEST(ConsolePlace, TheConsoleOpensWhereThePlacementSays) {
    Window w;
    w.form.JLAquaIcon1Click();
    ConsoleView* view = w.console.view();
    ASSERT_NE(view, nullptr);
    // The console's frame is taken to be as wide as the main window's.
    const QSize frame = w.form.frameGeometry().size() - w.form.size();
    const QRect expected = consolePlace(w.form.frameGeometry(), view->bufferPixels() + frame,
                                        w.form.screen()->availableGeometry())
                               .console;
    EXPECT_EQ(view->frameGeometry(), expected);
    w.console.setInactive();
    view->close();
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
