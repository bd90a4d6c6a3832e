// SPDX-License-Identifier: MIT
// The scan's fast path against the steps it stands for, taken a byte at a
// time; the kernels it works from have their own tests (kernels_tests.cpp).

#include "analysis.h"
#include "byte_file.h"
#include "byte_patterns.h"
#include "byte_steps.h"
#include "errors.h"
#include "handler.h"
#include "line_buffer.h"
#include "selection.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

using namespace pennovar;
using namespace pennovar::test;

TEST(ByteFileOps, BufferedBytesShowTheFileAsItIs) {
    // Moving on by whole buffers, parts of them, single reads and seeks back.
    const Bytes data = randomBytes(ByteFile::BufferSize * 2 + 5000, 20, 9);
    TempDir dir;
    ByteFile file;
    file.openByName(dir.write("f", data));
    std::mt19937 random(3);
    int seeksBack = 0;
    unsigned step = 0;
    for (;;) {
        const std::span<const std::uint8_t> buffered = file.buffered();
        if (buffered.empty())
            break;
        ASSERT_LE(file.position() + buffered.size(), data.size());
        ASSERT_TRUE(std::equal(buffered.begin(), buffered.end(),
                               data.begin() + static_cast<std::ptrdiff_t>(file.position())));
        // Asked again without a move, the same bytes, the buffer not filled again.
        const std::uint64_t filled = file.fillings();
        ASSERT_EQ(file.buffered().data(), buffered.data());
        ASSERT_EQ(file.fillings(), filled);
        const std::size_t left = buffered.size();
        switch (step++ % 6) {
        case 0:
            file.advance(left);
            break;
        case 1:
        case 2:
            file.advance(1 + random() % std::min<std::size_t>(left, 9000));
            break;
        case 3:
        case 4:
            ASSERT_EQ(file.readNext(), data[file.position()]);
            break;
        default:
            if (seeksBack++ < 20)
                file.seek(static_cast<std::int64_t>(
                    file.position() - std::min<std::uint64_t>(file.position(), 70000)));
            else
                file.advance(left);
        }
    }
    EXPECT_EQ(file.position(), data.size());
    EXPECT_GT(seeksBack, 0);
}

namespace {

// All a scan leaves behind.
struct Outcome {
    std::string text;
    std::vector<std::string> errors;
    std::uint64_t bytes, total, biggest, biggestStart, currentStart, count1, count2;
    std::uint8_t currentByte;
    bool toggle;
    std::string starts, ends;
    std::optional<std::uint64_t> position;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << "bytes " << o.bytes << ", total " << o.total << ", biggest " << o.biggest << " at "
         << o.biggestStart << ", current start " << o.currentStart << ", sizes " << o.count1 << "/"
         << o.count2 << ", byte " << int(o.currentByte) << ", toggle " << o.toggle << ", counts "
         << o.starts << "/" << o.ends << ", position "
         << (o.position ? std::to_string(*o.position) : "closed") << ", errors " << o.errors.size()
         << ", " << o.text.size() << " bytes of text";
}

template <class Console>
Outcome scanOn(Console& console, void (*scan)(Session&), const std::string& path,
               const std::string& starts = "0") {
    MemoryFields fields;
    Session session{console, fields};
    if constexpr (requires { console.session; })
        console.session = &session;
    OpenChosenFile(session, path);
    fields.Edit1 = starts;
    fields.Edit2 = "0";
    RecordingErrors errors;
    runHandler(errors, [&] { scan(session); });
    if constexpr (requires { console.finish(); })
        console.finish();
    const SharedState& s = session.state;
    std::optional<std::uint64_t> position;
    if (s.SourceFile.isOpen())
        position = s.SourceFile.position();
    return {console.text,   errors.messages, s.BytesCounted, s.ExclusiveTotal, s.BiggestSize,
            s.BiggestStart, s.CurrentStart,  s.Count1Size,   s.Count2Size,     s.CurrentByte,
            s.CountToggle,  fields.Edit1,    fields.Edit2,   position};
}

Outcome scanWith(void (*scan)(Session&), const std::string& path) {
    StringConsole console;
    return scanOn(console, scan, path);
}

} // namespace

