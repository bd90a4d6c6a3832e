// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes, as a file, through every reading handler
// of one session in an order taken from the input's first bytes.
//
// Input: a header of HeaderSize bytes, then the file's content.
//   h0  bits 0-2: number of steps - 1; bit 3: text typed into the count fields
//       during a report; bit 4: unused (handlers never nest: see handler.h);
//       bits 5-7: which console event (line end or flush) interrupts, 1 to 8
//   h1..h3  eight steps of three bits each (see Step)
//   h4  low nibble: text for Edit1, high nibble: text for Edit2
//   h5  bits 3-7: how often the interruption repeats
//   h6  bits 0-1: the kernel variant, counted among those the processor has
//       (as PENNOVAR_KERNELS chooses one); bit 2: the console lends the scan
//       its buffer (lineBuffer()); bit 3: as records rather than text;
//       bits 4-7: how small that buffer is
//
// Any exception other than HandlerError escapes and ends the run as a crash;
// so do sanitizer reports and hangs (run with -timeout). A completed analysis
// without interference is checked against a plain byte-by-byte scan.
//
// The message catalogue reads the same content, raw and as the file it is (a
// MIDI file when it begins with "MThd"); the raw counts must agree with the
// F0 and F7 tallies, and a file read in windows with the bytes in memory.

#include "actions.h"
#include "analysis.h"
#include "byte_steps.h"
#include "catalog.h"
#include "errors.h"
#include "handler.h"
#include "kernels.h"
#include "line_buffer.h"
#include "report_console.h"
#include "selection.h"
#include "session.h"
#include "views.h"
#include "window_fields.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace pennovar;

constexpr std::size_t HeaderSize = 7;

// A step code: 0 to 6 the reading actions in their table's order, 7 the
// FILE button, which chooses the same file or is cancelled.
using Step = unsigned;
constexpr Step Reselect = 7;
static_assert(ReadingActions.size() == Reselect);

constexpr Step stepOf(ReadingAction action) {
    return static_cast<Step>(action);
}

const char* const UserTexts[16] = {
    "0",          "00",          "1",  "-1", "5",  "6",  "",           "a",
    "2147483647", "-2147483648", "+3", " 1", "99", "-0", "4294967296", "7"};

std::string filePath;

class Dialogs : public SelectionDialogs {
public:
    std::optional<std::string> runOpenDialog(const std::string&) override {
        cancel = !cancel;
        if (cancel)
            return std::nullopt;
        return filePath;
    }
    bool confirmErase(const std::string&) override { return false; }
    bool cancel = false;
};

class Errors : public ErrorDisplay {
public:
    void showError(const std::string& message) override {
        if (message.empty())
            std::abort();
        ++shown;
    }
    int shown = 0;
};

struct Fuzzer;

// Collects the report; at chosen line ends and flushes "the user" types into
// the count fields. It may lend the scan a buffer for its lines, as the
// window's transcribed console does; then the user types also where the scan
// paces its lines, but not where the buffer is emptied for room.
class InterruptingConsole : public StringConsole, private LineBuffer {
public:
    InterruptingConsole(Fuzzer& f, bool lend, Form form, std::size_t capacity)
        : LineBuffer(buffer_, capacity, form), fuzzer(f), lend_(lend) {}
    LineBuffer* lineBuffer() override { return lend_ ? this : nullptr; }
    void write(std::string_view t) override {
        settle();
        StringConsole::write(t);
    }
    void lineEnd() override {
        settle();
        StringConsole::lineEnd();
        event();
    }
    void flush() override {
        settle();
        StringConsole::flush();
        event();
    }
    void clear() override {
        settle();
        StringConsole::clear();
        text.clear();
    }
    void settle() override {
        if (form() == Form::Text) {
            text.append(buffer_, used_);
        } else {
            // Each record as the line the buffer's text form would hold.
            for (std::size_t at = 0; at < used_; at += RecordSize) {
                std::uint64_t record = 0;
                std::memcpy(&record, buffer_ + at, RecordSize);
                char line[NumberLineTextRoom];
                char* end = formatNumberLineEnd(startNumberLine(line, recordText(record)),
                                                recordNumber(record));
                text.append(line, end);
            }
        }
        used_ = 0;
    }
    void pace() override {
        settle();
        event();
    }
    void event();

