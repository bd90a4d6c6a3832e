// SPDX-License-Identifier: MIT
// Standard MIDI Files: the sysex events of every track, read in one pass.
// Layout after the Standard MIDI Files 1.0 description of the MIDI
// Association: "MThd" chunk, then chunks of a four-byte type and a four-byte
// length, the events of an "MTrk" chunk each after a variable-length delta
// time; F0 and F7 events carry a variable-length count and their bytes.

#include "reading.h"

#include "hex_text.h"

#include <cstring>
#include <string>

namespace pennovar::catalog::detail {

namespace {

bool fourLetters(const std::uint8_t* name) {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

class SmfReader {
public:
    SmfReader(Input& input, CatalogVisitor& visitor, Totals& totals, std::uint64_t limit)
        : input_(input), visitor_(visitor), totals_(totals), builder_(visitor, totals),
          limit_(limit) {}

    void run();
    // The file ended before the end of its bytes: what follows its last
    // track is no chunk of it.
    bool stoppedShort() const { return short_; }
    // An embedded MIDI file from the input's position. dry: a look ahead
    // that finds its end and whether it is one; else the reading that lists
    // it, up to the end the look ahead found. False when it is no MIDI file.
    bool runEmbedded(EmbeddedFile& file, bool dry);

private:
    // Stops the reading with a note of where and why.
    void fail(std::uint64_t at, const std::string& why) {
        if (!stopped_) {
            stopped_ = true;
            if (embedded_)
                return; // the caller tells a cut file from no MIDI file
            totals_.stoppedEarly = true;
            totals_.error = why + " at offset " + std::to_string(at);
        }
    }
    // An embedded file's meta events and notes.
    void meta(std::uint8_t type, const std::string& text);
    void note(const std::string& text) {
        if (!totals_.notes.empty())
            totals_.notes += "; ";
        totals_.notes += text;
    }
    bool readBytes(std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (input_.position() >= limit_ || !input_.get(out[i]))
                return false;
        }
        return true;
    }
    // Within the current chunk. Most bytes are taken below chunkStop_, the
    // end of the chunk's bytes in the window; the others are checked one by
    // one, which also sets chunkStop_ again.
    bool next(std::uint8_t& byte) {
        if (input_.cur < chunkStop_) {
            byte = *input_.cur++;
            return true;
        }
        if (input_.position() >= chunkEnd_ || !input_.get(byte))
            return false;
        const std::uint64_t inChunk = chunkEnd_ - input_.position();
        const std::uint64_t inWindow = static_cast<std::uint64_t>(input_.end - input_.cur);
        chunkStop_ = input_.cur + static_cast<std::size_t>(inChunk < inWindow ? inChunk : inWindow);
        return true;
    }
    // After a step that can read a new window, chunkStop_ may point into the
    // old one's bytes.
    void forgetChunkStop() { chunkStop_ = nullptr; }
    bool readNumber(std::uint64_t& value, std::uint64_t eventStart);
    bool readTrack(std::uint32_t track);
    void channelEvents(std::uint8_t& running, bool ended, std::uint64_t& afterEnd);
    bool sysexData(std::uint64_t count, bool continuation, std::uint64_t eventStart);
    bool feed(std::uint64_t count, std::uint64_t eventStart);
    void finish(Framing status) {
        builder_.finish(status, builder_.contentLength() + builder_.message().realtimeInside +
                                    (status == Framing::Complete ? 1 : 0));
    }
    void closeOpen() {
        if (builder_.open())
            finish(Framing::Unterminated);
    }

    Input& input_;
    CatalogVisitor& visitor_;
    Totals& totals_;
    EmbeddedFile* embedded_ = nullptr;
    bool dry_ = false;
    bool ended_ = false; // the last track read met its End of Track
    bool short_ = false;
    MessageBuilder builder_;
    std::uint64_t limit_; // the end of the MIDI file's bytes
    bool stopped_ = false;
    std::uint64_t chunkEnd_ = 0;
    const std::uint8_t* chunkStop_ = nullptr;
    std::uint32_t track_ = 0;
    std::uint64_t tick_ = 0;
};

bool SmfReader::readNumber(std::uint64_t& value, std::uint64_t eventStart) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte;
        if (!next(byte)) {
            fail(eventStart, "truncated event");
            return false;
        }
        value = value << 7 | (byte & 0x7F);
        if (byte < 0x80)
            return true;
    }
    fail(eventStart, "a variable-length number of more than four bytes");
    return false;
}

