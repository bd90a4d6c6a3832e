// SPDX-License-Identifier: MIT
#include "wrapping_bar.h"

#include <QStyle>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace pennovar::ui {

// Splits a bar's width between two widgets and reports the height that takes. The arithmetic works
// on plain sizes with its origin at 0,0, and the layout feeds it its items' size hints. Size hint,
// minimum size, height for width and final placement all go through that one calculation, so the
// height promised for a width matches the rows later laid out.
BarRows barRows(QSize leading, QSize trailing, int width, int spacing) {
    const int leadingWidth = std::min(leading.width(), width);
    const int trailingWidth = std::min(trailing.width(), width);
    BarRows rows;
    rows.leading = QRect(0, 0, leadingWidth, leading.height());
    // With parts 100x20 and 60x30 and spacing 6, a width of 166 still gives one row, 30 high; at
    // 165 the trailing part moves to x 105, y 26, and the height becomes 56.
    if (leading.width() + spacing + trailing.width() <= width) {
        const int height = std::max(leading.height(), trailing.height());
        rows.leading.setHeight(height);
        rows.trailing = QRect(width - trailingWidth, 0, trailingWidth, height);
        rows.height = height;
    } else {
        const int top = leading.height() + spacing;
        rows.trailing = QRect(width - trailingWidth, top, trailingWidth, trailing.height());
        rows.height = top + trailing.height();
    }
    return rows;
}

TwoPartBar::TwoPartBar(QWidget* leading, QWidget* trailing) {
    addChildWidget(leading);
    addChildWidget(trailing);
    leading_ = new QWidgetItem(leading);
    trailing_ = new QWidgetItem(trailing);
}

// Deletes only the layout items; a QWidgetItem does not own its widget.
TwoPartBar::~TwoPartBar() {
    delete leading_;
    delete trailing_;
}

void TwoPartBar::addItem(QLayoutItem* item) {
    // The bar has its two parts and no room for more.
    delete item;
}

int TwoPartBar::count() const {
    return (leading_ ? 1 : 0) + (trailing_ ? 1 : 0);
}

// The index counts only the parts still present: once the leading part is taken, the trailing one
// answers to 0.
QLayoutItem* TwoPartBar::itemAt(int index) const {
    QLayoutItem* const items[] = {leading_, trailing_};
    int seen = 0;
    for (QLayoutItem* item : items)
        if (item && seen++ == index)
            return item;
    return nullptr;
}

// Clearing the member hands the item to the caller, so the destructor does not delete it again.
QLayoutItem* TwoPartBar::takeAt(int index) {
    QLayoutItem* item = itemAt(index);
    if (item == leading_)
        leading_ = nullptr;
    else if (item == trailing_)
        trailing_ = nullptr;
    return item;
}

// Serves both as the space between the parts in one row and as the space between two rows.
int TwoPartBar::gap() const {
    const int own = spacing();
    if (own >= 0)
        return own;
    const QWidget* parent = parentWidget();
    return parent
               ? parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, parent)
               : 6;
}

BarRows TwoPartBar::rowsFor(int width) const {
    const QSize none(0, 0);
    return barRows(leading_ ? leading_->sizeHint() : none, trailing_ ? trailing_->sizeHint() : none,
                   width, gap());
}

QSize TwoPartBar::sizeHint() const {
    const QSize leading = leading_ ? leading_->sizeHint() : QSize(0, 0);
    const QSize trailing = trailing_ ? trailing_->sizeHint() : QSize(0, 0);
    // Exactly the width at which barRows still chooses one row.
    const int width = leading.width() + gap() + trailing.width();
    const QMargins margins = contentsMargins();
    return QSize(width, rowsFor(width).height).grownBy(margins);
}

QSize TwoPartBar::minimumSize() const {
    // As narrow as the wider part at its least, as tall as two rows then.
    const int width = std::max(leading_ ? leading_->minimumSize().width() : 0,
                               trailing_ ? trailing_->minimumSize().width() : 0);
    const QMargins margins = contentsMargins();
    return QSize(width, rowsFor(width).height).grownBy(margins);
}

int TwoPartBar::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Margins come off before the rows are chosen, as in setGeometry, and their height is added
    // back afterwards.
    return rowsFor(width - margins.left() - margins.right()).height + margins.top() +
           margins.bottom();
}

void TwoPartBar::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const BarRows rows = rowsFor(inner.width());
    if (leading_)
        leading_->setGeometry(rows.leading.translated(inner.topLeft()));
    if (trailing_)
        trailing_->setGeometry(rows.trailing.translated(inner.topLeft()));
}

} // namespace pennovar::ui
