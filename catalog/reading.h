// SPDX-License-Identifier: MIT
#pragma once

// Inside the catalogue: the input window, the per-message builder and the two
// readers (raw bytes, Standard MIDI File).

#include "catalog.h"
#include "kernels.h"
#include "read_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pennovar::catalog::detail {

// The file in windows of one fixed buffer, or bytes in memory as one window.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size);
    Input(int fd, std::uint64_t size);
    // A second reader of the same bytes from `offset` on, for a look ahead
    // that leaves this one where it is. It reads this one's window first; the
    // bytes of a file after that are read with pread into a small window in
    // `storage`, kept by the caller from one look ahead to the next (so a
    // refill may keep at most that window's size).
    Input(const Input& other, std::uint64_t offset, std::vector<std::uint8_t>& storage);

    const std::uint8_t* cur = nullptr;
    const std::uint8_t* end = nullptr;

    std::uint64_t size() const { return size_; }
    std::uint64_t offsetOf(const std::uint8_t* p) const {
        return windowOffset_ + static_cast<std::uint64_t>(p - windowStart_);
    }
    std::uint64_t position() const { return offsetOf(cur); }
    // The next window, after `end`. False at the end of the file or when a
    // read fails (readError then says why). A file is read up to the size it
    // had when opened; one found shorter is noted in endedEarly.
    bool refill();
    // The same, keeping the bytes from `from` to `end` at the new window's
    // start: they are read again in it.
    bool refillKeeping(const std::uint8_t* from);
    // Whether bytes of the file follow the window.
    bool more() const {
        return windowOffset_ + static_cast<std::uint64_t>(end - windowStart_) < size_;
    }
    bool get(std::uint8_t& byte) {
        if (cur == end && !refill())
            return false;
        byte = *cur++;
        return true;
    }
    // Skips n bytes; false when the file ends first.
    bool skip(std::uint64_t n);

    std::string readError;
    bool endedEarly = false;

private:
    int fd_ = -1;
    std::size_t windowSize_ = 0;
    std::uint64_t size_ = 0;
    ReadBuffer buffer_;
    std::uint8_t* storage_ = nullptr;                       // the window's memory
    std::vector<std::uint8_t>* lookAheadStorage_ = nullptr; // a look ahead's, once needed
    const std::uint8_t* windowStart_ = nullptr;
    std::uint64_t windowOffset_ = 0;
    std::uint64_t nextOffset_ = 0;
};

// Every maker's name by its ID; null where the table has none. The
// three-byte IDs 00 xx yy in a page of 128 names for each xx, the few that
// have names; the other xx share one empty page. Small enough to stay in
// the cache when the IDs met are many and scattered.
class MakerIndex {
public:
    MakerIndex();
    // id below 80.
    const char* oneByte(std::uint8_t id) const { return oneByte_[id]; }
    // xx and yy below 80.
    const char* threeByte(std::uint8_t xx, std::uint8_t yy) const { return (*pages_[xx])[yy]; }

private:
    using Page = std::array<const char*, 128>;
    const char* oneByte_[128] = {};
    const Page* pages_[128] = {};
    std::vector<Page> named_;
};
const MakerIndex& makerIndex();

// Builds one message from its content bytes, keeping only what the checks
// need: the first bytes, the last eight, running sums, the escape-rule state.
class MessageBuilder {
public:
    MessageBuilder(CatalogVisitor& visitor, Totals& totals);

    void start(std::uint64_t offset);
    // start() and add() at once for a message whose first n content bytes
    // (from its F0 on) lie together in memory at p.
    void startWith(std::uint64_t offset, const std::uint8_t* p, std::size_t n);
    // startWith() and finish() at once for a complete message whose n content
    // bytes lie together at p, its F7 at p + n.
    void whole(std::uint64_t offset, const std::uint8_t* p, std::size_t n);
    void add(const std::uint8_t* p, std::size_t n) {
        if (sink_)
            sink_->content(p, n);
        addBytes(p, n);
    }
    void addRealtime() { ++message_.realtimeInside; }
    bool open() const { return open_; }
    std::uint64_t contentLength() const { return length_; }
    // Gives the open message up unlisted.
    void drop();
    // Identifies, checks, counts and hands the message to the visitor.
    void finish(Framing status, std::uint64_t length);
    Message& message() { return message_; }

private:
    // The bodies of startWith() and finish(), inlined into whole().
    void startWithInline(std::uint64_t offset, const std::uint8_t* p, std::size_t n, bool whole);
    void finishInline(Framing status, std::uint64_t length);
    void addBytes(const std::uint8_t* p, std::size_t n);
    void addOne(std::uint8_t byte);
    void decide();
    void electoneAlong(const std::uint8_t* p, std::uint64_t n);
    void electoneOn(const std::uint8_t* p, std::size_t count);
    void identify();
    void check();
    std::uint8_t last(std::uint64_t fromEnd) const { return ring_[(length_ - fromEnd) & 7]; }

    CatalogVisitor& visitor_;
    CatalogVisitor* sink_;
    const bool checksums_; // the visitor reads check sums
    Totals& totals_;
    const kernels::Set& kernels_;
    const MakerIndex& makers_;
    Message message_;
    bool open_ = false;
    std::uint64_t length_ = 0;  // content bytes so far
    std::uint64_t sum4_ = 0;    // sum of the content bytes at offsets 4 and on
    std::uint8_t xor1_ = 0;     // XOR of the content bytes at offsets 1 and on
    std::uint8_t ring_[8] = {}; // the last content bytes, by offset modulo 8
    bool electone_ = false;
    bool needsSums_ = false;     // decided at offset 3; the sums stay 0 otherwise
    std::uint64_t escapeAt_ = 5; // the next offset the escape-rule sum takes
    std::uint8_t escapeSum_ = 0;
};

// embedded: MIDI files and ELS containers are looked for in the bytes.
void readRaw(Input& input, CatalogVisitor& visitor, Totals& totals, bool embedded);

// The first 22 bytes of an embedded MIDI file: "MThd", length 6, format 0-2,
// at least one track, the division, then "MTrk" and its length.
struct EmbeddedHeader {
    static constexpr std::size_t Size = 22;
    std::uint16_t format = 0;
    std::uint16_t tracks = 0;
    std::uint16_t division = 0;
    std::uint64_t firstTrackLength = 0;
};
// False unless the n bytes at p begin with such a header.
bool readEmbeddedHeader(const std::uint8_t* p, std::size_t n, EmbeddedHeader& header);
// Reads the MIDI file at `offset` ahead of the input, listing nothing: true
// when every track it holds whole ends with End of Track. Sets file.end and
// file.cut.
bool checkEmbedded(const Input& input, std::uint64_t offset, EmbeddedFile& file,
                   std::vector<std::uint8_t>& storage);
// Reads the MIDI file that checkEmbedded found at the input's position.
void readEmbedded(Input& input, CatalogVisitor& visitor, Totals& totals, EmbeddedFile& file);
// The MIDI file that begins at the input's position and ends at `limit`.
void readSmf(Input& input, CatalogVisitor& visitor, Totals& totals, std::uint64_t limit,
             bool embedded);

} // namespace pennovar::catalog::detail
