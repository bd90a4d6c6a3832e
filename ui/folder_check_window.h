// SPDX-License-Identifier: MIT
#pragma once

// The folder check: every file under a folder examined off the window's
// thread, a progress bar and Cancel, the rows in a sortable table as they
// come, a double click to choose a file in the main window, and the table
// saved as TSV. Beside the table, the messages found more than once in the
// folder, looked for when that view is first shown.

#include "duplicates_model.h"
#include "folder_check_model.h"
#include "tool_dialogs.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTabWidget;
class QTreeView;
class QThread;

namespace pennovar::ui {

class FolderCheckWindow : public QWidget {
    Q_OBJECT
public:
    explicit FolderCheckWindow(ToolDialogs& dialogs, QWidget* parent = nullptr);
    ~FolderCheckWindow() override;

    // The size it opens with where the screen has room.
    QSize sizeHint() const override;

    // Checks the folder (a check under way is cancelled first) and brings the
    // window up.
    void checkFolder(const QString& path);
    // Asks for a folder, then as checkFolder.
    void chooseFolder();
    // Stops the check (the rows so far stay) and the search for duplicates
    // (Cancel, Esc).
    void cancel();
    bool running() const { return worker_ != nullptr; }
    // Files examined at once; 0, the default: the machine's processors.
    void setThreads(unsigned threads) { threads_ = threads; }

    // Asks for a file name and writes the table as TSV, asking before it
    // replaces a file. True when written.
    bool saveTsv();

    FolderCheckModel& model() { return *model_; }
    QTableView* table() const { return table_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* progressLabel() const { return progressText_; }

    // The Duplicates view: its groups for the folder checked last, looked
    // for off the window's thread when the view is shown (or asked here).
    QTabWidget* views() const { return views_; }
    void showDuplicates();
    DuplicatesModel& duplicates() { return *duplicates_; }
    QTreeView* duplicatesView() const { return duplicatesView_; }
    QLabel* duplicatesLabel() const { return duplicatesText_; }
    bool findingDuplicates() const { return duplicatesWorker_ != nullptr; }
    // Stops the search for duplicates; showing the view again starts it anew.
    void cancelDuplicates();
    QPushButton* duplicatesCancelButton() const { return duplicatesCancel_; }

signals:
    // The user chose this file (a double click on its row): the main window
    // chooses it as its FILE button would.
    void fileChosen(const QString& path);
    // The user chose this message (a double click on it in the Duplicates
    // view): the file chosen as by fileChosen, and its message shown.
    void messageChosen(const QString& path, quint64 offset);
    // The check ended, by itself or cancelled.
    void finished();
    // The duplicates of the folder were found.
    void duplicatesFound();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Shared;
    void showProgress(const summary::Progress& progress);
    void workerDone(bool cancelled);
    void rowActivated(const QModelIndex& index);
    void endWorker();
    void findDuplicates();
    void endDuplicatesWorker();
    void duplicateActivated(const QModelIndex& index);

    ToolDialogs& dialogs_;
    FolderCheckModel* model_;
    QSortFilterProxyModel* sorted_;
    QTableView* table_;
    QProgressBar* progress_;
    QLabel* progressText_;
    QPushButton* choose_;
    QPushButton* cancel_;
    QPushButton* save_;
    QString folder_;
    unsigned threads_ = 0;
    QThread* worker_ = nullptr;
    std::shared_ptr<Shared> shared_;
    std::uint64_t bytesDone_ = 0;
    QTabWidget* views_;
    DuplicatesModel* duplicates_;
    QTreeView* duplicatesView_;
    QLabel* duplicatesText_;
    QPushButton* duplicatesCancel_;
    QThread* duplicatesWorker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> duplicatesStop_;
    QString duplicatesFolder_; // the folder the groups shown are of, or being found
    std::uint64_t duplicatesGeneration_ = 0;
};

} // namespace pennovar::ui
