// SPDX-License-Identifier: MIT
#include "tool_windows.h"

#include "folder_check_window.h"
#include "message_table_window.h"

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

void ToolWindows::showMessages(const QString& path, std::shared_ptr<InputFile> input) {
    MessageTableWindow& window = messageTable();
    if (path.isEmpty()) {
        window.show();
        window.chooseFile();
    } else {
        window.showFile(path, std::move(input));
    }
}

void ToolWindows::checkFolder(const QString& path) {
    FolderCheckWindow& window = folderCheck();
    if (path.isEmpty()) {
        window.show();
        window.chooseFolder();
    } else {
        window.checkFolder(path);
    }
}

} // namespace pennovar::ui
