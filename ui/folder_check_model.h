// SPDX-License-Identifier: MIT
#pragma once

// The folder check's rows for the window: one per file, in the order they
// came, with the same columns and texts as the report tool's TSV.

#include "folder_summary.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <string>
#include <vector>

namespace pennovar::ui {

class FolderCheckModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns, named as in the report tool's TSV and JSON, which the
    // saved TSV keeps.
    static const std::vector<std::string>& columnNames();
    // The same columns in the words the table's header shows.
    static const std::vector<QString>& columnTitles();
    enum Column { Path = 0, Size = 1, Makers = 13, Verdict = 22 };
    // Numbers sort as numbers through this role.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit FolderCheckModel(QObject* parent = nullptr);

    // Paths under this folder are shown relative to it (saved whole).
    void clear(const std::string& folder = {});
    void add(const summary::SummaryRow& row);
    const summary::SummaryRow& row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    // A row's cells as the report tool's TSV writes them, and the whole table
    // with its header row.
    static std::vector<std::string> cells(const summary::SummaryRow& row);
    std::string tsv() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<summary::SummaryRow> rows_;
    std::vector<std::vector<std::string>> cells_;
    std::string folder_;
    QIcon damagedIcon_;
    QIcon errorIcon_;
};

} // namespace pennovar::ui
