// SPDX-License-Identifier: MIT
#include "duplicates.h"

#include "file_walk.h"
#include "input.h"
#include "message_key.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <sys/mman.h>

namespace pennovar::compare {

namespace {

using catalog::Framing;
using catalog::Message;

// The files of the walk, each opened as every later pass opens it: a
// stream given as a PATH through the copy the walk made of it, which is
// all there is left of it.
class WalkedFiles {
public:
    WalkedFiles(const std::vector<std::string>& paths, const DuplicateOptions& options,
                DuplicateResult& result)
        : paths_(result.paths), stop_(options.stop) {
        summary::WalkOptions walkOptions;
        walkOptions.extensions = options.extensions;
        summary::walk(
            paths, walkOptions,
            [&](summary::WalkEntry&& entry) {
                if (entry.error.empty()) {
                    result.paths.push_back(std::move(entry.path));
                    streams_.push_back(std::move(entry.input));
                } else {
                    result.errors.push_back({std::move(entry.path), std::move(entry.error)});
                }
            },
            stop_);
        stopIfAsked(stop_);
    }
    InputFile open(std::uint32_t file) const {
        InputFile opened =
            streams_[file] ? InputFile::adopt(streams_[file]) : InputFile::open(paths_[file]);
        opened.stopWhen(stop_);
        return opened;
    }
    const std::atomic<bool>* stop() const { return stop_; }

private:
    const std::vector<std::string>& paths_;
    const std::atomic<bool>* stop_;
    std::vector<std::shared_ptr<pennovar::InputFile>> streams_;
};

std::string readError(const catalog::Totals& t) {
    if (!t.readFailed && !t.stoppedEarly)
        return {};
    return t.error.empty() ? "could not be read to its end" : t.error;
}

// Where a complete message was met: enough to read it again.
struct Place {
    std::uint64_t offset = 0;
    std::uint64_t length = 0; // F0 through F7
    std::uint32_t file = 0;
    bool byPlace = false; // a raw file's own message, read again by its offset
    friend bool operator==(const Place& a, const Place& b) {
        return a.file == b.file && a.offset == b.offset;
    }
};

// Every message met so far by its hash, and where it was met first, in one
// flat table with open addressing: a message costs no allocation of its own
// and its place is one probe away as a rule. The hashes are spread well, so
// their low bits pick the slot.
class FirstOccurrences {
public:
    struct Slot {
        Hash128 hash;
        std::uint64_t offset = 0;
        std::uint64_t length : 63 = 0;
        std::uint64_t byPlace : 1 = 0;
        std::uint32_t file = Empty;
        std::uint32_t variant = None; // the first of its contents, once it was met again
        Place place() const { return {offset, length, file, byPlace != 0}; }
    };
    static constexpr std::uint32_t Empty = UINT32_MAX;
    static constexpr std::uint32_t None = UINT32_MAX;

    FirstOccurrences() : slots_(allocate(std::size_t{1} << 14)), capacity_(std::size_t{1} << 14) {}
    // The slot of `hash`; a new one has file Empty.
    Slot& find(const Hash128& hash) {
        if ((used_ + 1) * 4 > capacity_ * 3)
            grow();
        Slot& slot = probe(slots_.get(), capacity_, hash);
        if (slot.file == Empty) {
            slot.hash = hash;
            ++used_;
        }
        return slot;
    }

private:
    struct Free {
        void operator()(Slot* p) const { std::free(p); }
    };
    using Slots = std::unique_ptr<Slot[], Free>;

    // A large table lies in huge pages where the system gives them on
    // request: a probe then seldom misses the address cache as well, and a
    // new table faults once per 2 MiB rather than once per page.
    static Slots allocate(std::size_t count) {
        constexpr std::size_t Huge = std::size_t{2} << 20;
        // aligned_alloc takes only a size that is a multiple of the alignment.
        const std::size_t bytes = count * sizeof(Slot);
        void* p = bytes >= Huge ? std::aligned_alloc(Huge, (bytes + Huge - 1) / Huge * Huge)
                                : std::malloc(bytes);
        if (!p)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (bytes >= Huge)
            ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
        std::uninitialized_fill_n(static_cast<Slot*>(p), count, Slot{});
        return Slots(static_cast<Slot*>(p));
    }
    static Slot& probe(Slot* slots, std::size_t capacity, const Hash128& hash) {
        const std::size_t mask = capacity - 1;
        for (std::size_t i = static_cast<std::size_t>(hash.low) & mask;; i = (i + 1) & mask) {
            if (slots[i].file == Empty || slots[i].hash == hash)
                return slots[i];
        }
    }
    void grow() {
        Slots larger = allocate(capacity_ * 2);
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].file != Empty)
                probe(larger.get(), capacity_ * 2, slots_[i].hash) = slots_[i];
        }
        slots_ = std::move(larger);
        capacity_ *= 2;
    }
    Slots slots_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// One of the different contents met under a hash met more than once, known
