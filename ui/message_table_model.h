// SPDX-License-Identifier: MIT
#pragma once

// The message table's data: a compact index of every message of a file, read
// by the catalogue on a worker thread, with sorting and a filter on the index
// itself. A message costs one fixed-size entry; its bytes are read again from
// the file when they are wanted (the hex view, copying, export).

#include "catalog.h"
#include "message_groups.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThread;

namespace pennovar {
class InputFile;
}

namespace pennovar::ui {

// One message, in 64 bytes.
struct IndexEntry {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t tick = 0;
    std::uint32_t track = 0;
    std::uint32_t realtimeInside = 0; // held at its largest value when more
    std::uint8_t head[8] = {};        // the first bytes, for the "first bytes" column
    std::uint8_t headSize = 0;
    std::uint8_t maker[3] = {};
    std::uint8_t makerSize = 0; // 0: no whole ID
    std::uint8_t model[4] = {};
    std::uint8_t modelSize = 0;
    std::uint8_t device = NoDevice;
    catalog::Framing status = catalog::Framing::Complete;
    catalog::ChecksumRule rule = catalog::ChecksumRule::None;
    catalog::ChecksumVerdict verdict = catalog::ChecksumVerdict::None;
    std::int8_t stored = -1;   // -1: none
    std::int8_t expected = -1; // -1: none
    // Name numbers (see nameNumber), from one numbering for every kind of
    // name; 0: none.
    std::uint16_t makerName = 0;
    std::uint16_t modelName = 0;
    std::uint16_t reason = 0;

    static constexpr std::uint8_t NoDevice = 0xFF;
};
static_assert(sizeof(IndexEntry) <= 64);

IndexEntry indexEntry(const catalog::Message& message);

// The catalogue's names are static strings; an entry keeps a small number
// for each. Safe to call from any thread.
std::uint16_t nameNumber(const char* name);
const char* nameOf(std::uint16_t number); // null for 0

// Not complete, or a bad check sum.
bool isDamaged(const IndexEntry& entry);

// The maker's ID as one number, its size in the top byte (0: no whole ID).
std::uint32_t makerKey(const IndexEntry& entry);

// The columns as the listing shows them: "F043 0012" for the first bytes,
// "Yamaha, Electone (stored 12, expected 3A)" for the maker.
std::string firstBytesText(const IndexEntry& entry);
std::string modelText(const IndexEntry& entry);
std::string checksumText(const IndexEntry& entry);
std::string makerText(const IndexEntry& entry);
std::string makerLabel(std::uint32_t key, const char* name);

// Entries in fixed chunks: growing never copies what is there.
class MessageIndex {
public:
    void append(const IndexEntry& entry);
    const IndexEntry& operator[](std::size_t i) const {
        return chunks_[i / ChunkSize][i % ChunkSize];
    }
    std::size_t size() const { return size_; }
    void clear();

private:
    static constexpr std::size_t ChunkSize = 1 << 15;
    std::vector<std::unique_ptr<IndexEntry[]>> chunks_;
    std::size_t size_ = 0;
};

struct MessageFilter {
    std::optional<std::uint32_t> maker; // a makerKey; nothing: every maker
    std::optional<catalog::Framing> status;
    std::optional<catalog::ChecksumVerdict> verdict;
    bool accepts(const IndexEntry& entry) const;
};

// The bytes of message number `number` (0-based, file order) as the catalogue
// reads them: F0 through F7, real-time bytes left out, from the file the
// table was read from (for a stream, its copy). At most `limit` bytes;
// `complete` tells whether all were read. False with `error` when the file
// cannot be read or no longer holds the message.
struct MessageBytes {
    std::vector<std::uint8_t> bytes;
    bool complete = true;
    std::string error;
};
bool readMessageBytes(InputFile* input, catalog::Container container, std::size_t number,
                      const IndexEntry& entry, MessageBytes& out, std::uint64_t limit = UINT64_MAX);

class MessageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The messages held, from the start of the file: about 640 MiB of
    // entries, and with the rows, their sorting and Qt's own under 1 GiB
    // whatever the file. Messages beyond are counted but not held; no
    // temporary file is used.
    static constexpr std::size_t MostMessagesHeld = 10'000'000;
    // Fewer, for the tests; from the next load on.
    void setMostHeld(std::size_t most) { mostHeld_ = most; }

