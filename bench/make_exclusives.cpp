// SPDX-License-Identifier: MIT
// Writes a generated file of the given size for the benchmarks, in one of
// these shapes:
//   exclusives  back-to-back exclusives of 10 to 400 bytes (F0, data bytes
//               below 80, F7); the default
//   one         one exclusive over the whole file: F0, data bytes below 80, F7
//   f0          nothing but F0 bytes
//   random      bytes of every value, evenly spread
//   electone    back-to-back Electone HS parameter messages of 100 to 400
//               bytes (F0 43 1n 72, data bytes below 80, check sum, F7)
//   make_exclusives [--shape=SHAPE] FILE SIZE [SEED]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Shape { Exclusives, One, F0, Random, Electone };

bool shapeNamed(const std::string& name, Shape& shape) {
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
void appendElectone(std::mt19937_64& random, unsigned length, std::vector<unsigned char>& chunk) {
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
void nextChunk(Shape shape, std::mt19937_64& random, unsigned long long written,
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

} // namespace

int main(int argc, char** argv) {
    Shape shape = Shape::Exclusives;
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "--shape=", 8) == 0) {
        if (!shapeNamed(argv[1] + 8, shape)) {
            std::fprintf(stderr, "make_exclusives: unknown shape %s\n", argv[1] + 8);
            return 2;
        }
        ++first;
    }
    if (argc - first < 2) {
        std::fprintf(stderr,
                     "usage: make_exclusives [--shape=exclusives|one|f0|random|electone] FILE SIZE "
                     "[SEED]\n");
        return 2;
    }
    const char* path = argv[first];
    const unsigned long long size = std::strtoull(argv[first + 1], nullptr, 0);
    std::mt19937_64 random(argc - first > 2 ? std::strtoull(argv[first + 2], nullptr, 0) : 1);
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        return 1;
    }
    std::vector<unsigned char> chunk;
    chunk.reserve(1 << 20);
    unsigned long long written = 0;
    while (written < size) {
        nextChunk(shape, random, written, size, chunk);
        const std::size_t n =
            static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), size - written));
        std::fwrite(chunk.data(), 1, n, out);
        written += n;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