// by its first occurrence, which is read again to compare a later one. The
// contents of one hash are chained in the order met.
struct Variant {
    Place reference;
    DuplicateGroup group; // its maker and model once its reference was read
    std::uint32_t next = FirstOccurrences::None;
    bool described = false;
};

// A later occurrence of a hash, to be compared with the contents met under
// it before. Its own content is copied while the catalogue holds it, so that
// only the first occurrences are read again.
struct Repeat {
    std::uint32_t variant; // the first content of its hash
    Place here;
    DuplicateGroup header;          // length, maker and model, should it be a content of its own
    std::size_t from = 0, size = 0; // in the batch's bytes
    bool copied = false;
};

// The contents of messages read again, by their places.
class ReadAgain {
public:
    ReadAgain(const WalkedFiles& files, const std::vector<bool>& unreadable, bool ignoreDevice)
        : files_(files), unreadable_(unreadable), ignoreDevice_(ignoreDevice) {}

    // Reads every place asked for, each file opened once: a raw file's
    // messages in runs of nearby bytes, the others by reading the file
    // through. A place that cannot be read so (the file changed or failed)
    // gets no content.
    void read(std::vector<Place> places) {
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            return a.file != b.file ? a.file < b.file : a.offset < b.offset;
        });
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (std::size_t i = 0; i < places.size();) {
            std::size_t j = i;
            while (j < places.size() && places[j].file == places[i].file)
                ++j;
            if (!unreadable_[places[i].file])
                readFile(std::span(places).subspan(i, j - i));
            i = j;
        }
    }
    // Content kept for a place whose bytes are at hand.
    void keep(const Place& place, MessageAtPlace found) {
        found_.emplace(key(place), std::move(found));
    }
    const MessageAtPlace* find(const Place& place) const {
        const auto at = found_.find(key(place));
        return at == found_.end() ? nullptr : &at->second;
    }
    void clear() { found_.clear(); }

private:
    static std::pair<std::uint32_t, std::uint64_t> key(const Place& p) {
        return {p.file, p.offset};
    }
    // Messages apart by less than this are read in one run.
    static constexpr std::uint64_t Gap = 64 * 1024;
    static constexpr std::uint64_t LongestRun = 8 << 20;

    void readFile(std::span<const Place> places) {
        InputFile file = files_.open(places.front().file);
        if (!file.ok())
            return;
        std::vector<Place> throughFile;
        std::vector<std::uint8_t> run;
        for (std::size_t i = 0; i < places.size();) {
            if (!places[i].byPlace) {
                throughFile.push_back(places[i++]);
                continue;
            }
            const std::uint64_t begin = places[i].offset;
            std::uint64_t end = begin + places[i].length;
            std::size_t j = i + 1;
            for (; j < places.size() && places[j].byPlace && places[j].offset <= end + Gap &&
                   places[j].offset + places[j].length - begin <= LongestRun;
                 ++j)
                end = std::max(end, places[j].offset + places[j].length);
            run.resize(static_cast<std::size_t>(end - begin));
            std::size_t got = 0;
            try {
                got = file.readAt(begin, run.data(), run.size());
            } catch (const std::runtime_error&) {
            }
            // From a complete message's F0 on, the bytes are read as the
            // whole file's reading read them; as raw bytes, as no header of
            // a MIDI file lies among a raw file's own messages.
            Gatherer gatherer(places.subspan(i, j - i), *this, ignoreDevice_, begin);
            catalog::catalogBytes(run.data(), got, gatherer, {true});
            i = j;
        }
        if (!throughFile.empty()) {
            Gatherer gatherer(throughFile, *this, ignoreDevice_, 0);
            file.catalogue(gatherer);
        }
    }

    // Keeps the complete messages at the places asked for, in bytes read
    // from `base` on.
    class Gatherer : public catalog::CatalogVisitor {
    public:
        Gatherer(std::span<const Place> places, ReadAgain& into, bool ignoreDevice,
                 std::uint64_t base)
            : places_(places), into_(into), ignoreDevice_(ignoreDevice), base_(base) {}
        bool wantsContent() const override { return true; }
        void content(const std::uint8_t* p, std::size_t n) override {
            if (next_ < places_.size())
                bytes_.insert(bytes_.end(), p, p + n);
        }
        void dropContent() override { bytes_.clear(); }
        void message(const Message& m) override {
            const std::uint64_t offset = base_ + m.offset;
            while (next_ < places_.size() && places_[next_].offset < offset)
                ++next_; // cannot happen while the file stays as it was
            if (next_ < places_.size() && places_[next_].offset == offset &&
                m.status == Framing::Complete && m.length == places_[next_].length) {
                if (ignoreDevice_ && bytes_.size() > 2)
                    bytes_[2] = withoutDevice(bytes_[2], m);
                into_.keep(places_[next_], {m, std::move(bytes_)});
                ++next_;
            }
            bytes_.clear();
        }

    private:
        std::span<const Place> places_;
        ReadAgain& into_;
        bool ignoreDevice_;
        std::uint64_t base_;
        std::size_t next_ = 0;
        std::vector<std::uint8_t> bytes_;
    };
    const WalkedFiles& files_;
    const std::vector<bool>& unreadable_;
    bool ignoreDevice_;
    std::map<std::pair<std::uint32_t, std::uint64_t>, MessageAtPlace> found_;
};

