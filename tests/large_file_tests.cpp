// SPDX-License-Identifier: MIT
// Large files through pennovar-report. A sparse file of 5 GiB with exclusives
// near its start and its end: true sizes and positions, the model byte and
// check sum read from the right places, and no more memory than for a file of
// 1 MiB. And 4 GiB of nothing but exclusives: counts past the 32-bit limit.

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pennovar::test;

namespace {

// Near the start: a small exclusive of a model 0B.
const Bytes Small = bytes({0xF0, 0x43, 0x10, 0x0B, 0x00, 0xF7});
// Near the end, the biggest: model 72 with a check sum that validates.
const Bytes& Biggest = CheckSumExample;
constexpr std::uint64_t SmallAt = 100;
constexpr std::uint64_t AfterBiggest = 84; // bytes after its F7

// A file of `size` bytes, holes but for the two exclusives. False when the
// file system gave it real blocks (no sparse files here).
bool writeSparse(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const auto biggestAt = static_cast<off_t>(size - AfterBiggest - Biggest.size());
    bool ok =
        ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::pwrite(fd, Small.data(), Small.size(), SmallAt) == static_cast<ssize_t>(Small.size()) &&
        ::pwrite(fd, Biggest.data(), Biggest.size(), biggestAt) ==
            static_cast<ssize_t>(Biggest.size());
    struct stat st {};
    ok = ok && ::fstat(fd, &st) == 0 &&
         static_cast<std::uint64_t>(st.st_blocks) * 512 < std::uint64_t{1} << 20;
    ::close(fd);
    return ok;
}

struct Measured {
    int status = -1;
    std::string out;
    long peakKiB = 0;
};

// Runs pennovar-report with the arguments; its output and its peak resident memory.
Measured report(const std::vector<std::string>& args, const std::string& outPath) {
    Measured m;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PENNOVAR_REPORT_TOOL));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKiB = usage.ru_maxrss;
    const Bytes text = readBytes(outPath);
    m.out.assign(text.begin(), text.end());
    return m;
}

// The lines a file of `size` bytes must give.
std::vector<std::string> expectedLines(std::uint64_t size) {
    const std::uint64_t biggestF0 = size - AfterBiggest - Biggest.size() + 1; // 1-based
    return {
        "Count 1     This Exclusive Size = 5\n",
        "Count 2     This Exclusive Size = 15\n",
        "Total File Size = " + std::to_string(size) + "\n",
        "Unused Exclusive Bytes = " + std::to_string(size - 20) + "\n",
        "Percentage Exclusive = " + std::to_string(20 * 100 / size) + "%\n",
        "Yamaha Model ID = 72 = HS Series\n",
        "Start CS from 01\n\nCombination Target 003A\n",
        "First Exclusive Starts at byte No: " + std::to_string(biggestF0) + "\n",
        "Data Check Sum of biggest Exclusive file (15) has been correctly validated\n",
        "Total Bytes Counted = " + std::to_string(size) + "\nNumber of F0's found = 2\n",
        // From the biggest exclusive's F0 to the end of the file.
        " Total Bytes in File                = " + std::to_string(Biggest.size() + AfterBiggest) +
            "\n",
    };
}

TEST(LargeFile, SparseFiveGibibytesGiveTrueSizesPositionsAndChecksInFixedMemory) {
    constexpr std::uint64_t Large = std::uint64_t{5} << 30;
    constexpr std::uint64_t Small1MiB = std::uint64_t{1} << 20;
    TempDir dir;
    const std::string large = (dir.path() / "LARGE.EVT").string();
    const std::string small = (dir.path() / "SMALL.EVT").string();
    if (!writeSparse(large, Large) || !writeSparse(small, Small1MiB))
        GTEST_SKIP() << "no sparse files on the file system of " << dir.path();

    const std::vector<std::string> actions = {"--analyse", "--starts", "--biggest"};
    auto args = [&](const std::string& path) {
        std::vector<std::string> a = actions;
        a.push_back(path);
        return a;
    };
    const Measured base = report(args(small), (dir.path() / "small.out").string());
    const Measured run = report(args(large), (dir.path() / "large.out").string());

    ASSERT_EQ(base.status, 0) << base.out;
    ASSERT_EQ(run.status, 0) << run.out;
    for (const std::string& line : expectedLines(Small1MiB))
        EXPECT_NE(base.out.find(line), std::string::npos) << line;
    for (const std::string& line : expectedLines(Large))
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << run.out;

    // The file is read through a fixed buffer: 5 GiB take what 1 MiB takes.
    // The margin absorbs allocator noise (larger under the sanitizers); memory
    // that grew with the file would be counted in gigabytes.
    EXPECT_LE(run.peakKiB, base.peakKiB + 8 * 1024)
        << "peak " << run.peakKiB << " KiB for 5 GiB, " << base.peakKiB << " KiB for 1 MiB";
    std::printf("peak resident memory: %ld KiB for 5 GiB, %ld KiB for 1 MiB\n", run.peakKiB,
                base.peakKiB);
}

