// SPDX-License-Identifier: MIT
#include "frame_fitter.h"

#include "console_geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace pennovar::ui {

namespace {

// How long the frame may take to come, in polls of the interval below.
constexpr int FramePolls = 100;
constexpr int PollInterval = 20;
// How long Qt may take to learn the place a window manager gave a window.
constexpr int SettleTime = 250;

} // namespace

QMargins frameMarginsOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!handle)
        return {};
    // While a window manager builds its frame, the frame may briefly be
    // smaller than the window: no frame known yet.
    const QMargins frame = handle->frameMargins();
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

QRect outerGeometryOf(const QWidget& window) {
    return window.geometry().marginsAdded(frameMarginsOf(window));
}

void moveFrameTo(QWidget& window, QPoint frameTopLeft, QMargins expected) {
    // QWidget::move places the frame by the frame that the widget knows of,
    // which may be none yet; the window system may know better.
    QMargins frame = frameMarginsOf(window);
    if (frame.isNull())
        frame = expected;
    const QPoint known = window.geometry().topLeft() - window.frameGeometry().topLeft();
    window.move(frameTopLeft + QPoint(frame.left(), frame.top()) - known);
}

QPoint unmappedFramePosition(QPoint frameTopLeft, QMargins expected) {
    // Seen on X11 with a reparenting window manager; elsewhere a window's
    // place is its frame's.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return frameTopLeft;
    return frameTopLeft - QPoint(expected.left(), expected.top());
}

FrameWaiter::FrameWaiter(QWidget& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
    poll_.setInterval(PollInterval);
    connect(&poll_, &QTimer::timeout, this, &FrameWaiter::checkFrame);
}

bool FrameWaiter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
        case QEvent::Show:
            if (waitsOnShow() && !poll_.isActive()) {
                pollsLeft_ = FramePolls;
                poll_.start();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (poll_.isActive())
                checkFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FrameWaiter::checkFrame() {
    const bool known = !frameMarginsOf(window_).isNull();
    if (!known && --pollsLeft_ > 0)
        return;
    poll_.stop();
    frameCame(known);
}

FrameFitter::FrameFitter(QWidget& window, QSize outer) : FrameWaiter(window), outer_(outer) {}

void FrameFitter::fit() {
    const QMargins frame = frameMarginsOf(window_);
    window_.resize(outer_.shrunkBy(frame));
    if (QScreen* screen = window_.screen())
        moveFrameTo(window_, centredIn(screen->availableGeometry(), outer_));
}

void FrameFitter::frameCame(bool known) {
    if (!known)
        return;
    fittedToFrame_ = true;
    fit();
}

FramePlacer::FramePlacer(QWidget& window) : FrameWaiter(window) {}

void FramePlacer::placeOnShow(QPoint frameTopLeft) {
    planned_ = frameTopLeft;
    pending_ = true;
}

void FramePlacer::frameCame(bool) {
    // Without a window manager there is no frame, and the place asked for is
    // the place taken.
    pending_ = false;
    // Qt learns where the window manager put the window a little after the
    // frame; only then is it judged. Only a title bar pushed above the
    // screen, where the window cannot be taken hold of, is put back.
    QTimer::singleShot(SettleTime, this, [this] {
        const QScreen* screen = window_.screen();
        if (!screen || !window_.isVisible())
            return;
        const QRect area = screen->availableGeometry();
        const QPoint at = outerGeometryOf(window_).topLeft();
        if (at.y() < area.top())
            moveFrameTo(window_, planned_);
    });
}

} // namespace pennovar::ui
