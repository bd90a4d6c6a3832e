// SPDX-License-Identifier: MIT
#include "message_table_model.h"

#include "hex_text.h"
#include "input_file.h"
#include "joined_message.h"
#include "message_text.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace pennovar::ui {

using catalog::ChecksumRule;
using catalog::ChecksumVerdict;
using catalog::Container;
using catalog::Framing;
using catalog::ShortBytes;
namespace text = catalog::text;

// Reads a file's messages on a worker thread into a compact index and shows them as a flat table
// that can be filtered and sorted. load() starts the worker, whose Builder packs messages into
// batches; each batch is queued to the model's own thread, where receive() drops it if its
// generation is old and append() adds its entries. order_ maps the rows shown to message numbers,
// and filtering and sorting change it alone, never the index. An entry keeps only the first bytes
// of its message; readMessageBytes() fetches the whole from the file again.
static_assert(MessageTableModel::ColumnCount == text::ColumnCount &&
                  int{MessageTableModel::Maker} == int{text::Maker} &&
                  int{MessageTableModel::Tick} == int{text::Tick},
              "the table shows the listing's columns");

namespace {

struct NameTable {
    // The worker numbers names while the user-interface thread looks them up, and a growing vector
    // may move its elements, so reading needs the lock too.
    std::mutex lock;
    // Number 0 is taken from the start by the null pointer and means no name.
    std::vector<const char*> names{nullptr};
    std::unordered_map<const char*, std::uint16_t> numbers;
};

NameTable& nameTable() {
    static NameTable table;
    return table;
}

// Thrown out of the catalogue's reading to stop it; the reading holds its
// file by RAII, so nothing is left open.
struct Stopped {};

} // namespace

std::uint16_t nameNumber(const char* name) {
    if (!name)
        return 0;
    NameTable& table = nameTable();
    std::lock_guard guard(table.lock);
    // Names are told apart by address, not by text, and only the pointer is kept, so a name has to
    // live as long as the program uses the table.
    const auto found = table.numbers.find(name);
    if (found != table.numbers.end())
        return found->second;
    // The last number that fits 16 bits is 65535; once it is given out, a further new name gets 0
    // and is shown as if there were none.
    if (table.names.size() > 0xFFFF)
        return 0;
    const auto number = static_cast<std::uint16_t>(table.names.size());
    table.names.push_back(name);
    table.numbers.emplace(name, number);
    return number;
}

const char* nameOf(std::uint16_t number) {
    NameTable& table = nameTable();
    std::lock_guard guard(table.lock);
    return number < table.names.size() ? table.names[number] : nullptr;
}

IndexEntry indexEntry(const catalog::Message& m) {
    IndexEntry e;
    e.offset = m.offset;
    e.length = m.length;
    e.tick = m.tick;
    e.track = m.track;
    // The count is capped to fit 32 bits. readRawMessage() takes the cap itself as a count not
    // known exactly and does not compare it.
    e.realtimeInside =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(m.realtimeInside, UINT32_MAX));
    // The size is cut to the room in the entry before the copy, so memcpy cannot write past the
    // array; the maker and model IDs below are treated alike.
    e.headSize = static_cast<std::uint8_t>(std::min<std::size_t>(m.headSize(), sizeof e.head));
    std::memcpy(e.head, m.head, e.headSize);
    e.makerSize = std::min<std::uint8_t>(m.maker.size, 3);
    std::memcpy(e.maker, m.maker.bytes, e.makerSize);
    e.modelSize = std::min<std::uint8_t>(m.model.size, 4);
    std::memcpy(e.model, m.model.bytes, e.modelSize);
    // A missing device, or one that would not fit below NoDevice, is stored as NoDevice;
    // cellText() turns that back into -1.
    e.device = m.device >= 0 && m.device < IndexEntry::NoDevice
                   ? static_cast<std::uint8_t>(m.device)
                   : IndexEntry::NoDevice;
    e.status = m.status;
    e.rule = m.checksum.rule;
    e.verdict = m.checksum.verdict;
    // A check sum has seven bits, so 0 to 127 fits the signed byte and -1 is free to mean that
    // there is none.
    e.stored = static_cast<std::int8_t>(
        m.checksum.stored >= 0 && m.checksum.stored < 128 ? m.checksum.stored : -1);
    e.expected = static_cast<std::int8_t>(
        m.checksum.expected >= 0 && m.checksum.expected < 128 ? m.checksum.expected : -1);
    e.makerName = nameNumber(m.makerName);
    e.modelName = nameNumber(m.modelName);
    e.reason = nameNumber(m.checksum.reason);
    return e;
}

