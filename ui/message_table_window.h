// SPDX-License-Identifier: MIT
#pragma once

// The message table: every message of a file with its framing, maker, model
// and check sum, as the listing shows them; a filter, sorting, the hex of the
// selected message, copying and export of single messages as .syx files. A
// file with embedded MIDI files (an Electone registration's styles) shows
// them as groups with their messages under them.

#include "message_group_model.h"
#include "message_table_model.h"
#include "tool_dialogs.h"

#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTreeView;
class QTableView;
class QTextEdit;

namespace pennovar::ui {

class MessageTableWindow : public QWidget {
    Q_OBJECT
public:
    explicit MessageTableWindow(ToolDialogs& dialogs, QWidget* parent = nullptr);
    ~MessageTableWindow() override;

    // The size it opens with where the screen has room.
    QSize sizeHint() const override;

    // Reads the file into the table and brings the window up; with `input`,
    // the file already open under that name (a stream's copy), kept open for
    // as long as the table shows it.
    void showFile(const QString& path, std::shared_ptr<InputFile> input = nullptr);
    // Asks for a file, then as showFile.
    void chooseFile();
    // Selects the message whose F0 is at `offset` once the table holds it,
    // and shows its hex; a file shown afterwards forgets it.
    void selectMessageAt(std::uint64_t offset);

    MessageTableModel& model() { return *model_; }
    QTableView* table() const { return table_; }
    // The rows grouped by embedded file, shown instead of the table while
    // the file holds embedded files and "Group by embedded file" is on.
    MessageGroupModel& groupModel() { return *groupModel_; }
    QTreeView* groupView() const { return groupView_; }
    QCheckBox* groupBox() const { return groupBox_; }
    bool showsGroups() const;
    QTextEdit* hexView() const { return hex_; }
    QComboBox* makerFilter() const { return makerFilter_; }
    QComboBox* statusFilter() const { return statusFilter_; }
    QComboBox* verdictFilter() const { return verdictFilter_; }
    QAction* openAction() const { return open_; }
    // The line under the table: counts, totals, what is shown.
    QString statusText() const;
    QAction* copyHexAction() const { return copyHex_; }

    // The selected messages' numbers, in file order; a group selected
    // stands for its messages shown.
    std::vector<std::size_t> selectedMessages() const;
    void copySelectedRows();
    void copyMessageHex();

    struct ExportResult {
        std::vector<std::string> written;  // full paths
        std::vector<std::string> kept;     // existing targets left alone
        std::vector<std::string> failed;   // "name: why"
        std::size_t skippedIncomplete = 0; // not complete: not exported
        bool cancelled = false;
    };
    // The selected complete messages written to a folder the user chooses,
    // named as the report tool's extraction names them.
    ExportResult exportSelected();

    // The hex view's text for a message: offset column, 16 bytes a row.
    static QString hexRows(const std::vector<std::uint8_t>& bytes);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyFilter();
    void refillMakers();
    void showCurrentMessage();
    void updateStatus();
    void updateColumns();
    void selectPendingMessage();
    void updateView();
    // The flat model's rows selected, and the current one, in whichever view
    // is shown; a group's rows for a group.
    std::vector<int> selectedRows() const;
    std::optional<int> currentRow() const;
    void rememberGroups();
    void restoreGroups();

    ToolDialogs& dialogs_;
    MessageTableModel* model_;
    QTableView* table_;
    MessageGroupModel* groupModel_;
    QTreeView* groupView_;
    QStackedWidget* views_;
    QCheckBox* groupBox_;
    // Kept over the group view's resets: the files open, the row current.
    std::vector<std::size_t> expanded_;
    std::optional<std::size_t> currentMessage_; // a message number
    QTextEdit* hex_;
    QComboBox* makerFilter_;
    QComboBox* statusFilter_;
    QComboBox* verdictFilter_;
    QLabel* status_;
    QAction* open_;
    QAction* copyRows_;
    QAction* copyHex_;
    QAction* export_;
    std::optional<std::uint64_t> pendingOffset_;
    std::size_t pendingSearchedUpTo_ = 0; // messages already looked at for it
};

} // namespace pennovar::ui
