// SPDX-License-Identifier: MIT
// Writes a tree of files of back-to-back exclusives (F0 7D, data bytes below
// 80, F7) for the folder-check benchmark: COUNT files of MIN to MAX bytes, spread
// over folders of 100 files each. With LINKS, only the first LINKS files are
// written and every later one is a hard link to one of them: a million
// names then take no room for their bytes.
//   make_tree DIR COUNT MIN MAX [SEED [LINKS]]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_tree DIR COUNT MIN MAX [SEED]\n");
        return 2;
    }
    const std::filesystem::path top = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 0);
    const unsigned long long low = std::strtoull(argv[3], nullptr, 0);
    const unsigned long long high = std::strtoull(argv[4], nullptr, 0);
    std::mt19937_64 random(argc > 5 ? std::strtoull(argv[5], nullptr, 0) : 1);
    const unsigned long written = argc > 6 ? std::strtoul(argv[6], nullptr, 0) : count;
    std::vector<unsigned char> bytes;
    for (unsigned long n = 0; n < count; ++n) {
        const std::filesystem::path folder = top / ("d" + std::to_string(n / 100));
        if (n % 100 == 0)
            std::filesystem::create_directories(folder);
        if (written > 0 && n >= written) {
            const unsigned long like = n % written;
            const std::string from =
                (top / ("d" + std::to_string(like / 100)) / ("f" + std::to_string(like) + ".syx"))
                    .string();
            const std::string path = (folder / ("f" + std::to_string(n) + ".syx")).string();
            if (::link(from.c_str(), path.c_str()) != 0) {
                std::perror(path.c_str());
                return 1;
            }
            continue;
        }
        const unsigned long long size = low + random() % (high - low + 1);
        bytes.clear();
        // Whole messages only, the last one cut to fit, so every file is sound.
        while (bytes.size() + 1 < size) {
            const unsigned long long room = size - bytes.size();
            unsigned long long length = 10 + random() % 391;
            if (length > room || room - length < 2)
                length = room;
            bytes.push_back(0xF0);
            // Non-commercial ID: no maker's check-sum rule applies to random bytes.
            if (length > 2)
                bytes.push_back(0x7D);
            for (unsigned long long i = 3; i < length; ++i)
                bytes.push_back(static_cast<unsigned char>(random() & 0x7F));
            bytes.push_back(0xF7);
        }
        if (bytes.size() < size)
            bytes.push_back(0x00);
        const std::string path = (folder / ("f" + std::to_string(n) + ".syx")).string();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