// Files of every shape the scan meets.
std::vector<std::pair<const char*, Bytes>> scanFiles() {
    constexpr std::size_t Buffer = ByteFile::BufferSize;
    Bytes longExclusive(300000, 0x11);
    longExclusive.front() = ExclusiveStart;
    longExclusive[longExclusive.size() - 6] = ExclusiveEnd;
    return {
        {"sparse, over several buffers", randomBytes(Buffer * 2 + 777, 8, 21)},
        {"dense", randomBytes(40000, 250, 22)},
        {"one exclusive over three buffers", longExclusive},
        {"ends inside an exclusive", with(randomBytes(16 * 1024, 5, 23), 100, ExclusiveStart)},
        {"ends on an F7 at the buffer's end", with(randomBytes(Buffer, 5, 24), Buffer - 1, 0xF7)},
        {"ends on an F0", with(randomBytes(5000, 5, 25), 4999, ExclusiveStart)},
        {"F0 and F7 by turns", alternating(50001)},
        {"many F0 bytes inside exclusives, stray F7 bytes after them",
         [] {
             Bytes data;
             for (int ex = 0; ex < 60; ++ex) {
                 data.push_back(ExclusiveStart);
                 for (int k = 0; k < 14 + ex % 5; ++k)
                     data.insert(data.end(), {ExclusiveStart, 0x11});
                 data.insert(data.end(), {ExclusiveEnd, ExclusiveEnd, 0x22});
             }
             return data;
         }()},
        {"marks in no rhythm after a stretch of stray F7 bytes",
         [] {
             Bytes data(16 * 1024 + 100, ExclusiveEnd);
             const Bytes random = randomBytes(40000, 250, 26);
             data.insert(data.end(), random.begin(), random.end());
             return data;
         }()},
        {"an F0 after the fifth exclusive, among marks in no rhythm",
         // A console that reads a byte after that exclusive's line leaves
         // the scan where the list of them knows another state.
         [] {
             Bytes data(16 * 1024 + 100, ExclusiveEnd);
             for (int ex = 0; ex < 5; ++ex)
                 data.insert(data.end(), {ExclusiveStart, 0x11, ExclusiveEnd});
             data.insert(data.end(), {ExclusiveStart, ExclusiveStart, 0x22, ExclusiveEnd});
             const Bytes random = randomBytes(2000, 250, 29);
             data.insert(data.end(), random.begin(), random.end());
             return data;
         }()},
        {"marks in no rhythm, then in rhythm for long, then in none again",
         [] {
             Bytes data = randomBytes(64 * 1024, 250, 27);
             for (int ex = 0; data.size() < 1300 * 1024; ++ex) {
                 data.push_back(ExclusiveStart);
                 data.insert(data.end(), 10 + ex % 50, 0x22);
                 data.push_back(ExclusiveEnd);
             }
             const Bytes random = randomBytes(64 * 1024, 250, 28);
             data.insert(data.end(), random.begin(), random.end());
             return data;
         }()},
        {"exclusives of three to five digits, over many stretches",
         [] {
             Bytes data;
             for (int ex = 0; data.size() < 600 * 1024; ++ex) {
                 static constexpr std::size_t Sizes[] = {998,  999,  1000,  1001,
                                                         9998, 9999, 10000, 12345};
                 data.push_back(ExclusiveStart);
                 data.insert(data.end(), Sizes[ex % 8] - 2, 0x33);
                 data.push_back(ExclusiveEnd);
                 data.insert(data.end(), {0x44, ExclusiveEnd});
             }
             return data;
         }()},
        {"F1 to F6 inside exclusives, between them and beside their F0 and F7 bytes",
         // Some kernels list these with the marks.
         [] {
             Bytes data;
             for (int ex = 0; data.size() < 40 * 1024; ++ex) {
                 const auto other = static_cast<std::uint8_t>(0xF1 + ex % 6);
                 data.insert(data.end(), {other, ExclusiveStart, other, 0x12});
                 data.insert(data.end(), 20 + ex % 90, other);
                 data.insert(data.end(), {ExclusiveEnd, other, other});
             }
             return data;
         }()},
        {"nothing but F7", Bytes(20000, ExclusiveEnd)},
        {"nothing but F0", Bytes(20000, ExclusiveStart)},
        {"nothing marked", Bytes(Buffer + 1, 0x00)},
        {"empty", {}},
    };
}

TEST(Scan, LeavesWhatItsStepsLeaveByteByByte) {
    const auto files = scanFiles();
    for (const auto& [name, data] : files) {
        TempDir dir;
        const std::string path = dir.write("f", data);
        SCOPED_TRACE(name);
        EXPECT_EQ(scanWith(ScanExclusives, path), scanWith(reference::ScanExclusives, path));
    }
}

