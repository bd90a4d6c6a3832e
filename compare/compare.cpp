// SPDX-License-Identifier: MIT
#include "compare.h"

#include "file_walk.h"
#include "input.h"
#include "message_key.h"
#include "sequence_diff.h"
#include "summary_text.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <thread>

namespace pennovar::compare {

namespace {

using catalog::Framing;
using catalog::Message;

// Grows in blocks of 2 MiB, each in a huge page where the system gives them
// on request: no copy of everything and no doubled block while it grows,
// which for millions of messages is what bounds the peak, and a fault per
// block rather than per page.
template <class T> class ChunkedVector {
public:
    ChunkedVector() = default;
    ChunkedVector(const ChunkedVector&) = delete;
    ChunkedVector& operator=(const ChunkedVector&) = delete;
    ~ChunkedVector() {
        for (T* chunk : chunks_)
            std::free(chunk);
    }
    void push_back(const T& value) {
        if ((size_ & Mask) == 0)
            grow();
        chunks_.back()[size_ & Mask] = value;
        ++size_;
    }
    const T& operator[](std::size_t i) const { return chunks_[i >> Shift][i & Mask]; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t Bytes = std::size_t{2} << 20;
    static_assert(std::has_single_bit(sizeof(T)) && sizeof(T) <= Bytes);
    static constexpr std::size_t Shift = std::countr_zero(Bytes / sizeof(T));
    static constexpr std::size_t Mask = (std::size_t{1} << Shift) - 1;
    void grow() {
        chunks_.reserve(chunks_.size() + 1);
        void* block = std::aligned_alloc(Bytes, Bytes);
        if (!block)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(block, Bytes, MADV_HUGEPAGE);
#endif
        chunks_.push_back(static_cast<T*>(block));
    }
    std::vector<T*> chunks_;
    std::size_t size_ = 0;
};

// A message's length F0 through F7 when it fits; the longer ones are found
// again by reading the file a second time.
constexpr std::uint32_t LongMessage = UINT32_MAX;

struct Key {
    Hash128 hash;
    std::uint64_t offset;
    std::uint32_t length;
    std::uint32_t header;
};

// One side's sequence of complete messages: a hash and an offset each, the
// length, and the header key that tells a changed message from another one.
struct Side {
    std::optional<InputFile> file;
    std::string error;
    catalog::Container container = catalog::Container::Raw;
    FramingCounts framing;
    ChunkedVector<Key> keys;
};

class KeyReader : public catalog::CatalogVisitor {
public:
    KeyReader(Side& side, bool ignoreDevice) : side_(side), ignoreDevice_(ignoreDevice) {}
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* p, std::size_t n) override { hasher_.add(p, n); }
    void dropContent() override { hasher_.discard(); }
    void message(const Message& m) override {
        const Hash128 hash = hasher_.finish(m, ignoreDevice_);
        side_.framing.realtimeInside += m.realtimeInside;
        if (m.status != Framing::Complete)
            return;
        const std::uint32_t length =
            m.length < LongMessage ? static_cast<std::uint32_t>(m.length) : LongMessage;
        side_.keys.push_back({hash, m.offset, length, headerKey(m, ignoreDevice_)});
    }

private:
    Side& side_;
    bool ignoreDevice_;
    ContentHasher hasher_;
};

void readSide(InputFile&& file, bool ignoreDevice, Side& side) {
    KeyReader reader(side, ignoreDevice);
    side.file.emplace(std::move(file));
    const catalog::Totals t = side.file->catalogue(reader);
    side.container = t.container;
    side.framing.messages = t.messages;
    side.framing.complete = t.complete;
    side.framing.unterminated = t.unterminated;
    side.framing.interrupted = t.interrupted;
    side.framing.strayF7 = t.strayF7;
    side.framing.bytesOutside = t.bytesOutside;
    if (t.readFailed || t.stoppedEarly)
        side.error = t.error.empty() ? "could not be read to its end" : t.error;
}

// Runs both sides' steps at once, one on a second thread, where there are
// threads: WebAssembly without shared memory runs them one after the other.
template <class Step> void onBothSides(Step&& step) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    step(0);
    step(1);
    return;
#endif
    std::exception_ptr failure;
    std::thread other([&] {
        try {
            step(1);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        step(0);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failure)
        std::rethrow_exception(failure);
}

// What the second reading collects: the messages of the differences, and
// the content of the changed ones.
struct Wanted {
    std::uint64_t index;
    bool content;
    MessageSide found;
    std::vector<std::uint8_t> bytes;
};

class DetailReader : public catalog::CatalogVisitor {
public:
    DetailReader(std::vector<Wanted>& wanted, bool ignoreDevice, catalog::Container container)
        : wanted_(wanted), ignoreDevice_(ignoreDevice), raw_(container == catalog::Container::Raw) {
    }
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* p, std::size_t n) override {
        if (next_ < wanted_.size() && wanted_[next_].index == index_ && wanted_[next_].content)
            gathered_.insert(gathered_.end(), p, p + n);
    }
    void dropContent() override { gathered_.clear(); }
    void message(const Message& m) override {
        if (m.status != Framing::Complete) {
            gathered_.clear();
            return;
        }
        if (next_ < wanted_.size() && wanted_[next_].index == index_) {
            Wanted& w = wanted_[next_++];
            w.found = {index_,      m.offset,
                       m.length,    m.maker,
                       m.makerName, m.model,
                       m.modelName, raw_ && m.realtimeInside == 0 && m.embedded < 0};
            if (w.content) {
                if (ignoreDevice_ && gathered_.size() > 2)
                    gathered_[2] = withoutDevice(gathered_[2], m);
                w.bytes.swap(gathered_);
            }
            gathered_.clear();
        }
        ++index_;
    }

private:
    std::vector<Wanted>& wanted_;
    bool ignoreDevice_;
    bool raw_;
    std::size_t next_ = 0;
    std::uint64_t index_ = 0;
    std::vector<std::uint8_t> gathered_;
};

// Fills in the wanted messages of a raw file from their places; false when
// one cannot be found so (too long to have kept its length, or the file
// changed), and the whole file must be read again.
bool readInPlace(InputFile& file, const ChunkedVector<Key>& keys, std::vector<Wanted>& wanted,
                 bool ignoreDevice) {
    for (Wanted& w : wanted) {
        const Key& key = keys[w.index];
        if (key.length == LongMessage)
            return false;
        std::optional<MessageAtPlace> at =
            readMessageAt(file, key.offset, key.length, ignoreDevice);
        if (!at)
            return false;
        const Message& m = at->message;
        w.found = {w.index,     key.offset, m.length,    m.maker,
                   m.makerName, m.model,    m.modelName, m.realtimeInside == 0};
        if (w.content)
            w.bytes.swap(at->content);
    }
    return true;
}

// A removed and an added message of one stretch are one message changed when
// their headers agree; each removed one looks a short way ahead among the
// added ones, keeping both in order.
constexpr std::size_t PairingReach = 64;

struct Stretch {
    std::uint64_t aBegin, aEnd, bBegin, bEnd;
};

} // namespace

std::string hexBytes(const catalog::ShortBytes& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size; ++i)
        text += (i > 0 ? " " : "") + summary::hexByte(bytes.bytes[i]);
    return text;
}