    Fuzzer& fuzzer;
    static constexpr unsigned MaxInterruptions = 4;
    static constexpr std::size_t MaxCapacity = 16 * NumberLineTextRoom;
    unsigned events = 0;
    unsigned interruptions = 0;

private:
    void makeRoom() override { settle(); }
    char buffer_[MaxCapacity];
    bool lend_;
};

struct Fuzzer {
    explicit Fuzzer(const std::uint8_t* header)
        : console(*this, header[6] & 4u,
                  header[6] & 8u ? LineBuffer::Form::Records : LineBuffer::Form::Text,
                  // From one line's room up to the whole buffer.
                  NumberLineTextRoom + (header[6] >> 4) *
                                           (InterruptingConsole::MaxCapacity - NumberLineTextRoom) /
                                           15),
          session(console, fields) {
        steps = (header[0] & 7u) + 1u;
        typeText = header[0] & 8u;
        firstEvent = (header[0] >> 5) + 1u;
        plan = header[1] | (header[2] << 8) | (header[3] << 16);
        edit1 = UserTexts[header[4] & 15u];
        edit2 = UserTexts[header[4] >> 4];
        every = (header[5] >> 3) + 1u;
    }

    void run(Step step) {
        if (step == Reselect)
            chooseFileByDialog(session, dialogs);
        else if (step == stepOf(ReadingAction::Analyse))
            runAnalysis(session, analysed);
        else
            ReadingActions[step].run(session, noPause);
    }

    void interrupt() {
        interfered = true;
        fields.setEditText(EditField::Starts, edit1);
        fields.setEditText(EditField::Ends, edit2);
    }

    InterruptingConsole console;
    MemoryFields fields;
    Session session;
    Dialogs dialogs;
    Errors errors;
    NoPause noPause;
    unsigned steps, firstEvent, every;
    bool typeText;
    unsigned plan;
    const char* edit1;
    const char* edit2;
    bool interfered = false;
    AnalysisResult analysed;
};

void InterruptingConsole::event() {
    if (!fuzzer.typeText)
        return;
    ++events;
    if (events < fuzzer.firstEvent || (events - fuzzer.firstEvent) % fuzzer.every != 0)
        return;
    // A user types a few times, not forever.
    if (interruptions == MaxInterruptions)
        return;
    ++interruptions;
    fuzzer.interrupt();
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "report disagrees with a byte-by-byte count: %s\n", what);
        std::abort();
    }
}

class CatalogueCounts : public catalog::CatalogVisitor {
public:
    void message(const catalog::Message& m) override {
        spanned += m.length;
        if (m.contentLength > m.length + m.realtimeInside)
            std::abort();
    }
    std::uint64_t spanned = 0;
};

void checkCatalogue(const std::uint8_t* data, std::size_t size,
                    const reference::ExclusiveTotals& e) {
    CatalogueCounts raw;
    const catalog::Totals t = catalog::catalogBytes(data, size, raw, catalog::Options{true});
    check(t.messages == e.f0, "catalogue messages against the F0 tally");
    check(t.complete + t.strayF7 == e.f7, "catalogue complete + stray F7 against the F7 tally");
    check(raw.spanned + t.bytesOutside == size, "catalogue bytes");
    check(t.checksumGood + t.checksumBad + t.checksumNone == t.messages, "catalogue check sums");
    // Read raw, the file and its bytes in memory agree to the byte.
    CatalogueCounts rawFromFile;
    const catalog::Totals r = catalog::catalogFile(filePath, rawFromFile, catalog::Options{true});
    check(r.messages == t.messages && r.bytesOutside == t.bytesOutside &&
              r.checksumBad == t.checksumBad && rawFromFile.spanned == raw.spanned,
          "raw catalogue of the file against the bytes");
    // Read as it is by default (MIDI files, embedded ones, containers), the
    // file read through its reading windows agrees with its bytes at once.
    CatalogueCounts fromFile, fromBytes;
    const catalog::Totals f = catalog::catalogFile(filePath, fromFile);
    const catalog::Totals b = catalog::catalogBytes(data, size, fromBytes);
    check(f.container == b.container && f.messages == b.messages &&
              f.bytesOutside == b.bytesOutside && f.checksumBad == b.checksumBad &&
              f.embeddedFiles == b.embeddedFiles && f.containers == b.containers &&
              fromFile.spanned == fromBytes.spanned,
          "catalogue of the file against its bytes in memory");
    check(f.complete + f.unterminated + f.interrupted == f.messages, "catalogue counts");
    check(f.bytesOutside <= f.size, "catalogue bytes outside");
    if (f.container == catalog::Container::Raw && f.embeddedFiles == 0 && f.containers == 0) {
        check(f.messages == t.messages && f.bytesOutside == t.bytesOutside &&
                  f.checksumBad == t.checksumBad && fromFile.spanned == raw.spanned,
              "catalogue of the file against the bytes");
    } else if (f.midiFile()) {
        // Only the bytes of a sysex event after an F7 inside it lie outside,
        // and they make the file irregular at least.
        check(f.bytesOutside == 0 || f.verdict() != catalog::FileVerdict::Ok,
              "catalogue of a MIDI file: bytes outside");
    }
}

void writeFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            std::abort();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/pennovar-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    filePath = std::string(folder) + "/input.evt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t header[HeaderSize] = {};
    const std::size_t headerSize = size < HeaderSize ? size : HeaderSize;
    for (std::size_t i = 0; i < headerSize; ++i)
        header[i] = data[i];
    const std::uint8_t* content = data + headerSize;
    const std::size_t contentSize = size - headerSize;
    writeFile(content, contentSize);

    // Every kernel variant the processor has, chosen by the input so that a
    // finding repeats with its own.
    const auto variants = kernels::available();
    kernels::use(*variants[(header[6] & 3u) % variants.size()]);

    Fuzzer f(header);
    // A view or tally before any file is chosen only flashes the FILE button.
    f.run(f.plan & 7u);
    f.session.forgetBiggestStart();
    runHandler(f.errors, [&] { OpenChosenFile(f.session, filePath); });

    const reference::ExclusiveTotals expected = reference::scanExclusives({content, contentSize});
    checkCatalogue(content, contentSize, expected);
    for (unsigned i = 0; i < f.steps; ++i) {
        const Step step = (f.plan >> (3 * i)) & 7u;
        f.interfered = false;
        const bool completed = runHandler(f.errors, [&] { f.run(step); });
        if (step == stepOf(ReadingAction::Analyse) && completed && !f.interfered &&
            f.session.state.FileOpen) {
            const SharedState& s = f.session.state;
            check(s.BytesCounted == expected.bytes, "BytesCounted");
            check(s.ExclusiveTotal == expected.total, "ExclusiveTotal");
            check(s.BiggestSize == expected.biggest, "BiggestSize");
            check(expected.ends == 0 || s.BiggestStart == expected.biggestStart, "BiggestStart");
            check(f.fields.Edit1 == std::to_string(expected.starts), "Edit1");
            check(f.fields.Edit2 == std::to_string(expected.ends), "Edit2");
            check(f.fields.Label15 == "Report Completed", "Label15");
            const AnalysisResult& r = f.analysed;
            check(r.completed() && r.size == expected.bytes && r.exclusiveBytes == expected.total &&
                      r.biggestSize == expected.biggest &&
                      r.starts == static_cast<std::int64_t>(expected.starts) &&
                      r.ends == static_cast<std::int64_t>(expected.ends) &&
                      r.biggestStart == s.BiggestStart,
                  "the run's value");
        }
        if ((step == stepOf(ReadingAction::Starts) || step == stepOf(ReadingAction::Ends)) &&
            completed && !f.interfered && f.session.state.FileOpen) {
            const SharedState& s = f.session.state;
            const bool starts = step == stepOf(ReadingAction::Starts);
            check(s.BytesCounted == expected.bytes, "tally BytesCounted");
            check((starts ? s.Count1Size : s.EndTally) == (starts ? expected.f0 : expected.f7),
                  "tally count");
            check((starts ? f.fields.Edit1 : f.fields.Edit2) ==
                      std::to_string(starts ? expected.f0 : expected.f7),
                  "tally field");
        }
    }
    return 0;
}