// The next `count` bytes of an event that go to the open message, framed as
// a byte stream frames them: real-time bytes (F8-FF) are skipped and counted;
// an F7 ends the message, and the event's bytes after it belong to no
// message. Reads what the chunk holds of them; false when it holds fewer.
bool SmfReader::feed(std::uint64_t count, std::uint64_t eventStart) {
    const std::uint64_t inChunk = chunkEnd_ - input_.position();
    const bool whole = count <= inChunk;
    std::uint64_t left = whole ? count : inChunk;
    while (left > 0) {
        if (input_.cur == input_.end && !input_.refill())
            break;
        const std::uint64_t here = static_cast<std::uint64_t>(input_.end - input_.cur);
        const std::size_t n = static_cast<std::size_t>(left < here ? left : here);
        const std::uint8_t* p = input_.cur;
        const std::uint8_t* const stop = p + n;
        const std::uint8_t* from = p;
        for (; p < stop; ++p) {
            if (*p < 0xF7)
                continue;
            if (p > from)
                builder_.add(from, static_cast<std::size_t>(p - from));
            from = p + 1;
            if (*p >= 0xF8) {
                builder_.addRealtime();
                continue;
            }
            finish(Framing::Complete);
            const std::uint64_t after = left - static_cast<std::uint64_t>(p + 1 - input_.cur);
            input_.cur = p + 1;
            totals_.bytesOutside += after;
            if (!input_.skip(after) || !whole) {
                fail(eventStart, "truncated event");
                return false;
            }
            return true;
        }
        if (stop > from)
            builder_.add(from, static_cast<std::size_t>(stop - from));
        input_.cur = stop;
        left -= n;
    }
    if (left > 0 || !whole) {
        fail(eventStart, "truncated event");
        return false;
    }
    return true;
}

// The bytes of an F0 or F7 event: an F0 event opens a message (its F0 is the
// event's status byte); an F7 event continues an unfinished one, or, with
// none open, is an escape, listed when its bytes begin with F0. The F7 that
// completes the message is the last byte of a packet or one inside it.
bool SmfReader::sysexData(std::uint64_t count, bool continuation, std::uint64_t eventStart) {
    bool opened = false;
    if (!continuation) {
        closeOpen();
        builder_.start(eventStart);
        opened = true;
    } else if (!builder_.open()) {
        if (count == 0) {
            ++totals_.strayF7;
            return true;
        }
        std::uint8_t first;
        const std::uint64_t at = input_.position();
        if (!next(first)) {
            fail(eventStart, "truncated event");
            return false;
        }
        --count;
        if (first != 0xF0) {
            ++totals_.strayF7;
            if (input_.position() + count > chunkEnd_ || !input_.skip(count)) {
                fail(eventStart, "truncated event");
                return false;
            }
            return true;
        }
        builder_.start(at);
        opened = true;
    }
    if (opened) {
        Message& m = builder_.message();
        m.inMidiFile = true;
        m.track = track_;
        m.tick = tick_;
        if (embedded_)
            m.embedded = static_cast<int>(embedded_->number);
    }
    return feed(count, eventStart);
}

// The channel events from the input's position that lie whole below
// chunkStop_, read by pointer: a track of notes is mostly these. Stops before
// any other event, and before one that may not lie whole there, for
// readTrack to read with its checks.
[[gnu::always_inline]] inline void SmfReader::channelEvents(std::uint8_t& running, bool ended,
                                                            std::uint64_t& afterEnd) {
    // The longest: a four-byte delta time, the status byte, two data bytes.
    constexpr std::ptrdiff_t Longest = 7;
    const std::uint8_t* p = input_.cur;
    if (!(p < chunkStop_ && chunkStop_ - p >= Longest))
        return;
    const std::uint8_t* const last = chunkStop_ - Longest; // the last place one may begin
    std::uint64_t tick = tick_;
    std::uint64_t events = 0;
    bool noteOn = false;
    // The data bytes of a channel message by its status byte's high nibble.
    static constexpr std::uint8_t DataBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};
    while (p <= last) {
        std::uint64_t delta = p[0];
        int n = 1;
        if (delta >= 0x80) {
            std::uint8_t byte;
            delta &= 0x7F;
            do {
                byte = p[n++];
                delta = delta << 7 | (byte & 0x7F);
            } while (byte >= 0x80 && n < 4);
            if (byte >= 0x80)
                break;
        }
        const std::uint8_t status = p[n];
        if (status >= 0x80) {
            if (status >= 0xF0)
                break;
            running = status;
            ++n;
        } else if (running == 0) {
            break;
        }
        // In running status the byte read as the status is the first data byte.
        const int dataBytes = DataBytes[running >> 4];
        // A Note On with a velocity above 0.
        noteOn |= ((running & 0xF0) == 0x90) & (p[n + dataBytes - 1] != 0);
        ++events;
        tick += delta;
        p += n + dataBytes;
    }
    input_.cur = p;
    tick_ = tick;
    if (ended)
        afterEnd += events;
    if (noteOn && embedded_)
        embedded_->noteOn = true;
}

