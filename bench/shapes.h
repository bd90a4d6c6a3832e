// SPDX-License-Identifier: MIT
// The generated shapes of the benchmarks' files, a piece at a time, for the
// programs that write them (make_exclusives) and those that list them in
// memory (list_speed).
//   exclusives  back-to-back exclusives of 10 to 400 bytes (F0, data bytes
//               below 80, F7)
//   one         one exclusive over the whole file: F0, data bytes below 80, F7
//   f0          nothing but F0 bytes
//   random      bytes of every value, evenly spread
//   electone    back-to-back Electone HS parameter messages of 100 to 400
//               bytes (F0 43 1n 72, data bytes below 80, check sum, F7)
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bench_shapes {

enum class Shape { Exclusives, One, F0, Random, Electone };

inline bool shapeNamed(const std::string& name, Shape& shape) {
    const std::pair<const char*, Shape> names[] = {
        {"exclusives", Shape::Exclusives}, {"one", Shape::One},           {"f0", Shape::F0},
        {"random", Shape::Random},         {"electone", Shape::Electone},
    };
    for (const auto& [text, value] : names) {
        if (name == text) {
            shape = value;
            return true;
        }
    }
    return false;
}

// Appends an Electone message of `length` bytes from its F0 through its F7,
// with the check sum its escape rule gives: the bytes from offset 5 to the
// stop summed modulo 128, a byte of 40 or more joined with a following 50,
// 60 or 70; the stored sum just before the F7.
inline void appendElectone(std::mt19937_64& random, unsigned length,
                           std::vector<unsigned char>& chunk) {
    const std::size_t f0 = chunk.size();
    const unsigned n = length - 1; // the F7's offset
    chunk.push_back(0xF0);
    chunk.push_back(0x43);
    chunk.push_back(static_cast<unsigned char>(0x10 | (random() & 0x0F)));
    chunk.push_back(0x72);
    for (unsigned i = 4; i < n; ++i)
        chunk.push_back(static_cast<unsigned char>(random() & 0x7F));
    chunk.push_back(0xF7);
    const unsigned char* m = chunk.data() + f0;
    unsigned sum = 0;
    unsigned at = 5;
    for (; at + 3 < n; ++at) {
        unsigned value = m[at];
        if (value >= 0x40 && (m[at + 1] == 0x50 || m[at + 1] == 0x60 || m[at + 1] == 0x70))
            value = (value & 0x3F) | ((m[++at] - 0x40u) << 2);
        sum += value;
    }
    chunk[f0 + n - 1] = static_cast<unsigned char>((sum + m[at]) & 0x7F);
}

// The next piece of the file, about a mebibyte; `written` bytes are out.
inline void nextChunk(Shape shape, std::mt19937_64& random, unsigned long long written,
                      unsigned long long size, std::vector<unsigned char>& chunk) {
    constexpr std::size_t Piece = (1u << 20) - 512;
    chunk.clear();
    switch (shape) {
    case Shape::Exclusives:
        while (chunk.size() < Piece) {
            const unsigned length = 10 + static_cast<unsigned>(random() % 391);
            chunk.push_back(0xF0);
            for (unsigned i = 2; i < length; ++i)
                chunk.push_back(static_cast<unsigned char>(random() & 0x7F));
            chunk.push_back(0xF7);
        }
        break;
    case Shape::One:
        while (chunk.size() < Piece)
            chunk.push_back(static_cast<unsigned char>(random() & 0x7F));
        if (written == 0)
            chunk.front() = 0xF0;
        if (written + chunk.size() >= size)
            chunk[static_cast<std::size_t>(size - written - 1)] = 0xF7;
        break;
    case Shape::Electone:
        while (chunk.size() < Piece)
            appendElectone(random, 100 + static_cast<unsigned>(random() % 301), chunk);
        break;
    case Shape::F0:
        chunk.assign(Piece, 0xF0);
        break;
    case Shape::Random:
        while (chunk.size() < Piece) {
            const auto word = random();
            for (int k = 0; k < 8; ++k)
                chunk.push_back(static_cast<unsigned char>(word >> (8 * k)));
        }
        break;
    }
}

// `size` bytes of a shape, made in memory as make_exclusives writes them.
inline std::vector<unsigned char> shaped(Shape shape, std::size_t size,
                                         std::mt19937_64::result_type seed = 1) {
    std::mt19937_64 random(seed);
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> chunk;
    while (bytes.size() < size) {
        nextChunk(shape, random, bytes.size(), size, chunk);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    bytes.resize(size);
    return bytes;
}

} // namespace bench_shapes
