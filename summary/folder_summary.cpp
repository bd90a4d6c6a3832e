// SPDX-License-Identifier: MIT
#include "folder_summary.h"

#include "analysis.h"
#include "handler.h"
#include "selection.h"
#include "session.h"
#include "window_fields.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace pennovar::summary {

namespace {

// WebAssembly without shared memory (a page opened from disk) cannot start a
// thread: everything runs on the caller's.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool HaveThreads = false;
#else
constexpr bool HaveThreads = true;
#endif

using namespace catalog;
using Clock = std::chrono::steady_clock;

// Thrown out of a file's reading when the check is cancelled.
struct Cancelled {};

bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

std::string hexId(const ShortBytes& id) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < id.size; ++i) {
        if (i > 0)
            text += ' ';
        text += Digits[id.bytes[i] >> 4];
        text += Digits[id.bytes[i] & 0xF];
    }
    return text;
}

// Counts the messages of each maker by ID; names are looked up once at the end.
class MakerCount : public CatalogVisitor {
public:
    explicit MakerCount(const std::atomic<bool>* cancel) : cancel_(cancel) {}
    void message(const Message& m) override {
        if (isSet(cancel_))
            throw Cancelled{};
        if (m.maker.empty())
            return;
        std::uint32_t key = m.maker.size;
        for (std::size_t i = 0; i < m.maker.size; ++i)
            key = key << 8 | m.maker.bytes[i];
        if (!counts_.empty() && counts_[last_].key == key) {
            ++counts_[last_].count;
            return;
        }
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            if (counts_[i].key == key) {
                ++counts_[i].count;
                last_ = i;
                return;
            }
        }
        last_ = counts_.size();
        counts_.push_back({key, m.maker, 1});
    }
    std::vector<std::string> byCount() const {
        // The plain maker name, not the universal sub-ID's.
        std::vector<std::pair<std::string, std::uint64_t>> named;
        for (const Count& c : counts_) {
            const char* known = makerName(c.id);
            named.emplace_back(known ? known : "unknown " + hexId(c.id), c.count);
        }
        std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        std::vector<std::string> names;
        for (auto& entry : named)
            names.push_back(std::move(entry.first));
        return names;
    }

private:
    struct Count {
        std::uint32_t key;
        ShortBytes id;
        std::uint64_t count;
    };
    const std::atomic<bool>* cancel_;
    std::vector<Count> counts_;
    std::size_t last_ = 0;
};

// Takes the analysis run's report: only the model byte is kept, from the
// line "Yamaha Model ID = XX". Each line checks the cancel flag.
class ResultConsole : public ReportConsole {
public:
    explicit ResultConsole(const std::atomic<bool>* cancel) : cancel_(cancel) {}
    void write(std::string_view text) override {
        if (modelNext_ && text.size() == 2)
            model = hexValue(text[0]) << 4 | hexValue(text[1]);
        modelNext_ = text == "Yamaha Model ID = ";
    }
    void lineEnd() override {
        modelNext_ = false;
        if (isSet(cancel_))
            throw Cancelled{};
    }
    void flush() override {}
    void clear() override {}
    void writeHexBytes(const std::uint8_t*, std::size_t) override {}
    void writeNumberLine(std::string_view, std::uint64_t) override { lineEnd(); }

    int model = -1;

private:
    static int hexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

    const std::atomic<bool>* cancel_;
    bool modelNext_ = false;
};

class KeepError : public ErrorDisplay {
public:
    void showError(const std::string& text) override { message = text; }
    std::string message;
};

std::uint64_t countValue(const std::string& text) {
    try {
        const long long value = std::stoll(text);
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    } catch (...) {
        return 0;
    }
}

void analyse(SummaryRow& row, const std::atomic<bool>* cancel) {
    ResultConsole console(cancel);
    MemoryFields fields;
    Session session(console, fields);
    session.state.SourceFile.setOpenMode(OpenMode::ReadOnly);
    KeepError error;
    // As the report tool runs it: a freshly started program, the file chosen,
    // then "Analyse  File".
    const bool completed = runHandler(error, [&] {
        session.FormActivate();
        session.state.BiggestStart = 0;
        OpenChosenFile(session, row.path);
        Button7MouseUp(session);
    });
    if (!completed) {
        row.analysisError = error.message;
        return;
    }
    row.analysed = true;
    row.starts = countValue(fields.Edit1);
    row.ends = countValue(fields.Edit2);
    row.biggest = session.state.BiggestSize;
    row.model = console.model;
    row.escapeValid = fields.hhALed3;
}

} // namespace

bool isSound(FileVerdict verdict, bool strict) {
    return verdict == FileVerdict::Ok || (verdict == FileVerdict::Irregular && !strict);
}

