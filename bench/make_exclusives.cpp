// SPDX-License-Identifier: MIT
// Writes a generated file of the given size for the benchmarks, in one of
// the shapes of shapes.h (exclusives by default).
//   make_exclusives [--shape=SHAPE] FILE SIZE [SEED]

#include "shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace bench_shapes;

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
