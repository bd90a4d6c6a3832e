// SPDX-License-Identifier: MIT
#pragma once

// Two files compared for the window: both opened once through the input
// layer (a stream read into its copy), where each complete message lies,
// the comparison's values, and the aligned rows. A table model shows one
// side of it, each shown row's message read again from its place.

#include "compare.h"
#include "compare_rows.h"
#include "message_table_model.h"

#include <QAbstractTableModel>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pennovar::ui {

// One side's complete messages, in file order, as the window keeps them:
// 16 bytes each, where it lies, for a raw file of millions of messages.
// What its row shows is read again from the file when the row is shown.
// A message that does not lie in one piece there (in a MIDI file) keeps the
// message table's whole entry.
class ComparedSide {
public:
    std::string path;
    std::shared_ptr<InputFile> input; // null when it could not be opened
    catalog::Container container = catalog::Container::Raw;
    std::string error; // why it could not be read; empty when it was

    // While the file is read: its next complete message, `number` among all
    // its messages.
    void add(const catalog::Message& message, std::size_t number);

    std::uint64_t size() const { return places_.size(); }
    // The entry of complete message `index`; nothing when it cannot be read
    // again (the file changed). Reads the file, so the window's thread only.
    std::optional<IndexEntry> entry(std::uint64_t index) const;
    // Its number among all the file's messages.
    std::size_t number(std::uint64_t index) const;

private:
    struct Place {
        std::uint64_t offset, length;
    };
    std::vector<Place> places_;
    // (index, entry) of the messages not in one piece, by index.
    std::vector<std::pair<std::uint64_t, IndexEntry>> held_;
    // (index, number) where a message's number stops being its index plus
    // the one's before: after each message that is not complete.
    std::vector<std::pair<std::uint64_t, std::size_t>> numberSteps_;
    // The entries read again, for the rows on screen; emptied when full.
    mutable std::unordered_map<std::uint64_t, IndexEntry> read_;
};

struct ComparedFiles {
    ComparedSide a, b;
    compare::FileComparison result;
    CompareRows rows;
    bool cancelled = false;
    bool readable() const { return !cancelled && a.error.empty() && b.error.empty(); }
    const ComparedSide& side(bool sideA) const { return sideA ? a : b; }
};

// Reads and compares the two files as the report tool's --compare does,
// with the same options (`ignoreDevice`); never throws for a file: each
// side's error tells what went wrong. Gives up early once `cancel` becomes
// true.
std::shared_ptr<ComparedFiles> compareForWindow(const std::string& a, const std::string& b,
                                                bool ignoreDevice = false,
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