namespace {

// A console that lends the scan a small buffer, so that it is emptied every
// line or few; it may fail at its Nth emptying, as a full disk makes it. It
// keeps the lines as text or as records.
class LendingConsole : public StringConsole, private LineBuffer {
public:
    explicit LendingConsole(Form form = Form::Text) : LineBuffer(buffer_, sizeof buffer_, form) {}
    LineBuffer* lineBuffer() override { return this; }
    void write(std::string_view text) override {
        takeBuffer();
        StringConsole::write(text);
    }
    void lineEnd() override {
        takeBuffer();
        StringConsole::lineEnd();
    }
    // What is still in the buffer, at the end.
    void finish() { takeBuffer(); }
    int failAt = 0; // never when 0
    long linesKept() const { return std::count(text.begin(), text.end(), '\n'); }

private:
    void takeBuffer() {
        if (form() == Form::Text) {
            text.append(buffer_, used_);
        } else {
            for (std::size_t at = 0; at < used_; at += RecordSize) {
                std::uint64_t record = 0;
                std::memcpy(&record, buffer_ + at, RecordSize);
                text += NumberLineTexts[recordText(record)].text;
                text += std::to_string(recordNumber(record)) + "\n";
            }
        }
        used_ = 0;
    }
    void makeRoom() override {
        takeBuffer();
        if (++emptied_ == failAt)
            throw IoError::system(EIO);
    }
    char buffer_[80];
    int emptied_ = 0;
};

} // namespace

// Writing its lines into a console's lent buffer, the scan leaves what its
// steps leave, also when the console fails or a count field holds no number.
TEST(Scan, WithALentBufferLeavesWhatItsStepsLeave) {
    for (const auto& [name, data] : scanFiles()) {
        TempDir dir;
        const std::string path = dir.write("f", data);
        // Late failures fall where the first stretches are behind.
        for (const auto form : {LineBuffer::Form::Text, LineBuffer::Form::Records}) {
            for (const int failAt : {0, 1, 7, 300, 2500}) {
                SCOPED_TRACE(std::string(name) +
                             (form == LineBuffer::Form::Text ? ", text" : ", records") +
                             ", failing at emptying " + std::to_string(failAt));
                LendingConsole lending(form);
                lending.failAt = failAt;
                const Outcome got = scanOn(lending, ScanExclusives, path);
                FailingConsole failing;
                failing.failAt = failAt == 0 ? 0 : lending.linesKept() + 1;
                EXPECT_EQ(got, scanOn(failing, reference::ScanExclusives, path));
            }
        }
        SCOPED_TRACE(std::string(name) + ", no number in the starts field");
        LendingConsole lending;
        StringConsole plain;
        EXPECT_EQ(scanOn(lending, ScanExclusives, path, "x"),
                  scanOn(plain, reference::ScanExclusives, path, "x"));
    }
}

namespace {

// The check-sum steps on one file, from a given biggest exclusive; at the
// first line end (after "Start CS from ") the console may cut the file short.
struct SumOutcome {
    std::string text;
    std::vector<std::string> errors;
    std::uint64_t sumPosition, checkedLength;
    std::uint8_t runningSum, currentByte;
    std::optional<std::uint64_t> position;

    bool operator==(const SumOutcome&) const = default;
};

void PrintTo(const SumOutcome& o, std::ostream* out) {
    *out << "SumPosition " << o.sumPosition << ", CheckedLength " << o.checkedLength
         << ", RunningSum " << int(o.runningSum) << ", CurrentByte " << int(o.currentByte)
         << ", position " << (o.position ? std::to_string(*o.position) : "closed") << ", errors "
         << (o.errors.empty() ? "none" : o.errors.front()) << ", text:\n"
         << o.text;
}

class CuttingConsole : public StringConsole {
public:
    void lineEnd() override {
        StringConsole::lineEnd();
        if (++lineEnds == 1 && cutTo)
            std::filesystem::resize_file(path, *cutTo);
    }
    std::string path;
    std::optional<std::uintmax_t> cutTo;
    int lineEnds = 0;
};

SumOutcome sumWith(void (*computeCheckSum)(Session&), const std::string& path,
                   std::uint64_t biggestStart, std::optional<std::uintmax_t> cutTo) {
    const Bytes original = readBytes(path);
    CuttingConsole console;
    console.path = path;
    console.cutTo = cutTo;
    MemoryFields fields;
    Session session{console, fields};
    OpenChosenFile(session, path);
    fields.Edit1 = "1";
    fields.Edit2 = "1";
    SharedState& s = session.state;
    s.BiggestStart = biggestStart;
    s.CurrentByte = 0x5A;
    RecordingErrors errors;
    runHandler(errors, [&] { computeCheckSum(session); });
    std::optional<std::uint64_t> position;
    if (s.SourceFile.isOpen())
        position = s.SourceFile.position();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(original.data()),
               static_cast<std::streamsize>(original.size()));
    return {console.text, errors.messages, s.SumPosition, s.CheckedLength,
            s.RunningSum, s.CurrentByte,   position};
}