// Two sparse files of 5 GiB that differ in one data byte of the exclusive
// near the end: the comparison names it, past the 32-bit limit, at its true
// offset on both sides.
TEST(LargeFile, ComparisonGivesTrueOffsetsPastFourGibibytes) {
    constexpr std::uint64_t Large = std::uint64_t{5} << 30;
    TempDir dir;
    const std::string a = (dir.path() / "A.EVT").string();
    const std::string b = (dir.path() / "B.EVT").string();
    if (!writeSparse(a, Large) || !writeSparse(b, Large))
        GTEST_SKIP() << "no sparse files on the file system of " << dir.path();
    const std::uint64_t biggestAt = Large - AfterBiggest - Biggest.size();
    const std::uint8_t changed = Biggest[6] ^ 1;
    const int fd = ::open(b.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &changed, 1, static_cast<off_t>(biggestAt + 6)), 1);
    ::close(fd);

    const Measured run = report({"--compare", "--json", a, b}, (dir.path() / "out").string());
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string at = std::to_string(biggestAt);
    EXPECT_NE(run.out.find("\"unchanged\": 1, \"changed\": 1, \"added\": 0, \"removed\": 0"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"kind\": \"changed\", \"a_offset\": " + at + ", \"b_offset\": " + at +
                           ", \"a_length\": 16, \"b_length\": 16, "
                           "\"first_difference\": 6, \"differing_bytes\": 1"),
              std::string::npos)
        << run.out;
}

// Runs pennovar-report on the path and keeps only the end of its output (the
// lines of every exclusive would fill a disk); the exit status.
int reportTail(const std::string& path, std::string& tail) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl(PENNOVAR_REPORT_TOOL, PENNOVAR_REPORT_TOOL, path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    constexpr std::size_t Keep = 4096;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], chunk.data(), chunk.size());
        if (got <= 0)
            break;
        tail.append(chunk.data(), static_cast<std::size_t>(got));
        if (tail.size() > 2 * Keep)
            tail.erase(0, tail.size() - Keep);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LargeFile, CountsGoOnPastTheThirtyTwoBitLimit) {
    // 2^31 + 10 exclusives of the two bytes F0 F7: the starts and ends counted
    // in 32 bits would turn negative at the 2^31st.
    constexpr std::uint64_t Pairs = (std::uint64_t{1} << 31) + 10;
    TempDir dir;
    struct statvfs fs {};
    if (::statvfs(dir.path().c_str(), &fs) != 0 ||
        static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize <
            2 * Pairs + (std::uint64_t{1} << 30))
        GTEST_SKIP() << "less than 5 GiB free in " << dir.path();
    const std::string path = (dir.path() / "PAIRS.EVT").string();
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        Bytes block(std::size_t{1} << 20);
        for (std::size_t i = 0; i < block.size(); i += 2) {
            block[i] = 0xF0;
            block[i + 1] = 0xF7;
        }
        std::uint64_t left = 2 * Pairs;
        while (left > 0) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n));
            left -= n;
        }
        ASSERT_EQ(::close(fd), 0);
    }
    std::string tail;
    const int status = reportTail(path, tail);
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0) << tail;
    const std::string count = std::to_string(Pairs);
    for (const std::string& line : {"Total File Size = " + std::to_string(2 * Pairs) + "\n",
                                    " Number of Exclusive Starts Found = " + count + "\n",
                                    " Number of Exclusive Ends Found   = " + count + "\n",
                                    std::string("*********** File is good *****************\n")})
        EXPECT_NE(tail.find(line), std::string::npos) << "missing: " << line << tail;
}

} // namespace
