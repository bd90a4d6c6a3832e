// SPDX-License-Identifier: MIT
#include "compare.h"

#include "file_walk.h"
#include "hex_text.h"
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
    // How many elements lie in one piece of memory from element i on, and
    // from element i back to its block's first.
    static std::size_t leftInBlock(std::size_t i) { return (Mask + 1) - (i & Mask); }
    static std::size_t doneInBlock(std::size_t i) { return (i & Mask) + 1; }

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

// One side's sequence of complete messages. What is kept of each while the
// two whole sequences are matched is a 64-bit hash of its content, eight
// bytes: the memory of millions of messages is most of what the comparison
// costs, fresh pages being dear to fill. A message's offset is kept for
// every PlaceEvery-th one; the others are found again from there, and what
// the report shows of a message (its length, maker, header) is read again
// for the differences alone.
struct Side {
    static constexpr std::uint64_t PlaceEvery = 16;

    std::optional<InputFile> file;
    std::string error;
    catalog::Container container = catalog::Container::Raw;
    FramingCounts framing;
    ChunkedVector<std::uint64_t> hashes;
    std::vector<std::uint64_t> places; // the offset of every PlaceEvery-th message
    // The differences' messages can be read again from the places kept: a raw
    // file whose every complete message is one of its stream, none inside an
    // embedded MIDI file or a container, which a reading from a place would
    // not see as the whole file's reading does.
    bool readableInPlace = true;

    void add(std::uint64_t hash, std::uint64_t offset) {
        if (hashes.size() % PlaceEvery == 0)
            places.push_back(offset);
        hashes.push_back(hash);
    }
};

class KeyReader : public HashingVisitor {
public:
    KeyReader(Side& side, bool ignoreDevice) : side_(side), ignoreDevice_(ignoreDevice) {}
    // Keys and framing counts alone: no check sum is shown.
    bool wantsChecksums() const override { return false; }
    void message(const Message& m) override {
        side_.framing.realtimeInside += m.realtimeInside;
        if (m.status == Framing::Complete)
            side_.add(hasher_.finish64(m, ignoreDevice_), m.offset);
        else
            hasher_.discard();
    }

private:
    Side& side_;
    bool ignoreDevice_;
};

void readSide(InputFile&& file, bool ignoreDevice, Side& side) {
    KeyReader reader(side, ignoreDevice);
    side.file.emplace(std::move(file));
    // Room for the places of messages of 64 bytes or more on average, taken
    // at once: growing by copies copies them all and faults in fresh pages
    // for every copy, and pages never written cost nothing.
    side.places.reserve(static_cast<std::size_t>(side.file->size() / (64 * Side::PlaceEvery)));
    const catalog::Totals t = side.file->catalogue(reader);
    side.container = t.container;
    side.readableInPlace =
        t.container == catalog::Container::Raw && t.embeddedFiles == 0 && t.containers == 0;
    side.framing.messages = t.messages;
    side.framing.complete = t.complete;
    side.framing.unterminated = t.unterminated;
    side.framing.interrupted = t.interrupted;
    side.framing.strayF7 = t.strayF7;
    side.framing.bytesOutside = t.bytesOutside;
    if (t.readFailed || t.stoppedEarly)
        side.error = t.error.empty() ? "could not be read to its end" : t.error;
}

// The stretches of equal hashes of the two sides for the diff, compared a
// block's piece at a time: four at once where they agree, which is most of
// the way between two differences.
struct HashRuns {
    const ChunkedVector<std::uint64_t>& a;
    const ChunkedVector<std::uint64_t>& b;

