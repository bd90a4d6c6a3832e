// SPDX-License-Identifier: MIT
#include "message_group_model.h"

#include <QColor>
#include <QFont>
#include <QStringList>

namespace pennovar::ui {

namespace {

// An index's internal id: 0 on the top level, else its group's file + 1.
constexpr quintptr TopLevel = 0;

} // namespace

// Lays the flat message table out as a two-level tree: embedded files as groups, with their
// messages under them and other messages beside them on the top level. rebuild() copies the flat
// model's groups, arranges the present rows in the copy and resets this model; the constructor
// runs it once and ties it to four signals of the flat model. Each index carries 0 or its group's
// file + 1 as internal id, from which flatRow() and fileOf() find what it shows. Message cells,
// headers and sorting go through to the flat model, which has to outlive this one.
MessageGroupModel::MessageGroupModel(MessageTableModel& messages, QObject* parent)
    : QAbstractItemModel(parent), messages_(messages) {
    // Whatever changes the flat rows or the files lays them out again.
    const auto again = [this] { rebuild(); };
    connect(&messages_, &MessageTableModel::modelReset, this, again);
    // With a sort column set, one batch of new rows gives rowsInserted and then layoutChanged, so
    // the tree is laid out twice and the second layout stands.
    connect(&messages_, &MessageTableModel::rowsInserted, this, again);
    connect(&messages_, &MessageTableModel::layoutChanged, this, again);
    connect(&messages_, &MessageTableModel::groupsChanged, this, again);
    rebuild();
}

void MessageGroupModel::rebuild() {
    // A full reset drops the persistent indexes held on this tree, so a view has to find its place
    // again, by message or by file.
    beginResetModel();
    // A copy, because arrange() writes this view's rows into it while the flat model goes on
    // adding files to its own.
    layout_ = messages_.groups();
    messageOfRow_.clear();
    if (!layout_.empty()) {
        const auto rows = static_cast<std::size_t>(messages_.rowCount());
        // arrange() knows nothing of messages: it gets one offset for each flat row, in the order
        // the flat table shows now.
        std::vector<std::uint64_t> offsets(rows);
        messageOfRow_.resize(rows);
        for (std::size_t row = 0; row < rows; ++row) {
            messageOfRow_[row] = messages_.messageAt(static_cast<int>(row));
            offsets[row] = messages_.entry(messageOfRow_[row]).offset;
        }
        // A sort column of -1 means file order, the only order in which a file without rows can be
        // slotted in by its offset. One set filter field is enough to leave such files out.
        const MessageFilter& filter = messages_.filter();
        layout_.arrange(offsets, messages_.sortColumn() < 0,
                        filter.maker || filter.status || filter.verdict);
    }
    endResetModel();
}

std::optional<int> MessageGroupModel::flatRow(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    if (index.internalId() == TopLevel) {
        const MessageGroups::Item& item = layout_.top()[static_cast<std::size_t>(index.row())];
        if (item.group)
            return std::nullopt;
        return static_cast<int>(item.number);
    }
    // The id is the file + 1, so id 3 reads rows(2), and the index's row picks the flat row from
    // that list.
    return static_cast<int>(
        layout_.rows(index.internalId() - 1)[static_cast<std::size_t>(index.row())]);
}

std::optional<std::size_t> MessageGroupModel::messageOf(const QModelIndex& index) const {
    const auto row = flatRow(index);
    return row ? std::optional<std::size_t>(messageOfRow_[static_cast<std::size_t>(*row)])
               : std::nullopt;
}

std::optional<std::size_t> MessageGroupModel::fileOf(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() != TopLevel)
        return std::nullopt;
    const MessageGroups::Item& item = layout_.top()[static_cast<std::size_t>(index.row())];
    return item.group ? std::optional<std::size_t>(item.number) : std::nullopt;
}