bool SmfReader::readTrack(std::uint32_t track) {
    track_ = track;
    tick_ = 0;
    std::uint8_t running = 0;
    bool ended = false; // End of Track met
    ended_ = false;
    std::uint64_t afterEnd = 0;
    forgetChunkStop();
    for (;;) {
        channelEvents(running, ended, afterEnd);
        if (input_.position() >= chunkEnd_)
            break;
        const std::uint64_t eventStart = input_.position();
        if (ended)
            ++afterEnd;
        std::uint64_t delta;
        if (!readNumber(delta, eventStart))
            return false;
        tick_ += delta;
        const std::uint64_t statusAt = input_.position();
        std::uint8_t status;
        if (!next(status)) {
            fail(eventStart, "truncated event");
            return false;
        }
        std::uint8_t dataBytes = 0;
        if (status < 0x80) {
            // Running status; also after meta and sysex events, as real files do.
            if (running == 0) {
                fail(statusAt, "a data byte with no running status");
                return false;
            }
            dataBytes = (running & 0xE0) == 0xC0 ? 0 : 1; // the byte read is the first
        } else if (status < 0xF0) {
            running = status;
            dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;
        } else if (status == 0xF0 || status == 0xF7) {
            std::uint64_t count;
            if (!readNumber(count, eventStart))
                return false;
            const bool read = sysexData(count, status == 0xF7, statusAt);
            forgetChunkStop();
            if (!read)
                return false;
            continue;
        } else if (status == 0xFF) {
            std::uint8_t type;
            std::uint64_t count;
            if (!next(type)) {
                fail(eventStart, "truncated event");
                return false;
            }
            if (!readNumber(count, eventStart))
                return false;
            if (input_.position() + count > chunkEnd_) {
                fail(eventStart, "truncated event");
                return false;
            }
            if (embedded_ && !dry_ && count <= 256 &&
                (type == 0x03 || type == 0x06 || type == 0x51 || type == 0x58)) {
                std::string text(static_cast<std::size_t>(count), '\0');
                for (char& c : text) {
                    std::uint8_t byte = 0;
                    next(byte);
                    c = static_cast<char>(byte);
                }
                meta(type, text);
            } else {
                const bool skipped = input_.skip(count);
                forgetChunkStop();
                if (!skipped) {
                    fail(eventStart, "truncated event");
                    return false;
                }
            }
            if (type == 0x2F)
                ended = ended_ = true;
            continue;
        } else {
            fail(statusAt, "status byte " + hexByte(status) + " in a track");
            return false;
        }
        std::uint8_t data = status; // the last data byte
        for (std::uint8_t i = 0; i < dataBytes; ++i) {
            if (!next(data)) {
                fail(eventStart, "truncated event");
                return false;
            }
        }
        // A Note On with a velocity above 0.
        if (embedded_ && (running & 0xF0) == 0x90 && data != 0 && (status >= 0x80 || dataBytes))
            embedded_->noteOn = true;
    }
    if (afterEnd > 0 && embedded_) {
        if (!dry_)
            note("embedded file " + std::to_string(embedded_->number) + ": " +
                 std::to_string(afterEnd) + (afterEnd == 1 ? " event" : " events") +
                 " after End of Track in track " + std::to_string(track));
    } else if (afterEnd > 0) {
        totals_.eventsAfterEnd += afterEnd;
        note(std::to_string(afterEnd) + (afterEnd == 1 ? " event" : " events") +
             " after End of Track in track " + std::to_string(track));
    }
    closeOpen();
    return true;
}

