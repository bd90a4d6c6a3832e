// SPDX-License-Identifier: MIT
#include "reading.h"

#include "errors.h"
#include "input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pennovar::catalog {

namespace detail {

namespace {

constexpr std::size_t WindowSize = 256 * 1024;
// A look ahead reads an embedded MIDI file, mostly a few kilobytes.
constexpr std::size_t LookAheadSize = 16 * 1024;

// A file smaller than a window is read whole into a buffer of its own size,
// so that a small file maps and clears no more memory than it needs.
std::size_t windowFor(std::uint64_t size) {
    constexpr std::size_t Least = 64;
    return size < WindowSize ? std::max<std::size_t>(static_cast<std::size_t>(size), Least)
                             : WindowSize;
}

} // namespace

Input::Input(const std::uint8_t* data, std::size_t size)
    : cur(data), end(data + size), size_(size), windowStart_(data), nextOffset_(size) {}

Input::Input(int fd, std::uint64_t size)
    : fd_(fd), windowSize_(windowFor(size)), size_(size), buffer_(newReadBuffer(windowSize_)),
      storage_(buffer_.get()) {
    cur = end = windowStart_ = storage_;
}

Input::Input(const Input& other, std::uint64_t offset, std::vector<std::uint8_t>& storage)
    : fd_(other.fd_), size_(other.size_) {
    // The look ahead begins in the other's window where that holds `offset`:
    // most embedded MIDI files lie whole in it, and only one that runs past
    // its end is read on with pread, from there.
    const std::uint64_t otherEnd = other.offsetOf(other.end);
    const bool inWindow = offset >= other.windowOffset_ && offset <= otherEnd;
    if (fd_ < 0 || inWindow) {
        windowStart_ = other.windowStart_;
        windowOffset_ = other.windowOffset_;
        cur = windowStart_ + (offset - windowOffset_);
        end = other.end;
        nextOffset_ = fd_ < 0 ? size_ : otherEnd;
        if (nextOffset_ >= size_) {
            fd_ = -1;
            return;
        }
    }
    // The storage is sized when first read into: most look aheads end in
    // the other's window.
    lookAheadStorage_ = &storage;
    windowSize_ = LookAheadSize;
    if (!inWindow)
        windowOffset_ = nextOffset_ = offset; // an empty window there
}

bool Input::refill() {
    return refillKeeping(end);
}

bool Input::refillKeeping(const std::uint8_t* from) {
    if (fd_ < 0 || !readError.empty())
        return false;
    const std::size_t kept = static_cast<std::size_t>(end - from);
    if (!storage_) {
        lookAheadStorage_->resize(windowSize_);
        storage_ = lookAheadStorage_->data();
    }
    std::memmove(storage_, from, kept);
    // The kept bytes are the window, whatever the read gives.
    windowStart_ = storage_;
    windowOffset_ = nextOffset_ - kept;
    cur = windowStart_;
    end = windowStart_ + kept;
    // A file is read up to the size it had when opened.
    if (nextOffset_ >= size_)
        return false;
    for (;;) {
        std::uint8_t* const to = storage_ + kept;
        const std::uint64_t left = size_ - nextOffset_;
        const std::size_t room = windowSize_ - kept;
        const std::size_t want = left < room ? static_cast<std::size_t>(left) : room;
        const ssize_t n = ::pread(fd_, to, want, static_cast<off_t>(nextOffset_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readError = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            endedEarly = true;
            return false;
        }
        nextOffset_ += static_cast<std::uint64_t>(n);
        end = to + n;
        return true;
    }
}

bool Input::skip(std::uint64_t n) {
    while (n > 0) {
        if (cur == end && !refill())
            return false;
        const std::uint64_t here = static_cast<std::uint64_t>(end - cur);
        const std::uint64_t step = n < here ? n : here;
        cur += step;
        n -= step;
    }
    return true;
}

} // namespace detail

namespace {

// Where the MIDI file of a file lies, when it is one.
struct MidiPlace {
    Container container = Container::Raw;
    std::uint64_t start = 0;
    std::uint64_t limit = 0; // its end
};

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// A file that begins with "MThd", or a RIFF MIDI file: "RIFF", its length,
// "RMID", then chunks of a four-byte name and a little-endian length (padded
// to an even length), one of them "data" holding the MIDI file (Microsoft's
// RIFF MIDI format, as in the Multimedia Programming Interface and Data
// Specifications 1.0). Looks at the first window without giving it up: it
// holds the first chunks of any file with a sensible layout.
MidiPlace midiPlace(detail::Input& input) {
    MidiPlace place;
    if (input.cur == input.end && !input.refill())
        return place;
    const std::uint8_t* const first = input.cur;
    const std::size_t have = static_cast<std::size_t>(input.end - input.cur);
    if (have >= 4 && std::memcmp(first, "MThd", 4) == 0) {
        place.container = Container::Smf;
        place.limit = input.size();
        return place;
    }
    if (have < 12 || std::memcmp(first, "RIFF", 4) != 0 || std::memcmp(first + 8, "RMID", 4) != 0)
        return place;
    std::uint64_t at = 12;
    while (at + 12 <= have) {
        const std::uint64_t length = littleEndian32(first + at + 4);
        if (std::memcmp(first + at, "data", 4) == 0) {
            if (std::memcmp(first + at + 8, "MThd", 4) != 0)
                return place;
            place.container = Container::Rmid;
            place.start = at + 8;
            place.limit = std::min(place.start + length, input.size());
            return place;
        }
        at += 8 + length + (length & 1);
    }
    return place;
}

// An Electone ELS registration file begins with its first block: F0 43 70
// 78, then data in which a status byte other than F7 comes before the first
// F7. Looks at the first window only.
bool beginsWithContainer(const detail::Input& input) {
    const std::uint8_t* p = input.cur;
    const std::uint8_t* const end = input.end;
    static constexpr std::uint8_t Head[] = {0xF0, 0x43, 0x70, 0x78};
    if (end - p < 4 || std::memcmp(p, Head, 4) != 0)
        return false;
    for (p += 4; p < end; ++p) {
        if (*p >= 0x80 && *p < 0xF8)
            return *p != 0xF7;
    }
    return false;
}

Totals read(detail::Input& input, CatalogVisitor& visitor, Options options, Totals totals,
            InputFile* source) {
    const MidiPlace midi = options.raw ? MidiPlace{} : midiPlace(input);
    if (!input.readError.empty()) {
        totals.readFailed = true;
        totals.error = input.readError;
        visitor.begin(Container::Raw, totals.size);
        visitor.end(totals);
        return totals;
    }
    totals.container = midi.container;
    if (totals.container == Container::Raw && !options.raw && beginsWithContainer(input))
        totals.container = Container::Els;
    visitor.begin(totals.container, totals.size);
    if (midi.container == Container::Raw)
        detail::readRaw(input, visitor, totals, !options.raw);
    else if (input.skip(midi.start))
        detail::readSmf(input, visitor, totals, midi.limit, !options.raw);
    if (!input.readError.empty()) {
        totals.readFailed = true;
        totals.error = input.readError;
    } else if (source) {
        // What was read must be the file as it was opened, to its end.
        try {
            if (input.endedEarly)
                throw IoError(io_code::FileChanged);
            source->checkUnchanged();
        } catch (const IoError& error) {
            totals.readFailed = true;
            totals.error = describeInputError(error);
        }
    }
    visitor.end(totals);
    return totals;
}

Totals unreadable(const std::string& error, CatalogVisitor& visitor) {
    Totals totals;
    totals.readFailed = true;
    totals.error = error;
    visitor.begin(Container::Raw, 0);
    visitor.end(totals);
    return totals;
}

} // namespace

Totals catalogBytes(const std::uint8_t* data, std::size_t size, CatalogVisitor& visitor,
                    Options options) {
    detail::Input input(data, size);
    Totals totals;
    totals.size = size;
    return read(input, visitor, options, totals, nullptr);
}

Totals catalogInput(InputFile& source, CatalogVisitor& visitor, Options options) {
    Totals totals;
    int fd;
    try {
        fd = source.descriptor();
    } catch (const IoError& error) {
        return unreadable(describeInputError(error), visitor);
    }
    totals.size = source.size();
#ifdef POSIX_FADV_SEQUENTIAL
    if (totals.size > detail::WindowSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    detail::Input input(fd, totals.size);
    return read(input, visitor, options, totals, &source);
}

Totals catalogFile(const std::string& path, CatalogVisitor& visitor, Options options) {
    std::shared_ptr<InputFile> source;
    try {
        source = InputFile::open(path);
    } catch (const IoError& error) {
        return unreadable(describeInputError(error), visitor);
    }
    return catalogInput(*source, visitor, options);
}

} // namespace pennovar::catalog
