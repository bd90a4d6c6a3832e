// SPDX-License-Identifier: MIT
#pragma once

#include "console_buffer.h"
#include "console_geometry.h"
#include "report_console.h"

#include <QAbstractScrollArea>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include <time.h>

namespace pennovar::ui {

class ConsoleWindow;

// Thrown out of a report write to end a report the user stopped: at the line
// end that follows the request, or at the next flush of a line of hex bytes
// longer than the screen, which may not end for the length of the file.
struct ReportStopped {};

// The console's window: draws the buffer in a fixed-pitch font, with scroll
// bars, and never grows larger than the buffer.
class ConsoleView : public QAbstractScrollArea {
    Q_OBJECT
public:
    ConsoleView(ConsoleWindow& owner, const ConsoleBuffer& buffer);

    QSize bufferPixels() const { return geometry_.bufferPixels(); }
    const ConsoleGeometry& geometry() const { return geometry_; }
    // Scrolls where needed so the cursor stays in sight.
    void keepCursorInSight();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void updateScrollBars();

    ConsoleWindow& owner_;
    const ConsoleBuffer& buffer_;
    ConsoleGeometry geometry_;
    int ascent_;
};

// The report console: where every report goes. Its window opens with the first
// write or clear. Text written shows at once; at line ends and flushes the
// waiting window messages are dispatched, at most once per dispatch interval
// so a long report stays cheap.
class ConsoleWindow : public QObject, public ReportConsole {
    Q_OBJECT
public:
    enum class State { NotCreated, Open, Inactive, Closed };

    ConsoleWindow();
    ~ConsoleWindow() override;

    void write(std::string_view text) override;
    void lineEnd() override;
    void flush() override;
    void clear() override;
    void writeHexBytes(const std::uint8_t* bytes, std::size_t count) override;
    // The same text as write, write and lineEnd, put in the buffer at once.
    void writeNumberLine(std::string_view text, std::uint64_t number) override;
    // Put in the buffer at once; the next line end or flush lets messages through.
    void writeLines(std::string_view text) override;
    // A block shows as its lines one by one would: the screen is drawn only
    // when messages are let through.
    bool takesLineBlocks() const override { return true; }
    // A block's lines before its last rows scroll away unseen.
    std::size_t lastLinesShown() const override { return std::size_t{ConsoleBuffer::Rows}; }

    const ConsoleBuffer& buffer() const { return buffer_; }
    State state() const { return state_; }
    // Null until the first write or clear.
    ConsoleView* view() const { return view_.get(); }

    // Called when a dispatch is due: lets the waiting messages through.
    void setDispatcher(std::function<void()> dispatcher) { dispatcher_ = std::move(dispatcher); }
    void setDispatchInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    // Where the window opens, for its largest inner size: the top left of its
    // frame and the inner size it opens with. Unset, the system places it.
    void setPlacement(std::function<QRect(QSize)> place) { place_ = std::move(place); }
    // Draws what was written since the last time.
    void showPending();
    // Ends the report being written at its next line end (see ReportStopped).
    void requestStop() { stopRequested_ = true; }
    void cancelStop() { stopRequested_ = false; }
    bool stopRequested() const { return stopRequested_; }
    // An open line at least this long stops at a flush.
    static constexpr std::size_t LongestLineWaited =
        std::size_t{ConsoleBuffer::Columns} * ConsoleBuffer::Rows;
    // After the main window has gone: the console stays until closed.
    void setInactive();

    static QString activeTitle();
    static QString inactiveTitle();

signals:
    void closed();

private:
    friend class ConsoleView;
    void ensureOpen() {
        if (state_ == State::NotCreated)
            open();
    }
    void open();
    // At a line end or flush: shows the text and lets waiting messages
    // through when the dispatch interval has passed since the last time.
    void flushed() {
        if (coarseNow() - lastDispatch_ >= interval_)
            dispatchNow();
    }
    void dispatchNow();
    // A clock of a few milliseconds' grain that costs next to nothing, read
    // at every line end and flush of a long report.
    static std::chrono::nanoseconds coarseNow() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
    void viewClosed();
    void stopIfRequested(bool lineEnded) {
        if (stopRequested_ && (lineEnded || openLine_ >= LongestLineWaited)) {
            stopRequested_ = false;
            throw ReportStopped{};
        }
    }

    ConsoleBuffer buffer_;
    // Characters written since the last line end.
    std::size_t openLine_ = 0;
    bool stopRequested_ = false;
    std::unique_ptr<ConsoleView> view_;
    State state_ = State::NotCreated;
    bool pending_ = false;
    std::function<void()> dispatcher_;
    std::function<QRect(QSize)> place_;
    std::chrono::milliseconds interval_{20};
    std::chrono::nanoseconds lastDispatch_{0};
};

} // namespace pennovar::ui