// Reads each file once: every message hashed, and each later occurrence of a
// hash compared byte for byte with the contents met under it before, a
// file's repeats at once when the file has been read.
class HashReader : public HashingVisitor {
public:
    HashReader(const WalkedFiles& files, const DuplicateOptions& options, DuplicateResult& result)
        : unreadable_(result.paths.size(), false), again_(files, unreadable_, options.ignoreDevice),
          options_(options), result_(result) {}

    void read(std::uint32_t file, InputFile input) {
        file_ = file;
        const std::string error = readError(input.catalogue(*this));
        if (!error.empty()) {
            result_.errors.push_back({result_.paths[file], error});
            unreadable_[file] = true;
            repeats_.clear();
            bytes_.clear();
            return;
        }
        settle();
    }
    // The contents met under the hashes met more than once, each hash's in
    // the order met, the hashes in the order met again.
    std::deque<Variant>& variants() { return variants_; }

    void begin(catalog::Container container, std::uint64_t) override {
        raw_ = container == catalog::Container::Raw;
    }
    void content(const std::uint8_t* p, std::size_t n) override {
        hasher_.add(p, n);
        if (piecesTooLong_)
            return;
        if (pieces_.size() + n > LongestPieces) {
            piecesTooLong_ = true;
            pieces_.clear();
            return;
        }
        pieces_.insert(pieces_.end(), p, p + n);
    }
    void wholeContent(const std::uint8_t* p, std::size_t n) override {
        hasher_.whole(p, n);
        whole_ = p;
        wholeSize_ = n;
    }
    void dropContent() override {
        hasher_.discard();
        forget();
    }
    void message(const Message& m) override {
        Hash128 hash = hasher_.finish(m, options_.ignoreDevice);
        if (m.status == Framing::Complete && m.length >= options_.minLength) {
            if (options_.forceHashCollisions)
                hash = {};
            met(hash, m);
        }
        forget();
    }

private:
    // A file's repeats wait with their contents up to this many bytes;
    // those beyond are read again from their places.
    static constexpr std::size_t BatchBytes = std::size_t{64} << 20;
    // A message handed over in pieces is copied up to this length while it
    // is hashed; a longer one is read again from its place, should it repeat.
    static constexpr std::size_t LongestPieces = std::size_t{1} << 20;

    void forget() {
        whole_ = nullptr;
        wholeSize_ = 0;
        pieces_.clear();
        piecesTooLong_ = false;
    }

