// SPDX-License-Identifier: MIT
// The kernels on their own: every variant finds, counts, lists and sums what
// a plain loop over the same bytes does.

#include "byte_patterns.h"
#include "kernels.h"
#include "kernels_sysex.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace pennovar;
using namespace pennovar::test;

namespace {

bool isMark(std::uint8_t byte) {
    return byte == ExclusiveStart || byte == ExclusiveEnd;
}

std::vector<std::uint32_t> markOffsets(const Bytes& bytes) {
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isMark(bytes[i]))
            offsets.push_back(static_cast<std::uint32_t>(i));
    }
    return offsets;
}

// The offsets of the F0 bytes that open an exclusive and the F7 bytes that
// end one, a byte at a time.
std::vector<std::uint32_t> turnOffsets(const Bytes& bytes, bool open) {
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == (open ? ExclusiveEnd : ExclusiveStart)) {
            offsets.push_back(static_cast<std::uint32_t>(i));
            open = !open;
        }
    }
    return offsets;
}

} // namespace

TEST(Kernels, EveryVariantFindsAndCountsWhatAPlainLoopDoes) {
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"one F0", bytes({0xF0})},
        {"F7 on a chunk's last byte", with(Bytes(64, 0x01), 63, 0xF7)},
        {"on both sides of a chunk edge", with(with(Bytes(130, 0x00), 63, 0xF0), 64, 0xF7)},
        {"more than four to a chunk", alternating(300)},
        {"nothing but F7", Bytes(4096 + 7, 0xF7)},
        {"nothing but F0", Bytes(200, 0xF0)},
        {"runs of each across chunk edges", with(with(Bytes(300, 0xF0), 64, 0xF7), 191, 0xF7)},
        {"nothing marked", Bytes(200, 0x7F)},
        {"F1 to F6 and F8 among the marks, over more than 64 chunks",
         [] {
             Bytes data = randomBytes(64 * 64 * 2 + 100, 10, 11);
             for (std::size_t i = 5; i < data.size(); i += 37)
                 data[i] = static_cast<std::uint8_t>(0xF0 + i % 9);
             return data;
         }()},
        {"a status byte last", with(Bytes(95, 0x7F), 94, 0x80)},
        {"63 bytes", randomBytes(63, 100, 3)},
        {"65 bytes", randomBytes(65, 100, 4)},
        {"sparse", randomBytes(16 * 1024 + 1, 10, 1)},
        {"dense", randomBytes(1000, 300, 2)},
        {"sparse, dense, sparse",
         [] {
             Bytes data = randomBytes(3000, 10, 5);
             for (const Bytes& part : {randomBytes(3000, 300, 6), randomBytes(3000, 10, 7)})
                 data.insert(data.end(), part.begin(), part.end());
             return data;
         }()},
    };
    ASSERT_FALSE(kernels::available().empty());
    for (const kernels::Set* kernel : kernels::available()) {
        for (const auto& [name, data] : cases) {
            SCOPED_TRACE(std::string(kernel->name) + ", " + name);
            // What follows the bytes would match too, and must be left out.
            Bytes padded = data;
            padded.resize(data.size() + kernels::Chunk, ExclusiveStart);
            std::vector<std::uint32_t> marks(data.size() + kernels::Chunk);
            marks.resize(kernel->listMarks(padded.data(), data.size(), false, marks.data()));
            // A variant may list F1 to F6 too, in their places; nothing else.
            EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()) &&
                        std::adjacent_find(marks.begin(), marks.end()) == marks.end());
            EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [&](std::uint32_t at) {
                return at < data.size() && (data[at] | 7) == ExclusiveEnd;
            }));
            std::erase_if(marks, [&](std::uint32_t at) { return !isMark(data[at]); });
            EXPECT_EQ(marks, markOffsets(data));
            for (const bool open : {false, true}) {
                std::vector<std::uint32_t> out(data.size() + kernels::Chunk);
                const std::size_t count =
                    kernel->listTurns(padded.data(), data.size(), open, out.data());
                out.resize(count);
                EXPECT_EQ(out, turnOffsets(data, open)) << (open ? "open" : "closed");
            }
            // From every start near the beginning, so that each alignment is met.
            for (std::size_t from = 0; from < std::min<std::size_t>(data.size(), 40); ++from) {
                const std::uint8_t* p = padded.data() + from;
                const std::size_t n = data.size() - from;
                const auto first = [&](auto matches) {
                    const auto at = std::find_if(p, p + n, matches);
                    return static_cast<std::size_t>(at - p);
                };
                EXPECT_EQ(kernel->find(p, n, ExclusiveEnd),
                          first([](std::uint8_t b) { return b == ExclusiveEnd; }));
                EXPECT_EQ(kernel->findEither(p, n, ExclusiveStart, ExclusiveEnd),
                          first([](std::uint8_t b) { return isMark(b); }));
                EXPECT_EQ(kernel->findStatus(p, n),
                          first([](std::uint8_t b) { return b >= 0x80; }));
                EXPECT_EQ(kernel->count(p, n, ExclusiveStart),
                          static_cast<std::size_t>(std::count(p, p + n, ExclusiveStart)));
            }
        }
    }
}

