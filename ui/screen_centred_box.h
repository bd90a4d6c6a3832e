// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>

namespace pennovar::ui {

// A message box centred on the screen rather than on its parent, which it
// still belongs to, so it stays above a window that stays on top and opens
// over no tool window in particular.
class ScreenCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace pennovar::ui
