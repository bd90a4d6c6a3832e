// SPDX-License-Identifier: MIT
#pragma once

// The message table as a tree: each embedded MIDI file a group with its
// messages under it, the messages outside any on the top level. It shows the
// flat model's rows (its filter and sorting) as MessageGroups lays them out;
// a message's cells are the flat model's.

#include "message_groups.h"
#include "message_table_model.h"

#include <QAbstractItemModel>

#include <optional>

namespace pennovar::ui {

class MessageGroupModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MessageGroupModel(MessageTableModel& messages, QObject* parent = nullptr);

    const MessageGroups& layout() const { return layout_; }
    // The flat model's row an index shows; nothing for a group.
    std::optional<int> flatRow(const QModelIndex& index) const;
    // The message an index shows, as it was when laid out: also while the
    // flat model has changed and this model is about to follow.
    std::optional<std::size_t> messageOf(const QModelIndex& index) const;
    // The embedded file a group shows; nothing for a message.
    std::optional<std::size_t> fileOf(const QModelIndex& index) const;
    // Where the flat model's row stands here.
    QModelIndex indexOfFlatRow(int row, int column = 0) const;
    QModelIndex indexOfFile(std::size_t file, int column = 0) const;
    // Copy rows in this view: every column it shows, track and tick too,
    // which the messages of an embedded file have; tab-separated.
    QString headerText() const;
    QString rowText(int flatRow) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void rebuild();

    MessageTableModel& messages_;
    MessageGroups layout_;
    std::vector<std::size_t> messageOfRow_; // by flat row, when laid out
};

} // namespace pennovar::ui