void SmfReader::run() {
    bool header = true;
    while (!stopped_) {
        const std::uint64_t chunkStart = input_.position();
        if (chunkStart >= limit_ && !header)
            break;
        if (!header && totals_.tracksDeclared > 0 &&
            totals_.tracksFound >= totals_.tracksDeclared) {
            // After the last track, chunks of four letters that fit; the first
            // that does not begins other bytes (padding, a second file).
            if (input_.end - input_.cur < 8 && input_.more())
                input_.refillKeeping(input_.cur);
            const std::uint8_t* h = input_.cur;
            const bool whole = input_.end - h >= 8 && limit_ - chunkStart >= 8;
            const std::uint64_t length =
                whole ? (std::uint64_t{h[4]} << 24 | std::uint64_t{h[5]} << 16 |
                         std::uint64_t{h[6]} << 8 | h[7])
                      : 0;
            if (!whole || !fourLetters(h) || std::memcmp(h, "MThd", 4) == 0 ||
                chunkStart + 8 + length > limit_) {
                short_ = true;
                break;
            }
        }
        std::uint8_t head[8];
        if (!readBytes(head, 8)) {
            fail(chunkStart, "truncated chunk header");
            break;
        }
        const std::uint64_t length = std::uint64_t{head[4]} << 24 | std::uint64_t{head[5]} << 16 |
                                     std::uint64_t{head[6]} << 8 | head[7];
        const std::uint64_t bodyStart = input_.position();
        const bool pastEnd = bodyStart + length > limit_;
        chunkEnd_ = pastEnd ? limit_ : bodyStart + length;
        const std::string type(reinterpret_cast<const char*>(head), 4);
        if (header) {
            header = false;
            std::uint8_t fields[6];
            if (length < 6) {
                fail(chunkStart, "a header chunk shorter than 6 bytes");
                break;
            }
            if (!readBytes(fields, 6)) {
                fail(chunkStart, "truncated chunk");
                break;
            }
            // Format, number of tracks, division.
            totals_.tracksDeclared = static_cast<std::uint32_t>(fields[2] << 8 | fields[3]);
        } else if (type == "MTrk") {
            if (!readTrack(totals_.tracksFound++)) {
                closeOpen();
                break;
            }
        }
        if (pastEnd) {
            fail(chunkStart, "a chunk length past the end of the file");
            break;
        }
        const std::uint64_t here = input_.position();
        if (here < chunkEnd_ && !input_.skip(chunkEnd_ - here)) {
            fail(here, "truncated chunk");
            break;
        }
    }
    closeOpen();
    if (!input_.readError.empty()) {
        totals_.stoppedEarly = false; // a read failure, reported as such
        return;
    }
    const std::uint32_t declared = totals_.tracksDeclared;
    const std::uint32_t found = totals_.tracksFound;
    if (totals_.tracksMissing())
        note(std::to_string(found) + " of " + std::to_string(declared) + " tracks");
    else if (found > declared)
        note(std::to_string(found) + " tracks, " + std::to_string(declared) + " declared");
}

void SmfReader::meta(std::uint8_t type, const std::string& text) {
    EmbeddedFile& f = *embedded_;
    switch (type) {
    case 0x03: // track name, NUL padded
        if (track_ == 0 && f.trackName.empty())
            f.trackName = text.substr(0, text.find('\0'));
        break;
    case 0x06: { // marker: the format tag, then the sections
        const std::string name = text.substr(0, text.find('\0'));
        if (name != "SFF1" && name != "SFF2")
            f.sections.push_back(name);
        break;
    }
    case 0x51: // microseconds per quarter note
        if (f.tempo == 0 && text.size() == 3)
            f.tempo = static_cast<std::uint8_t>(text[0]) << 16 |
                      static_cast<std::uint8_t>(text[1]) << 8 | static_cast<std::uint8_t>(text[2]);
        break;
    case 0x58: // numerator, the denominator's power of 2, clocks, 32nds
        if (f.timeNumerator == 0 && text.size() >= 2 && static_cast<std::uint8_t>(text[1]) < 8) {
            f.timeNumerator = static_cast<std::uint8_t>(text[0]);
            f.timeDenominator = static_cast<std::uint8_t>(1u << static_cast<std::uint8_t>(text[1]));
        }
        break;
    }
}

