// SPDX-License-Identifier: MIT
// Writes the seed corpus of the session fuzzer into the folder given: crafted
// exclusives with valid check sums, escape pairs, runs of 400 and 401 bytes and
// files past 64 KiB, each behind a few step headers (see fuzz_session.cpp).

#include "byte_steps.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// F0 43 70 MODEL 12, the data, a first target, the check sum and F7; the check
// sum is made valid (and never 00, which is not accepted).
Bytes exclusive(std::uint8_t model, Bytes data) {
    Bytes ex = {0xF0, 0x43, 0x70, model, 0x12};
    ex.insert(ex.end(), data.begin(), data.end());
    ex.push_back(0x00); // first target
    ex.push_back(0x00); // check sum, set below
    ex.push_back(0xF7);
    for (int tweak = 0; tweak < 128; ++tweak) {
        ex[ex.size() - 2] = pennovar::reference::checkSum(ex);
        if (ex[ex.size() - 2] != 0)
            break;
        ex[5] = static_cast<std::uint8_t>((ex[5] + 1) & 0x3F);
    }
    return ex;
}

Bytes payload(std::size_t size, unsigned seed) {
    Bytes data;
    std::uint32_t x = seed * 2654435761u + 1;
    while (data.size() < size) {
        x = x * 1103515245u + 12345u;
        const auto b = static_cast<std::uint8_t>((x >> 16) & 0x7F);
        if (b >= 0x40) {
            // An escape pair, or a byte with a follower that is no marker.
            data.push_back(b | 0x40);
            if (data.size() < size)
                data.push_back(static_cast<std::uint8_t>(0x50 + 0x10 * (x % 4)));
        } else {
            data.push_back(b);
        }
    }
    data.resize(size);
    return data;
}

// A run of `size` bytes, F0 and F7 included, for the exclusives view.
Bytes run(std::size_t size) {
    Bytes r(size, 0x11);
    r.front() = 0xF0;
    r.back() = 0xF7;
    return r;
}

void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

Bytes filler(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

struct Header {
    std::uint8_t h[7];
};

// Step codes: 0 analyse, 1 start tally, 2 end tally, 3 exclusives view,
// 4 biggest view, 5 first view, 6 lead-in view, 7 FILE button.
Header header(unsigned steps, std::initializer_list<unsigned> codes, std::uint8_t flags = 0,
              std::uint8_t texts = 0, std::uint8_t repeat = 0, std::uint8_t console = 0) {
    std::uint32_t p = 0;
    unsigned i = 0;
    for (unsigned c : codes)
        p |= (c & 7u) << (3 * i++);
    Header h{};
    h.h[0] = static_cast<std::uint8_t>(((steps - 1) & 7u) | flags);
    h.h[1] = static_cast<std::uint8_t>(p);
    h.h[2] = static_cast<std::uint8_t>(p >> 8);
    h.h[3] = static_cast<std::uint8_t>(p >> 16);
    h.h[4] = texts;
    h.h[5] = repeat;
    h.h[6] = console;
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    std::vector<std::pair<std::string, Bytes>> files;
    files.push_back(
        {"thirteen",
         {0x00, 0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x05, 0xF0, 0x7E}});
    files.push_back({"validated",
                     {0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F, 0x10, 0x20,
                      0x00, 0x3A, 0xF7}});
    files.push_back({"not-validated",
                     {0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F, 0x10, 0x20,
                      0x00, 0x3B, 0xF7}});
    files.push_back({"escape-at-end",
                     {0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x50, 0x11, 0x3A, 0xF7}});
    files.push_back({"short", {0xF0, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0}});
    files.push_back({"ends-on-f0", {0x00, 0x11, 0x22, 0xF0}});
    files.push_back({"model-past-end", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}});
    files.push_back({"empty", {}});
    {
        Bytes rego = exclusive(0x0B, payload(30, 1));
        append(rego, exclusive(0x72, payload(1200, 2)));
        append(rego, exclusive(0x0B, payload(1200, 3))); // equal size: the first stays
        files.push_back({"rego", rego});
    }
    {
        Bytes six;
        for (unsigned i = 0; i < 6; ++i)
            append(six, exclusive(0x72, payload(20 + i, 10 + i)));
        files.push_back({"six", six});
    }
    {
        Bytes runs = run(400);
        append(runs, {0x05, 0xF7, 0x06});
        append(runs, run(401));
        append(runs, run(3));
        files.push_back({"runs-400-401", runs});
    }
    {
        Bytes big = exclusive(0x72, payload(250, 4)); // head, banner and tail
        append(big, {0x01, 0xF7, 0x02});
        append(big, exclusive(0x0B, payload(10, 5)));
        files.push_back({"biggest-view", big});
    }
    {
        // Past 64 KiB, with the biggest exclusive beyond it.
        Bytes wide = filler(65530, 0x00);
        append(wide, exclusive(0x0B, payload(900, 6)));
        wide.resize(70000, 0x7E);
        files.push_back({"past-64k", wide});
    }
    {
        // An exclusive across the edge of the file's read buffer (128 KiB).
        Bytes edge = exclusive(0x72, payload(100, 7));
        append(edge, filler(131072 - edge.size() - 500, 0x20));
        append(edge, exclusive(0x0B, payload(1500, 8)));
        append(edge, {0xF0, 0x01, 0x02});
        files.push_back({"buffer-edge", edge});
    }

    {
        // A MIDI file for the catalogue: a sysex event, F7 packets, running
        // status after a meta event, two tracks.
        const Bytes track1 = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                              0x10, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01,
                              0x41, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
        const Bytes track2 = {0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C, 0x20, 0xF7, 0x04, 0x00, 0x00,
                              0x7E, 0x00, 0x00, 0xF7, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
        Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xE0};
        for (const Bytes* t : {&track1, &track2}) {
            append(song, {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(t->size())});
            append(song, *t);
        }
        files.push_back({"song-mid", song});
    }

    const std::vector<std::pair<std::string, Header>> headers = {
        {"analyse", header(1, {0})},
        {"analyse-biggest", header(2, {0, 4})},
        {"view-first", header(3, {4, 3, 0})},
        {"all", header(8, {5, 0, 1, 2, 3, 4, 5, 6})},
        {"reselect", header(5, {0, 7, 4, 7, 0})},
        {"typed", header(2, {0, 0}, 0x08 | 0x20, 0x32, 0x00)},
        {"typed-often", header(3, {0, 3, 0}, 0x08 | 0x40, 0x51, 0x08)},
        // Each further kernel variant; a console lending a small buffer of
        // text, or of records, with text typed where the scan paces its lines.
        {"variant-2", header(1, {0}, 0, 0, 0, 0x01)},
        {"variant-3", header(1, {0}, 0, 0, 0, 0x02)},
        {"variant-4", header(1, {0}, 0, 0, 0, 0x03)},
        {"lent-text", header(2, {0, 4}, 0x08 | 0x20, 0x00, 0x00, 0x04 | 0x10)},
        {"lent-records", header(2, {0, 0}, 0x08, 0x00, 0x00, 0x01 | 0x04 | 0x08)},
    };

    for (const auto& [fileName, content] : files) {
        for (const auto& [headerName, h] : headers) {
            std::ofstream out(folder / (fileName + "-" + headerName), std::ios::binary);
            out.write(reinterpret_cast<const char*>(h.h), sizeof h.h);
            out.write(reinterpret_cast<const char*>(content.data()),
                      static_cast<std::streamsize>(content.size()));
        }
    }
    std::printf("%zu seeds in %s\n", files.size() * headers.size(), folder.c_str());
    return 0;
}
