// SPDX-License-Identifier: MIT
#include "duplicates_model.h"

#include "compare.h"

#include <QList>

namespace pennovar::ui {

namespace {

constexpr int PathRole = Qt::UserRole + 1;
constexpr int OffsetRole = Qt::UserRole + 2;

QStandardItem* cell(const QString& text, bool number = false) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

DuplicatesModel::DuplicatesModel(QObject* parent) : QStandardItemModel(parent) {
    setHorizontalHeaderLabels(
        {tr("message"), tr("offset"), tr("length"), tr("count"), tr("maker"), tr("model")});
}

void DuplicatesModel::setResult(const compare::DuplicateResult& result, const std::string& folder) {
    removeRows(0, rowCount());
    const std::string prefix = folder.empty() || folder.ends_with('/') ? folder : folder + '/';
    for (std::size_t g = 0; g < result.groups.size(); ++g) {
        const compare::DuplicateGroup& group = result.groups[g];
        QList<QStandardItem*> row = {
            cell(tr("Group %1").arg(g + 1)),
            cell(QString()),
            cell(QString::number(group.length), true),
            cell(QString::number(group.occurrences.size()), true),
            cell(QString::fromStdString(compare::makerText(group.maker, group.makerName))),
            cell(QString::fromStdString(compare::modelText(group.model, group.modelName)))};
        for (const compare::Occurrence& o : group.occurrences) {
            const std::string& path = result.paths[o.file];
            const std::string shown =
                !prefix.empty() && path.starts_with(prefix) ? path.substr(prefix.size()) : path;
            QStandardItem* name = cell(QString::fromStdString(shown));
            name->setData(QString::fromStdString(path), PathRole);
            name->setData(QVariant::fromValue<qulonglong>(o.offset), OffsetRole);
            name->setToolTip(QString::fromStdString(path));
            row.front()->appendRow({name, cell(QString::number(o.offset), true)});
        }
        appendRow(row);
    }
}

std::optional<DuplicatesModel::Place> DuplicatesModel::occurrence(const QModelIndex& index) const {
    if (!index.isValid() || !index.parent().isValid())
        return std::nullopt;
    const QModelIndex name = index.siblingAtColumn(Message);
    return Place{name.data(PathRole).toString().toStdString(), name.data(OffsetRole).toULongLong()};
}

} // namespace pennovar::ui