TEST(Kernels, TheVariantInUseIsTheOneAskedFor) {
    const char* wanted = std::getenv("PENNOVAR_KERNELS");
    const kernels::Set* asked = wanted && *wanted ? kernels::named(wanted) : nullptr;
    EXPECT_STREQ(kernels::active().name, (asked ? asked : kernels::available().front())->name);
}

namespace {

// Data for the check sum's kernels: markers alone, in runs, after bytes of
// every value.
std::vector<std::pair<const char*, Bytes>> escapeCases() {
    return {
        {"escape data", escapeData(5000, 7)},
        {"data bytes of every value below 80", sevenBitData(5000, 8)},
        {"nothing but markers", Bytes(700, 0x60)},
        {"markers after bytes of every value, 80 to BF among them",
         [] {
             std::mt19937 random(9);
             Bytes data(5000);
             for (auto& b : data)
                 b = random() % 2 ? static_cast<std::uint8_t>(0x50 + 0x10 * (random() % 3))
                                  : static_cast<std::uint8_t>(random());
             return data;
         }()},
        {"lone markers and now and then a run, so that blocks with runs and without alternate",
         [] {
             std::mt19937 random(10);
             Bytes data(5000);
             for (auto& b : data)
                 b = random() % 2 ? 0x45 : 0x12;
             for (std::size_t at = 0; at + 3 < data.size(); at += 20 + random() % 70) {
                 const std::size_t run = random() % 4 == 0 ? 2 + random() % 2 : 1;
                 for (std::size_t k = 0; k < run; ++k)
                     data[at + k] = static_cast<std::uint8_t>(0x50 + 0x10 * (random() % 3));
             }
             return data;
         }()},
        {"bytes of 40 or more before runs of markers",
         [] {
             Bytes data;
             for (int run = 0; run < 90; ++run) {
                 data.push_back(static_cast<std::uint8_t>(run % 2 ? 0x45 : 0x12));
                 data.insert(data.end(), static_cast<std::size_t>(run % 9), 0x70);
             }
             return data;
         }()},
    };
}

} // namespace

// Every variant's blocks of the check sum end where an iteration begins, go
// on through markers side by side and sum what the iterations a byte at a
// time sum.
TEST(Kernels, EveryVariantSumsEscapesAsTheIterationsDo) {
    const auto cases = escapeCases();
    for (const kernels::Set* kernel : kernels::available()) {
        for (const auto& [name, data] : cases) {
            for (std::size_t from = 0; from < 70; from += 3) {
                for (const std::uint64_t room :
                     {std::uint64_t{64}, std::uint64_t{500}, std::uint64_t{100000}}) {
                    SCOPED_TRACE(std::string(kernel->name) + ", " + name + ", from " +
                                 std::to_string(from) + ", room " + std::to_string(room));
                    const std::uint8_t* p = data.data() + from;
                    const std::size_t n = data.size() - from;
                    std::uint64_t sum = 0;
                    const std::size_t taken = kernel->sumEscapes(p, n, room, sum);
                    // The iterations a byte at a time, up to where the kernel stopped.
                    std::size_t i = 0;
                    std::uint64_t expected = 0;
                    while (i < taken) {
                        ASSERT_LT(i, room);
                        std::uint8_t value = p[i];
                        std::size_t step = 1;
                        if (value >= 0x40 && i + 1 < n &&
                            (p[i + 1] == 0x50 || p[i + 1] == 0x60 || p[i + 1] == 0x70)) {
                            value = static_cast<std::uint8_t>((value & 0x3F) |
                                                              ((p[i + 1] - 0x40) << 2));
                            step = 2;
                        }
                        expected += value;
                        i += step;
                    }
                    EXPECT_EQ(i, taken) << "the blocks ended inside an iteration";
                    EXPECT_LE(taken + 2, n);
                    // Runs of markers do not stop the blocks: they go on
                    // until the next 64 and 3 more would pass the end.
                    EXPECT_GT(taken + 64 + 3, std::min<std::uint64_t>(n, room));
                    EXPECT_EQ(sum % 128, expected % 128);
                }
            }
        }
    }
}

