// SPDX-License-Identifier: MIT
// Writes a file shaped like an Electone registration (.B00) of about 300 KB
// for the listing benchmark: one ELS block (F0 43 70 78, 8-bit data) holding
// 48 styles, each a format 0 MIDI file of one track named "User 1" to
// "User 48" with a tempo, a time signature, the format tag and section
// markers and sysex events (XG parameter changes, F0 43 73, F0 43 76, GM
// System On); 10 styles have notes and a CASM chunk, the other 38 are
// 387-byte empty slots; 0 to 3 padding bytes between styles; then the
// block's F7 and a few messages after it.
//   make_registration FILE [SEED]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

void putNumber(Bytes& out, std::uint32_t value) {
    std::uint8_t bytes[5];
    int n = 0;
    bytes[n++] = value & 0x7F;
    while (value >>= 7)
        bytes[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

Bytes chunk(const char* name, const Bytes& body) {
    Bytes out(name, name + 4);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    append(out, body);
    return out;
}

void meta(Bytes& track, std::uint32_t delta, std::uint8_t type, const Bytes& data) {
    putNumber(track, delta);
    track.push_back(0xFF);
    track.push_back(type);
    putNumber(track, static_cast<std::uint32_t>(data.size()));
    append(track, data);
}

void marker(Bytes& track, std::uint32_t delta, const std::string& text) {
    meta(track, delta, 0x06, Bytes(text.begin(), text.end()));
}

// A sysex event: F0, its length, the rest of the message through F7.
void sysex(Bytes& track, std::uint32_t delta, const Bytes& message) {
    putNumber(track, delta);
    track.push_back(0xF0);
    putNumber(track, static_cast<std::uint32_t>(message.size() - 1));
    track.insert(track.end(), message.begin() + 1, message.end());
}

// The sysex events a style opens with, one of each kind.
void setUp(Bytes& track, std::mt19937& random) {
    sysex(track, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    sysex(track, 0, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
    sysex(track, 0,
          {0xF0, 0x43, 0x10, 0x4C, 0x08, static_cast<std::uint8_t>(random() % 16), 0x07,
           static_cast<std::uint8_t>(random() % 128), 0xF7});
    sysex(track, 0, {0xF0, 0x43, 0x73, 0x01, 0x51, 0x05, 0x00, 0x03, 0x00, 0xF7});
    sysex(track, 0, {0xF0, 0x43, 0x76, 0x1A, 0x10, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xF7});
}

const char* const Sections[] = {"SInt",       "Main A",     "Main B",     "Main C",
                                "Main D",     "Fill In AA", "Fill In BB", "Fill In CC",
                                "Fill In DD", "Intro A",    "Ending A"};

Bytes style(int slot, bool notes, std::mt19937& random) {
    Bytes track;
    std::string name = "User " + std::to_string(slot);
    name.resize(16, '\0');
    meta(track, 0, 0x03, Bytes(name.begin(), name.end()));
    meta(track, 0, 0x51, {0x07, 0xA1, 0x20});
    meta(track, 0, 0x58, {0x04, 0x02, 0x18, 0x08});
    marker(track, 0, "SFF1");
    setUp(track, random);
    for (const char* section : Sections) {
        marker(track, 0, section);
        if (!notes)
            continue;
        // Notes on a few channels, then a parameter change.
        for (int step = 0; step < 160; ++step) {
            const auto channel = static_cast<std::uint8_t>(9 + step % 4);
            const auto key = static_cast<std::uint8_t>(36 + random() % 48);
            putNumber(track, 0);
            track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | channel), key,
                                       static_cast<std::uint8_t>(1 + random() % 127)});
            putNumber(track, 240);
            track.insert(track.end(), {static_cast<std::uint8_t>(0x80 | channel), key, 0x40});
        }
        sysex(track, 0,
              {0xF0, 0x43, 0x10, 0x4C, 0x08, static_cast<std::uint8_t>(random() % 16), 0x0B,
               static_cast<std::uint8_t>(random() % 128), 0xF7});
    }
    const Bytes endOfTrack = {0x00, 0xFF, 0x2F, 0x00};
    if (!notes) {
        // An empty slot is 387 bytes: 14 of header, 8 of track header, the
        // rest events; filled up with a sequencer-specific event.
        const std::size_t body = 387 - 14 - 8;
        std::size_t room = body - track.size() - endOfTrack.size() - 4;
        if (room >= 0x80)
            --room; // its length takes two bytes

        meta(track, 0, 0x7F, Bytes(room, 0x00));
    }
    append(track, endOfTrack);
    Bytes file = chunk("MThd", {0x00, 0x00, 0x00, 0x01, 0x07, 0x80});
    append(file, chunk("MTrk", track));
    if (notes) {
        Bytes casm(1200);
        for (auto& byte : casm)
            byte = static_cast<std::uint8_t>(random() % 128);
        append(file, chunk("CASM", chunk("CSEG", casm)));
    }
    return file;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_registration FILE [SEED]\n");
        return 2;
    }
    std::mt19937 random(argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)) : 1);
    Bytes file = {0xF0, 0x43, 0x70, 0x78, 0x00, 0x01};
    // The block's own data: 8-bit bytes, no system status byte.
    for (int i = 0; i < 100000; ++i)
        file.push_back(static_cast<std::uint8_t>(random() % 0xF0));
    for (int slot = 1; slot <= 48; ++slot) {
        append(file, style(slot, slot % 5 == 1, random));
        file.insert(file.end(), random() % 4, 0x00);
    }
    for (int i = 0; i < 20000; ++i)
        file.push_back(static_cast<std::uint8_t>(random() % 0xF0));
    file.push_back(0xF7);
    file.insert(file.end(), {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    file.insert(file.end(), {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