QModelIndex MessageGroupModel::indexOfFlatRow(int row, int column) const {
    const MessageGroups::Place place = layout_.placeOf(static_cast<std::uint32_t>(row));
    // Tested before the group: a row that is not laid out has -1 in both fields, while -1 in the
    // group alone means the top level.
    if (place.row < 0)
        return {};
    if (place.group < 0)
        return createIndex(place.row, column, TopLevel);
    return createIndex(place.row, column, static_cast<quintptr>(place.group) + 1);
}

QModelIndex MessageGroupModel::indexOfFile(std::size_t file, int column) const {
    // The range is tested first because topRowOfFile() reads its vector unchecked.
    const int row = file < layout_.files().size() ? layout_.topRowOfFile(file) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, column, TopLevel);
}

QString MessageGroupModel::headerText() const {
    QStringList names;
    for (int c = 0; c < MessageTableModel::ColumnCount; ++c)
        names << headerData(c, Qt::Horizontal).toString();
    return names.join(QLatin1Char('\t'));
}

QString MessageGroupModel::rowText(int flatRow) const {
    QStringList cells;
    for (int c = 0; c < MessageTableModel::ColumnCount; ++c)
        cells << data(indexOfFlatRow(flatRow, c)).toString();
    return cells.join(QLatin1Char('\t'));
}

QModelIndex MessageGroupModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= MessageTableModel::ColumnCount ||
        row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, TopLevel);
    // fileOf() has a value here: for a parent that is no group rowCount() gives 0, so the test
    // above has already turned the row away.
    return createIndex(row, column, static_cast<quintptr>(*fileOf(parent)) + 1);
}

QModelIndex MessageGroupModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == TopLevel)
        return {};
    // The parent is given in column 0, the one column for which rowCount() reports children.
    return indexOfFile(child.internalId() - 1);
}

int MessageGroupModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(layout_.top().size());
    if (parent.column() != 0)
        return 0;
    const auto file = fileOf(parent);
    return file ? static_cast<int>(layout_.rows(*file).size()) : 0;
}

int MessageGroupModel::columnCount(const QModelIndex&) const {
    return MessageTableModel::ColumnCount;
}

QVariant MessageGroupModel::data(const QModelIndex& index, int role) const {
    if (const auto file = fileOf(index)) {
        const catalog::EmbeddedFile& f = layout_.files()[*file];
        const bool ended = layout_.ended(*file);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // The group's line stands in column 0 alone. Its count is of the rows laid out under
            // it, so it shrinks with the filter.
            return index.column() == 0
                       ? QString::fromStdString(groupText(f, ended, layout_.rows(*file).size()))
                       : QVariant();
        case Qt::FontRole: {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        case Qt::ForegroundRole:
            // An empty slot is there, but quieter.
            return ended && !f.noteOn ? QVariant(QColor(110, 110, 110)) : QVariant();
        case Qt::BackgroundRole:
            return f.cut ? QVariant(QColor(255, 214, 214)) : QVariant();
        default:
            return {};
        }
    }
    const auto row = flatRow(index);
    if (!row)
        return {};
    // The flat table shows a track and a tick in a MIDI file only; here the
    // messages of an embedded file have them too.
    if (role == Qt::DisplayRole && index.internalId() != TopLevel &&
        (index.column() == MessageTableModel::Track || index.column() == MessageTableModel::Tick)) {
        const IndexEntry& e = messages_.entry(messages_.messageAt(*row));
        return QString::number(index.column() == MessageTableModel::Track ? e.track : e.tick);
    }
    // The row is turned into an index of the flat model first, since a model may only be asked
    // about indexes it made itself.
    return messages_.data(messages_.index(*row, index.column()), role);
}

QVariant MessageGroupModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return messages_.headerData(section, orientation, role);
}

void MessageGroupModel::sort(int column, Qt::SortOrder order) {
    // Nothing is laid out here: the flat model's sort() ends with layoutChanged, and that signal
    // runs rebuild().
    messages_.sort(column, order);
}

} // namespace pennovar::ui
