// SPDX-License-Identifier: MIT
#include "transcript.h"

#include "hex_text.h"
#include "input_file.h"

#include <QDir>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace pennovar::ui {

namespace {

// Keeps a report's text and number records in a buffer that spills to a temporary file in pieces,
// and passes console output on while keeping it. Appending goes through put() to the buffer, or
// straight to store() when the input is large. Reading goes through forEachPiece(), which walks
// the stored pieces and then the buffer, turning records into lines. TranscribedConsole settles
// its gathered records before it passes on anything else, so both destinations get the same order.
// After a failure nothing more is kept until clear().
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Reads with pread, which leaves the file position alone, so the next writeAll() still continues
// after the last piece. Reaching the end of the file before `size` bytes counts as failure.
bool readAll(int fd, char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The file holds pieces, each after a head: its size in bytes times two,
// plus one for records.
using PieceHead = std::uint64_t;

// A record's line at `to`, which has NumberLineTextRoom characters; its end.
char* recordLine(char* to, std::uint64_t record) {
    return formatNumberLineEnd(startNumberLine(to, LineBuffer::recordText(record)),
                               LineBuffer::recordNumber(record));
}

bool validRecord(std::uint64_t record) {
    return LineBuffer::recordText(record) < std::size(NumberLineTexts);
}

// Writes at the file's position. One write may take fewer bytes than asked, so the rest is offered
// again until nothing is left.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// TMPDIR when set; else /var/tmp, which lies on disk where /tmp may be held
// in memory.
std::string defaultFolder() {
    if (!qEnvironmentVariableIsEmpty("TMPDIR"))
        return QDir::tempPath().toStdString();
    if (::access("/var/tmp", W_OK | X_OK) == 0)
        return "/var/tmp";
    return QDir::tempPath().toStdString();
}

} // namespace

Transcript::~Transcript() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The file is made by the first store(), so a report that fits the buffer needs none. The folder
// is looked at only here: one set later counts from the next file made.
bool Transcript::ensureFile() {
    if (fd_ >= 0)
        return true;
    const std::string folder = folder_.empty() ? defaultFolder() : folder_;
    fd_ = unnamedTemporaryFileIn(folder);
    if (fd_ < 0) {
        fail(systemError("cannot make a temporary file"));
        return false;
    }
    return true;
}

// Keeps the first reason only. A filled error_ is also what makes intact() false, and put() and
// store() then give up.
void Transcript::fail(const std::string& what) {
    if (error_.empty())
        error_ = what;
}

void Transcript::append(std::string_view text) {
    textSize_ += text.size();
    put(text, false);
}

void Transcript::appendRecords(std::string_view records) {
    records_ += records.size() / LineBuffer::RecordSize;
    put(records, true);
}

void Transcript::put(std::string_view data, bool records) {
    if (!intact() || data.empty())
        return;
    // A piece has one head and so one kind: what waits is written out before the buffer changes
    // from text to records or back.
    if (records != bufferHoldsRecords_) {
        spill();
        bufferHoldsRecords_ = records;
    }
    if (data.size() >= BufferSize) {
        // Written as it is, after what waits, without passing the buffer.
        spill();
        store(data.data(), data.size(), records);
        return;
    }
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(BufferSize);
    // Records stay whole: the buffer's size is a multiple of theirs.
    static_assert(BufferSize % LineBuffer::RecordSize == 0);
    // With 65000 bytes waiting and 1000 to add, 536 fill the buffer and are spilled, and the other
    // 464 start the next fill.
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), BufferSize - used_);
        std::memcpy(buffer_.get() + used_, data.data(), n);
        used_ += n;
        data.remove_prefix(n);
        if (used_ == BufferSize) {
            // A failed spill leaves the buffer full; without the return below, n would be 0 from
            // then on and the loop would not end.
            spill();
            if (!intact())
                return;
        }
    }
}

void Transcript::spill() {
    if (used_ == 0)
        return;
    if (store(buffer_.get(), used_, bufferHoldsRecords_))
        used_ = 0;
}

