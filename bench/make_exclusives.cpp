// Writes a file of back-to-back exclusives of 10 to 400 bytes (F0, data
// bytes below 80, F7) of the given size, for the benchmarks.
//   make_exclusives FILE SIZE [SEED]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_exclusives FILE SIZE [SEED]\n");
        return 2;
    }
    const unsigned long long size = std::strtoull(argv[2], nullptr, 0);
    std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 1);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> chunk;
    chunk.reserve(1 << 20);
    unsigned long long written = 0;
    while (written < size) {
        chunk.clear();
        while (chunk.size() < (1u << 20) - 512) {
            const unsigned length = 10 + static_cast<unsigned>(random() % 391);
            chunk.push_back(0xF0);
            for (unsigned i = 2; i < length; ++i)
                chunk.push_back(static_cast<unsigned char>(random() & 0x7F));
            chunk.push_back(0xF7);
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), size - written));
        std::fwrite(chunk.data(), 1, n, out);
        written += n;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