    std::int64_t forward(std::int64_t x, std::int64_t y, std::int64_t most) const {
        std::int64_t k = 0;
        while (k < most) {
            const auto i = static_cast<std::size_t>(x + k), j = static_cast<std::size_t>(y + k);
            const auto span = static_cast<std::size_t>(
                std::min({most - k, static_cast<std::int64_t>(a.leftInBlock(i)),
                          static_cast<std::int64_t>(b.leftInBlock(j))}));
            const std::uint64_t* p = &a[i];
            const std::uint64_t* q = &b[j];
            std::size_t s = 0;
            while (s + 4 <= span && ((p[s] ^ q[s]) | (p[s + 1] ^ q[s + 1]) | (p[s + 2] ^ q[s + 2]) |
                                     (p[s + 3] ^ q[s + 3])) == 0)
                s += 4;
            while (s < span && p[s] == q[s])
                ++s;
            k += static_cast<std::int64_t>(s);
            if (s < span)
                break;
        }
        return k;
    }

    std::int64_t backward(std::int64_t x, std::int64_t y, std::int64_t most) const {
        std::int64_t k = 0;
        while (k < most) {
            const auto i = static_cast<std::size_t>(x - 1 - k);
            const auto j = static_cast<std::size_t>(y - 1 - k);
            const auto span = static_cast<std::size_t>(
                std::min({most - k, static_cast<std::int64_t>(a.doneInBlock(i)),
                          static_cast<std::int64_t>(b.doneInBlock(j))}));
            // The pieces [i + 1 - span, i] and [j + 1 - span, j], from their ends.
            const std::uint64_t* p = &a[i] + 1 - span;
            const std::uint64_t* q = &b[j] + 1 - span;
            std::size_t s = span;
            while (s >= 4 && ((p[s - 1] ^ q[s - 1]) | (p[s - 2] ^ q[s - 2]) |
                              (p[s - 3] ^ q[s - 3]) | (p[s - 4] ^ q[s - 4])) == 0)
                s -= 4;
            while (s > 0 && p[s - 1] == q[s - 1])
                --s;
            k += static_cast<std::int64_t>(span - s);
            if (s > 0)
                break;
        }
        return k;
    }
};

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

// A message of a difference, read again: first what the report shows of it
// and its header, then, for a changed one, its content.
struct Wanted {
    std::uint64_t index;
    MessageSide found;
    std::uint32_t header = 0;
    bool content = false; // wanted for a changed message
    std::vector<std::uint8_t> bytes;
};

// The two readings again: the details of every wanted message, or the
// content of those that want it.
enum class Reading { Details, Content };

bool wantedIn(const Wanted& w, Reading reading) {
    return reading == Reading::Details || w.content;
}

// Reads the wanted messages in one pass over the whole file.
class DetailReader : public catalog::CatalogVisitor {
public:
    DetailReader(std::vector<Wanted>& wanted, Reading reading, bool ignoreDevice,
                 catalog::Container container)
        : wanted_(wanted), reading_(reading), ignoreDevice_(ignoreDevice),
          raw_(container == catalog::Container::Raw) {
        skipUnwanted();
    }
    bool wantsContent() const override { return reading_ == Reading::Content; }
    void content(const std::uint8_t* p, std::size_t n) override {
        if (next_ < wanted_.size() && wanted_[next_].index == index_)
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
            if (reading_ == Reading::Details) {
                w.found = {index_,      m.offset,
                           m.length,    m.maker,
                           m.makerName, m.model,
                           m.modelName, raw_ && m.realtimeInside == 0 && m.embedded < 0};
                w.header = headerKey(m, ignoreDevice_);
            } else {
                if (ignoreDevice_ && gathered_.size() > 2)
                    gathered_[2] = withoutDevice(gathered_[2], m);
                w.bytes.swap(gathered_);
            }
            gathered_.clear();
            skipUnwanted();
        }
        ++index_;
    }
    // Every wanted message was met.
    bool allFound() const { return next_ == wanted_.size(); }

private:
    void skipUnwanted() {
        while (next_ < wanted_.size() && !wantedIn(wanted_[next_], reading_))
            ++next_;
    }

    std::vector<Wanted>& wanted_;
    Reading reading_;
    bool ignoreDevice_;
    bool raw_;
    std::size_t next_ = 0;
    std::uint64_t index_ = 0;
    std::vector<std::uint8_t> gathered_;
};

