// SPDX-License-Identifier: MIT
// Copies a file of exclusives and changes COUNT single data bytes (below 80)
// at random places in the copy, for the comparison benchmark: each change
// keeps the framing, so the copy holds as many messages, COUNT of them changed
// (fewer when two changes meet in one message).
//   make_changed_copy FROM TO COUNT [SEED]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_changed_copy FROM TO COUNT [SEED]\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::perror(!in ? argv[1] : argv[2]);
        return 1;
    }
    std::fseek(in, 0, SEEK_END);
    const long long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    const unsigned long count = std::strtoul(argv[3], nullptr, 0);
    std::mt19937_64 random(argc > 4 ? std::strtoull(argv[4], nullptr, 0) : 1);
    std::set<long long> places;
    while (places.size() < count && static_cast<long long>(places.size()) < size)
        places.insert(static_cast<long long>(random() % static_cast<unsigned long long>(size)));
    std::vector<unsigned char> buffer(1 << 20);
    long long at = 0;
    auto next = places.begin();
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0)
            break;
        for (; next != places.end() && *next < at + static_cast<long long>(got); ++next) {
            // The first data byte from the chosen place on, within this piece.
            for (std::size_t i = static_cast<std::size_t>(*next - at); i < got; ++i) {
                if (buffer[i] < 0x80) {
                    buffer[i] = static_cast<unsigned char>((buffer[i] + 1 + random() % 127) & 0x7F);
                    break;
                }
            }
        }
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            std::perror(argv[2]);
            return 1;
        }
        at += static_cast<long long>(got);
    }
    if (std::ferror(in) || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::fclose(in);
    return 0;
}
