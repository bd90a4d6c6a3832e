// SPDX-License-Identifier: MIT
#include "catalog_support.h"

namespace pennovar::test {

namespace {

// Builds the bytes that tests give to the catalogue: exclusive messages with their check sums, and
// MIDI file chunks with their lengths. A message is put together from front to back, because its
// check sum is taken over the bytes already in place. Except in sdsPacket the sum comes from
// complement, and the formats differ in the offset it starts from. chunk and join are the pieces
// from which style assembles a whole file, and listBytes runs the catalogue over bytes and returns
// what its visitor kept.
std::uint8_t complement(const Bytes& bytes, std::size_t from, std::size_t to) {
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += bytes[i];
    // Sum and check sum together are a multiple of 128: a sum of 3 gives 7D. The outer modulo
    // turns 128 into 0 when the sum is already a multiple, as 80 would not be a data byte.
    return static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

} // namespace

Listed listBytes(const Bytes& data, bool raw, bool keepContent) {
    KeepingVisitor visitor(keepContent);
    catalog::catalogBytes(data.data(), data.size(), visitor, catalog::Options{raw});
    return visitor.listed;
}

// The count is split into two seven-bit halves, 200 bytes giving 01 48. From 16384 bytes on, the
// upper half would no longer be a data byte.
Bytes yamahaBulk(int format, const Bytes& data) {
    Bytes m = {0xF0,
               0x43,
               0x00,
               static_cast<std::uint8_t>(format),
               static_cast<std::uint8_t>(data.size() >> 7),
               static_cast<std::uint8_t>(data.size() & 0x7F)};
    m.insert(m.end(), data.begin(), data.end());
    // Starts at offset 6, so only the data is summed.
    m.push_back(complement(m, 6, m.size()));
    m.push_back(0xF7);
    return m;
}

// The count covers the data alone, while the sum starts at offset 4 and takes in the count, the
// address and the data.
Bytes yamahaAddress(int model, const Bytes& address, const Bytes& data) {
    Bytes m = {0xF0,
               0x43,
               0x00,
               static_cast<std::uint8_t>(model),
               static_cast<std::uint8_t>(data.size() >> 7),
               static_cast<std::uint8_t>(data.size() & 0x7F)};
    m.insert(m.end(), address.begin(), address.end());
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(complement(m, 4, m.size()));
    m.push_back(0xF7);
    return m;
}

Bytes yamahaReface(const Bytes& body) {
    // Length = count + 9: the count covers the bytes from offset 7 up to the check sum.
    Bytes m = {0xF0,
               0x43,
               0x00,
               0x7F,
               0x1C,
               static_cast<std::uint8_t>(body.size() >> 7),
               static_cast<std::uint8_t>(body.size() & 0x7F)};
    m.insert(m.end(), body.begin(), body.end());
    m.push_back(complement(m, 7, m.size()));
    m.push_back(0xF7);
    return m;
}

Bytes roland(const Bytes& model, int command, const Bytes& body) {
    Bytes m = {0xF0, 0x41, 0x10};
    m.insert(m.end(), model.begin(), model.end());
    m.push_back(static_cast<std::uint8_t>(command));
    // The model may have any length, so the start of the sum is noted here; model and command stay
    // out of it.
    const std::size_t from = m.size();
    m.insert(m.end(), body.begin(), body.end());
    m.push_back(complement(m, from, m.size()));
    m.push_back(0xF7);
    return m;
}

Bytes sdsPacket(int packet, const Bytes& data) {
    Bytes m = {0xF0, 0x7E, 0x00, 0x02, static_cast<std::uint8_t>(packet)};
    m.insert(m.end(), data.begin(), data.end());
    std::uint8_t x = 0;
    // An exclusive or of everything after the F0, not a sum: packet 0 without data gives 7E ^ 00 ^
    // 02 ^ 00 = 7C.
    for (std::size_t i = 1; i < m.size(); ++i)
        x ^= m[i];
    m.push_back(x & 0x7F);
    m.push_back(0xF7);
    return m;
}

// Seven bits a byte, built from the last byte to the first, with the top bit set on all but the
// last: 480 gives 83 60, and 0 gives the single byte 00.
Bytes vlq(std::uint32_t value) {
    Bytes out = {static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// The length is written high byte first and counts the body only. The type is copied as it is, so
// the caller has to pass exactly four characters.
Bytes chunk(const std::string& type, const Bytes& body) {
    Bytes out(type.begin(), type.end());
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Only the low byte of the track count is written, so it holds up to 255 tracks.
Bytes smfHeader(int tracks) {
    return chunk("MThd", {0x00, 0x01, 0x00, static_cast<std::uint8_t>(tracks), 0x01, 0xE0});
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes style(const std::string& name, bool notes, bool casm) {
    Bytes padded(name.begin(), name.end());
    // The name event below states a fixed length of 10 hex, so a shorter name is filled with zeros
    // and a longer one cut.
    padded.resize(16, 0x00);
    // The length is a single byte, which holds for texts of up to 127 characters.
    const auto text = [](int type, const std::string& t) {
        return join({bytes({0x00, 0xFF, static_cast<std::uint8_t>(type),
                            static_cast<std::uint8_t>(t.size())}),
                     Bytes(t.begin(), t.end())});
    };
    // Every event begins with its delta time. The exclusive's length 08 counts the bytes after it,
    // F7 included; the second note event has no status byte and ends the note with velocity 0.
    // Without notes an empty part is joined, which adds nothing.
    const Bytes events = join({
        join({bytes({0x00, 0xFF, 0x03, 0x10}), padded}),
        bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}),
        bytes({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}),
        text(0x06, "SFF1"),
        text(0x06, "SInt"),
        bytes({0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}),
        notes ? bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00}) : Bytes{},
        text(0x06, "Main A"),
        bytes({0x00, 0xFF, 0x2F, 0x00}),
    });
    // CASM follows the track as a chunk of its own and wraps a CSEG chunk, so its length is 4 + 4
    // + 3 = 11.
    return join({chunk("MThd", {0x00, 0x00, 0x00, 0x01, 0x07, 0x80}), chunk("MTrk", events),
                 casm ? chunk("CASM", chunk("CSEG", bytes({0x00, 0x01, 0x02}))) : Bytes{}});
}

} // namespace pennovar::test
