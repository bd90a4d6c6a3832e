// SPDX-License-Identifier: MIT
#pragma once

// The message table and the folder check beside the main window: each made
// when first wanted, kept above its owner, reused afterwards. The main
// window connects its actions here and gives the way it chooses a file.

#include "tool_dialogs.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace pennovar {
class InputFile;
}

namespace pennovar::ui {

class FolderCheckWindow;
class MessageTableWindow;

class ToolWindows : public QObject {
    Q_OBJECT
public:
    // What choosing a file in the main window does (what the FILE button
    // does with a path its dialog gave).
    using ChooseFile = std::function<void(const std::string& path)>;

    ToolWindows(ToolDialogs& dialogs, ChooseFile chooseFile, QWidget* owner = nullptr);
    ~ToolWindows() override;

    MessageTableWindow& messageTable();
    FolderCheckWindow& folderCheck();

    // The message table of the file; with no file, the table asks for one.
    // With `input`, the file already open (a stream's copy).
    void showMessages(const QString& path, std::shared_ptr<InputFile> input = nullptr);
    // The folder check of the folder; with no folder, the check asks for one.
    void checkFolder(const QString& path);

private:
    ToolDialogs& dialogs_;
    ChooseFile chooseFile_;
    QWidget* owner_;
    // Children of the owner when there is one, which may delete them first.
    QPointer<MessageTableWindow> messageTable_;
    QPointer<FolderCheckWindow> folderCheck_;
};

} // namespace pennovar::ui