bool Transcript::store(const char* data, std::size_t size, bool records) {
    if (!intact() || !ensureFile())
        return false;
    // 100 bytes of text give the head 200; 80 bytes of records, ten of them, give 161.
    const PieceHead head = static_cast<PieceHead>(size) << 1 | (records ? 1 : 0);
    if (!writeAll(fd_, reinterpret_cast<const char*>(&head), sizeof head) ||
        !writeAll(fd_, data, size)) {
        fail(systemError("cannot keep the whole report"));
        return false;
    }
    // Moved on only after head and data are both written, so a reader, who stops at stored_, does
    // not meet a half-written piece.
    stored_ += sizeof head + size;
    fileSize_ = std::max(fileSize_, stored_);
    return true;
}

std::uint64_t Transcript::size() const {
    // Counting formats the records again, so it is done only when their number has changed since
    // the last count.
    if (recordsCounted_ != records_) {
        // Each record's line: its text, the number's digits and a line end.
        std::uint64_t total = 0;
        std::string failure;
        forEachPiece(
            UINT64_MAX,
            [&total](std::string_view piece, bool fromRecords) {
                if (fromRecords)
                    total += piece.size();
                return true;
            },
            failure);
        recordTextSize_ = total;
        recordsCounted_ = records_;
    }
    return textSize_ + recordTextSize_;
}

void Transcript::clear() {
    used_ = 0;
    bufferHoldsRecords_ = false;
    stored_ = 0;
    textSize_ = 0;
    records_ = 0;
    recordsCounted_ = 0;
    recordTextSize_ = 0;
    error_.clear();
    if (fd_ < 0)
        return;
    // The next report is written over the last one: reusing the file's pages
    // is far cheaper than freeing them and taking new ones. Only a large file
    // gives its space back.
    bool rewound = ::lseek(fd_, 0, SEEK_SET) == 0;
    if (rewound && fileSize_ > KeptFileSize) {
        rewound = ::ftruncate(fd_, 0) == 0;
        fileSize_ = 0;
    }
    if (!rewound) {
        // Start again in a fresh file.
        ::close(fd_);
        fd_ = -1;
        fileSize_ = 0;
    }
}

// Goes through the file's pieces, then the buffer, whose bytes are the newest, without spilling or
// moving the file position. `failure` is filled when reading fails or a record is damaged; a sink
// that returns false leaves it as it was.
bool Transcript::forEachPiece(std::uint64_t limit, const PieceSink& sink,
                              std::string& failure) const {
    constexpr std::size_t Chunk = 1 << 20;
    constexpr std::size_t TextBlock = 1 << 16;
    std::unique_ptr<char[]> in;
    std::unique_ptr<char[]> text;
    std::uint64_t left = limit;
    // Hands on at most what is left of the limit.
    const auto give = [&](const char* data, std::size_t size, bool fromRecords) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
        left -= n;
        return n == 0 || sink(std::string_view(data, n), fromRecords);
    };
    // Records turned into their lines, a block of text at a time.
    const auto giveRecords = [&](const char* data, std::size_t size) {
        if (!text)
            text = std::make_unique<char[]>(TextBlock + NumberLineTextRoom);
        std::size_t used = 0;
        // `left` falls only in give(), so some lines past the limit may be formatted; give() cuts
        // them off.
        for (std::size_t i = 0; i + LineBuffer::RecordSize <= size && left > 0;
             i += LineBuffer::RecordSize) {
            std::uint64_t record = 0;
            std::memcpy(&record, data + i, sizeof record);
            if (!validRecord(record)) {
                failure = "the kept report is damaged";
                return false;
            }
            used = static_cast<std::size_t>(recordLine(text.get() + used, record) - text.get());
            // A line may begin just short of TextBlock and run past it; the extra
            // NumberLineTextRoom in the allocation takes its end.
            if (used >= TextBlock) {
                if (!give(text.get(), used, true))
                    return false;
                used = 0;
            }
        }
        return give(text.get(), used, true);
    };
    // Bounded by stored_, not by the file's length: bytes of an older report may follow.
    for (std::uint64_t at = 0; at < stored_ && left > 0;) {
        PieceHead head = 0;
        if (!readAll(fd_, reinterpret_cast<char*>(&head), sizeof head, at)) {
            failure = systemError("cannot read the kept report");
            return false;
        }
        at += sizeof head;
        const std::uint64_t size = head >> 1;
        const bool records = head & 1;
        if (!in)
            in = std::make_unique<char[]>(Chunk);
        for (std::uint64_t done = 0; done < size && left > 0;) {
            // A piece can be longer than Chunk, as large input is stored in one. Chunk is a
            // multiple of a record's eight bytes, so no record is split between two reads.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, size - done));
            if (!readAll(fd_, in.get(), n, at + done)) {
                failure = systemError("cannot read the kept report");
                return false;
            }
            done += n;
            if (!(records ? giveRecords(in.get(), n) : give(in.get(), n, false)))
                return false;
        }
        at += size;
    }
    return bufferHoldsRecords_ ? giveRecords(buffer_.get(), used_)
                               : give(buffer_.get(), used_, false);
}