std::string makerText(const catalog::ShortBytes& maker, const char* name) {
    if (maker.empty())
        return {};
    return name ? std::string(name) : "unknown " + hexBytes(maker);
}

std::string modelText(const catalog::ShortBytes& model, const char* name) {
    if (model.empty())
        return {};
    return name ? hexBytes(model) + " " + name : hexBytes(model);
}

const char* name(DifferenceKind kind) {
    switch (kind) {
    case DifferenceKind::Removed:
        return "removed";
    case DifferenceKind::Added:
        return "added";
    case DifferenceKind::Changed:
        return "changed";
    }
    return "";
}

namespace {

// Each side opened by `open(0)` and `open(1)`, both at once.
template <class Open>
FileComparison compareSides(const std::string& a, const std::string& b, Open&& open,
                            const CompareOptions& options) {
    FileComparison result;
    result.a = a;
    result.b = b;
    Side sides[2];
    onBothSides([&](int s) { readSide(open(s), options.ignoreDevice, sides[s]); });
    result.aError = sides[0].error;
    result.bError = sides[1].error;
    result.aContainer = sides[0].container;
    result.bContainer = sides[1].container;
    result.aFraming = sides[0].framing;
    result.bFraming = sides[1].framing;
    if (!result.readable())
        return result;

    const ChunkedVector<Key>& ka = sides[0].keys;
    const ChunkedVector<Key>& kb = sides[1].keys;
    const DiffMarks marks = diffSequences(
        static_cast<std::int64_t>(ka.size()), static_cast<std::int64_t>(kb.size()),
        [&](std::int64_t i, std::int64_t j) {
            return ka[static_cast<std::size_t>(i)].hash == kb[static_cast<std::size_t>(j)].hash;
        });

    // The stretches between unchanged messages, and in each the pairs.
    struct Step {
        DifferenceKind kind;
        std::uint64_t a, b;
    };
    std::vector<Step> steps;
    {
        std::uint64_t i = 0, j = 0;
        const std::uint64_t n = ka.size(), m = kb.size();
        while (i < n || j < m) {
            if (i < n && j < m && !marks.removed[i] && !marks.added[j]) {
                ++result.unchanged;
                ++i, ++j;
                continue;
            }
            Stretch s{i, i, j, j};
            while (s.aEnd < n && marks.removed[s.aEnd])
                ++s.aEnd;
            while (s.bEnd < m && marks.added[s.bEnd])
                ++s.bEnd;
            std::uint64_t nextB = s.bBegin;
            for (std::uint64_t x = s.aBegin; x < s.aEnd; ++x) {
                const std::uint32_t header = ka[x].header;
                std::uint64_t partner = s.bEnd;
                for (std::uint64_t y = nextB; y < s.bEnd && y < nextB + PairingReach; ++y) {
                    if (kb[y].header == header) {
                        partner = y;
                        break;
                    }
                }
                if (partner == s.bEnd) {
                    steps.push_back({DifferenceKind::Removed, x, 0});
                    continue;
                }
                for (; nextB < partner; ++nextB)
                    steps.push_back({DifferenceKind::Added, 0, nextB});
                steps.push_back({DifferenceKind::Changed, x, partner});
                nextB = partner + 1;
            }
            for (; nextB < s.bEnd; ++nextB)
                steps.push_back({DifferenceKind::Added, 0, nextB});
            i = s.aEnd;
            j = s.bEnd;
        }
    }
    if (steps.empty())
        return result;

    // The second reading: what the report shows of each message.
    std::vector<Wanted> wanted[2];
    for (const Step& step : steps) {
        const bool changed = step.kind == DifferenceKind::Changed;
        if (step.kind != DifferenceKind::Added)
            wanted[0].push_back({step.a, changed, {}, {}});
        if (step.kind != DifferenceKind::Removed)
            wanted[1].push_back({step.b, changed, {}, {}});
    }
    onBothSides([&](int s) {
        Side& side = sides[s];
        if (side.container == catalog::Container::Raw &&
            readInPlace(*side.file, side.keys, wanted[s], options.ignoreDevice))
            return;
        for (Wanted& w : wanted[s])
            w.bytes.clear();
        DetailReader reader(wanted[s], options.ignoreDevice, side.container);
        const catalog::Totals t = side.file->catalogue(reader);
        if (t.readFailed || t.stoppedEarly)
            side.error = t.error.empty() ? "could not be read to its end" : t.error;
        else if (!wanted[s].empty() && wanted[s].back().found.length == 0)
            side.error = "changed while it was compared";
    });
    if (!sides[0].error.empty() || !sides[1].error.empty()) {
        result.aError = sides[0].error;
        result.bError = sides[1].error;
        return result;
    }

    std::size_t nextA = 0, nextB = 0;
    result.differences.reserve(steps.size());
    for (const Step& step : steps) {
        Difference d;
        d.kind = step.kind;
        Wanted* wa = step.kind != DifferenceKind::Added ? &wanted[0][nextA++] : nullptr;
        Wanted* wb = step.kind != DifferenceKind::Removed ? &wanted[1][nextB++] : nullptr;
        if (wa)
            d.a = wa->found;
        if (wb)
            d.b = wb->found;
        if (step.kind == DifferenceKind::Changed) {
            const std::vector<std::uint8_t>& x = wa->bytes;
            const std::vector<std::uint8_t>& y = wb->bytes;
            const std::size_t shorter = std::min(x.size(), y.size());
            bool seen = false;
            for (std::size_t k = 0; k < shorter; ++k) {
                if (x[k] != y[k]) {
                    ++d.differingBytes;
                    if (!seen) {
                        d.firstDifference = k;
                        seen = true;
                    }
                }
            }
            d.differingBytes += std::max(x.size(), y.size()) - shorter;
            if (!seen)
                d.firstDifference = shorter;
            std::vector<std::uint8_t>().swap(wa->bytes);
            std::vector<std::uint8_t>().swap(wb->bytes);
            ++result.changed;
        } else if (step.kind == DifferenceKind::Removed) {
            ++result.removed;
        } else {
            ++result.added;
        }
        result.differences.push_back(std::move(d));
    }
    return result;
}

} // namespace

