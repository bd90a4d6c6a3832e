// SPDX-License-Identifier: MIT
// The compare window on two files, offscreen: the time until the comparison
// is shown, the cells of rows spread over both tables and the hex of the
// next differences read, then a second comparison cancelled halfway and the
// time from Cancel until it has ended. Prints the process's peak memory.
//   pennovar-compare-window-bench A B

#include "compare_window.h"
#include "scripted_tool_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>

#include <cstdio>
#include <sys/resource.h>

namespace {

void waitUntilDone(pennovar::ui::CompareWindow& window) {
    while (window.running())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pennovar-compare-window-bench A B\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pennovar::ui::ScriptedToolDialogs dialogs;
    pennovar::ui::CompareWindow window(dialogs);
    const QString a = QString::fromLocal8Bit(argv[1]), b = QString::fromLocal8Bit(argv[2]);

    QElapsedTimer timer;
    timer.start();
    window.compareFiles(a, b);
    waitUntilDone(window);
    const double whole = timer.nsecsElapsed() / 1e6;

    // What a user scrolling and stepping through the differences reads.
    timer.restart();
    const int rows = window.modelA().rowCount();
    std::size_t cells = 0;
    for (int step = 0; step < 1000 && rows > 0; ++step) {
        const int row = static_cast<int>(static_cast<long long>(rows - 1) * step / 999);
        for (pennovar::ui::CompareTableModel* model : {&window.modelA(), &window.modelB()})
            for (int c = 0; c < pennovar::ui::CompareTableModel::ColumnCount; ++c)
                cells += static_cast<std::size_t>(model->index(row, c).data().toString().size());
    }
    for (int d = 0; d < 20; ++d)
        window.nextDifference();
    const double browsing = timer.nsecsElapsed() / 1e6;
    const bool hexShown = !window.hexA()->toPlainText().isEmpty();

    timer.restart();
    window.compareFiles(a, b);
    while (timer.nsecsElapsed() / 1e6 < whole / 2)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer cancel;
    cancel.start();
    window.cancel();
    waitUntilDone(window);
    const double stopped = cancel.nsecsElapsed() / 1e6;

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("rows                   %d\n", rows);
    std::printf("compared and shown     %.0f ms\n", whole);
    std::printf("2000 rows' cells and 20 differences' hex  %.0f ms (%zu characters, hex %s)\n",
                browsing, cells, hexShown ? "shown" : "missing");
    std::printf("cancel at %.0f ms       ended %.1f ms later: %s\n", whole / 2, stopped,
                window.statusText().toUtf8().constData());
    std::printf("peak memory            %ld KiB\n", usage.ru_maxrss);
    return 0;
}
