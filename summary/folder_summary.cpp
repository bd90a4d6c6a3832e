// SPDX-License-Identifier: MIT
#include "folder_summary.h"

#include "analysis.h"
#include "hex_text.h"
#include "input_file.h"
#include "report_console.h"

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
    return hexText(id.bytes, id.size);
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

// Takes the analysis run's report and keeps none of it; each line checks the
// cancel flag.
class CancellableDiscard : public ReportConsole {
public:
    explicit CancellableDiscard(const std::atomic<bool>* cancel) : cancel_(cancel) {}
    void write(std::string_view) override {}
    void lineEnd() override {
        if (isSet(cancel_))
            throw Cancelled{};
    }
    void flush() override {}
    void clear() override {}
    void writeHexBytes(const std::uint8_t*, std::size_t) override {}
    void writeNumberLine(std::string_view, std::uint64_t) override { lineEnd(); }

private:
    const std::atomic<bool>* cancel_;
};

std::uint64_t nonNegative(std::int64_t count) {
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// The analysis run over the file the catalogue read, through a descriptor
// of its own; by name when the file could not be opened, for the run's own
// message of why.
void analyse(SummaryRow& row, InputFile* input, const std::atomic<bool>* cancel) {
    CancellableDiscard console(cancel);
    const AnalysisResult result = analyseAlone(input, row.path, console);
    if (!result.completed()) {
        row.analysisError = result.error;
        return;
    }
    row.analysed = true;
    row.starts = nonNegative(result.starts);
    row.ends = nonNegative(result.ends);
    row.biggest = result.biggestSize;
    row.model = result.modelByte ? *result.modelByte : -1;
    row.escapeValid = result.verdict == AnalysisResult::Verdict::Validated;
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
    std::shared_ptr<InputFile> input = entry.input;
    if (!input) {
        try {
            input = InputFile::openRegular(entry.path);
        } catch (const IoError& error) {
            row.error = describeInputError(error);
            row.verdict = FileVerdict::Error;
            analyse(row, nullptr, cancel);
            return row;
        }
    }
    MakerCount makers(cancel);
    const Totals t = catalogInput(*input, makers);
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
    row.embedded = t.embeddedFiles;
    row.makers = makers.byCount();
    row.error = t.error;
    row.notes = t.notes;
    row.verdict = t.verdict();
    analyse(row, input.get(), cancel);
    // Both readings describe the file as it was opened.
    if (!t.readFailed) {
        try {
            input->checkUnchanged();
        } catch (const IoError& error) {
            row.error = describeInputError(error);
            row.verdict = FileVerdict::Error;
        }
    }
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
    // Files go from the walk to the workers, and rows back, in batches: a
    // hand-over between threads costs more than examining a small file.
    struct Slot {
        WalkEntry entry;
        std::optional<SummaryRow> row;
    };
    constexpr std::uint64_t MostInBatch = 32;
    const std::uint64_t Ahead = 2 * MostInBatch * threads + 32;
    std::mutex mutex;
    std::condition_variable workChanged; // new files, or room to take them
    std::condition_variable roomChanged; // room for the walk
    std::condition_variable rowsChanged; // rows done, for the caller
    std::deque<Slot> slots;              // slots[0] is the row due next
    std::uint64_t firstIndex = 0, nextToTake = 0;
    bool walkDone = false, stop = false;
    std::atomic<bool> stopFlag{false}; // cancel or the caller's end, for the readers

    std::thread walker([&] {
        std::vector<WalkEntry> found;
        auto lastHandOver = Clock::now();
        const auto handOver = [&] {
            std::unique_lock lock(mutex);
            roomChanged.wait(lock, [&] { return stop || slots.size() < 4 * Ahead; });
            for (WalkEntry& entry : found)
                slots.push_back({std::move(entry), std::nullopt});
            progress.filesFound += found.size();
            found.clear();
            workChanged.notify_all();
            lastHandOver = Clock::now();
        };
        walk(
            paths, options.walk,
            [&](WalkEntry&& entry) {
                found.push_back(std::move(entry));
                // A batch, or what a slow walk found meanwhile.
                if (found.size() >= MostInBatch ||
                    Clock::now() - lastHandOver >= std::chrono::milliseconds(20))
                    handOver();
            },
            &stopFlag);
        handOver();
        std::lock_guard lock(mutex);
        walkDone = true;
        workChanged.notify_all();
        rowsChanged.notify_all();
    });

    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            std::vector<WalkEntry> batch;
            std::vector<std::optional<SummaryRow>> rows;
            std::unique_lock lock(mutex);
            for (;;) {
                workChanged.wait(lock, [&] {
                    return stop ||
                           (nextToTake < firstIndex + slots.size() &&
                            nextToTake < firstIndex + Ahead) ||
                           (walkDone && nextToTake >= firstIndex + slots.size());
                });
                if (stop || nextToTake >= firstIndex + slots.size())
                    return;
                // A share of what may be taken, so that every worker has some.
                const std::uint64_t open =
                    std::min(firstIndex + slots.size(), firstIndex + Ahead) - nextToTake;
                const std::uint64_t count =
                    std::clamp<std::uint64_t>(open / threads, 1, MostInBatch);
                const std::uint64_t first = nextToTake;
                nextToTake += count;
                batch.clear();
                for (std::uint64_t k = first; k < first + count; ++k)
                    batch.push_back(slots[k - firstIndex].entry);
                lock.unlock();
                rows.clear();
                for (const WalkEntry& entry : batch) {
                    try {
                        rows.push_back(examineFile(entry, &stopFlag));
                    } catch (const Cancelled&) {
                        break;
                    }
                }
                lock.lock();
                if (rows.size() < count)
                    return; // stopped
                for (std::uint64_t k = 0; k < count; ++k) {
                    ++progress.filesDone;
                    progress.bytesDone += rows[k]->size;
                    slots[first + k - firstIndex].row = std::move(rows[k]);
                }
                if (first == firstIndex)
                    rowsChanged.notify_one();
            }
        });
    }

    {
        std::unique_lock lock(mutex);
        for (;;) {
            rowsChanged.wait_for(lock, ProgressEvery, [&] {
                return isSet(cancel) || (!slots.empty() && slots.front().row) ||
                       (walkDone && slots.empty());
            });
            if (isSet(cancel) || (walkDone && slots.empty()))
                break;
            std::vector<SummaryRow> ready;
            while (!slots.empty() && slots.front().row) {
                ready.push_back(std::move(*slots.front().row));
                slots.pop_front();
                ++firstIndex;
            }
            if (!ready.empty()) {
                workChanged.notify_all();
                roomChanged.notify_one();
                lock.unlock();
                for (const SummaryRow& row : ready) {
                    if (isSet(cancel))
                        break;
                    visitor.row(row);
                    ++result.files;
                }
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
        workChanged.notify_all();
        roomChanged.notify_all();
    }
    walker.join();
    for (std::thread& worker : workers)
        worker.join();
    result.cancelled = isSet(cancel);
    return result;
}

} // namespace pennovar::summary
