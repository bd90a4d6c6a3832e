// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

class QWidget;

namespace pennovar::ui {

// A top-level window's frame as the window system gives it now. (QWidget's
// frameGeometry keeps the first answer it got, which may be no frame at all
// when it was asked before the window manager added one.)
QMargins frameMarginsOf(const QWidget& window);
QRect outerGeometryOf(const QWidget& window);
// Places a top-level window by the top left of its frame; a window not yet
// mapped is taken to get the frame expected.
void moveFrameTo(QWidget& window, QPoint frameTopLeft, QMargins expected = {});

// What to pass to QWidget::move for a window not yet shown whose frame is to
// stand at `frameTopLeft`, when a window manager will give it `expected`
// frame: on X11, Qt adds the frame it expects to the place asked for, and
// the window manager then puts the frame, not the window, at that place.
QPoint unmappedFramePosition(QPoint frameTopLeft, QMargins expected);

// Waits, after a window is shown, for the frame its window manager gives it:
// looked for on each move and resize and polled between them, for two
// seconds at the most.
class FrameWaiter : public QObject {
protected:
    explicit FrameWaiter(QWidget& window);

    // Whether to wait when the window is shown now.
    virtual bool waitsOnShow() const = 0;
    // The frame came (known) or the wait ended without one.
    virtual void frameCame(bool known) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget& window_;

private:
    void checkFrame();

    QTimer poll_;
    int pollsLeft_ = 0;
};

// Gives a top-level window its outer size, frame included, centred on its
// screen. A window manager adds the frame only after the window is mapped,
// and Qt learns its width only then (on a move, a resize, or later still), so
// the size is applied when the window is shown and again once, as soon as
// the frame is known. Without a window manager there is no frame, and the
// first fit is the last.
class FrameFitter : public FrameWaiter {
    Q_OBJECT
public:
    FrameFitter(QWidget& window, QSize outer);

    // Sizes and centres the window for the frame known now.
    void fit();
    // Whether the fit has been made for a frame that the window manager gave.
    bool fittedToFrame() const { return fittedToFrame_; }

protected:
    bool waitsOnShow() const override { return !fittedToFrame_; }
    void frameCame(bool known) override;

private:
    QSize outer_;
    bool fittedToFrame_ = false;
};

// Keeps a window's frame at the place planned for its next showing. Asking
// before the window is mapped (unmappedFramePosition) puts it there, except
// where that asks for a place above or left of the screen (a frame at its top
// edge): the request is then pulled onto the screen, and the title bar ends
// up off it. Once the frame is known, a window whose title bar lies above
// the screen is moved there once more.
class FramePlacer : public FrameWaiter {
    Q_OBJECT
public:
    explicit FramePlacer(QWidget& window);

    void placeOnShow(QPoint frameTopLeft);

protected:
    bool waitsOnShow() const override { return pending_; }
    void frameCame(bool known) override;

private:
    QPoint planned_;
    bool pending_ = false;
};

} // namespace pennovar::ui