// An exclusive from the file's first byte: F0, the data, F7.
Bytes exclusiveOf(const Bytes& data) {
    Bytes ex(data.size() + 2, ExclusiveStart);
    std::copy(data.begin(), data.end(), ex.begin() + 1);
    ex.back() = ExclusiveEnd;
    return ex;
}

} // namespace

// The check sum taken over the buffer gives what its steps give a byte at a
// time: the sum, the positions, CurrentByte, every line and error.
TEST(CheckSum, SameAsItsStepsByteByByte) {
    constexpr std::size_t Buffer = ByteFile::BufferSize;
    // With the F0 first, the loop's buffer begins at the byte at offset 5, so
    // its edge falls on offset Buffer + 5.
    constexpr std::size_t Edge = Buffer + 5;
    const auto across = [&](std::initializer_list<int> around) {
        Bytes data(Edge + 3000, 0x11);
        std::size_t at = Edge - 1 - 1; // data index of offset Edge - 1
        for (const int b : around)
            data.at(at++) = static_cast<std::uint8_t>(b);
        return exclusiveOf(data);
    };
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"the worked example", bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03,
                                      0x7F, 0x10, 0x20, 0x00, 0x3A, 0xF7})},
        {"the stop rule on a joined follower",
         bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x50, 0x11, 0x3A, 0xF7})},
        {"eight bytes or fewer", bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x03, 0xF7})},
        {"F0 F7 and zeros", bytes({0xF0, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"targets past the end", bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7})},
        {"an escape pair across the buffer's edge", across({0x45, 0x60})},
        {"a follower given back across the edge", across({0x45, 0x11})},
        {"escape byte last in the buffer, markers after it", across({0x45, 0x50, 0x50, 0x50})},
        {"a marker last in the buffer", across({0x11, 0x60, 0x70, 0x11})},
        {"escape data over three buffers", exclusiveOf(escapeData(Buffer * 2 + 777, 1))},
        {"data bytes of every value below 80", exclusiveOf(sevenBitData(Buffer + 999, 4))},
        {"escape data, short", exclusiveOf(escapeData(3000, 2))},
        {"no F7: measured to the end", with(exclusiveOf(escapeData(5000, 3)), 5001, 0x22)},
    };
    for (const auto& [name, file] : files) {
        TempDir dir;
        const std::string path = dir.write("f", file);
        const std::uint64_t size = file.size();
        // From the F0 at the start, from bytes inside, from past the end.
        const std::uint64_t starts[] = {1, 2, 7, size / 2 + 1, size - 3, size + 4};
        const std::optional<std::uintmax_t> cuts[] = {std::nullopt, size / 2, Edge + 100};
        for (const std::uint64_t start : starts) {
            for (const auto& cut : cuts) {
                SCOPED_TRACE(std::string(name) + ", BiggestStart " + std::to_string(start) +
                             ", cut to " + (cut ? std::to_string(*cut) : "nothing"));
                const SumOutcome expected = sumWith(reference::ComputeCheckSum, path, start, cut);
                EXPECT_EQ(sumWith(ComputeCheckSum, path, start, cut), expected);
            }
        }
    }
}

