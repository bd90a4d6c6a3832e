// SPDX-License-Identifier: MIT
#pragma once

// Made-up byte patterns that the scan's and the kernels' tests both walk.

#include "kernels.h"
#include "test_support.h"

#include <random>

namespace pennovar::test {

// Random data bytes, each an F0 or an F7 instead with the given chance in 1000.
inline Bytes randomBytes(std::size_t size, unsigned perMille, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data) {
        if (random() % 1000 < perMille)
            b = random() % 2 ? pennovar::ExclusiveStart : pennovar::ExclusiveEnd;
        else
            b = static_cast<std::uint8_t>(random() % 0x80);
    }
    return data;
}

inline Bytes with(Bytes data, std::size_t index, std::uint8_t value) {
    data.at(index) = value;
    return data;
}

inline Bytes alternating(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = i % 2 ? pennovar::ExclusiveEnd : pennovar::ExclusiveStart;
    return data;
}

// Data bytes of 40 or more, escape markers among them, and a few below 40.
inline Bytes escapeData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    const std::uint8_t markers[] = {0x50, 0x60, 0x70};
    for (auto& b : data) {
        const unsigned r = random() % 10;
        b = r < 3   ? markers[random() % 3]
            : r < 8 ? static_cast<std::uint8_t>(0x40 + random() % 0x40)
                    : static_cast<std::uint8_t>(random() % 0x40);
    }
    return data;
}

// Data bytes of every value below 80, markers among them as often as others.
inline Bytes sevenBitData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random() % 0x80);
    return data;
}

} // namespace pennovar::test