SummaryRow examineFile(const WalkEntry& entry, const std::atomic<bool>* cancel) {
    SummaryRow row;
    row.path = entry.path;
    if (!entry.error.empty()) {
        row.error = entry.error;
        row.verdict = FileVerdict::Error;
        return row;
    }
    MakerCount makers(cancel);
    const Totals t = catalogFile(entry.path, makers);
    row.size = t.size;
    row.container = t.container;
    row.containerKnown = !(t.readFailed && t.size == 0 && t.messages == 0);
    row.messageCount = t.messages;
    row.complete = t.complete;
    row.unterminated = t.unterminated;
    row.interrupted = t.interrupted;
    row.strayF7 = t.strayF7;
    row.bytesOutside = t.bytesOutside;
    row.checksumGood = t.checksumGood;
    row.checksumBad = t.checksumBad;
    row.checksumNone = t.checksumNone;
    row.makers = makers.byCount();
    row.error = t.error;
    row.verdict = t.verdict();
    analyse(row, cancel);
    return row;
}

SummaryResult summarise(const std::vector<std::string>& paths, const SummaryOptions& options,
                        SummaryVisitor& visitor, const std::atomic<bool>* cancel) {
    SummaryResult result;
    Progress progress;
    Clock::time_point lastProgress = Clock::now();
    constexpr auto ProgressEvery = std::chrono::milliseconds(100);

    unsigned threads = options.threads;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    if (!HaveThreads)
        threads = 1;

    if (threads == 1) {
        try {
            walk(
                paths, options.walk,
                [&](WalkEntry&& entry) {
                    ++progress.filesFound;
                    progress.current = entry.path;
                    const SummaryRow row = examineFile(entry, cancel);
                    if (isSet(cancel))
                        throw Cancelled{};
                    visitor.row(row);
                    ++result.files;
                    ++progress.filesDone;
                    progress.bytesDone += row.size;
                    if (Clock::now() - lastProgress >= ProgressEvery) {
                        lastProgress = Clock::now();
                        visitor.progress(progress);
                    }
                },
                cancel);
        } catch (const Cancelled&) {
        }
        result.cancelled = isSet(cancel);
        return result;
    }

    // The walk on one thread, the files on `threads` workers; the caller
    // delivers the rows in the walk's order. Workers stay at most `Ahead`
    // files before the next row due, so memory does not grow with the tree.
    struct Slot {
        WalkEntry entry;
        std::optional<SummaryRow> row;
    };
    const std::uint64_t Ahead = 8 * threads + 32;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Slot> slots; // slots[0] is the row due next
    std::uint64_t firstIndex = 0, nextToTake = 0;
    bool walkDone = false, stop = false;
    std::atomic<bool> stopFlag{false}; // cancel or the caller's end, for the readers

    std::thread walker([&] {
        walk(
            paths, options.walk,
            [&](WalkEntry&& entry) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || slots.size() < 4 * Ahead; });
                slots.push_back({std::move(entry), std::nullopt});
                ++progress.filesFound;
                changed.notify_all();
            },
            &stopFlag);
        std::lock_guard lock(mutex);
        walkDone = true;
        changed.notify_all();
    });

    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] {
                    return stop ||
                           (nextToTake < firstIndex + slots.size() &&
                            nextToTake < firstIndex + Ahead) ||
                           (walkDone && nextToTake >= firstIndex + slots.size());
                });
                if (stop || nextToTake >= firstIndex + slots.size())
                    return;
                const std::uint64_t index = nextToTake++;
                const WalkEntry entry = slots[index - firstIndex].entry;
                lock.unlock();
                std::optional<SummaryRow> row;
                try {
                    row = examineFile(entry, &stopFlag);
                } catch (const Cancelled&) {
                }
                lock.lock();
                if (!row)
                    return;
                ++progress.filesDone;
                progress.bytesDone += row->size;
                slots[index - firstIndex].row = std::move(row);
                changed.notify_all();
            }
        });
    }

    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait_for(lock, ProgressEvery, [&] {
                return isSet(cancel) || (!slots.empty() && slots.front().row) ||
                       (walkDone && slots.empty());
            });
            if (isSet(cancel) || (walkDone && slots.empty()))
                break;
            while (!slots.empty() && slots.front().row && !isSet(cancel)) {
                SummaryRow row = std::move(*slots.front().row);
                slots.pop_front();
                ++firstIndex;
                changed.notify_all();
                lock.unlock();
                visitor.row(row);
                ++result.files;
                lock.lock();
            }
            if (Clock::now() - lastProgress >= ProgressEvery) {
                lastProgress = Clock::now();
                progress.walkDone = walkDone;
                // The file the next row waits for.
                if (!slots.empty())
                    progress.current = slots.front().entry.path;
                const Progress copy = progress;
                lock.unlock();
                visitor.progress(copy);
                lock.lock();
            }
        }
        stop = true;
        stopFlag = true;
        changed.notify_all();
    }
    walker.join();
    for (std::thread& worker : workers)
        worker.join();
    result.cancelled = isSet(cancel);
    return result;
}

} // namespace pennovar::summary
