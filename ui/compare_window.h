// SPDX-License-Identifier: MIT
#pragma once

// Two files compared message by message: their message tables side by side,
// aligned as the comparison matched them, removed, added and changed rows
// coloured, and the hex of the selected messages with the differing bytes
// marked. Both files are read and compared off the window's thread.

#include "compare_table_model.h"
#include "tool_dialogs.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QTableView;
class QTextEdit;
class QThread;

namespace pennovar::ui {

class CompareWindow : public QWidget {
    Q_OBJECT
public:
    explicit CompareWindow(ToolDialogs& dialogs, QWidget* parent = nullptr);
    ~CompareWindow() override;

    // The size it opens with where the screen has room.
    QSize sizeHint() const override;

    // Compares the two files (a comparison under way is given up first) and
    // brings the window up.
    void compareFiles(const QString& a, const QString& b);
    // Asks for the first file, then the second, then as compareFiles.
    void chooseFiles();
    bool running() const { return worker_ != nullptr; }
    // Stops the comparison under way (Cancel, Esc); the tables stay empty.
    void cancel();

    // The aligned row shown selected in both tables, and moving it.
    void selectRow(int row);
    void nextDifference();
    void previousDifference();

    CompareTableModel& modelA() { return *models_[0]; }
    CompareTableModel& modelB() { return *models_[1]; }
    QTableView* tableA() const { return tables_[0]; }
    QTableView* tableB() const { return tables_[1]; }
    QTextEdit* hexA() const { return hex_[0]; }
    QTextEdit* hexB() const { return hex_[1]; }
    QAction* chooseAction() const { return choose_; }
    QAction* nextAction() const { return next_; }
    QAction* previousAction() const { return previous_; }
    QAction* cancelAction() const { return cancel_; }
    // Messages that differ only in the device byte count as the same, as
    // with the report tool's --ignore-device; changing it compares again.
    QCheckBox* ignoreDeviceBox() const { return ignoreDevice_; }
    // The line under the tables: the verdict and each side's counts.
    QString statusText() const;

signals:
    // The comparison ended: done, failed or given up.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void endWorker();
    void received(std::uint64_t generation, std::shared_ptr<const ComparedFiles> compared);
    void rowChosen(int row);
    void showHex(int row);
    void updateStatus();

    ToolDialogs& dialogs_;
    CompareTableModel* models_[2];
    QTableView* tables_[2];
    QLabel* names_[2];
    QTextEdit* hex_[2];
    QLabel* status_;
    QAction* choose_;
    QAction* next_;
    QAction* previous_;
    QAction* cancel_;
    QCheckBox* ignoreDevice_;
    QString paths_[2];
    std::shared_ptr<const ComparedFiles> compared_;
    QThread* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::uint64_t generation_ = 0;
    bool selecting_ = false;
};

} // namespace pennovar::ui