FileComparison compareFiles(const std::string& a, const std::string& b,
                            const CompareOptions& options) {
    const std::string* paths[2] = {&a, &b};
    return compareSides(
        a, b, [&](int s) { return InputFile::open(*paths[s]); }, options);
}

FileComparison compareFiles(std::shared_ptr<pennovar::InputFile> a,
                            std::shared_ptr<pennovar::InputFile> b, const CompareOptions& options) {
    std::shared_ptr<pennovar::InputFile> inputs[2] = {std::move(a), std::move(b)};
    const std::string nameA = inputs[0]->name(), nameB = inputs[1]->name();
    return compareSides(
        nameA, nameB, [&](int s) { return InputFile::adopt(inputs[s]); }, options);
}

namespace {

struct FolderFiles {
    std::map<std::string, std::string> byRelative;           // path below the folder -> path
    std::vector<std::pair<std::string, std::string>> errors; // relative path, error
};

FolderFiles folderFiles(const std::string& folder, const CompareOptions& options) {
    FolderFiles files;
    summary::WalkOptions walkOptions;
    walkOptions.extensions = options.extensions;
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    summary::walk(
        {folder}, walkOptions,
        [&](summary::WalkEntry&& entry) {
            const std::string relative =
                entry.path.starts_with(prefix) ? entry.path.substr(prefix.size()) : "";
            if (!entry.error.empty())
                files.errors.emplace_back(relative, entry.error);
            else
                files.byRelative.emplace(relative, entry.path);
        },
        nullptr);
    return files;
}

} // namespace

