// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <optional>
#include <string>

class QAction;
class QMenu;
class QMimeData;
class QPoint;

namespace pennovar::ui {

class ConsoleWindow;
class TForm1;
class WindowDialogs;

// The main window's additions around its fixed controls: the context menu on
// its background and its keyboard shortcuts, the report console's context
// menu, copying and saving the whole report, and files dropped on the window.
// None of them starts a handler of the controls except Open…, which runs the
// FILE button's; none acts while a handler runs. Their keys work from every
// window of the program, with the same meaning in each.
class WindowActions : public QObject {
    Q_OBJECT
public:
    // Copy report puts at most this much on the clipboard; beyond it offers Save.
    static constexpr std::uint64_t ClipboardLimit = 16u << 20;

    WindowActions(TForm1& form, ConsoleWindow& console, WindowDialogs& dialogs);
    ~WindowActions() override;

    QAction* openAction() const { return open_; }
    QAction* messagesAction() const { return messages_; }
    QAction* checkFolderAction() const { return checkFolder_; }
    QAction* compareAction() const { return compare_; }
    QAction* saveReportAction() const { return saveReport_; }
    QAction* copyReportAction() const { return copyReport_; }
    QAction* aboutAction() const { return about_; }
    // The menu shown on the window's background, and the console's.
    QMenu* backgroundMenu() const { return backgroundMenu_; }
    QMenu* consoleMenu() const { return consoleMenu_; }

    void saveReport();
    void copyReport();
    void about();

    // The path a drop of this data would choose: one local file or folder.
    static std::optional<std::string> droppedPath(const QMimeData* data);

signals:
    // Messages…, Check a folder… and Compare two files…: each stays
    // disabled until something connects here.
    void messagesRequested();
    void folderCheckRequested();
    void compareRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    QAction* addAction(const QString& text, const QKeySequence& keys);
    bool refused() const;
    // Tells the user, and true, when the console holds nothing to save or copy.
    bool refusedAsEmpty(const char* doing);
    void enableWiredActions();
    bool handleDrag(QObject* watched, QEvent* event);
    bool handleContextMenu(QObject* watched, QEvent* event);
    std::string savedReportName() const;

    TForm1& form_;
    ConsoleWindow& console_;
    WindowDialogs& dialogs_;
    QAction* open_;
    QAction* messages_;
    QAction* checkFolder_;
    QAction* compare_;
    QAction* saveReport_;
    QAction* copyReport_;
    QAction* about_;
    QMenu* backgroundMenu_;
    QMenu* consoleMenu_;
};

} // namespace pennovar::ui
