// SPDX-License-Identifier: MIT
#include "list_report.h"

#include "catalog.h"
#include "embedded_text.h"
#include "hex_digits.h"
#include "hex_text.h"
#include "message_text.h"
#include "printable_name.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace pennovar {

namespace {

using namespace catalog;

// The lengths of the names met so far, by their address: the names come
// from the catalogue's tables and stay put for the run, and a few makers
// mostly recur.
class NameLengths {
public:
    std::size_t of(const char* name) {
        const std::size_t slot = (reinterpret_cast<std::uintptr_t>(name) >> 3) % Slots;
        if (names_[slot] != name) {
            names_[slot] = name;
            lengths_[slot] = std::strlen(name);
        }
        return lengths_[slot];
    }

private:
    static constexpr std::size_t Slots = 256;
    const char* names_[Slots] = {};
    std::size_t lengths_[Slots] = {};
};

// Formats into a fixed buffer and hands it on in large pieces.
class Writer {
public:
    explicit Writer(ListOutput& out) : out_(out), buffer_(new char[Size]) {}
    ~Writer() { flush(); }
    void flush() {
        if (used_ > 0) {
            out_.write(std::string_view(buffer_.get(), used_));
            piece_ = std::min(piece_ * 2, Size);
        }
        used_ = 0;
    }
    // Room for n more characters.
    char* reserve(std::size_t n) {
        if (used_ + n > piece_)
            flush();
        return buffer_.get() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
    void put(std::string_view text) {
        if (text.size() > Size / 2) {
            flush();
            out_.write(text);
            return;
        }
        char* to = reserve(text.size());
        std::memcpy(to, text.data(), text.size());
        commit(to + text.size());
    }
    void put(char c) {
        char* to = reserve(1);
        *to = c;
        commit(to + 1);
    }
    void number(std::uint64_t n);

private:
    ListOutput& out_;
    // Each write to the output has a fixed cost: 256 KiB pieces made the
    // text listing about 4 % faster than 64 KiB ones.
    static constexpr std::size_t Size = 256 * 1024;
    // The pieces begin smaller and double: each page of the buffer is a
    // page fault when first written, which costs a short listing more than
    // the writes it saves.
    std::size_t piece_ = 16 * 1024;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// Two digits at a time, written backwards from the field's end.
constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Exactly eight digits of v < 10^8, leading zeros included: two halves of
// four digits, each two pairs, worked out side by side.
[[gnu::always_inline]] inline void eightDigits(char* to, std::uint32_t v) {
    const std::uint32_t high = v / 10000;
    const std::uint32_t low = v % 10000;
    std::memcpy(to, DigitPairs + 2 * (high / 100), 2);
    std::memcpy(to + 2, DigitPairs + 2 * (high % 100), 2);
    std::memcpy(to + 4, DigitPairs + 2 * (low / 100), 2);
    std::memcpy(to + 6, DigitPairs + 2 * (low % 100), 2);
}

// The digits of n written backwards, ending just before `end`; returns the first.
[[gnu::always_inline]] inline char* digitsBefore(char* end, std::uint64_t n) {
    // Eight digits at a time in 32-bit steps rather than a 64-bit division
    // per pair.
    while (n >= 100000000) {
        const std::uint64_t high = n / 100000000;
        end -= 8;
        eightDigits(end, static_cast<std::uint32_t>(n - high * 100000000));
        n = high;
    }
    auto v = static_cast<std::uint32_t>(n);
    while (v >= 100) {
        end -= 2;
        std::memcpy(end, DigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, DigitPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

constexpr std::uint64_t powerOfTen(int exponent) {
    std::uint64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// n right-aligned in a field of Width characters, wider when it needs more.
// The field is filled with blanks at a fixed size and the digits written
// backwards into its end: no length is worked out first.
template <int Width> char* rightNumber(char* to, std::uint64_t n) {
    if (n < powerOfTen(Width)) {
        std::memset(to, ' ', Width);
        digitsBefore(to + Width, n);
        return to + Width;
    }
    char digits[20];
    char* first = digitsBefore(digits + 20, n);
    const std::size_t count = static_cast<std::size_t>(digits + 20 - first);
    std::memcpy(to, first, count);
    return to + count;
}

constexpr auto PowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    for (int i = 0; i < 20; ++i)
        powers[static_cast<std::size_t>(i)] = powerOfTen(i);
    return powers;
}();

// n in decimal, as many digits as it takes: the count of digits from the
// bit length, then the digits written backwards in place.
char* decimal(char* to, std::uint64_t n) {
    if (n < 10) {
        *to = static_cast<char>('0' + n);
        return to + 1;
    }
    const unsigned estimate = (static_cast<unsigned>(std::bit_width(n)) * 1233) >> 12;
    const unsigned count = estimate + 1 - (n < PowersOfTen[estimate] ? 1 : 0);
    digitsBefore(to + count, n);
    return to + count;
}

void Writer::number(std::uint64_t n) {
    char* to = reserve(20);
    commit(decimal(to, n));
}

// A short text copied without a library call: fixed-size pieces that may
// overlap. The destination has room for the whole text.
[[gnu::always_inline]] inline char* copyText(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
        if (n <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else {
            std::memcpy(to, from, n);
        }
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
    return to + n;
}

char* fill(char* to, char* until) {
    while (to < until)
        *to++ = ' ';
    return to;
}

// The digits of v < 10^8 split side by side in one 64-bit word, each in a
// byte of its own (0 to 9, not yet characters), the first in the lowest:
// the two halves of four digits, then four pairs, then eight digits, each
// step a multiply and shift in place of a division.
constexpr std::uint64_t digitLanes(std::uint32_t v) {
    std::uint64_t x = (v / 10000) | std::uint64_t{v % 10000} << 32;
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
    x = hundreds | (x - hundreds * 100) << 16;
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
    return tens | (x - tens * 10) << 8;
}

// Eight digit lanes as characters in memory order, the leading zeros but the
// last made blanks (a blank is '0' - 0x10).
constexpr std::uint64_t blankedDigits(std::uint64_t lanes) {
    // The last lane's top bit stops the count at seven.
    const unsigned zeros =
        static_cast<unsigned>(__builtin_ctzll(lanes | std::uint64_t{1} << 63)) / 8;
    const std::uint64_t blanks = (std::uint64_t{1} << (8 * zeros)) - 1;
    return lanes + 0x3030303030303030u - (blanks & 0x1010101010101010u);
}

constexpr bool LittleEndian = std::endian::native == std::endian::little;

// The length column and its blank for the lengths below 1000, nearly every
// message's, whole from a table.
constexpr auto ShortLengthCells = [] {
    std::array<std::array<char, 8>, 1000> cells{};
    for (unsigned n = 0; n < 1000; ++n) {
        cells[n].fill(' ');
        unsigned v = n;
        std::size_t at = 7;
        do {
            cells[n][--at] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
    }
    return cells;
}();

// The length column and its blank; returns the end.
[[gnu::always_inline]] inline char* lengthColumn(char* to, std::uint64_t n) {
    if (n < 1000) {
        std::memcpy(to, ShortLengthCells[n].data(), 8);
        return to + 8;
    }
    if (LittleEndian && n < 10000000) {
        // The first of eight digits is always a zero: shifted out.
        const std::uint64_t text = blankedDigits(digitLanes(static_cast<std::uint32_t>(n))) >> 8 |
                                   std::uint64_t{' '} << 56;
        std::memcpy(to, &text, 8);
        return to + 8;
    }
    to = rightNumber<7>(to, n);
    *to++ = ' ';
    return to;
}

// The offset column and its blank. Offsets grow through a file, so the
// digits above the last four change far less often than the lines (every
// fifty or so in a file of short exclusives): they are kept as text, and
// only the last four worked out per line.
class OffsetColumn {
public:
    char* write(char* to, std::uint64_t offset) {
        const std::uint64_t high = offset / 10000;
        if (high == 0 || high >= MaxHigh) {
            // The last four digits blanked too, or too many for the kept text.
            to = rightNumber<9>(to, offset);
            *to++ = ' ';
            return to;
        }
        if (high != high_) [[unlikely]]
            keep(high);
        const auto low = static_cast<std::uint32_t>(offset - high * 10000);
        std::memcpy(to, highText_, sizeof highText_);
        to += highLength_;
        std::memcpy(to, DigitPairs + 2 * (low / 100), 2);
        std::memcpy(to + 2, DigitPairs + 2 * (low % 100), 2);
        to[4] = ' ';
        return to + 5;
    }

private:
    // The digits above the last four, right-aligned in the column's first
    // five places or wider: at most twelve.
    static constexpr std::uint64_t MaxHigh = 1000000000000;
    void keep(std::uint64_t high) {
        high_ = high;
        highLength_ = static_cast<std::size_t>(rightNumber<5>(highText_, high) - highText_);
    }

    std::uint64_t high_ = MaxHigh;
    std::size_t highLength_ = 0;
    char highText_[16] = {};
};

// The first eight bytes in four groups of two, each group and its blank:
// twenty characters.
[[gnu::always_inline]] inline void firstBytesCell(char* to, const std::uint8_t* head) {
    std::uint64_t halves[2];
    kernels::hexDigitsOfEight(head, halves);
    for (int k = 0; k < 2; ++k) {
        const std::uint64_t digits = halves[k];
        // "XXXX XXX" then "X ".
        const std::uint64_t first =
            (digits & 0xFFFFFFFFu) | std::uint64_t{' '} << 32 | (digits >> 32) << 40;
        const auto second = static_cast<std::uint16_t>(digits >> 56 | std::uint64_t{' '} << 8);
        std::memcpy(to + 10 * k, &first, 8);
        std::memcpy(to + 10 * k + 8, &second, 2);
    }
}

// The status, device, model and check sum columns of a message without a
// device, a model or a check sum, whole for each status.
// Made from the columns' widths: each column and its blank.
constexpr std::size_t PlainMiddleSize =
    text::Columns[text::Status].width + text::Columns[text::Device].width +
    text::Columns[text::Model].width + text::Columns[text::Checksum].width + 4;
constexpr auto PlainMiddles = [] {
    std::array<std::array<char, PlainMiddleSize>, std::size(text::FramingNames)> rows{};
    for (std::size_t status = 0; status < rows.size(); ++status) {
        std::array<char, PlainMiddleSize>& row = rows[status];
        row.fill(' ');
        std::size_t at = 0;
        for (char c : text::StatusCells[status].text)
            row[at++] = c;
        at += text::Columns[text::Device].width;
        row[at - 1] = '-';
        row[at + 1] = '-';
        at += 1 + text::Columns[text::Model].width + 1;
        row[at] = '-';
    }
    return rows;
}();

// The maker column's texts met so far ("Roland", "unknown 6C", "Yamaha,
// Electone"), each in a cell of fixed size copied whole: no branch or call
// on its length. One-byte IDs have a cell each; three-byte IDs, the
// universal names and the names with a model share theirs when they collide.
class MakerCells {
public:
    static constexpr std::size_t Size = 64;

    // The cell for the message's maker column; null when the text does not
    // fit in one.
    const char* find(const Message& m, std::size_t& length) {
        // The ID's bytes past its size are zero.
        std::uint32_t bytes;
        std::memcpy(&bytes, m.maker.bytes, 4);
        const std::uint64_t id = bytes | std::uint64_t{m.maker.size} << 32;
        const std::size_t slot =
            m.maker.size == 1 ? m.maker.bytes[0] : 128 + (m.maker.bytes[2] & 127);
        Tag& tag = tags_[slot];
        if (tag.id != id || tag.maker != m.makerName || tag.model != m.modelName) [[unlikely]] {
            if (!fill(slot, m))
                return nullptr;
            tag = {id, m.makerName, m.modelName};
        }
        length = lengths_[slot];
        return cells_[slot];
    }

private:
    struct Tag {
        std::uint64_t id = ~std::uint64_t{0}; // the bytes, the size above them; 0 for no maker
        const char* maker = nullptr;
        const char* model = nullptr;
    };

    [[gnu::noinline]] bool fill(std::size_t slot, const Message& m) {
        const std::string text = text::makerText(m.maker, m.makerName, m.modelName);
        if (text.size() > Size)
            return false;
        std::memcpy(cells_[slot], text.data(), text.size());
        lengths_[slot] = static_cast<std::uint8_t>(text.size());
        return true;
    }

    static constexpr std::size_t Slots = 256;
    Tag tags_[Slots];
    std::uint8_t lengths_[Slots] = {};
    char cells_[Slots][Size] = {};
};

// Text: a header, one line per message, the totals and the verdict.
//
//    offset  length status       dev model    check sum           first bytes         maker
class TextListing : public CatalogVisitor {
public:
    TextListing(Writer& out, bool hex) : out_(out), hex_(hex) {}

    void begin(Container, std::uint64_t) override {
        out_.put(text::listingHeader());
        out_.put('\n');
    }
    bool wantsContent() const override { return hex_; }
    void content(const std::uint8_t* bytes, std::size_t n) override {
        bytes_.insert(bytes_.end(), bytes, bytes + n);
    }
    void dropContent() override { bytes_.clear(); }
    void embeddedBegin(const EmbeddedFile& f) override {
        out_.put("embedded ");
        out_.number(f.number);
        out_.put(" at ");
        out_.number(f.offset);
        out_.put(": format ");
        out_.number(f.format);
        out_.put(", ");
        out_.number(f.tracks);
        out_.put(f.tracks == 1 ? " track, " : " tracks, ");
        out_.number(f.division);
        out_.put(f.division < 0x8000 ? " ticks per quarter\n" : " (SMPTE division)\n");
    }
    void embeddedEnd(const EmbeddedFile& f) override {
        out_.put("end of embedded ");
        out_.number(f.number);
        out_.put(" at ");
        out_.number(f.end);
        out_.put(": ");
        out_.put(embeddedSummary(f));
        out_.put('\n');
    }
    void container(const ContainerBlock& c) override {
        out_.put("container at ");
        out_.number(c.offset);
        out_.put(", length ");
        out_.number(c.length);
        out_.put(c.closed ? ": Electone ELS registration, closed\n"
                          : ": Electone ELS registration, not closed\n");
    }
    void message(const Message& m) override {
        // The whole line in one piece: at most 9 + 20 digits for the numbers,
        // 12 + 3 + 11 + 19 + 19 for the columns, the blanks between, the
        // maker's cell or its text, and the reason, whose lengths are known
        // first.
        std::size_t makerLength = 0;
        const char* const makerCell = makers_.find(m, makerLength);
        std::size_t modelLength = 0;
        if (!makerCell) {
            makerLength = m.makerName ? std::strlen(m.makerName) : 0;
            modelLength = m.modelName ? std::strlen(m.modelName) : 0;
        }
        const char* reason =
            m.checksum.verdict == ChecksumVerdict::Bad ? m.checksum.reason : nullptr;
        const std::size_t reasonLength = reason ? std::strlen(reason) : 0;
        char* to = out_.reserve(224 + MakerCells::Size + makerLength + modelLength + reasonLength);
        to = offsets_.write(to, m.offset);
        to = lengthColumn(to, m.length);
        if (m.device < 0 && m.model.empty() && m.checksum.rule == ChecksumRule::None) {
            std::memcpy(to, PlainMiddles[static_cast<int>(m.status)].data(), PlainMiddleSize);
        } else {
            std::memcpy(to, middles_.find(m), PlainMiddleSize);
        }
        to += PlainMiddleSize;
        const std::size_t shown = m.headSize() < 8 ? m.headSize() : 8;
        if (LittleEndian && shown == 8) {
            firstBytesCell(to, m.head);
            to += 20;
        } else {
            char* const bytes = to;
            to = formatHexGroups(m.head, shown, 2, to);
            to = fill(to, bytes + 20);
        }
        if (makerCell) {
            std::memcpy(to, makerCell, MakerCells::Size);
            to += makerLength;
        } else {
            to = makerColumn(to, m);
        }
        to = text::writeChecksumNote(m.checksum, to);
        if (!m.inMidiFile) {
            *to++ = '\n';
            out_.commit(to);
        } else {
            out_.commit(to);
            if (m.embedded >= 0) {
                out_.put(" [embedded ");
                out_.number(static_cast<std::uint64_t>(m.embedded));
                out_.put(", track ");
            } else {
                out_.put(" [track ");
            }
            out_.number(m.track);
            out_.put(", tick ");
            out_.number(m.tick);
            out_.put("]\n");
        }
        if (hex_)
            hexLines(m);
    }
    void end(const Totals& t) override {
        if (t.readFailed) {
            out_.put("error: ");
            out_.put(t.error);
            out_.put('\n');
        } else {
            out_.put("messages ");
            out_.number(t.messages);
            out_.put(": complete ");
            out_.number(t.complete);
            out_.put(", unterminated ");
            out_.number(t.unterminated);
            out_.put(", interrupted ");
            out_.number(t.interrupted);
            out_.put("; stray F7 ");
            out_.number(t.strayF7);
            out_.put("; bytes outside ");
            out_.number(t.bytesOutside);
            out_.put("; check sums good ");
            out_.number(t.checksumGood);
            out_.put(", bad ");
            out_.number(t.checksumBad);
            out_.put(", none ");
            out_.number(t.checksumNone);
            out_.put('\n');
            if (!t.error.empty()) {
                out_.put("stopped: ");
                out_.put(t.error);
                out_.put('\n');
            }
            if (t.embeddedFiles > 0 || t.containers > 0) {
                out_.put("embedded MIDI files ");
                out_.number(t.embeddedFiles);
                out_.put(" (cut ");
                out_.number(t.embeddedCut);
                out_.put("); containers ");
                out_.number(t.containers);
                out_.put(" (not closed ");
                out_.number(t.containersOpen);
                out_.put(")\n");
            }
            if (!t.notes.empty()) {
                out_.put("notes: ");
                out_.put(t.notes);
                out_.put('\n');
            }
        }
        out_.put("verdict: ");
        out_.put(name(t.verdict()));
        out_.put('\n');
    }

private:
    // The message's bytes under its line, sixteen to a line.
    [[gnu::noinline]] void hexLines(const Message& m) {
        if (m.status == Framing::Complete)
            bytes_.push_back(0xF7);
        for (std::size_t at = 0; at < bytes_.size(); at += 16) {
            char* to = out_.reserve(80);
            // "+offset" from the message's F0, right-aligned under the offsets.
            char digits[21] = {'+'};
            const int count =
                static_cast<int>(std::to_chars(digits + 1, digits + 21, at).ptr - digits);
            for (int i = count; i < 9; ++i)
                *to++ = ' ';
            std::memcpy(to, digits, static_cast<std::size_t>(count));
            to += count;
            *to++ = ' ';
            const std::size_t n = bytes_.size() - at < 16 ? bytes_.size() - at : 16;
            for (std::size_t i = 0; i < n; ++i) {
                *to++ = ' ';
                formatHex(bytes_[at + i], to);
                to += 2;
            }
            *to++ = '\n';
            out_.commit(to);
        }
        bytes_.clear();
    }

    // The middle columns of the kinds of message met last, by their status,
    // device, model and check sum: a file holds few kinds, each many times.
    class MiddleCells {
    public:
        const char* find(const Message& m) {
            std::uint32_t model;
            std::memcpy(&model, m.model.bytes, 4);
            // Each part in bits of its own; the device from -1 up.
            const std::uint64_t key =
                std::uint64_t{1} << 63 | static_cast<std::uint64_t>(m.status) |
                static_cast<std::uint64_t>(m.device + 1) << 2 | std::uint64_t{m.model.size} << 12 |
                std::uint64_t{model} << 15 | static_cast<std::uint64_t>(m.checksum.rule) << 47 |
                static_cast<std::uint64_t>(m.checksum.verdict) << 50;
            const std::size_t slot = (key * 0x9E3779B97F4A7C15u) >> (64 - SlotBits);
            if (keys_[slot] != key) [[unlikely]] {
                middleColumns(cells_[slot], m);
                keys_[slot] = key;
            }
            return cells_[slot];
        }

    private:
        static constexpr unsigned SlotBits = 6;
        std::uint64_t keys_[1 << SlotBits] = {}; // 0: empty
        char cells_[1 << SlotBits][PlainMiddleSize] = {};
    };
    static_assert(PlainMiddleSize == 13 + 3 + 1 + 9 + 20, "the middle columns' widths");

    // The status, device, model and check sum columns, one by one.
    [[gnu::noinline]] static char* middleColumns(char* to, const Message& m) {
        std::memcpy(to, text::StatusCells[static_cast<int>(m.status)].text, 13);
        to += 13;
        if (m.device >= 0) {
            to = rightNumber<3>(to, static_cast<std::uint64_t>(m.device));
        } else {
            std::memcpy(to, "  -", 3);
            to += 3;
        }
        *to++ = ' ';
        char* const model = to;
        if (m.model.empty())
            *to++ = '-';
        else
            to = formatHexGroups(m.model.bytes, m.model.size, 8, to);
        to = fill(to, model + 9);
        if (m.checksum.rule == ChecksumRule::None) {
            *to++ = '-';
            to = fill(to, to + 19);
        } else {
            std::memcpy(to, text::RuleCells[static_cast<int>(m.checksum.rule)].text, 15);
            std::memcpy(to + 15, text::VerdictCells[static_cast<int>(m.checksum.verdict)].text, 5);
            to += 20;
        }
        return to;
    }

    // The maker column written out, for a text too long for a cell.
    [[gnu::noinline]] static char* makerColumn(char* to, const Message& m) {
        const std::string text = text::makerText(m.maker, m.makerName, m.modelName);
        std::memcpy(to, text.data(), text.size());
        return to + text.size();
    }

    Writer& out_;
    bool hex_;
    OffsetColumn offsets_;
    MakerCells makers_;
    MiddleCells middles_;
    std::vector<std::uint8_t> bytes_;
};

// JSON: one object per file, written as the file is read.
class JsonListing : public CatalogVisitor {
public:
    JsonListing(Writer& out, const std::string& path) : out_(out), path_(path) {}

    void begin(Container container, std::uint64_t size) override {
        out_.put("{\"path\": ");
        out_.put(jsonString(path_));
        out_.put(", \"size\": ");
        out_.number(size);
        out_.put(", \"container\": \"");
        out_.put(name(container));
        out_.put("\", \"messages\": [");
    }
    void message(const Message& m) override {
        // One object per line, written in one piece: the fixed texts, five
        // numbers of at most 20 digits, the table's names (a maker's name at
        // most MaxName characters) and a reason.
        const char* maker = m.makerName ? m.makerName : "";
        const std::size_t makerLength = m.makerName ? names_.of(maker) : 0;
        const char* reason = m.checksum.reason;
        const std::size_t reasonLength = reason ? std::strlen(reason) : 0;
        char* to = out_.reserve(400 + makerLength + reasonLength);
        to = text(to, first_ ? "\n  {\"offset\": " : ",\n  {\"offset\": ");
        first_ = false;
        to = decimal(to, m.offset);
        to = text(to, ", \"length\": ");
        to = decimal(to, m.length);
        to = text(to, ", \"status\": \"");
        to = copyName(to, text::FramingNames[static_cast<int>(m.status)]);
        to = text(to, "\", \"realtime_inside\": ");
        to = decimal(to, m.realtimeInside);
        to = text(to, ", \"maker\": ");
        if (m.maker.empty()) {
            to = text(to, "null");
        } else {
            to = text(to, "{\"id\": \"");
            to = formatHexGroups(m.maker.bytes, m.maker.size, 1, to);
            to = text(to, "\", \"name\": ");
            // The names are plain text from this program's tables (checked
            // by a test); no escaping is needed.
            if (m.makerName) {
                *to++ = '"';
                to = copyText(to, maker, makerLength);
                to = text(to, "\"}");
            } else {
                to = text(to, "null}");
            }
        }
        to = text(to, ", \"device\": ");
        if (m.device >= 0)
            to = decimal(to, static_cast<std::uint64_t>(m.device));
        else
            to = text(to, "null");
        to = text(to, ", \"model\": ");
        if (m.model.empty()) {
            to = text(to, "null");
        } else {
            *to++ = '"';
            to = formatHexGroups(m.model.bytes, m.model.size, 1, to);
            *to++ = '"';
        }
        const Checksum& c = m.checksum;
        to = text(to, ", \"checksum\": {\"rule\": \"");
        to = copyName(to, RuleNames[static_cast<int>(c.rule)]);
        to = text(to, "\", \"stored\": ");
        to = hexOrNull(to, c.stored);
        to = text(to, ", \"expected\": ");
        to = hexOrNull(to, c.expected);
        to = text(to, ", \"verdict\": \"");
        to = copyName(to, text::VerdictNames[static_cast<int>(c.verdict)]);
        to = text(to, "\", \"reason\": ");
        if (c.reason) {
            *to++ = '"';
            to = copyText(to, reason, reasonLength);
            *to++ = '"';
        } else {
            to = text(to, "null");
        }
        *to++ = '}';
        if (m.embedded >= 0) {
            to = text(to, ", \"embedded\": ");
            to = decimal(to, static_cast<std::uint64_t>(m.embedded));
        }
        if (m.inMidiFile) {
            to = text(to, ", \"track\": ");
            to = decimal(to, m.track);
            to = text(to, ", \"tick\": ");
            to = decimal(to, m.tick);
        }
        *to++ = '}';
        out_.commit(to);
    }
    void end(const Totals& t) override {
        out_.put(first_ ? "]" : "\n ]");
        const std::pair<const char*, std::uint64_t> counts[] = {
            {", \"message_count\": ", t.messages},     {", \"complete\": ", t.complete},
            {", \"unterminated\": ", t.unterminated},  {", \"interrupted\": ", t.interrupted},
            {", \"stray_f7\": ", t.strayF7},           {", \"bytes_outside\": ", t.bytesOutside},
            {", \"checksum_good\": ", t.checksumGood}, {", \"checksum_bad\": ", t.checksumBad},
            {", \"checksum_none\": ", t.checksumNone},
        };
        for (const auto& [key, value] : counts) {
            out_.put(key);
            out_.number(value);
        }
        out_.put(", \"verdict\": \"");
        out_.put(name(t.verdict()));
        out_.put("\", \"error\": ");
        out_.put(t.error.empty() ? std::string("null") : jsonString(t.error));
        out_.put(", \"notes\": ");
        out_.put(t.notes.empty() ? std::string("null") : jsonString(t.notes));
        out_.put(", \"embedded\": [");
        for (std::size_t i = 0; i < embedded_.size(); ++i) {
            out_.put(i == 0 ? "\n  " : ",\n  ");
            out_.put(embedded_[i]);
        }
        out_.put(embedded_.empty() ? "]" : "\n ]");
        out_.put(", \"containers\": [");
        for (std::size_t i = 0; i < containers_.size(); ++i) {
            const ContainerBlock& c = containers_[i];
            out_.put(i == 0 ? "\n  {\"offset\": " : ",\n  {\"offset\": ");
            out_.number(c.offset);
            out_.put(", \"length\": ");
            out_.number(c.length);
            out_.put(", \"kind\": \"Electone ELS registration\", \"closed\": ");
            out_.put(c.closed ? "true}" : "false}");
        }
        out_.put(containers_.empty() ? "]" : "\n ]");
        out_.put('}');
    }

private:
    static char* text(char* to, std::string_view piece) {
        std::memcpy(to, piece.data(), piece.size());
        return to + piece.size();
    }
    // One of the few names, copied without a library call.
    static char* copyName(char* to, std::string_view piece) {
        return copyText(to, piece.data(), piece.size());
    }
    static char* hexOrNull(char* to, int value) {
        if (value < 0)
            return text(to, "null");
        *to++ = '"';
        formatHex(static_cast<std::uint8_t>(value), to);
        to += 2;
        *to++ = '"';
        return to;
    }

    // Kept to the end of the file: they follow its messages.
    void embeddedEnd(const EmbeddedFile& f) override {
        nlohmann::ordered_json o;
        o["number"] = f.number;
        o["offset"] = f.offset;
        o["end"] = f.end;
        o["format"] = f.format;
        o["tracks"] = f.tracks;
        o["division"] = f.division;
        o["track_name"] = f.trackName;
        o["tempo"] = f.tempo > 0 ? nlohmann::ordered_json(f.tempo) : nullptr;
        o["time_signature"] = f.timeNumerator > 0
                                  ? nlohmann::ordered_json(std::to_string(f.timeNumerator) + "/" +
                                                           std::to_string(f.timeDenominator))
                                  : nullptr;
        o["sections"] = f.sections;
        o["chunks"] = f.chunks;
        o["empty"] = !f.noteOn;
        o["cut"] = f.cut;
        embedded_.push_back(o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    void container(const ContainerBlock& c) override { containers_.push_back(c); }

    Writer& out_;
    const std::string& path_;
    NameLengths names_;
    bool first_ = true;
    std::vector<std::string> embedded_;
    std::vector<ContainerBlock> containers_;
};

} // namespace

std::string jsonString(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int listFiles(const std::vector<std::string>& files, const ListOptions& options, ListOutput& out,
              ListOutput& errors) {
    Writer writer(out);
    const Options readOptions{options.raw};
    int status = 0;
    if (options.json)
        writer.put('[');
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        Totals totals;
        if (options.json) {
            writer.put(i == 0 ? "\n" : ",\n");
            JsonListing listing(writer, path);
            totals = catalogFile(path, listing, readOptions);
        } else {
            if (files.size() > 1) {
                if (i > 0)
                    writer.put('\n');
                writer.put("==> ");
                writer.put(printableName(path));
                writer.put(" <==\n");
            }
            TextListing listing(writer, options.hex);
            totals = catalogFile(path, listing, readOptions);
        }
        const FileVerdict verdict = totals.verdict();
        if (verdict == FileVerdict::Error) {
            writer.flush();
            errors.write("pennovar-report: " + printableName(path + ": " + totals.error) + "\n");
            status = 1;
        } else if (options.check && (verdict == FileVerdict::Damaged ||
                                     (options.strict && verdict == FileVerdict::Irregular))) {
            status = 1;
        }
    }
    if (options.json)
        writer.put(files.empty() ? "]\n" : "\n]\n");
    writer.flush();
    return status;
}

} // namespace pennovar