    void met(const Hash128& hash, const Message& m) {
        FirstOccurrences::Slot& slot = table_.find(hash);
        const Place here{m.offset, m.length, file_, raw_ && m.embedded < 0};
        if (slot.file == FirstOccurrences::Empty) {
            slot.file = here.file;
            slot.offset = here.offset;
            slot.length = here.length;
            slot.byPlace = here.byPlace;
            return;
        }
        if (slot.variant == FirstOccurrences::None) {
            slot.variant = static_cast<std::uint32_t>(variants_.size());
            Variant& first = variants_.emplace_back();
            first.reference = slot.place();
            // Room for the repeat at hand as well: most groups are pairs.
            first.group.occurrences.reserve(2);
            first.group.occurrences.push_back({slot.file, slot.offset});
        }
        Repeat repeat{slot.variant,
                      here,
                      {m.length, m.maker, m.makerName, m.model, m.modelName, {}},
                      bytes_.size()};
        const std::uint8_t* p = whole_ ? whole_ : pieces_.data();
        const std::size_t n = whole_ ? wholeSize_ : pieces_.size();
        if (!piecesTooLong_ && bytes_.size() + n <= BatchBytes) {
            bytes_.insert(bytes_.end(), p, p + n);
            if (options_.ignoreDevice && n > 2)
                bytes_[repeat.from + 2] = withoutDevice(bytes_[repeat.from + 2], m);
            repeat.size = n;
            repeat.copied = true;
        }
        repeats_.push_back(std::move(repeat));
    }

    // Compares the file's repeats, in the order met, with the contents met
    // before under their hashes: each joins the first whose bytes it has,
    // or is a content of its own.
    void settle() {
        if (repeats_.empty())
            return;
        std::vector<Place> wanted;
        for (const Repeat& r : repeats_) {
            for (std::uint32_t v = r.variant; v != FirstOccurrences::None; v = variants_[v].next)
                wanted.push_back(variants_[v].reference);
            if (!r.copied)
                wanted.push_back(r.here);
        }
        again_.read(std::move(wanted));
        for (Repeat& r : repeats_) {
            std::span<const std::uint8_t> bytes(bytes_.data() + r.from, r.size);
            if (!r.copied) {
                const MessageAtPlace* own = again_.find(r.here);
                if (!own)
                    continue; // not met again: the file changed meanwhile
                bytes = own->content;
            }
            place(r, bytes);
        }
        again_.clear();
        repeats_.clear();
        bytes_.clear();
    }

    void place(Repeat& r, std::span<const std::uint8_t> bytes) {
        std::uint32_t last = r.variant;
        for (std::uint32_t i = r.variant; i != FirstOccurrences::None; i = variants_[i].next) {
            Variant& v = variants_[i];
            last = i;
            // The content is shorter than the message by its F7 at least.
            if (bytes.size() + 1 > v.reference.length)
                continue;
            const MessageAtPlace* reference = again_.find(v.reference);
            if (!reference || !std::equal(reference->content.begin(), reference->content.end(),
                                          bytes.begin(), bytes.end()))
                continue;
            if (!v.described) {
                const Message& m = reference->message;
                v.group.length = m.length;
                v.group.maker = m.maker;
                v.group.makerName = m.makerName;
                v.group.model = m.model;
                v.group.modelName = m.modelName;
                v.described = true;
            }
            v.group.occurrences.push_back({r.here.file, r.here.offset});
            return;
        }
        variants_[last].next = static_cast<std::uint32_t>(variants_.size());
        Variant& own = variants_.emplace_back();
        own.reference = r.here;
        own.group = std::move(r.header);
        own.group.occurrences.push_back({r.here.file, r.here.offset});
        own.described = true;
        if (r.copied)
            again_.keep(r.here, {Message{}, {bytes.begin(), bytes.end()}});
    }

    FirstOccurrences table_;
    std::deque<Variant> variants_;
    std::vector<bool> unreadable_; // what was read of these is not given
    ReadAgain again_;
    const DuplicateOptions& options_;
    DuplicateResult& result_;
    std::uint32_t file_ = 0;
    bool raw_ = true;
    const std::uint8_t* whole_ = nullptr;
    std::size_t wholeSize_ = 0;
    std::vector<std::uint8_t> pieces_;
    bool piecesTooLong_ = false;
    std::vector<Repeat> repeats_;
    std::vector<std::uint8_t> bytes_;
};

bool sameBytes(InputFile fa, InputFile fb, const std::atomic<bool>* stop) {
    if (!fa.ok() || !fb.ok() || fa.size() != fb.size())
        return false;
    constexpr std::size_t Size = 64 * 1024;
    const auto x = std::make_unique<std::uint8_t[]>(Size);
    const auto y = std::make_unique<std::uint8_t[]>(Size);
    try {
        for (std::uint64_t at = 0;;) {
            stopIfAsked(stop);
            const std::size_t got = fa.readAt(at, x.get(), Size);
            if (fb.readAt(at, y.get(), Size) != got || std::memcmp(x.get(), y.get(), got) != 0)
                return false;
            if (got < Size)
                return true;
            at += got;
        }
    } catch (const std::runtime_error&) {
        return false; // what cannot be read again is not called identical
    }
}