namespace {

// A string console that makes the session forget what the scan learnt when
// the summary begins, so that the steps after the scan read the file again.
class ForgettingConsole : public StringConsole {
public:
    void write(std::string_view text) override {
        if (session && text.starts_with("Total File Size"))
            session->knownExclusive.reset();
        StringConsole::write(text);
    }
    Session* session = nullptr;
};

struct RunOutcome {
    std::string text;
    std::vector<std::string> errors;
    std::uint64_t sumPosition, checkedLength, position;
    std::uint8_t runningSum, currentByte;
    bool operator==(const RunOutcome&) const = default;
};

// The analysis run and then the biggest exclusive's view.
template <class Program> RunOutcome analyseAndView(Program& program, const std::string& path) {
    program.choose(path);
    program.run([&] { analyseChosenFile(program.session); });
    program.run([&] { showBiggest(program.session, program.noPause); });
    const SharedState& s = program.session.state;
    return {program.console.text,
            program.errors.messages,
            s.SumPosition,
            s.CheckedLength,
            s.SourceFile.isOpen() ? s.SourceFile.position() : 0,
            s.RunningSum,
            s.CurrentByte};
}

// Bytes of 40 or more last in the first buffer, with what follows them.
Bytes acrossFirstEdge(std::size_t length, std::initializer_list<int> around) {
    Bytes data = escapeData(length, 11);
    std::size_t at = ByteFile::BufferSize - 1 - 1; // data index of the buffer's last byte
    for (const int b : around)
        data.at(at++) = static_cast<std::uint8_t>(b);
    return exclusiveOf(data);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// What the scan learns of a long exclusive (where its F7 is, its check sum
// taken ahead) spares reading it again, and changes nothing: the report, the
// view, the check sum's state and every error are those of the steps that
// read it again.
TEST(AnalysisRun, WhatTheScanLearntChangesNothing) {
    constexpr std::size_t Buffer = ByteFile::BufferSize;
    constexpr std::size_t Stretch = 16 * 1024;
    const Bytes valid = [] {
        Bytes ex = exclusiveOf(escapeData(Buffer + 3000, 5));
        ex[1] = 0x43;
        ex[2] = 0x70;
        ex[3] = 0x72;
        ex[ex.size() - 2] = reference::checkSum(ex);
        return ex;
    }();
    const struct {
        const char* name;
        Bytes file;
        bool summedAhead; // the scan sums the biggest exclusive ahead
    } files[] = {
        {"escape data over three buffers", exclusiveOf(escapeData(Buffer * 2 + 777, 1)), true},
        {"a valid check sum", valid, true},
        {"data bytes of every value below 80", exclusiveOf(sevenBitData(Buffer + 999, 4)), true},
        // Within the buffer it was first searched in, an exclusive is read again.
        {"just longer than a stretch", exclusiveOf(escapeData(Stretch + 1, 2)), false},
        {"F7 last in the first buffer", exclusiveOf(escapeData(Buffer - 2, 3)), false},
        {"F7 first in the second buffer", exclusiveOf(escapeData(Buffer - 1, 3)), true},
        {"F7 third in the second buffer", exclusiveOf(escapeData(Buffer + 1, 3)), true},
        {"F7 fifth in the second buffer", exclusiveOf(escapeData(Buffer + 3, 3)), true},
        {"an escape pair across the buffer's edge", acrossFirstEdge(Buffer + 500, {0x45, 0x60}),
         true},
        {"a follower given back across the edge", acrossFirstEdge(Buffer + 500, {0x45, 0x11}),
         true},
        {"markers on both sides of the edge",
         acrossFirstEdge(Buffer + 500, {0x70, 0x50, 0x60, 0x70}), true},
        {"a long exclusive, then a longer one",
         concat({exclusiveOf(escapeData(Stretch * 3, 6)), bytes({0x01, 0x02}),
                 exclusiveOf(escapeData(Buffer + 40, 7))}),
         true},
        {"a longer exclusive, then a long one",
         concat({exclusiveOf(escapeData(Buffer + 40, 8)), exclusiveOf(escapeData(Stretch * 3, 9))}),
         true},
        {"F0 last in a stretch",
         concat({exclusiveOf(escapeData(Stretch - 4, 10)), exclusiveOf(escapeData(Buffer, 12))}),
         true},
        {"many F0 bytes inside", exclusiveOf(randomBytes(Buffer + 100, 40, 13)), false},
        {"short exclusives only", randomBytes(Buffer + 5000, 20, 14), false},
        {"a long exclusive without F7",
         concat({exclusiveOf(escapeData(300, 15)), bytes({0xF0}), escapeData(Buffer, 16)}), false},
    };
    for (const auto& [name, file, summedAhead] : files) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.write("f", file);
        Program learning;
        const RunOutcome got = analyseAndView(learning, path);
        BasicProgram<ForgettingConsole> forgetting;
        forgetting.console.session = &forgetting.session;
        const RunOutcome want = analyseAndView(forgetting, path);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got, want);
        const auto& known = learning.session.knownExclusive;
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(known->start, learning.session.state.BiggestStart);
        EXPECT_EQ(known->sumSoFar.has_value(), summedAhead);
    }
}
