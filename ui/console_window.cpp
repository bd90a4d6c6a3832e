// SPDX-License-Identifier: MIT
#include "console_window.h"

#include "dialogs.h"
#include "hex_text.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include <charconv>

namespace pennovar::ui {

namespace {

QFont consoleFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// The cells as the face lays out a whole row, which may differ from a whole
// number of pixels per character.
ConsoleGeometry geometryOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal row = metrics.horizontalAdvance(QString(ConsoleBuffer::Columns, QLatin1Char('M')));
    return ConsoleGeometry(row / ConsoleBuffer::Columns, QFontMetrics(font).height(),
                           ConsoleBuffer::Columns, ConsoleBuffer::Rows);
}

} // namespace

// --- ConsoleView

ConsoleView::ConsoleView(ConsoleWindow& owner, const ConsoleBuffer& buffer)
    : owner_(owner), buffer_(buffer), geometry_(geometryOf(consoleFont())) {
    setFont(consoleFont());
    ascent_ = QFontMetrics(font()).ascent();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    QPalette colours = viewport()->palette();
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setPalette(colours);
    setMaximumSize(bufferPixels());
    resize(bufferPixels());
    setWindowTitle(ConsoleWindow::activeTitle());
}

void ConsoleView::updateScrollBars() {
    const QSize content = bufferPixels();
    const QSize shown = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - shown.width()));
    horizontalScrollBar()->setPageStep(shown.width());
    horizontalScrollBar()->setSingleStep(geometry_.columnRight(0));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - shown.height()));
    verticalScrollBar()->setPageStep(shown.height());
    verticalScrollBar()->setSingleStep(geometry_.lineHeight());
}

void ConsoleView::keepCursorInSight() {
    const int lineHeight = geometry_.lineHeight();
    const int top = buffer_.cursorRow() * lineHeight;
    QScrollBar* v = verticalScrollBar();
    if (top < v->value())
        v->setValue(top);
    else if (top + lineHeight > v->value() + viewport()->height())
        v->setValue(top + lineHeight - viewport()->height());
    // The cursor stands in the column after the last one written.
    const int column = std::min(buffer_.cursorColumn(), ConsoleBuffer::Columns - 1);
    const int left = geometry_.columnLeft(column);
    const int right = geometry_.columnRight(column);
    QScrollBar* h = horizontalScrollBar();
    if (left < h->value())
        h->setValue(left);
    else if (right > h->value() + viewport()->width())
        h->setValue(right - viewport()->width());
}

void ConsoleView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setFont(font());
    p.setPen(palette().color(QPalette::Text));
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const QRect dirty = event->rect().translated(dx, dy);
    const int lineHeight = geometry_.lineHeight();
    const int first = std::max(0, dirty.top() / lineHeight);
    const int last = std::min(ConsoleBuffer::Rows - 1, dirty.bottom() / lineHeight);
    for (int r = first; r <= last; ++r) {
        const std::string_view row = buffer_.row(r);
        p.drawText(-dx, r * lineHeight - dy + ascent_,
                   QString::fromUtf8(row.data(), static_cast<qsizetype>(row.size())));
    }
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ConsoleView::closeEvent(QCloseEvent* event) {
    event->accept();
    owner_.viewClosed();
}

// --- ConsoleWindow

ConsoleWindow::ConsoleWindow() = default;
ConsoleWindow::~ConsoleWindow() = default;

QString ConsoleWindow::activeTitle() {
    // The title buffer holds 80 characters with its terminating zero.
    return QString::fromStdString(programPath()).left(79);
}

QString ConsoleWindow::inactiveTitle() {
    return QStringLiteral("Inactive program: \"") + QString::fromStdString(programPath()) +
           QStringLiteral("\" ");
}

void ConsoleWindow::open() {
    view_ = std::make_unique<ConsoleView>(*this, buffer_);
    if (place_) {
        const QRect place = place_(view_->size());
        view_->resize(place.size());
        view_->move(place.topLeft());
    }
    state_ = State::Open;
    view_->show();
}

void ConsoleWindow::write(std::string_view text) {
    ensureOpen();
    buffer_.write(text);
    openLine_ += text.size();
    pending_ = true;
}

void ConsoleWindow::lineEnd() {
    ensureOpen();
    buffer_.lineEnd();
    openLine_ = 0;
    pending_ = true;
    flushed();
    stopIfRequested(true);
}

void ConsoleWindow::flush() {
    flushed();
    stopIfRequested(false);
}

void ConsoleWindow::clear() {
    ensureOpen();
    buffer_.clear();
    openLine_ = 0;
    pending_ = true;
}

void ConsoleWindow::writeHexBytes(const std::uint8_t* bytes, std::size_t count) {
    // Each byte would be flushed on its own; a dispatch can fall due only
    // every few milliseconds, so checking once per block shows the same.
    constexpr std::size_t Block = 256;
    char text[HexDumpWidth * Block];
    ensureOpen();
    while (count > 0) {
        const std::size_t n = std::min(count, Block);
        formatHexDump(bytes, n, text);
        buffer_.write(std::string_view(text, HexDumpWidth * n));
        openLine_ += HexDumpWidth * n;
        pending_ = true;
        bytes += n;
        count -= n;
        flushed();
        stopIfRequested(false);
    }
}

void ConsoleWindow::writeNumberLine(std::string_view text, std::uint64_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    ensureOpen();
    buffer_.writeLine(text, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    openLine_ = 0;
    pending_ = true;
    flushed();
    stopIfRequested(true);
}

void ConsoleWindow::writeLines(std::string_view text) {
    ensureOpen();
    buffer_.writeLines(text);
    openLine_ = 0;
    pending_ = true;
}

void ConsoleWindow::dispatchNow() {
    lastDispatch_ = coarseNow();
    showPending();
    if (dispatcher_)
        dispatcher_();
}

void ConsoleWindow::showPending() {
    if (!pending_ || !view_)
        return;
    pending_ = false;
    if (state_ == State::Closed)
        return;
    view_->keepCursorInSight();
    view_->viewport()->update();
}

void ConsoleWindow::setInactive() {
    if (state_ != State::Open)
        return;
    state_ = State::Inactive;
    view_->setWindowTitle(inactiveTitle());
}

void ConsoleWindow::viewClosed() {
    if (state_ == State::Closed)
        return;
    state_ = State::Closed;
    emit closed();
}

} // namespace pennovar::ui