namespace {

// The iterations a byte at a time over all of p[0, n), none taking a byte
// past the end.
std::uint64_t escapeSumByIterations(const std::uint8_t* p, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n;) {
        std::uint8_t value = p[i];
        std::size_t step = 1;
        if (value >= 0x40 && i + 1 < n &&
            (p[i + 1] == 0x50 || p[i + 1] == 0x60 || p[i + 1] == 0x70)) {
            value = static_cast<std::uint8_t>((value & 0x3F) | ((p[i + 1] - 0x40) << 2));
            step = 2;
        }
        sum += value;
        i += step;
    }
    return sum;
}

} // namespace

// The padded form sums every byte up to the end, whole blocks and the part
// block after them alike, a marker last included.
TEST(Kernels, EveryVariantSumsEscapesToTheEnd) {
    for (const kernels::Set* kernel : kernels::available()) {
        for (const auto& [name, data] : escapeCases()) {
            for (const std::size_t from : {0, 1, 7, 63}) {
                for (std::size_t n = 0; from + n <= data.size() && n <= 300; ++n) {
                    SCOPED_TRACE(std::string(kernel->name) + ", " + name + ", from " +
                                 std::to_string(from) + ", " + std::to_string(n) + " bytes");
                    std::uint64_t sum = 5;
                    kernel->sumEscapesPadded(data.data() + from, n, sum);
                    ASSERT_EQ(sum % 128, (5 + escapeSumByIterations(data.data() + from, n)) % 128);
                }
            }
            std::uint64_t sum = 0;
            kernel->sumEscapesPadded(data.data(), data.size(), sum);
            EXPECT_EQ(sum % 128, escapeSumByIterations(data.data(), data.size()) % 128) << name;
        }
    }
}