bool isDamaged(const IndexEntry& entry) {
    // Only a Bad verdict counts as damage; a check sum that is absent or could not be judged does
    // not.
    return entry.status != Framing::Complete || entry.verdict == ChecksumVerdict::Bad;
}

std::uint32_t makerKey(const IndexEntry& entry) {
    // The size goes into the top byte and the ID bytes follow from bit 16 down: the single byte 43
    // gives 0x01430000, the bytes 00 20 33 give 0x03002033. Without the size, 00 and 00 00 00
    // would share a key. In ascending order, shorter IDs come first.
    std::uint32_t key = static_cast<std::uint32_t>(entry.makerSize) << 24;
    for (std::uint8_t i = 0; i < entry.makerSize; ++i)
        key |= static_cast<std::uint32_t>(entry.maker[i]) << (16 - 8 * i);
    return key;
}

std::string makerLabel(std::uint32_t key, const char* name) {
    // Takes the key of makerKey() apart again. The size may be at most 3, the room in the array
    // below, which indexEntry() sees to.
    const std::uint8_t size = key >> 24;
    if (size == 0)
        return "(no maker ID)";
    std::uint8_t bytes[3];
    for (std::uint8_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(key >> (16 - 8 * i));
    const std::string id = hexText(bytes, size, 1);
    return name ? std::string(name) + " (" + id + ")" : "unknown " + id;
}

namespace {

ShortBytes shortBytes(const std::uint8_t* bytes, std::uint8_t size) {
    ShortBytes b;
    // The size is not checked here: the callers pass the sizes of an entry, at most 3 for a maker
    // and 4 for a model.
    std::memcpy(b.bytes, bytes, size);
    b.size = size;
    return b;
}

} // namespace

std::string firstBytesText(const IndexEntry& entry) {
    return text::firstBytesText(entry.head, entry.headSize);
}

std::string modelText(const IndexEntry& entry) {
    return text::modelText(shortBytes(entry.model, entry.modelSize));
}

std::string checksumText(const IndexEntry& entry) {
    return text::checksumText(entry.rule, entry.verdict);
}

std::string makerText(const IndexEntry& entry) {
    // The listing's text function wants a whole Checksum, so one is put together again from the
    // entry, with the reason looked up by its number.
    catalog::Checksum checksum;
    checksum.rule = entry.rule;
    checksum.verdict = entry.verdict;
    checksum.stored = entry.stored;
    checksum.expected = entry.expected;
    checksum.reason = nameOf(entry.reason);
    return text::makerColumnText(shortBytes(entry.maker, entry.makerSize), nameOf(entry.makerName),
                                 nameOf(entry.modelName), checksum);
}

void MessageIndex::append(const IndexEntry& entry) {
    // True when every chunk is full, and also at the very start, where 0 == 0 makes the first
    // chunk. Growing adds a chunk and moves no entry, so a large index is never copied.
    if (size_ == chunks_.size() * ChunkSize)
        chunks_.push_back(std::make_unique<IndexEntry[]>(ChunkSize));
    chunks_[size_ / ChunkSize][size_ % ChunkSize] = entry;
    ++size_;
}

void MessageIndex::clear() {
    // Clearing the list frees the chunks themselves; shrink_to_fit() then asks for the list's own
    // memory back.
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
}

bool MessageFilter::accepts(const IndexEntry& entry) const {
    // A field that is not set accepts everything, so an empty filter shows all messages; the
    // fields that are set must all match.
    return (!maker || *maker == makerKey(entry)) && (!status || *status == entry.status) &&
           (!verdict || *verdict == entry.verdict);
}

namespace {

// A raw file's message: its span in the file without the real-time bytes.
bool readRawMessage(InputFile& input, const IndexEntry& entry, MessageBytes& out,
                    std::uint64_t limit) {
    int fd;
    try {
        fd = input.descriptor();
    } catch (const IoError& error) {
        out.error = describeInputError(error);
        return false;
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    std::uint64_t at = entry.offset;
    const std::uint64_t end = entry.offset + entry.length;
    std::uint64_t realtime = 0;
    bool failed = false;
    while (at < end && out.bytes.size() < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        // pread() takes its position as an argument and leaves the descriptor's own alone, so
        // other readers of the same descriptor are not disturbed.
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        // A signal broke in before anything was read; the same span is asked for again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes before the end of the span means that the file now ends earlier than the
        // entry says.
        if (got <= 0) {
            out.error =
                got < 0 ? std::strerror(errno) : "the file is shorter than when it was read";
            failed = true;
            break;
        }
        for (ssize_t i = 0; i < got && out.bytes.size() < limit; ++i) {
            // Bytes from F8 up are real-time messages that may stand in the middle of another one.
            // They are counted to be compared with the entry, as a sign of whether the file is
            // still the same.
            if (buffer[static_cast<std::size_t>(i)] >= 0xF8)
                ++realtime;
            else
                out.bytes.push_back(buffer[static_cast<std::size_t>(i)]);
        }
        at += static_cast<std::uint64_t>(got);
    }
    if (failed)
        return false;
    out.complete = at >= end;
    const bool same =
        !out.bytes.empty() && out.bytes[0] == 0xF0 &&
        (!out.complete || entry.realtimeInside == UINT32_MAX || realtime == entry.realtimeInside) &&
        (!out.complete || (entry.status == Framing::Complete) == (out.bytes.back() == 0xF7));
    if (!same) {
        out.error = "the file has changed since it was read";
        return false;
    }
    return true;
}

} // namespace

bool readMessageBytes(InputFile* input, Container container, std::size_t number,
                      const IndexEntry& entry, MessageBytes& out, std::uint64_t limit) {
    // Emptied first, so nothing of an earlier message is left in the result when this call fails.
    out = {};
    if (!input) {
        out.error = "the file is not open";
        return false;
    }
    if (container == Container::Raw)
        return readRawMessage(*input, entry, out, limit);
    // A MIDI file's message is joined from its events: read the catalogue
    // again up to it.
    catalog::JoinedMessage joined = catalog::joinedMessage(*input, number, limit);
    // The number alone is not enough: in a file changed since, the same number may be another
    // message, so the offset has to agree as well.
    if (!joined.found || joined.message.offset != entry.offset) {
        out.error = "the file has changed since it was read";
        return false;
    }
    out.bytes = std::move(joined.bytes);
    out.complete = joined.complete;
    return true;
}

// What the worker hands over: new entries, and at the start the container,
// at the end the totals.
struct MessageTableModel::Batch {
    std::shared_ptr<InputFile> input; // the file opened, with the first batch
    std::optional<Container> container;
    std::vector<IndexEntry> entries;
    std::uint64_t messagesRead = 0; // by the end of this batch, held or not
    std::optional<catalog::Totals> totals;
    // Embedded files begun (false) and ended (true), in the order read.
    std::vector<std::pair<bool, catalog::EmbeddedFile>> embedded;
    bool finished = false;
    bool stopped = false;
};

MessageTableModel::MessageTableModel(QObject* parent) : QAbstractTableModel(parent) {
    // The icon comes from the application's style, so a QApplication has to exist before the model
    // is made.
    damagedIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

MessageTableModel::~MessageTableModel() {
    // The worker's send function holds a pointer to this model, so the thread has to be over
    // before the members go.
    endWorker();
}

void MessageTableModel::endWorker() {
    // The flag has to be set before the wait: it ends the reading and also frees a worker that is
    // waiting in send for batches to be taken, which this blocked thread cannot do.
    if (stopFlag_)
        *stopFlag_ = true;
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
}

void MessageTableModel::stop() {
    if (!worker_)
        return;
    endWorker();
    // Batches may still be queued after the thread has ended. With the number raised, receive()
    // ignores them, so the table stays as it was at the stop.
    ++generation_; // what the worker still sent is dropped
    stopped_ = true;
    emit loadingFinished();
}

void MessageTableModel::load(const QString& path, std::shared_ptr<InputFile> input) {
    endWorker();
    input_.reset();
    beginResetModel();
    index_.clear();
    order_.clear();
    order_.shrink_to_fit();
    makers_.clear();
    groups_.clear();
    // The filter goes with the old file, but the sort column stays: rows of the new file are
    // merged in by it as they arrive.
    filter_ = {};
    totals_.reset();
    stopped_ = false;
    messagesRead_ = 0;
    container_ = Container::Raw;
    path_ = path;
    endResetModel();
    emit makersChanged();

    // Each load has its own number, and the batches carry it, so those of an earlier file are told
    // apart even when they arrive after this.
    const std::uint64_t generation = ++generation_;
    // A new flag for each load, shared with the worker. Setting the old one back to false could
    // let an earlier reading go on.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopFlag_ = stop;
    const std::string file = path.toStdString();
    // A file that is already open is usable at once; otherwise input_ stays empty until the
    // worker's first batch brings it.
    if (input)
        input_ = input;
    using SendBatch = std::function<void(std::shared_ptr<Batch>)>;
    // At most a few batches wait for the user-interface thread: a worker
    // that runs ahead would otherwise hold a second copy of the index.
    auto waiting = std::make_shared<std::atomic<int>>(0);
    SendBatch send = [this, generation, waiting, stop](std::shared_ptr<Batch> batch) {
        using namespace std::chrono_literals;
        // The stop flag has to be part of this test: endWorker() waits on the thread that would
        // lower the count, and without it both would wait for ever.
        while (waiting->load() >= 3 && !stop->load())
            std::this_thread::sleep_for(2ms);
        ++*waiting;
        QMetaObject::invokeMethod(
            this,
            [this, generation, batch, waiting] {
                // Lowered before receive() looks at the generation, so a batch that is then
                // dropped still makes room for the next.
                --*waiting;
                receive(generation, batch);
            },
            Qt::QueuedConnection);
    };
    // The worker gets copies and shared pointers, and touches the model only through send, which
    // queues a call to the model's thread.
    worker_ = QThread::create([file, input, stop, send, mostHeld = mostHeld_] {
        // Collects entries and hands them over about every 100 ms, the
        // first ones at once so the table fills without delay.
        class Builder : public catalog::CatalogVisitor {
        public:
            Builder(const std::atomic<bool>& stop, const SendBatch& sendBatch, std::size_t mostHeld)
                : stop_(stop), send_(sendBatch), last_(std::chrono::steady_clock::now()),
                  mostHeld_(mostHeld) {
                batch_ = std::make_shared<Batch>();
                batch_->entries.reserve(BatchSize);
            }
            void begin(Container container, std::uint64_t) override {
                batch_->container = container;
            }
            void embeddedBegin(const catalog::EmbeddedFile& f) override {
                batch_->embedded.emplace_back(false, f);
            }
            void embeddedEnd(const catalog::EmbeddedFile& f) override {
                batch_->embedded.emplace_back(true, f);
            }
            void message(const catalog::Message& m) override {
                if (stop_.load(std::memory_order_relaxed))
                    throw Stopped{};
                // Messages past the limit get no entry, but read_ goes on counting them, and
                // flush() passes the count on for the display.
                if (++read_ > mostHeld_) {
                    // Past what is held: counted, and reported now and then.
                    if ((read_ & 0xFFFFF) == 0)
                        maybeSend();
                    return;
                }
                batch_->entries.push_back(indexEntry(m));
                // The clock is read after each of the first 63 entries of a batch and then at
                // every 64th, so slow files are shown promptly and fast ones do not pay for it
                // each time. BatchSize, 16384, is 256 times 64, so the size limit is met exactly.
                if ((batch_->entries.size() & 63) == 0 || batch_->entries.size() < 64)
                    maybeSend();
            }
            void flush() {
                batch_->messagesRead = read_;
                // The batch now belongs to the receiving thread and batch_ is left null, so a new
                // one has to be in place before the next message or embedded file is reported.
                send_(std::move(batch_));
                batch_ = std::make_shared<Batch>();
                batch_->entries.reserve(BatchSize);
                last_ = std::chrono::steady_clock::now();
            }
            std::shared_ptr<Batch> batch_;

        private:
            void maybeSend() {
                using namespace std::chrono_literals;
                const auto now = std::chrono::steady_clock::now();
                // The first rows at once, then about ten hand-overs a second.
                const auto wait = sent_ == 0 ? 20ms : 100ms;
                // Time or size, whichever comes first: a fast file fills 16384 entries before the
                // wait is over, and the size limit keeps a single batch from growing without end.
                if (now - last_ >= wait || batch_->entries.size() >= BatchSize) {
                    ++sent_;
                    flush();
                }
            }
            const std::atomic<bool>& stop_;
            const std::size_t BatchSize = 1 << 14;
            const SendBatch& send_;
            std::chrono::steady_clock::time_point last_;
            int sent_ = 0;
            std::uint64_t read_ = 0;
            const std::size_t mostHeld_;
        };
        Builder builder(*stop, send, mostHeld);
        std::optional<catalog::Totals> totals;
        bool stopped = false;
        // Opened here, as every mode opens a file: a stream is read into its
        // copy first, which may take a while, and stops with the reading.
        std::shared_ptr<InputFile> source = input;
        try {
            if (!source)
                source = InputFile::open(file, stop.get());
        } catch (const IoError& error) {
            // Opening ends with the same exception when it is stopped and when it fails; the flag
            // tells which. Only a true failure is turned into totals with an error text.
            stopped = stop->load();
            if (!stopped) {
                catalog::Totals failed;
                failed.readFailed = true;
                failed.error = describeInputError(error);
                totals = failed;
            }
        }
        if (source) {
            // Sent on its own before the reading starts. Batches arrive in order, so input_ is set
            // before the first row appears and messages can be fetched while the rest is still
            // being read.
            if (!input) {
                builder.batch_->input = source;
                builder.flush();
            }
            try {
                totals = catalog::catalogInput(*source, builder);
            } catch (const Stopped&) {
                stopped = true;
            }
        }
        // This last batch goes out after a failure or a stop as well, since it alone makes
        // receive() clear the worker away and report the end.
        builder.batch_->finished = true;
        builder.batch_->stopped = stopped;
        builder.batch_->totals = std::move(totals);
        builder.flush();
    });
    worker_->start();
}

void MessageTableModel::receive(std::uint64_t generation, const std::shared_ptr<Batch>& batch) {
    // This runs on the model's thread, as do load() and stop(), so the number cannot change while
    // a batch is being taken in.
    if (generation != generation_)
        return; // a file read before the one shown now
    if (batch->input)
        input_ = batch->input;
    if (batch->container) {
        container_ = *batch->container;
        emit containerKnown();
    }
    // Files are taken in before the entries of the same batch, so that the tree, laid out again
    // when the rows are inserted, already finds the group they belong to.
    for (const auto& [ended, file] : batch->embedded)
        ended ? groups_.fileEnded(file) : groups_.fileBegun(file);
    if (!batch->embedded.empty())
        emit groupsChanged();
    append(batch->entries);
    if (batch->messagesRead > messagesRead_) {
        messagesRead_ = batch->messagesRead;
        if (!holdsEveryMessage())
            emit messagesReadChanged();
    }
    if (batch->finished) {
        totals_ = batch->totals;
        // The last batch is the last thing the worker sends, so this wait is short; a running
        // QThread must not be deleted.
        if (worker_) {
            worker_->wait();
            delete worker_;
            worker_ = nullptr;
        }
        emit loadingFinished();
    }
}

void MessageTableModel::append(std::vector<IndexEntry>& entries) {
    if (entries.empty())
        return;
    // Entries are numbered in the order read: with 100 held, the third new one (i = 2) is message
    // 102. order_ stores these numbers.
    const std::size_t first = index_.size();
    bool newMaker = false;
    std::vector<std::uint32_t> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        index_.append(e);
        const std::uint32_t key = makerKey(e);
        // A maker is listed once, under the name that came with its first message, and also when
        // the filter hides that message.
        const auto known = std::find_if(makers_.begin(), makers_.end(),
                                        [key](const auto& m) { return m.first == key; });
        if (known == makers_.end()) {
            makers_.emplace_back(key, nameOf(e.makerName));
            newMaker = true;
        }
        if (filter_.accepts(e))
            rows.push_back(static_cast<std::uint32_t>(first + i));
    }
    // New rows are first added at the end, even in a sorted table, because Qt wants an insertion
    // to be one unbroken range. Sorting them in is then a separate layout change.
    if (!rows.empty()) {
        const int at = static_cast<int>(order_.size());
        beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
        order_.insert(order_.end(), rows.begin(), rows.end());
        endInsertRows();
        if (sortColumn_ >= 0) {
            // The new rows merged into their places.
            emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
            // Views hold persistent indexes for the selection and the current row. The message
            // behind each is noted before the rows move, and its new row is looked up afterwards.
            const QModelIndexList before = persistentIndexList();
            std::vector<std::uint32_t> held;
            for (const QModelIndex& index : before)
                held.push_back(order_[static_cast<std::size_t>(index.row())]);
            // Taken after the insertion, which may have moved the vector. Only the new part is
            // sorted, then the two sorted parts are merged: lengths 10, 30 with new 40, 20 become
            // 10, 30 and 20, 40, then 10, 20, 30, 40.
            const auto middle = order_.begin() + at;
            sortRows(middle, order_.end());
            std::inplace_merge(order_.begin(), middle, order_.end(),
                               [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
            QModelIndexList after;
            for (int i = 0; i < before.size(); ++i)
                after.push_back(
                    index(rowOf(held[static_cast<std::size_t>(i)]), before[i].column()));
            changePersistentIndexList(before, after);
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        }
    }
    if (newMaker) {
        // No key occurs twice, so the key alone decides the order and the name pointers are never
        // compared.
        std::sort(makers_.begin(), makers_.end());
        emit makersChanged();
    }
}

int MessageTableModel::rowOf(std::size_t number) const {
    // A search through all the rows, since order_ only leads from row to message; -1 means that
    // the filter hides the message.
    const auto found = std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(number));
    return found == order_.end() ? -1 : static_cast<int>(found - order_.begin());
}

void MessageTableModel::setFilter(const MessageFilter& filter) {
    // A reset instead of single removals: any number of rows may come or go, and views drop their
    // selection with it.
    beginResetModel();
    filter_ = filter;
    rebuildOrder();
    endResetModel();
}

void MessageTableModel::rebuildOrder() {
    order_.clear();
    // Walking the index from the start gives the numbers in file order, which is what a table
    // without a sort column shows. The callers have to wrap this in a model reset.
    for (std::size_t i = 0; i < index_.size(); ++i)
        if (filter_.accepts(index_[i]))
            order_.push_back(static_cast<std::uint32_t>(i));
    if (sortColumn_ >= 0)
        sortRows(order_.begin(), order_.end());
}

namespace {

// What a column sorts by; the maker column by the maker's ID.
std::uint64_t sortKey(const IndexEntry& e, int column) {
    // The first byte ends up highest, so comparing the keys as numbers compares the bytes from
    // left to right. Eight bytes just fill the 64 bits.
    const auto bigEndian = [](const std::uint8_t* bytes, std::size_t n) {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < n; ++i)
            key = key << 8 | bytes[i];
        return key;
    };
    switch (column) {
    case MessageTableModel::Offset:
        return e.offset;
    case MessageTableModel::Length:
        return e.length;
    case MessageTableModel::Status:
        return static_cast<std::uint64_t>(e.status);
    case MessageTableModel::Device:
        // NoDevice is larger than any device number stored, so messages without one come last in
        // ascending order.
        return e.device;
    case MessageTableModel::Model:
        // Four ID bytes, then the size in the lowest byte. It parts IDs that differ only in
        // trailing zeros: 01 gives 0x0100000001 and 01 00 gives 0x0100000002, as long as unused
        // bytes are zero.
        return bigEndian(e.model, 4) << 8 | e.modelSize;
    case MessageTableModel::Checksum:
        // Sorted by rule first and by verdict within a rule; the verdict has to fit the lower
        // eight bits.
        return static_cast<std::uint64_t>(e.rule) << 8 | static_cast<std::uint64_t>(e.verdict);
    case MessageTableModel::FirstBytes:
        return bigEndian(e.head, 8);
    case MessageTableModel::Maker:
        return makerKey(e);
    case MessageTableModel::Track:
        return e.track;
    case MessageTableModel::Tick:
        return e.tick;
    default:
        return 0;
    }
}

} // namespace

// Ties keep file order, whichever the direction.
bool MessageTableModel::less(std::uint32_t a, std::uint32_t b) const {
    // Has to order exactly as sortRows() does, since append() merges with this what was sorted
    // there; a difference would leave the rows out of order.
    const std::uint64_t x = sortKey(index_[a], sortColumn_);
    const std::uint64_t y = sortKey(index_[b], sortColumn_);
    if (x == y)
        return a < b;
    return sortOrder_ == Qt::AscendingOrder ? x < y : x > y;
}

// The keys are taken once, side by side with the message numbers: comparing
// entries themselves would jump all over the index for every comparison.
void MessageTableModel::sortRows(std::vector<std::uint32_t>::iterator from,
                                 std::vector<std::uint32_t>::iterator to) {
    struct Keyed {
        std::uint64_t key;
        std::uint32_t number;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(to - from));
    for (auto it = from; it != to; ++it)
        keyed.push_back({sortKey(index_[*it], sortColumn_), *it});
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    std::sort(keyed.begin(), keyed.end(), [ascending](const Keyed& a, const Keyed& b) {
        // Message numbers are unique, so no two elements are equal and std::sort, which does not
        // keep the order of equals, still has only one possible result.
        if (a.key == b.key)
            return a.number < b.number;
        return ascending ? a.key < b.key : a.key > b.key;
    });
    // Only the numbers go back, into the same range, so the caller may pass just a part of order_.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        from[static_cast<std::ptrdiff_t>(i)] = keyed[i].number;
}

void MessageTableModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Noted as message numbers, as in append(): a row selected for message 5 has to follow that
    // message to its new row.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> held;
    for (const QModelIndex& index : before)
        held.push_back(order_[static_cast<std::size_t>(index.row())]);
    // Any column outside the table, such as the -1 Qt uses for no sorting, brings back file order;
    // sorting the message numbers themselves is enough for that.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : -1;
    sortOrder_ = order;
    if (sortColumn_ >= 0)
        sortRows(order_.begin(), order_.end());
    else
        std::sort(order_.begin(), order_.end());
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.push_back(index(rowOf(held[static_cast<std::size_t>(i)]), before[i].column()));
    // Both lists go side by side, old index and new. The filter is unchanged here, so rowOf()
    // finds every message noted.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int MessageTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so any valid parent gets 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int MessageTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString MessageTableModel::cellText(const IndexEntry& e, int column, Container container) {
    switch (column) {
    case Offset:
        return QString::number(e.offset);
    case Length:
        return QString::number(e.length);
    case Status:
        return QString::fromLatin1(catalog::name(e.status));
    case Device:
        return QString::fromStdString(
            text::deviceText(e.device == IndexEntry::NoDevice ? -1 : e.device));
    case Model:
        return QString::fromStdString(modelText(e));
    case Checksum:
        return QString::fromStdString(checksumText(e));
    case FirstBytes:
        return QString::fromStdString(firstBytesText(e));
    case Maker:
        return QString::fromStdString(makerText(e));
    case Track:
        return container == Container::Smf ? QString::number(e.track) : QString();
    case Tick:
        return container == Container::Smf ? QString::number(e.tick) : QString();
    default:
        return {};
    }
}

QVariant MessageTableModel::data(const QModelIndex& index, int role) const {
    // An index kept from before a reset may point past the rows there are now; it gets an empty
    // value instead of a read beyond order_.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const IndexEntry& e = index_[messageAt(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(e, index.column(), container_);
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case Offset:
        case Length:
        case Device:
        case Track:
        case Tick:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case Qt::BackgroundRole:
        // The column is not looked at, so the whole row is coloured, while the icon below stands
        // in the Status column alone.
        if (isDamaged(e))
            return QColor(255, 214, 214);
        return {};
    case Qt::DecorationRole:
        if (index.column() == Status && isDamaged(e))
            return damagedIcon_;
        return {};
    case Qt::ToolTipRole:
        // When both the framing and the check sum are at fault, the framing is what the tip names.
        if (isDamaged(e))
            return e.status != Framing::Complete ? tr("Damaged: the message is %1")
                                                       .arg(QLatin1String(catalog::name(e.status)))
                                                 : tr("Damaged: bad check sum");
        return {};
    default:
        return {};
    }
}

QVariant MessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row numbers and the other header roles are left to Qt's own defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(text::Columns[section].name)
                                                 : QVariant();
}

QString MessageTableModel::headerText() const {
    QStringList names;
    // Columns after Maker are copied only for a MIDI file, as cellText() leaves Track and Tick
    // empty otherwise. rowText() has to count the same way, or cells and headings would not line
    // up.
    const int columns = container_ == Container::Smf ? ColumnCount : Maker + 1;
    for (int c = 0; c < columns; ++c)
        names << headerData(c, Qt::Horizontal).toString();
    return names.join(QLatin1Char('\t'));
}

QString MessageTableModel::rowText(int row) const {
    // The row is not checked, so the caller has to pass one below rowCount().
    const IndexEntry& e = index_[messageAt(row)];
    QStringList cells;
    const int columns = container_ == Container::Smf ? ColumnCount : Maker + 1;
    for (int c = 0; c < columns; ++c)
        cells << cellText(e, c, container_);
    return cells.join(QLatin1Char('\t'));
}

} // namespace pennovar::ui