bool SmfReader::runEmbedded(EmbeddedFile& f, bool dry) {
    embedded_ = &f;
    dry_ = dry;
    const std::uint64_t known = f.end; // the end the look ahead found
    f.offset = input_.position();
    std::uint8_t header[14];
    if (!readBytes(header, 14))
        return false;
    f.format = static_cast<std::uint16_t>(header[8] << 8 | header[9]);
    f.tracks = static_cast<std::uint16_t>(header[10] << 8 | header[11]);
    f.division = static_cast<std::uint16_t>(header[12] << 8 | header[13]);
    if (!dry)
        visitor_.embeddedBegin(f);
    std::uint32_t tracks = 0;
    f.cut = false;
    for (;;) {
        const std::uint64_t chunkStart = input_.position();
        if (!dry && chunkStart >= known)
            break;
        const bool afterTracks = tracks >= f.tracks;
        if (dry && afterTracks && limit_ - chunkStart < 8)
            break;
        std::uint8_t head[8];
        if (!readBytes(head, 8)) {
            f.cut = true;
            break;
        }
        const std::uint64_t length = std::uint64_t{head[4]} << 24 | std::uint64_t{head[5]} << 16 |
                                     std::uint64_t{head[6]} << 8 | head[7];
        const std::uint64_t bodyStart = input_.position();
        const bool pastEnd = bodyStart + length > limit_;
        if (afterTracks) {
            // Chunks of four letters that fit belong to the file ("CASM");
            // the first that does not is the bytes after it.
            if (dry && (!fourLetters(head) || std::memcmp(head, "MThd", 4) == 0 || pastEnd)) {
                f.end = chunkStart;
                return true;
            }
            f.chunks.emplace_back(reinterpret_cast<const char*>(head), 4);
            if (!input_.skip(length))
                break;
            continue;
        }
        if (!fourLetters(head))
            return false;
        chunkEnd_ = pastEnd ? limit_ : bodyStart + length;
        if (std::memcmp(head, "MTrk", 4) == 0) {
            const bool read = readTrack(tracks++);
            closeOpen();
            if (!read && !pastEnd)
                return false; // not a track after all
            if (read && !ended_ && !pastEnd)
                return false; // a track must end with End of Track
        }
        if (pastEnd) {
            f.cut = true;
            input_.skip(limit_ - input_.position());
            break;
        }
        const std::uint64_t here = input_.position();
        if (here < chunkEnd_ && !input_.skip(chunkEnd_ - here)) {
            f.cut = true;
            break;
        }
    }
    f.end = input_.position();
    return true;
}

} // namespace

bool readEmbeddedHeader(const std::uint8_t* p, std::size_t n, EmbeddedHeader& header) {
    if (n < EmbeddedHeader::Size || std::memcmp(p, "MThd\0\0\0\x06", 8) != 0 ||
        std::memcmp(p + 14, "MTrk", 4) != 0)
        return false;
    header.format = static_cast<std::uint16_t>(p[8] << 8 | p[9]);
    header.tracks = static_cast<std::uint16_t>(p[10] << 8 | p[11]);
    header.division = static_cast<std::uint16_t>(p[12] << 8 | p[13]);
    header.firstTrackLength =
        std::uint64_t{p[18]} << 24 | std::uint64_t{p[19]} << 16 | std::uint64_t{p[20]} << 8 | p[21];
    return header.format <= 2 && header.tracks >= 1;
}

namespace {

class NoVisitor : public CatalogVisitor {
public:
    void message(const Message&) override {}
};

} // namespace

bool checkEmbedded(const Input& input, std::uint64_t offset, EmbeddedFile& file,
                   std::vector<std::uint8_t>& storage) {
    Input ahead(input, offset, storage);
    NoVisitor none;
    Totals scratch;
    SmfReader reader(ahead, none, scratch, input.size());
    const bool midi = reader.runEmbedded(file, true) && ahead.readError.empty();
    file.chunks.clear();
    file.noteOn = false;
    return midi;
}

void readEmbedded(Input& input, CatalogVisitor& visitor, Totals& totals, EmbeddedFile& file) {
    SmfReader reader(input, visitor, totals, input.size());
    reader.runEmbedded(file, false);
    ++totals.embeddedFiles;
    if (file.cut) {
        ++totals.embeddedCut;
        if (!totals.notes.empty())
            totals.notes += "; ";
        totals.notes +=
            "embedded file " + std::to_string(file.number) + " cut by the end of the file";
    }
    visitor.embeddedEnd(file);
}

void readSmf(Input& input, CatalogVisitor& visitor, Totals& totals, std::uint64_t limit,
             bool embedded) {
    SmfReader reader(input, visitor, totals, limit);
    reader.run();
    // The bytes after the file, framed as bytes, with the MIDI files in them.
    if (reader.stoppedShort() && limit == input.size())
        readRaw(input, visitor, totals, embedded);
}

} // namespace pennovar::catalog::detail
