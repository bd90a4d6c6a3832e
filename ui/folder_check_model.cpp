// SPDX-License-Identifier: MIT
#include "folder_check_model.h"

#include "summary_text.h"

#include <QApplication>
#include <QColor>
#include <QStyle>

namespace pennovar::ui {

using catalog::FileVerdict;
using summary::SummaryRow;

namespace {

bool numberColumn(int column) {
    return column != 0 && column != 2 && column != 12 && column < 16;
}

} // namespace

const std::vector<std::string>& FolderCheckModel::columnNames() {
    static const std::vector<std::string> names(summary::ColumnNames.begin(),
                                                summary::ColumnNames.end());
    return names;
}

const std::vector<QString>& FolderCheckModel::columnTitles() {
    // In the order of summary::ColumnNames.
    static constexpr const char* Titles[] = {
        "File",           "Size",         "Container",       "Messages",       "Complete",
        "Unterminated",   "Interrupted",  "Stray F7",        "Bytes outside",  "Check sums good",
        "Check sums bad", "No check sum", "Embedded files",  "Makers",         "Starts",
        "Ends",           "Biggest",      "Model",           "Check sum valid", "Analysis error",
        "Error",          "Notes",        "Verdict",
    };
    static_assert(std::size(Titles) == summary::ColumnNames.size());
    static const std::vector<QString> titles(std::begin(Titles), std::end(Titles));
    return titles;
}

std::vector<std::string> FolderCheckModel::cells(const SummaryRow& row) {
    return summary::rowCells(row);
}

FolderCheckModel::FolderCheckModel(QObject* parent) : QAbstractTableModel(parent) {
    damagedIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    errorIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
}

void FolderCheckModel::clear(const std::string& folder) {
    beginResetModel();
    folder_ = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    rows_.clear();
    cells_.clear();
    endResetModel();
}

void FolderCheckModel::add(const SummaryRow& row) {
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back(row);
    cells_.push_back(cells(row));
    endInsertRows();
}

std::string FolderCheckModel::tsv() const {
    std::string text;
    for (const std::string& name : columnNames())
        text += (text.empty() ? "" : "\t") + name;
    text += '\n';
    for (const auto& row : cells_) {
        std::string line;
        for (const std::string& cell : row)
            line += summary::tsvField(cell) + '\t';
        line.back() = '\n';
        text += line;
    }
    return text;
}

int FolderCheckModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FolderCheckModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columnNames().size());
}

QVariant FolderCheckModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SummaryRow& r = rows_[static_cast<std::size_t>(index.row())];
    const std::string& text =
        cells_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == Path && !folder_.empty() && text.size() > folder_.size() &&
            text.compare(0, folder_.size(), folder_) == 0)
            return QString::fromStdString(text.substr(folder_.size()));
        return QString::fromStdString(text);
    case SortRole:
        if (numberColumn(index.column()))
            return text.empty() ? QVariant(-1.0) : QVariant(std::stod(text));
        return QString::fromStdString(text);
    case Qt::TextAlignmentRole:
        return numberColumn(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (r.verdict == FileVerdict::Error)
            return QColor(255, 190, 190);
        if (r.verdict == FileVerdict::Damaged)
            return QColor(255, 214, 214);
        return {};
    case Qt::DecorationRole:
        if (index.column() == Verdict && r.verdict == FileVerdict::Error)
            return errorIcon_;
        if (index.column() == Verdict && r.verdict == FileVerdict::Damaged)
            return damagedIcon_;
        return {};
    case Qt::ToolTipRole:
        if (index.column() == Path)
            return QString::fromStdString(r.path);
        if (!r.error.empty())
            return QString::fromStdString(r.error);
        if (!r.analysisError.empty())
            return QString::fromStdString(r.analysisError);
        return {};
    default:
        return {};
    }
}

QVariant FolderCheckModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < columnCount()) {
        const auto column = static_cast<std::size_t>(section);
        if (role == Qt::DisplayRole)
            return columnTitles()[column];
        // The name the TSV and the report tool give the column.
        if (role == Qt::ToolTipRole)
            return QString::fromStdString(columnNames()[column]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace pennovar::ui
