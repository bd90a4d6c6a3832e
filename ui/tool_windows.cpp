// SPDX-License-Identifier: MIT
#include "tool_windows.h"

#include "folder_check_window.h"
#include "frame_fitter.h"
#include "message_table_window.h"
#include "window_places.h"

#include <QScreen>

namespace pennovar::ui {

ToolWindows::ToolWindows(ToolDialogs& dialogs, ChooseFile chooseFile, QWidget* owner)
    : dialogs_(dialogs), chooseFile_(std::move(chooseFile)), owner_(owner) {}

ToolWindows::~ToolWindows() {
    delete messageTable_.data();
    delete folderCheck_.data();
}

MessageTableWindow& ToolWindows::messageTable() {
    if (!messageTable_)
        messageTable_ = new MessageTableWindow(dialogs_, owner_);
    return *messageTable_;
}

FolderCheckWindow& ToolWindows::folderCheck() {
    if (!folderCheck_) {
        folderCheck_ = new FolderCheckWindow(dialogs_, owner_);
        connect(folderCheck_.data(), &FolderCheckWindow::fileChosen, this,
                [this](const QString& path) {
                    if (chooseFile_)
                        chooseFile_(path.toStdString());
                });
    }
    return *folderCheck_;
}

void ToolWindows::place(QWidget& window, QWidget* other) {
    if (window.isVisible() || !owner_ || !owner_->isVisible())
        return;
    const QScreen* screen = owner_->screen();
    if (!screen)
        return;
    // The tool window gets the same frame as its owner.
    const QMargins frame = frameMarginsOf(*owner_);
    std::vector<QRect> uncovered = others_ ? others_() : std::vector<QRect>();
    if (other && other->isVisible())
        uncovered.push_back(outerGeometryOf(*other));
    const QSize wanted = window.sizeHint().grownBy(frame);
    // No smaller than its layout lets it be.
    const QSize smallest = SmallestSize.expandedTo(window.minimumSizeHint().grownBy(frame));
    const QRect owner = outerGeometryOf(*owner_);
    const ToolPlacement place =
        toolWindowPlace(owner, uncovered, wanted, smallest, screen->availableGeometry());
    // The owner steps aside where no side of it had room.
    if (place.main.topLeft() != owner.topLeft())
        moveFrameTo(*owner_, place.main.topLeft());
    window.resize(place.tool.size().shrunkBy(frame));
    window.move(unmappedFramePosition(place.tool.topLeft(), frame));
}

void ToolWindows::showMessages(const QString& path, std::shared_ptr<InputFile> input) {
    MessageTableWindow& window = messageTable();
    place(window, folderCheck_.data());
    if (path.isEmpty()) {
        window.show();
        window.chooseFile();
    } else {
        window.showFile(path, std::move(input));
    }
}

void ToolWindows::checkFolder(const QString& path) {
    FolderCheckWindow& window = folderCheck();
    place(window, messageTable_.data());
    if (path.isEmpty()) {
        window.show();
        window.chooseFolder();
    } else {
        window.checkFolder(path);
    }
}

} // namespace pennovar::ui
