// SPDX-License-Identifier: MIT
// The file-fault table through the desktop window: FILE, "Analyse  File",
// the lamps, the views and "Erase File" are clicked, the open dialog and the
// confirmation answer from a script, and every error box is noted with the
// text it shows. Each case runs in a child process that starts its own
// application there, so that a refusal can be made real and a hang ends the
// case instead of the run.

#include "console_window.h"
#include "fault_cases.h"
#include "hex_text.h"
#include "main_window.h"
#include "scripted_dialogs.h"
#include "views.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace pennovar;
using namespace pennovar::test;
using namespace pennovar::ui;
using namespace std::chrono_literals;

namespace {

// The report console, keeping the text of the report as well; it runs
// `onLine` once, after a line that begins with `trigger` has ended.
class RecordingConsole : public ConsoleWindow {
public:
    void write(std::string_view t) override {
        text.append(t);
        ConsoleWindow::write(t);
    }
    void lineEnd() override {
        const auto start = text.rfind('\n');
        const std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
        text.push_back('\n');
        ConsoleWindow::lineEnd();
        if (onLine && line.rfind(trigger, 0) == 0)
            std::exchange(onLine, nullptr)();
    }
    void clear() override {
        text.clear();
        ConsoleWindow::clear();
    }
    // The window takes a number line in one step, and the scan's lines a
    // block at a time; here each goes through write and lineEnd as it ends,
    // so that it is recorded and can trigger.
    void writeNumberLine(std::string_view t, std::uint64_t number) override {
        ReportConsole::writeNumberLine(t, number);
    }
    bool takesLineBlocks() const override { return false; }
    void writeHexBytes(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t from = text.size();
        text.resize(from + HexDumpWidth * count);
        formatHexDump(bytes, count, text.data() + from);
        ConsoleWindow::writeHexBytes(bytes, count);
    }

    std::string text;
    std::string trigger;
    std::function<void()> onLine;
};

// Runs `beforeAnswer` once, while the confirmation waits for its answer.
class FaultDialogs : public ScriptedDialogs {
public:
    bool confirmErase(const std::string& text) override {
        if (beforeAnswer)
            std::exchange(beforeAnswer, nullptr)();
        return ScriptedDialogs::confirmErase(text);
    }
    std::function<void()> beforeAnswer;
};

// A started program: its window shown and clicked with the left button.
class Window : public FaultDriver {
public:
    Window() {
        form.setExitHandler([this](int code) { exits.push_back(code); });
        console.setDispatchInterval(0ms);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            note("the window was never exposed");
    }

    void onLine(const std::string& trigger, std::function<void()> action) override {
        console.trigger = trigger;
        console.onLine = std::move(action);
    }
    void beforeConfirmation(std::function<void()> action) override {
        dialogs.beforeAnswer = std::move(action);
    }
    std::string lastConfirmation() const override {
        return dialogs.confirmTexts.empty() ? std::string() : dialogs.confirmTexts.back();
    }
    std::string reportText() const override { return console.text; }

protected:
    void answerOpen(const std::string& path) override { dialogs.openAnswers = {path}; }
    void answerConfirmation(bool yes) override { dialogs.confirmAnswers = {yes}; }

    std::optional<std::string> perform(Action action) override {
        QWidget* control = controlFor(action);
        if (!control->isVisible())
            return control->objectName().toStdString() + " is hidden";
        const std::size_t before = dialogs.errorBoxes.size();
        QTest::mouseClick(control, Qt::LeftButton);
        // Every box the click showed: more than one shows as a mismatch.
        std::string shown;
        for (std::size_t i = before; i < dialogs.errorBoxes.size(); ++i) {
            const auto& box = dialogs.errorBoxes[i];
            shown += (i > before ? " + " : "") + box.text;
            if (box.caption != applicationTitle())
                shown += " (box caption " + box.caption + ")";
        }
        if (form.handlerRunning())
            shown += " (handler still running)";
        if (!exits.empty())
            shown += " (program ended)";
        return before == dialogs.errorBoxes.size() && shown.empty() ? std::nullopt
                                                                    : std::optional(shown);
    }

    Shown shown() const override {
        // Between ticks of the flash FILE is red after an even count of them.
        const QColor flashColour = state.FlashTicks % 2 == 0 ? QColor(Qt::red) : QColor(0, 0x80, 0);
        return {state.FileOpen,
                form.DelBtn->isVisible(),
                form.Label15->text().toStdString(),
                form.windowTitle().toStdString(),
                form.Label14->text().toStdString(),
                state.BiggestStart,
                form.Timer1->isActive() && form.Button1->color() == flashColour};
    }

private:
    QWidget* controlFor(Action action) {
        switch (action.kind) {
        case Action::Choose:
            return form.Button1;
        case Action::Erase:
            return form.DelBtn;
        case Action::Read:
            break;
        }
        switch (action.reading) {
        case ReadingAction::Analyse:
            return form.Button7;
        case ReadingAction::Starts:
            return form.hhALed2;
        case ReadingAction::Ends:
            return form.hhALed1;
        case ReadingAction::Exclusives:
            return form.JLAquaIcon2;
        case ReadingAction::Biggest:
            return form.JLAquaIcon3;
        case ReadingAction::First:
            return form.JLAquaIcon4;
        case ReadingAction::LeadIn:
            return form.JLAquaIcon5;
        }
        return nullptr;
    }

    RecordingConsole console;
    FaultDialogs dialogs;
    NoPause pause;
    TForm1 form{console, dialogs, pause};
    const SharedState& state = form.session().state;
    std::vector<int> exits;
};

// The application lives in the child only: it is never started before a fork.
std::string inApplication(const std::function<std::string()>& scenario) {
    int argc = 1;
    char name[] = "window_fault_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return scenario();
}

class WindowFileFaults : public testing::TestWithParam<Fault> {};

TEST_P(WindowFileFaults, ShowTheirMessageOnceAndLeaveTheWindowUsable) {
    const FaultRun run = runFault(
        GetParam(), [] { return std::make_unique<Window>(); }, inApplication);
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.transcript, GetParam().expected);
}

// The error box adds a full stop to each of these messages.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowFileFaults,
    testing::ValuesIn(fileFaults([](const std::string& message) { return message + "."; })),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
