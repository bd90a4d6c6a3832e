// SPDX-License-Identifier: MIT
// The window's analysis run as a user meets it, in a real window on an X
// server: from the press of a real click on "Analyse  File" (sent by xdotool
// through the server) to the repaint that shows "Report Completed" in Label15,
// alternating round by round with a whole run of the report tool on the same
// file (`pennovar-report --analyse FILE`, output to /dev/null). The tool is
// started from this process, so it runs on the processors this process may use.
// The window's time is also taken from the release of the button, where its
// handler starts: xdotool holds the button down for a few milliseconds, as a
// user holds it longer, and that time is the user's, not the program's.
//   pennovar-window-click-bench FILE REPORT_TOOL [ROUNDS [DISPATCH_INTERVAL_MS]]
// Prints each round's times, then the medians in milliseconds and the ratios.

#include "console_window.h"
#include "main_window.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Starts a program with its standard output on /dev/null; its process id.
pid_t spawnQuiet(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(2);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

// Watches the click and the label: the clock starts when the press reaches
// the button and stops once the repaint that shows "Report Completed" in
// Label15 has been drawn and sent to the server.
class RunWatch : public QObject {
public:
    RunWatch(QWidget* button, QLabel* label) : button_(button), label_(label) {}

    bool armed = false;
    bool started = false;
    bool done = false;
    Clock::time_point pressed;
    Clock::time_point released;
    Clock::time_point shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::MouseButtonDblClick;
        if (watched == button_ && press && armed) {
            pressed = Clock::now();
            started = false;
        } else if (watched == button_ && event->type() == QEvent::MouseButtonRelease && armed) {
            released = Clock::now();
            started = true;
        } else if (watched == label_ && event->type() == QEvent::Paint && armed && started &&
                   label_->text() == QStringLiteral("Report Completed")) {
            armed = false;
            // Stopped after this repaint has been flushed to the server.
            QTimer::singleShot(0, this, [this] {
                shown = Clock::now();
                done = true;
            });
        }
        return false;
    }

private:
    QWidget* button_;
    QLabel* label_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: pennovar-window-click-bench FILE REPORT_TOOL [ROUNDS [INTERVAL_MS]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const std::string file = QDir(argv[1]).absolutePath().toStdString();
    const std::string tool = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;

    pennovar::ui::ConsoleWindow console;
    pennovar::ui::ScriptedDialogs dialogs;
    pennovar::NoPause pause;
    pennovar::ui::TForm1 form(console, dialogs, pause);
    if (argc > 4)
        console.setDispatchInterval(std::chrono::milliseconds(std::atoi(argv[4])));
    form.show();
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Button7"));
    if (!button) {
        std::fprintf(stderr, "no Button7\n");
        return 2;
    }
    RunWatch watch(button, form.Label15);
    app.installEventFilter(&watch);

    // Lets the window's events through for a while, idle otherwise.
    const auto settle = [&](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    settle(500);
    dialogs.openAnswers.push_back(file);
    form.Button1MouseUp();
    settle(200);

    // One click through the server; waits until its report is on screen.
    struct Times {
        double fromPress;
        double fromRelease;
    };
    int clicks = 0;
    const auto click = [&]() -> Times {
        form.raise();
        form.activateWindow();
        settle(50);
        // A pixel off the last place each time: a move with --sync to where
        // the pointer already stands waits for a motion that never comes.
        const QPoint at = button->mapToGlobal(button->rect().center()) + QPoint(clicks++ % 2, 0);
        waitFor(spawnQuiet(
            {"xdotool", "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}));
        // Apart from the last click by more than the double-click time, as
        // a user's separate clicks are.
        settle(50 + QApplication::doubleClickInterval());
        watch.armed = true;
        watch.done = false;
        const pid_t xdotool = spawnQuiet({"xdotool", "click", "1"});
        QElapsedTimer limit;
        limit.start();
        while (!watch.done && limit.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        waitFor(xdotool);
        if (!watch.done) {
            std::fprintf(stderr, "the click brought no \"Report Completed\"\n");
            std::exit(1);
        }
        settle(50);
        return {msBetween(watch.pressed, watch.shown), msBetween(watch.released, watch.shown)};
    };
    const auto runTool = [&]() -> double {
        const auto start = Clock::now();
        const int status = waitFor(spawnQuiet({tool, "--analyse", file}));
        const auto end = Clock::now();
        if (!WIFEXITED(status)) {
            std::fprintf(stderr, "the report tool failed\n");
            std::exit(1);
        }
        return msBetween(start, end);
    };

    // Warm-up: the first click opens the console.
    click();
    runTool();
    std::vector<double> windowTimes;
    std::vector<double> releasedTimes;
    std::vector<double> toolTimes;
    for (int i = 0; i < rounds; ++i) {
        toolTimes.push_back(runTool());
        const Times window = click();
        windowTimes.push_back(window.fromPress);
        releasedTimes.push_back(window.fromRelease);
        std::printf("round %d: tool %.1f ms, window %.1f ms (%.1f ms from the release)\n", i + 1,
                    toolTimes.back(), windowTimes.back(), releasedTimes.back());
        std::fflush(stdout);
    }
    if (!dialogs.errorBoxes.empty()) {
        std::fprintf(stderr, "error box: %s\n", dialogs.errorBoxes.front().text.c_str());
        return 1;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double t = median(toolTimes);
    const double w = median(windowTimes);
    const double r = median(releasedTimes);
    std::printf("SOEs %s, EOEs %s, Label15 \"%s\"\n", form.Edit1->text().toUtf8().constData(),
                form.Edit2->text().toUtf8().constData(), form.Label15->text().toUtf8().constData());
    std::printf("median tool ms: %.1f\nmedian window ms: %.1f\nratio: %.2f\n", t, w, w / t);
    std::printf("median window ms from the release: %.1f\nratio from the release: %.2f\n", r,
                r / t);
    return 0;
}