// The complete messages of some bytes read from a kept place, by their
// places among them (the first is 0), in order: their records and contents.
class PlacedMessages : public catalog::CatalogVisitor {
public:
    explicit PlacedMessages(const std::vector<std::uint64_t>& places) : places_(places) {}
    bool wantsContent() const override { return !done(); }
    void content(const std::uint8_t* p, std::size_t n) override {
        if (!done())
            bytes_.insert(bytes_.end(), p, p + n);
    }
    void dropContent() override { bytes_.clear(); }
    void message(const Message& m) override {
        if (done())
            return;
        if (m.status == Framing::Complete) {
            if (seen_ == 0)
                startsAtPlace = m.offset == 0;
            if (seen_++ == places_[found.size()]) {
                found.push_back({m, {}});
                found.back().content.swap(bytes_);
            }
        }
        bytes_.clear();
    }
    bool done() const { return found.size() == places_.size(); }
    std::vector<MessageAtPlace> found;
    bool startsAtPlace = false;

private:
    const std::vector<std::uint64_t>& places_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t seen_ = 0;
};

// The wanted messages of a raw file from `first` to `last` (exclusive), all
// after the same kept place, found again from there in one reading that
// grows in steps up to a limit, each checked against its hash; false when
// one cannot be found so (too far, or the file changed).
bool findFromPlace(Side& side, Wanted* first, Wanted* last, bool ignoreDevice) {
    const std::uint64_t place =
        side.places[static_cast<std::size_t>(first->index / Side::PlaceEvery)];
    std::vector<std::uint64_t> places;
    for (const Wanted* w = first; w != last; ++w)
        places.push_back(w->index % Side::PlaceEvery);
    return readFromPlace(*side.file, place, 0, [&](const std::vector<std::uint8_t>& bytes) {
        PlacedMessages placed(places);
        catalog::catalogBytes(bytes.data(), bytes.size(), placed, {true});
        if (!placed.done())
            return PlaceReading::TooFew;
        if (!placed.startsAtPlace)
            return PlaceReading::Changed;
        for (std::size_t k = 0; k < placed.found.size(); ++k) {
            const Message& m = placed.found[k].message;
            Wanted& w = first[k];
            if (side.hashes[static_cast<std::size_t>(w.index)] !=
                contentHash64(placed.found[k].content, m, ignoreDevice))
                return PlaceReading::Changed;
            w.found = {w.index,     place + m.offset, m.length,    m.maker,
                       m.makerName, m.model,          m.modelName, m.realtimeInside == 0};
            w.header = headerKey(m, ignoreDevice);
        }
        return PlaceReading::Enough;
    });
}

// Reads the wanted messages of a raw file from their places, each checked
// against its hash; false when one cannot be found so (too long, or the file
// changed), and the whole file must be read again.
bool readInPlace(Side& side, std::vector<Wanted>& wanted, Reading reading, bool ignoreDevice) {
    if (reading == Reading::Details) {
        for (std::size_t w = 0; w < wanted.size();) {
            const std::uint64_t group = wanted[w].index / Side::PlaceEvery;
            std::size_t end = w + 1;
            while (end < wanted.size() && wanted[end].index / Side::PlaceEvery == group)
                ++end;
            if (!findFromPlace(side, &wanted[w], wanted.data() + end, ignoreDevice))
                return false;
            w = end;
        }
        return true;
    }
    for (Wanted& w : wanted) {
        if (!wantedIn(w, reading))
            continue;
        std::optional<MessageAtPlace> at =
            readMessageAt(*side.file, w.found.offset, w.found.length, false);
        if (!at)
            return false;
        const Message& m = at->message;
        if (side.hashes[static_cast<std::size_t>(w.index)] !=
            contentHash64(at->content, m, ignoreDevice))
            return false;
        if (ignoreDevice && at->content.size() > 2)
            at->content[2] = withoutDevice(at->content[2], m);
        w.bytes.swap(at->content);
    }
    return true;
}

