// SPDX-License-Identifier: MIT
#pragma once

// Two files compared for the window: both opened once through the input
// layer (a stream read into its copy), their complete messages indexed as
// the message table indexes them, the comparison's values, and the aligned
// rows. A table model shows one side of it.

#include "compare.h"
#include "compare_rows.h"
#include "message_table_model.h"

#include <QAbstractTableModel>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pennovar::ui {

struct ComparedSide {
    std::string path;
    std::shared_ptr<InputFile> input; // null when it could not be opened
    catalog::Container container = catalog::Container::Raw;
    std::vector<IndexEntry> messages; // the complete ones, in file order
    std::vector<std::size_t> numbers; // each one's number among all the file's messages
    std::string error;                // why it could not be read; empty when it was
};

struct ComparedFiles {
    ComparedSide a, b;
    compare::FileComparison result;
    CompareRows rows;
    bool cancelled = false;
    bool readable() const { return !cancelled && a.error.empty() && b.error.empty(); }
    const ComparedSide& side(bool sideA) const { return sideA ? a : b; }
};

// Reads and compares the two files; never throws for a file: each side's
// error tells what went wrong. Gives up early once `cancel` becomes true.
std::shared_ptr<ComparedFiles> compareForWindow(const std::string& a, const std::string& b,
                                                const std::atomic<bool>* cancel = nullptr);

// One side's messages in the aligned rows; a gap where the other side has a
// message this one lacks.
class CompareTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The message table's columns, after a mark.
    enum Column { Mark, Offset, Length, Model, Checksum, FirstBytes, Maker };
    static constexpr int ColumnCount = Maker + 1;

    explicit CompareTableModel(bool sideA, QObject* parent = nullptr);

    void setComparison(std::shared_ptr<const ComparedFiles> compared);
    const ComparedFiles* comparison() const { return compared_.get(); }
    // The mark of a row on this side: "-" removed, "+" added, "~" changed,
    // empty when unchanged or a gap.
    static QString mark(RowKind kind, bool sideA);
    // The background of a row on this side; invalid when unchanged.
    static QVariant background(RowKind kind, bool gap);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    bool sideA_;
    std::shared_ptr<const ComparedFiles> compared_;
};

} // namespace pennovar::ui