bool FolderComparison::readable() const {
    return std::all_of(files.begin(), files.end(),
                       [](const FileComparison& f) { return f.readable(); });
}

bool FolderComparison::equal() const {
    return onlyInA.empty() && onlyInB.empty() && renamed.empty() &&
           std::all_of(files.begin(), files.end(),
                       [](const FileComparison& f) { return f.equal(); });
}

FolderComparison compareFolders(const std::string& a, const std::string& b,
                                const CompareOptions& options) {
    FolderComparison result;
    result.a = a;
    result.b = b;
    const FolderFiles sides[2] = {folderFiles(a, options), folderFiles(b, options)};
    const std::string* roots[2] = {&a, &b};
    const std::string prefixes[2] = {a.ends_with('/') ? a : a + '/',
                                     b.ends_with('/') ? b : b + '/'};

    // Folders that could not be read: a row each, on its side.
    std::map<std::string, FileComparison> rows;
    for (int s = 0; s < 2; ++s) {
        for (const auto& [relative, error] : sides[s].errors) {
            FileComparison& row = rows[relative];
            const std::string path = relative.empty() ? *roots[s] : prefixes[s] + relative;
            (s == 0 ? row.a : row.b) = path;
            (s == 0 ? row.aError : row.bError) = error;
        }
    }

    std::vector<std::string> onlyA, onlyB;
    const auto& fa = sides[0].byRelative;
    const auto& fb = sides[1].byRelative;
    for (const auto& [relative, path] : fa) {
        const auto other = fb.find(relative);
        if (other == fb.end())
            onlyA.push_back(path);
        else
            rows[relative] = compareFiles(path, other->second, options);
    }
    for (const auto& [relative, path] : fb) {
        if (!fa.contains(relative))
            onlyB.push_back(path);
    }
    for (auto& [relative, row] : rows)
        result.files.push_back(std::move(row));

    // A file only on one side whose messages are those of a file only on the
    // other was renamed; files without messages are not matched so.
    const auto digestOf = [&](const std::string& path) {
        InputFile file = InputFile::open(path);
        return sequenceDigest(file, options.ignoreDevice);
    };
    std::vector<SequenceDigest> digestsB;
    for (const std::string& path : onlyB)
        digestsB.push_back(digestOf(path));
    std::vector<bool> takenB(onlyB.size(), false);
    for (const std::string& path : onlyA) {
        const SequenceDigest digest = digestOf(path);
        bool matched = false;
        if (digest.error.empty() && digest.count > 0) {
            for (std::size_t k = 0; k < onlyB.size() && !matched; ++k) {
                const SequenceDigest& other = digestsB[k];
                if (!takenB[k] && other.error.empty() && other.count == digest.count &&
                    other.hash == digest.hash) {
                    takenB[k] = true;
                    result.renamed.push_back({path, onlyB[k]});
                    matched = true;
                }
            }
        }
        if (!matched)
            result.onlyInA.push_back(path);
        if (!digest.error.empty()) {
            FileComparison row;
            row.a = path;
            row.aError = digest.error;
            result.files.push_back(std::move(row));
        }
    }
    for (std::size_t k = 0; k < onlyB.size(); ++k) {
        if (!takenB[k])
            result.onlyInB.push_back(onlyB[k]);
        if (!digestsB[k].error.empty()) {
            FileComparison row;
            row.b = onlyB[k];
            row.bError = digestsB[k].error;
            result.files.push_back(std::move(row));
        }
    }
    return result;
}

} // namespace pennovar::compare