// Reads the wanted messages of one side again, by their places where it can.
void readWanted(Side& side, std::vector<Wanted>& wanted, Reading reading, bool ignoreDevice) {
    if (side.readableInPlace && readInPlace(side, wanted, reading, ignoreDevice))
        return;
    side.readableInPlace = false;
    DetailReader reader(wanted, reading, ignoreDevice, side.container);
    const catalog::Totals t = side.file->catalogue(reader);
    if (t.readFailed || t.stoppedEarly)
        side.error = t.error.empty() ? "could not be read to its end" : t.error;
    else if (!reader.allFound())
        side.error = "changed while it was compared";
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
    return hexText(bytes.bytes, bytes.size);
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
void compareSidesInto(FileComparison& result, Open&& open, const CompareOptions& options) {
    Side sides[2];
    onBothSides([&](int s) {
        InputFile file = open(s);
        file.stopWhen(options.stop);
        readSide(std::move(file), options.ignoreDevice, sides[s]);
    });
    result.aError = sides[0].error;
    result.bError = sides[1].error;
    result.aContainer = sides[0].container;
    result.bContainer = sides[1].container;
    result.aFraming = sides[0].framing;
    result.bFraming = sides[1].framing;
    if (!result.readable())
        return;

    const ChunkedVector<std::uint64_t>& ha = sides[0].hashes;
    const ChunkedVector<std::uint64_t>& hb = sides[1].hashes;
    const std::uint64_t n = ha.size(), m = hb.size();
    const DiffMarks marks = diffSequencesByRuns(
        static_cast<std::int64_t>(n), static_cast<std::int64_t>(m), HashRuns{ha, hb}, options.stop);
    if (marks.stopped)
        throw Stopped{};

    // The removed and the added messages, in order, read again.
    std::vector<Wanted> wanted[2];
    for (std::uint64_t i = 0; i < n; ++i) {
        if (marks.removed[i])
            wanted[0].push_back({i, {}, 0, false, {}});
    }
    for (std::uint64_t j = 0; j < m; ++j) {
        if (marks.added[j])
            wanted[1].push_back({j, {}, 0, false, {}});
    }
    result.unchanged = n - wanted[0].size();
    if (wanted[0].empty() && wanted[1].empty())
        return;
    const auto readAgain = [&](Reading reading) {
        onBothSides([&](int s) { readWanted(sides[s], wanted[s], reading, options.ignoreDevice); });
        result.aError = sides[0].error;
        result.bError = sides[1].error;
        return result.readable();
    };
    if (!readAgain(Reading::Details))
        return;

    // The stretches between unchanged messages, and in each the pairs; a
    // step names its messages by their places in `wanted`.
    struct Step {
        DifferenceKind kind;
        std::size_t a, b;
    };
    std::vector<Step> steps;
    {
        std::uint64_t i = 0, j = 0;
        std::size_t wa = 0, wb = 0; // the next removed and added in `wanted`
        while (i < n || j < m) {
            if (i < n && j < m && !marks.removed[i] && !marks.added[j]) {
                // Unchanged up to the next removed or added message.
                const std::uint64_t nextRemoved = wa < wanted[0].size() ? wanted[0][wa].index : n;
                const std::uint64_t nextAdded = wb < wanted[1].size() ? wanted[1][wb].index : m;
                const std::uint64_t unchanged = std::min(nextRemoved - i, nextAdded - j);
                i += unchanged;
                j += unchanged;
                continue;
            }
            Stretch s{i, i, j, j};
            while (s.aEnd < n && marks.removed[s.aEnd])
                ++s.aEnd;
            while (s.bEnd < m && marks.added[s.bEnd])
                ++s.bEnd;
            const std::size_t aEnd = wa + static_cast<std::size_t>(s.aEnd - s.aBegin);
            const std::size_t bEnd = wb + static_cast<std::size_t>(s.bEnd - s.bBegin);
            std::size_t nextB = wb;
            for (std::size_t x = wa; x < aEnd; ++x) {
                const std::uint32_t header = wanted[0][x].header;
                std::size_t partner = bEnd;
                for (std::size_t y = nextB; y < bEnd && y < nextB + PairingReach; ++y) {
                    if (wanted[1][y].header == header) {
                        partner = y;
                        break;
                    }
                }
                if (partner == bEnd) {
                    steps.push_back({DifferenceKind::Removed, x, 0});
                    continue;
                }
                for (; nextB < partner; ++nextB)
                    steps.push_back({DifferenceKind::Added, 0, nextB});
                steps.push_back({DifferenceKind::Changed, x, partner});
                wanted[0][x].content = wanted[1][partner].content = true;
                nextB = partner + 1;
            }
            for (; nextB < bEnd; ++nextB)
                steps.push_back({DifferenceKind::Added, 0, nextB});
            i = s.aEnd;
            j = s.bEnd;
            wa = aEnd;
            wb = bEnd;
        }
    }
    const bool anyChanged = std::any_of(steps.begin(), steps.end(), [](const Step& step) {
        return step.kind == DifferenceKind::Changed;
    });
    if (anyChanged && !readAgain(Reading::Content))
        return;

    result.differences.reserve(steps.size());
    for (const Step& step : steps) {
        Difference d;
        d.kind = step.kind;
        Wanted* wa = step.kind != DifferenceKind::Added ? &wanted[0][step.a] : nullptr;
        Wanted* wb = step.kind != DifferenceKind::Removed ? &wanted[1][step.b] : nullptr;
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
}

template <class Open>
FileComparison compareSides(const std::string& a, const std::string& b, Open&& open,
                            const CompareOptions& options) {
    FileComparison result;
    result.a = a;
    result.b = b;
    try {
        compareSidesInto(result, open, options);
    } catch (const Stopped&) {
        // What was found so far is not the comparison: none of it is given.
        result.stopped = true;
        result.unchanged = result.changed = result.added = result.removed = 0;
        result.differences.clear();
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
        options.stop);
    return files;
}

} // namespace

bool FolderComparison::readable() const {
    return !stopped && std::all_of(files.begin(), files.end(),
                                   [](const FileComparison& f) { return f.readable(); });
}

bool FolderComparison::equal() const {
    return onlyInA.empty() && onlyInB.empty() && renamed.empty() &&
           std::all_of(files.begin(), files.end(),
                       [](const FileComparison& f) { return f.equal(); });
}

namespace {

// A file only on one side whose messages are those of a file only on the
// other was renamed; files without messages are not matched so.
template <class DigestOf>
void findRenamed(FolderComparison& result, const std::vector<std::string>& onlyA,
                 const std::vector<std::string>& onlyB, DigestOf&& digestOf) {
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
}

} // namespace

FolderComparison compareFolders(const std::string& a, const std::string& b,
                                const CompareOptions& options) {
    FolderComparison result;
    result.a = a;
    result.b = b;
    const FolderFiles sides[2] = {folderFiles(a, options), folderFiles(b, options)};
    if (options.stop && *options.stop) {
        result.stopped = true; // a walk given up found only some of the files
        return result;
    }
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
        else if ((rows[relative] = compareFiles(path, other->second, options)).stopped) {
            result.stopped = true;
            return result;
        }
    }
    for (const auto& [relative, path] : fb) {
        if (!fa.contains(relative))
            onlyB.push_back(path);
    }
    for (auto& [relative, row] : rows)
        result.files.push_back(std::move(row));

    const auto digestOf = [&](const std::string& path) {
        InputFile file = InputFile::open(path);
        file.stopWhen(options.stop);
        return sequenceDigest(file, options.ignoreDevice);
    };
    try {
        findRenamed(result, onlyA, onlyB, digestOf);
    } catch (const Stopped&) {
        result.stopped = true;
    }
    return result;
}

} // namespace pennovar::compare