// A failed read is kept in error_, so intact() is false afterwards; what was read up to then is
// still returned.
std::string Transcript::read(std::uint64_t limit) {
    std::string text;
    std::string failure;
    if (!forEachPiece(
            limit,
            [&text](std::string_view piece, bool) {
                text.append(piece);
                return true;
            },
            failure))
        fail(failure);
    return text;
}

bool Transcript::copyTo(const std::function<bool(std::string_view)>& sink, std::string& failure) {
    return forEachPiece(
        UINT64_MAX, [&sink](std::string_view piece, bool) { return sink(piece); }, failure);
}

// --- TranscribedConsole

void TranscribedConsole::settle() {
    if (used_ == 0)
        return;
    // The view still covers the gathered bytes once used_ is 0; they last until new lines are
    // written over them.
    const std::string_view records(data_, used_);
    used_ = 0;
    transcript_.appendRecords(records);
    // The console is given as text what it can show of the lines.
    const std::size_t count = records.size() / RecordSize;
    const std::size_t shown = console_.lastLinesShown();
    // 0 lines shown means no bound. With 32768 records and a console showing 1000, `from` is
    // 31768.
    const std::size_t from = shown == 0 || count < shown ? 0 : count - shown;
    shownLines_.resize((count - from) * NumberLineTextRoom);
    char* to = shownLines_.data();
    for (std::size_t i = from; i < count; ++i) {
        std::uint64_t record = 0;
        std::memcpy(&record, records.data() + i * RecordSize, sizeof record);
        to = recordLine(to, record);
    }
    console_.writeLines(
        std::string_view(shownLines_.data(), static_cast<std::size_t>(to - shownLines_.data())));
}

// Flushes at each call but settles only when PaceMilliseconds have passed: after settling at 5000
// ms, a call at 5009 only flushes and one at 5010 settles.
void TranscribedConsole::pace() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const std::int64_t ms = std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    if (ms - lastSettled_ >= PaceMilliseconds) {
        lastSettled_ = ms;
        settle();
    }
    console_.flush();
}

void TranscribedConsole::makeRoom() {
    settle();
    console_.flush();
}

// The gathered lines are older than this text, so they go out first; otherwise they would appear
// after it. The other write methods keep the same rule.
void TranscribedConsole::write(std::string_view text) {
    settle();
    transcript_.append(text);
    console_.write(text);
}

void TranscribedConsole::lineEnd() {
    settle();
    transcript_.append("\n");
    console_.lineEnd();
}

void TranscribedConsole::flush() {
    settle();
    console_.flush();
}

// Settled first so that lines gathered before the clear do not turn up in the next report.
void TranscribedConsole::clear() {
    settle();
    transcript_.clear();
    console_.clear();
}

void TranscribedConsole::writeLines(std::string_view text) {
    settle();
    transcript_.append(text);
    console_.writeLines(text);
}

void TranscribedConsole::writeHexBytes(const std::uint8_t* bytes, std::size_t count) {
    settle();
    // Formatted once for both. Each block is then written and flushed, as a
    // console's own writeHexBytes shows it.
    constexpr std::size_t Block = 256;
    // Room for HexDumpWidth characters per byte of a full block. 600 bytes go out as blocks of
    // 256, 256 and 88.
    char text[HexDumpWidth * Block];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, Block);
        const std::string_view block(
            text, static_cast<std::size_t>(formatHexDump(bytes + done, n, text) - text));
        transcript_.append(block);
        console_.write(block);
        console_.flush();
        done += n;
    }
}

void TranscribedConsole::writeNumberLine(std::string_view text, std::uint64_t number) {
    settle();
    // The largest number has 20 digits; one character is held back from to_chars for the line end.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits - 1, number).ptr;
    *end++ = '\n';
    transcript_.append(text);
    transcript_.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    console_.writeNumberLine(text, number);
}

} // namespace pennovar::ui
