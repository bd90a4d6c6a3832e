// SPDX-License-Identifier: MIT
#pragma once

// The message table and the folder check beside the main window: each made
// when first wanted, kept above its owner, reused afterwards. The main
// window connects its actions here and gives the way it chooses a file.

#include "tool_dialogs.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace pennovar {
class InputFile;
}

namespace pennovar::ui {

class CompareWindow;
class FolderCheckWindow;
class MessageTableWindow;

class ToolWindows : public QObject {
    Q_OBJECT
public:
    // What choosing a file in the main window does (what the FILE button
    // does with a path its dialog gave).
    using ChooseFile = std::function<void(const std::string& path)>;

    // The frames of windows a tool window should leave uncovered, besides
    // its owner and the other tool window: the report console, once open.
    using OtherWindows = std::function<std::vector<QRect>()>;

    ToolWindows(ToolDialogs& dialogs, ChooseFile chooseFile, QWidget* owner = nullptr);
    ~ToolWindows() override;

    MessageTableWindow& messageTable();
    FolderCheckWindow& folderCheck();
    CompareWindow& compareWindow();

    // The message table of the file; with no file, the table asks for one.
    // With `input`, the file already open (a stream's copy).
    void showMessages(const QString& path, std::shared_ptr<InputFile> input = nullptr);
    // The folder check of the folder; with no folder, the check asks for one.
    void checkFolder(const QString& path);
    // Two files compared; with either missing, the window asks for both.
    void compareFiles(const QString& a = {}, const QString& b = {});
    void setOtherWindows(OtherWindows others) { others_ = std::move(others); }

    // The smallest size a tool window is made to keep clear of the others.
    static constexpr QSize SmallestSize{560, 340};

private:
    // A window about to be shown: beside its owner (see toolWindowPlace),
    // clear of the other tool windows shown.
    void place(QWidget& window);

    ToolDialogs& dialogs_;
    ChooseFile chooseFile_;
    OtherWindows others_;
    QWidget* owner_;
    // Children of the owner when there is one, which may delete them first.
    QPointer<MessageTableWindow> messageTable_;
    QPointer<FolderCheckWindow> folderCheck_;
    QPointer<CompareWindow> compare_;
};

} // namespace pennovar::ui