    enum Column { Offset, Length, Status, Device, Model, Checksum, FirstBytes, Maker, Track, Tick };
    static constexpr int ColumnCount = Tick + 1;
    // A message's text in a column, as the table shows it in a file read as
    // `container` (track and tick only in a MIDI file).
    static QString cellText(const IndexEntry& entry, int column, catalog::Container container);

    explicit MessageTableModel(QObject* parent = nullptr);
    ~MessageTableModel() override;

    // Reads the file on a worker thread; rows arrive as they are read. With
    // `input`, the file already open (a stream's copy) under that name.
    void load(const QString& path, std::shared_ptr<InputFile> input = nullptr);
    // Stops a reading under way; the rows so far stay.
    void stop();
    bool loading() const { return worker_ != nullptr; }

    const QString& path() const { return path_; }
    // The file shown, open for as long as it is shown; null until the worker
    // has opened it, or when it could not be.
    InputFile* input() const { return input_.get(); }
    catalog::Container container() const { return container_; }
    // The file's totals, once read to its end.
    const std::optional<catalog::Totals>& totals() const { return totals_; }
    bool stopped() const { return stopped_; }

    // The messages held: the file's first ones, at most MostMessagesHeld.
    std::size_t messageCount() const { return index_.size(); }
    // Every message read so far, held or not.
    std::uint64_t messagesRead() const { return messagesRead_; }
    bool holdsEveryMessage() const { return messagesRead_ == index_.size(); }
    const IndexEntry& entry(std::size_t number) const { return index_[number]; }
    // The message shown in a row (its number in file order), and back.
    std::size_t messageAt(int row) const { return order_[static_cast<std::size_t>(row)]; }
    int rowOf(std::size_t number) const;

    void setFilter(const MessageFilter& filter);
    const MessageFilter& filter() const { return filter_; }
    // The column sorted by; -1: file order.
    int sortColumn() const { return sortColumn_; }
    // The MIDI files embedded in the file, as read so far.
    const MessageGroups& groups() const { return groups_; }
    // The makers met so far, as makerKey with a name (null: unknown).
    const std::vector<std::pair<std::uint32_t, const char*>>& makers() const { return makers_; }

    // A row's cells separated by tabs, and the header line to go with them.
    QString rowText(int row) const;
    QString headerText() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void containerKnown();
    // More messages read past those held.
    void messagesReadChanged();
    void loadingFinished();
    void makersChanged();
    void groupsChanged();

private:
    struct Batch;
    void receive(std::uint64_t generation, const std::shared_ptr<Batch>& batch);
    void append(std::vector<IndexEntry>& entries);
    void rebuildOrder();
    bool less(std::uint32_t a, std::uint32_t b) const;
    void sortRows(std::vector<std::uint32_t>::iterator from,
                  std::vector<std::uint32_t>::iterator to);
    void endWorker();

    MessageIndex index_;
    std::vector<std::uint32_t> order_; // the rows: message numbers, filtered and sorted
    MessageFilter filter_;
    int sortColumn_ = -1; // -1: file order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<std::pair<std::uint32_t, const char*>> makers_;
    MessageGroups groups_;

    QString path_;
    std::shared_ptr<InputFile> input_;
    catalog::Container container_ = catalog::Container::Raw;
    std::optional<catalog::Totals> totals_;
    bool stopped_ = false;
    std::uint64_t messagesRead_ = 0;
    std::size_t mostHeld_ = MostMessagesHeld;
    std::uint64_t generation_ = 0;
    QThread* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stopFlag_;
    QIcon damagedIcon_;
};

} // namespace pennovar::ui