// The catalogue's kernels: every variant agrees with the scalar one.
TEST(ByteSearch, VariantsAgree) {
    using namespace pennovar::kernels;
    std::mt19937 random(1);
    for (int round = 0; round < 3000; ++round) {
        Bytes data(random() % 200);
        // Sparse status bytes as in exclusives, half of them as in random
        // bytes, or every one: a block's places then outnumber what the
        // usual path stores at once.
        // Every fourth round: "M", "T" and status bytes side by side, for the
        // pair lister.
        const unsigned oneIn = round % 3 == 0 ? 8 : round % 3 == 1 ? 1 : 0;
        static constexpr std::uint8_t Pairs[] = {'M', 'T', 0xF0, 'T', 'M', 0x10};
        for (std::uint8_t& b : data)
            b = static_cast<std::uint8_t>(round % 4 == 3          ? Pairs[random() % 6]
                                          : oneIn == 0            ? 0x80 | random()
                                          : random() % oneIn == 0 ? random()
                                                                  : random() % 0x80);
        // Every fifth round: one "MT" among data bytes, where a block without
        // status bytes is passed over at once.
        if (round % 5 == 1 && data.size() >= 2) {
            for (std::uint8_t& b : data)
                b &= 0x7F;
            const std::size_t at = random() % (data.size() - 1);
            data[at] = 'M';
            data[at + 1] = 'T';
        }
        const std::uint8_t threshold = static_cast<std::uint8_t>(random() % 2 ? 0x80 : 0xF0);
        // Half the rounds the stretch begins after an "M", which is not its
        // own: a "T" first in it has no byte before it.
        const std::size_t skip = round % 8 >= 4 && !data.empty() ? 1 : 0;
        if (skip)
            data[0] = 'M';
        const std::uint8_t* first = data.data() + skip;
        const std::uint8_t* last = data.data() + data.size();
        std::vector<std::uint32_t> expected, expectedPairs;
        for (std::size_t i = skip; i < data.size(); ++i) {
            const auto offset = static_cast<std::uint32_t>(i - skip);
            if (data[i] >= threshold)
                expected.push_back(offset);
            if (data[i] >= threshold || (i > skip && data[i] == 'T' && data[i - 1] == 'M'))
                expectedPairs.push_back(offset);
        }
        std::uint64_t sumExpected = 5;
        std::uint8_t xorExpected = 9;
        sum_xor_scalar(first, last, &sumExpected, &xorExpected);
        for (const Set* k : available()) {
            SCOPED_TRACE(k->name);
            std::uint64_t sum = 5;
            std::uint8_t x = 9;
            k->sumXor(first, last, &sum, &x);
            EXPECT_EQ(sum, sumExpected);
            EXPECT_EQ(x, xorExpected);
            // The lists may write up to a chunk past what they return.
            std::vector<std::uint32_t> listed(data.size() + Chunk);
            listed.resize(k->listAtLeast(first, last, threshold, listed.data()));
            EXPECT_EQ(listed, expected);
            std::vector<std::uint32_t> pairs(data.size() + Chunk);
            pairs.resize(k->listAtLeastOrPair(first, last, threshold, 'M', 'T', pairs.data()));
            EXPECT_EQ(pairs, expectedPairs);
        }
    }
}

// The pair lister on a few blocks of data bytes with one or two places
// picked in each: every pair of places of a block, which must come out in
// order wherever the two lie in its words; and pairs whose bytes match "M"
// and "T" only in their low seven bits, which are status bytes and no pair.
TEST(ByteSearch, PairListerPutsEveryTwoPlacesOfABlockInOrder) {
    using namespace pennovar::kernels;
    constexpr std::size_t Size = 3 * 64 + 5; // blocks, and a short one after them
    // The bytes at the first place and before it (in the block before, for
    // its first byte): a status byte, an "MT" (the "T" listed), and
    // the same with a status byte on either side.
    struct Picked {
        std::uint8_t before, at;
    };
    static constexpr Picked Kinds[] = {
        {0x11, 0xF7}, {'M', 'T'}, {0x80 | 'M', 'T'}, {'M', 0x80 | 'T'}, {0x80 | 'M', 0x80 | 'T'}};
    const auto expectedOf = [](const Bytes& data) {
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (data[i] >= 0x80 || (i > 0 && data[i] == 'T' && data[i - 1] == 'M'))
                expected.push_back(static_cast<std::uint32_t>(i));
        }
        return expected;
    };
    std::mt19937 random(7);
    for (std::size_t block = 0; block < 2; ++block) {
        for (std::size_t one = block == 0 ? 1 : 0; one < 64; ++one) {
            for (std::size_t two = one; two < 64; ++two) {
                Bytes data(Size);
                for (std::uint8_t& b : data)
                    b = static_cast<std::uint8_t>(random() % 0x40); // never "M" nor "T"
                const Picked& kind = Kinds[(one + two) % std::size(Kinds)];
                const std::size_t first = block * 64 + one, second = block * 64 + two;
                data[first - 1] = kind.before;
                data[first] = kind.at;
                data[second] = 0xF0;
                const std::vector<std::uint32_t> expected = expectedOf(data);
                for (const Set* k : available()) {
                    std::vector<std::uint32_t> listed(data.size() + Chunk);
                    listed.resize(k->listAtLeastOrPair(data.data(), data.data() + data.size(), 0x80,
                                                       'M', 'T', listed.data()));
                    ASSERT_EQ(listed, expected) << k->name << " at " << first << ", " << second;
                }
            }
        }
    }
}
