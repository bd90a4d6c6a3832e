// SPDX-License-Identifier: MIT
#include "compare_table_model.h"

#include "input.h"
#include "input_file.h"
#include "message_key.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>

#include <algorithm>
#include <climits>

namespace pennovar::ui {

namespace {

// Reads two files, compares them and serves one side of the result as a Qt table. compareForWindow
// catalogs each file into a ComparedSide, which keeps the place of every complete message, then
// runs the comparison and builds the aligned rows both sides share. CompareTableModel answers a
// cell by turning its row into a message index and asking its side for that entry, which is read
// from the file again only when it is neither held nor cached. A cancel flag seen while cataloging
// leaves the pass as a thrown Cancelled, caught in compareForWindow.
struct Cancelled {};

// The complete messages of one side, where each lies.
class CompleteMessages : public catalog::CatalogVisitor {
public:
    CompleteMessages(ComparedSide& side, const std::atomic<bool>* cancel)
        : side_(side), cancel_(cancel) {}
    void begin(catalog::Container container, std::uint64_t) override {
        side_.container = container;
    }
    void message(const catalog::Message& m) override {
        // message() returns nothing, so throwing is how the pass is left from here. Relaxed order
        // is enough because only the flag's own value matters.
        if (cancel_ && cancel_->load(std::memory_order_relaxed))
            throw Cancelled{};
        if (m.status == catalog::Framing::Complete)
            side_.add(m, number_);
        // Counts incomplete messages too, so this number can run ahead of the index that add()
        // gives complete ones.
        ++number_;
    }

private:
    ComparedSide& side_;
    const std::atomic<bool>* cancel_;
    std::size_t number_ = 0;
};

// A failed opening or an early end is left as text in side.error. Only IoError from the opening is
// caught, so Cancelled passes through to compareForWindow.
void readSide(const std::string& path, ComparedSide& side, const std::atomic<bool>* cancel) {
    side.path = path;
    try {
        side.input = InputFile::open(path, cancel);
    } catch (const IoError& error) {
        side.error = describeInputError(error);
        return;
    }
    CompleteMessages visitor(side, cancel);
    const catalog::Totals totals = catalog::catalogInput(*side.input, visitor);
    // A failure without text still gets one, since compareForWindow takes an empty error to mean
    // none.
    if (totals.readFailed || totals.stoppedEarly)
        side.error = totals.error.empty() ? "could not be read to its end" : totals.error;
}

bool stopped(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// The rows on screen and around them, each read again once.
constexpr std::size_t MostEntriesRead = 4096;

} // namespace

void ComparedSide::add(const catalog::Message& m, std::size_t number) {
    // A step is stored only where the number stops following from the last step, so a file without
    // incomplete messages stores none. With messages complete, incomplete, complete, the third has
    // index 1 and number 2, and the step (1, 2) is stored.
    const std::uint64_t index = places_.size();
    if (number != this->number(index))
        numberSteps_.emplace_back(index, number);
    places_.push_back({m.offset, m.length});
    // What cannot be read again from its place as one piece, F0 through F7,
    // as the report tool reads a raw file's message, is kept whole.
    if (container != catalog::Container::Raw || m.embedded >= 0 || m.realtimeInside > 0)
        held_.emplace_back(index, indexEntry(m));
}

// Finds the last step at or before index and counts on from it: after the step (1, 2), index 4
// gives 2 + (4 - 1) = 5. Before the first step, index and number are equal.
std::size_t ComparedSide::number(std::uint64_t index) const {
    const auto after =
        std::upper_bound(numberSteps_.begin(), numberSteps_.end(), index,
                         [](std::uint64_t i, const std::pair<std::uint64_t, std::size_t>& s) {
                             return i < s.first;
                         });
    if (after == numberSteps_.begin())
        return static_cast<std::size_t>(index);
    const auto& step = *std::prev(after);
    return step.second + static_cast<std::size_t>(index - step.first);
}

std::optional<IndexEntry> ComparedSide::entry(std::uint64_t index) const {
    if (index >= places_.size())
        return std::nullopt;
    // This search relies on held_ being in index order, which add() keeps by appending.
    const auto held = std::lower_bound(
        held_.begin(), held_.end(), index,
        [](const std::pair<std::uint64_t, IndexEntry>& h, std::uint64_t i) { return h.first < i; });
    if (held != held_.end() && held->first == index)
        return held->second;
    if (const auto found = read_.find(index); found != read_.end())
        return found->second;
    if (!input)
        return std::nullopt;
    const Place& place = places_[static_cast<std::size_t>(index)];
    compare::InputFile file = compare::InputFile::adopt(input);
    const std::optional<compare::MessageAtPlace> at =
        compare::readMessageAt(file, place.offset, place.length, false);
    if (!at)
        return std::nullopt;
    IndexEntry e = indexEntry(at->message);
    // The offset recorded by the catalog pass replaces whatever the reading of the single message
    // set.
    e.offset = place.offset;
    // The cache is emptied whole when full, so no order of use has to be kept; rows still on
    // screen are then read once more.
    if (read_.size() >= MostEntriesRead)
        read_.clear();
    read_.emplace(index, e);
    return e;
}

std::shared_ptr<ComparedFiles> compareForWindow(const std::string& a, const std::string& b,
                                                bool ignoreDevice,
                                                const std::atomic<bool>* cancel) {
    auto compared = std::make_shared<ComparedFiles>();
    try {
        readSide(a, compared->a, cancel);
        if (!stopped(cancel))
            readSide(b, compared->b, cancel);
    } catch (const Cancelled&) {
    }
    compared->cancelled = stopped(cancel);
    if (!compared->readable())
        return compared;
    compare::FileComparison& result = compared->result;
    compare::CompareOptions options;
    options.ignoreDevice = ignoreDevice;
    options.stop = cancel;
    result = compare::compareFiles(compared->a.input, compared->b.input, options);
    if (compared->a.error.empty())
        compared->a.error = result.aError;
    if (compared->b.error.empty())
        compared->b.error = result.bError;
    // Both readings must have seen the same messages for the rows to meet.
    const auto changedSince = [](ComparedSide& side, std::uint64_t complete) {
        if (side.error.empty() && side.size() != complete)
            side.error = "the file changed while it was compared";
    };
    // Runs after the errors are merged, so a side that already failed is not also called changed.
    // Rows are built from the comparison's totals while entry() looks up places from the first
    // reading, so the two counts have to agree.
    changedSince(compared->a, result.aFraming.complete);
    changedSince(compared->b, result.bFraming.complete);
    // The flag is asked again because it may have been raised during the comparison.
    compared->cancelled = result.stopped || stopped(cancel);
    if (compared->readable())
        compared->rows =
            CompareRows(result.differences, result.aFraming.complete, result.bFraming.complete);
    return compared;
}

CompareTableModel::CompareTableModel(bool sideA, QObject* parent)
    : QAbstractTableModel(parent), sideA_(sideA) {}

void CompareTableModel::setComparison(std::shared_ptr<const ComparedFiles> compared) {
    // Qt views drop their indexes and row counts on a reset, so the pointer has to change between
    // these two calls.
    beginResetModel();
    compared_ = std::move(compared);
    endResetModel();
}

QString CompareTableModel::mark(RowKind kind, bool sideA) {
    switch (kind) {
    case RowKind::Unchanged:
        return {};
    case RowKind::Removed:
        return sideA ? QStringLiteral("-") : QString();
    case RowKind::Added:
        return sideA ? QString() : QStringLiteral("+");
    case RowKind::Changed:
        return QStringLiteral("~");
    }
    return {};
}

QVariant CompareTableModel::background(RowKind kind, bool gap) {
    // Tested first, so a gap is grey whatever kind of difference faces it.
    if (gap)
        return QBrush(QColor(0xe4, 0xe4, 0xe4));
    switch (kind) {
    case RowKind::Unchanged:
        return {};
    case RowKind::Removed:
        return QBrush(QColor(0xff, 0xd0, 0xd0));
    case RowKind::Added:
        return QBrush(QColor(0xc8, 0xf0, 0xc8));
    case RowKind::Changed:
        return QBrush(QColor(0xff, 0xec, 0xa8));
    }
    return {};
}

int CompareTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !compared_ || !compared_->readable())
        return 0;
    // Qt counts rows in int, so a longer table is cut at INT_MAX instead of turning negative.
    return static_cast<int>(std::min<std::uint64_t>(compared_->rows.size(), INT_MAX));
}

int CompareTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !compared_)
        return {};
    const AlignedRow row = compared_->rows.at(static_cast<std::uint64_t>(index.row()));
    const std::optional<std::uint64_t> message = sideA_ ? row.a : row.b;
    switch (role) {
    case Qt::BackgroundRole:
        return background(row.kind, !message);
    case Qt::FontRole:
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    case Qt::TextAlignmentRole:
        if (index.column() == Offset || index.column() == Length)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    // Answered from the row alone, before entry(), which may have to read the file. The other
    // roles above return without that reading too.
    if (index.column() == Mark)
        return mark(row.kind, sideA_);
    if (!message)
        return {};
    const std::optional<IndexEntry> e = compared_->side(sideA_).entry(*message);
    if (!e)
        return {};
    // The message table's texts for the same columns.
    static constexpr int TableColumns[ColumnCount] = {-1,
                                                      MessageTableModel::Offset,
                                                      MessageTableModel::Length,
                                                      MessageTableModel::Model,
                                                      MessageTableModel::Checksum,
                                                      MessageTableModel::FirstBytes,
                                                      MessageTableModel::Maker};
    // TableColumns is indexed by this model's column, so its order has to follow the column enum,
    // as does Names in headerData.
    return MessageTableModel::cellText(*e, TableColumns[index.column()], catalog::Container::Raw);
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The message table's names for the same columns.
    static const char* const Names[ColumnCount] = {"",          "offset",      "length", "model",
                                                   "check sum", "first bytes", "maker"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(Names[section]) : QVariant();
}

} // namespace pennovar::ui
