// SPDX-License-Identifier: MIT
#pragma once

// A bar of two parts, side by side where they fit, else on two rows, so a
// narrow window still shows every control of its bar.

#include <QLayout>
#include <QRect>
#include <QSize>

namespace pennovar::ui {

// Where the two parts of a bar `width` wide go. Side by side when both fit
// at their wanted widths, the trailing part flush right; else the trailing
// part on a row of its own below, still flush right. A part wider than the
// bar gets the bar's width.
struct BarRows {
    QRect leading;
    QRect trailing;
    int height = 0;
};
BarRows barRows(QSize leading, QSize trailing, int width, int spacing);

// The layout that places two widgets as barRows says.
class TwoPartBar : public QLayout {
public:
    TwoPartBar(QWidget* leading, QWidget* trailing);
    ~TwoPartBar() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    BarRows rowsFor(int width) const;
    int gap() const;

    QLayoutItem* leading_ = nullptr;
    QLayoutItem* trailing_ = nullptr;
};

} // namespace pennovar::ui
