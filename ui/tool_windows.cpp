// SPDX-License-Identifier: MIT
#include "tool_windows.h"

#include "compare_window.h"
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
    delete compare_.data();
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
        connect(folderCheck_.data(), &FolderCheckWindow::messageChosen, this,
                [this](const QString& path, quint64 offset) {
                    if (chooseFile_)
                        chooseFile_(path.toStdString());
                    showMessages(path);
                    messageTable().selectMessageAt(offset);
                });
    }
    return *folderCheck_;
}

CompareWindow& ToolWindows::compareWindow() {
    if (!compare_)
        compare_ = new CompareWindow(dialogs_, owner_);
    return *compare_;
}

void ToolWindows::place(QWidget& window) {
    if (window.isVisible() || !owner_ || !owner_->isVisible())
        return;
    const QScreen* screen = owner_->screen();
    if (!screen)
        return;
    // The tool window gets the same frame as its owner.
    const QMargins frame = frameMarginsOf(*owner_);
    std::vector<QRect> uncovered = others_ ? others_() : std::vector<QRect>();
    for (QWidget* other :
         {static_cast<QWidget*>(messageTable_.data()), static_cast<QWidget*>(folderCheck_.data()),
          static_cast<QWidget*>(compare_.data())}) {
        if (other && other != &window && other->isVisible())
            uncovered.push_back(outerGeometryOf(*other));
    }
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
    auto* placer = window.findChild<FramePlacer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!placer)
        placer = new FramePlacer(window);
    placer->placeOnShow(place.tool.topLeft());
}

void ToolWindows::showMessages(const QString& path, std::shared_ptr<InputFile> input) {
    MessageTableWindow& window = messageTable();
    place(window);
    if (path.isEmpty()) {
        window.show();
        window.chooseFile();
    } else {
        window.showFile(path, std::move(input));
    }
}

void ToolWindows::checkFolder(const QString& path) {
    FolderCheckWindow& window = folderCheck();
    place(window);
    if (path.isEmpty()) {
        window.show();
        window.chooseFolder();
    } else {
        window.checkFolder(path);
    }
}

void ToolWindows::compareFiles(const QString& a, const QString& b) {
    CompareWindow& window = compareWindow();
    place(window);
    if (a.isEmpty() || b.isEmpty()) {
        window.show();
        window.chooseFiles();
    } else {
        window.compareFiles(a, b);
    }
}

} // namespace pennovar::ui