bool earlier(const Occurrence& a, const Occurrence& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
}

} // namespace

const char* name(FileGroupKind kind) {
    return kind == FileGroupKind::Identical ? "identical" : "same messages";
}

namespace {

void findDuplicateMessagesInto(DuplicateResult& result, const std::vector<std::string>& paths,
                               const DuplicateOptions& options) {
    const WalkedFiles walked(paths, options, result);
    std::deque<Variant> variants;
    {
        HashReader reader(walked, options, result);
        for (std::uint32_t f = 0; f < result.paths.size(); ++f)
            reader.read(f, walked.open(f));
        variants = std::move(reader.variants());
    }
    // Room for the groups at once, the table of hashes gone: no copy of
    // every group at each growth while the peak of memory is reached.
    result.groups.reserve(static_cast<std::size_t>(
        std::count_if(variants.begin(), variants.end(),
                      [](const Variant& v) { return v.group.occurrences.size() > 1; })));
    for (Variant& v : variants) {
        if (v.group.occurrences.size() > 1)
            result.groups.push_back(std::move(v.group));
    }
    std::deque<Variant>().swap(variants);
    std::sort(result.groups.begin(), result.groups.end(),
              [](const DuplicateGroup& a, const DuplicateGroup& b) {
                  return earlier(a.occurrences.front(), b.occurrences.front());
              });
}

void findDuplicateFilesInto(DuplicateResult& result, const std::vector<std::string>& paths,
                            const DuplicateOptions& options) {
    const WalkedFiles walked(paths, options, result);
    struct SequenceKey {
        std::uint64_t count;
        std::uint64_t low, high;
        auto operator<=>(const SequenceKey&) const = default;
    };
    std::map<SequenceKey, std::vector<std::uint32_t>> bySequence;
    std::vector<std::uint64_t> sizes(result.paths.size(), 0);
    for (std::uint32_t f = 0; f < result.paths.size(); ++f) {
        InputFile file = walked.open(f);
        const SequenceDigest digest = sequenceDigest(file, options.ignoreDevice);
        if (!digest.error.empty()) {
            result.errors.push_back({result.paths[f], digest.error});
            continue;
        }
        sizes[f] = digest.size;
        bySequence[{digest.count, digest.hash.low, digest.hash.high}].push_back(f);
    }
    struct Found {
        std::uint32_t first;
        FileGroup group;
    };
    std::vector<Found> found;
    for (const auto& [key, files] : bySequence) {
        if (files.size() < 2)
            continue;
        // Identical files: the same size and the same bytes, compared.
        std::vector<std::vector<std::uint32_t>> classes;
        for (const std::uint32_t f : files) {
            auto same = std::find_if(classes.begin(), classes.end(), [&](const auto& c) {
                return sizes[c.front()] == sizes[f] &&
                       sameBytes(walked.open(c.front()), walked.open(f), walked.stop());
            });
            if (same == classes.end())
                classes.push_back({f});
            else
                same->push_back(f);
        }
        for (auto& c : classes) {
            if (c.size() > 1)
                found.push_back({c.front(), {FileGroupKind::Identical, c}});
        }
        if (classes.size() > 1 && key.count > 0)
            found.push_back({files.front(), {FileGroupKind::SameMessages, files}});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.first != b.first ? a.first < b.first : a.group.kind < b.group.kind;
    });
    for (Found& f : found)
        result.fileGroups.push_back(std::move(f.group));
}

// Runs a search; given up, it returns what was found so far, marked so.
template <class Search>
DuplicateResult searched(Search&& search, const std::vector<std::string>& paths,
                         const DuplicateOptions& options) {
    DuplicateResult result;
    try {
        search(result, paths, options);
    } catch (const Stopped&) {
        result.stopped = true;
    }
    return result;
}

} // namespace

DuplicateResult findDuplicateMessages(const std::vector<std::string>& paths,
                                      const DuplicateOptions& options) {
    return searched(findDuplicateMessagesInto, paths, options);
}

DuplicateResult findDuplicateFiles(const std::vector<std::string>& paths,
                                   const DuplicateOptions& options) {
    return searched(findDuplicateFilesInto, paths, options);
}

} // namespace pennovar::compare
