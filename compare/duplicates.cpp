// SPDX-License-Identifier: MIT
#include "duplicates.h"

#include "file_walk.h"
#include "input.h"
#include "message_key.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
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

// Every message met so far by its hash, and where it was met first, in one
// flat table with open addressing: a message costs no allocation of its own
// and its place is one probe away as a rule. The hashes are spread well, so
// their low bits pick the slot.
class FirstOccurrences {
public:
    struct Slot {
        Hash128 hash;
        std::uint64_t offset = 0;
        std::uint32_t file = Empty;
        std::uint32_t list = NoList; // index into the lists of occurrences
    };
    static constexpr std::uint32_t Empty = UINT32_MAX;
    static constexpr std::uint32_t NoList = UINT32_MAX;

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
        const std::size_t bytes = count * sizeof(Slot);
        void* p = bytes >= Huge ? std::aligned_alloc(Huge, bytes) : std::malloc(bytes);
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

class HashReader : public HashingVisitor {
public:
    HashReader(FirstOccurrences& table, std::vector<std::vector<Occurrence>>& lists,
               const DuplicateOptions& options, std::uint32_t file)
        : table_(table), lists_(lists), options_(options), file_(file) {}
    void message(const Message& m) override {
        Hash128 hash = hasher_.finish(m, options_.ignoreDevice);
        if (m.status != Framing::Complete || m.length < options_.minLength)
            return;
        if (options_.forceHashCollisions)
            hash = {};
        FirstOccurrences::Slot& slot = table_.find(hash);
        const Occurrence here{file_, m.offset};
        if (slot.file == FirstOccurrences::Empty) {
            slot.file = file_;
            slot.offset = m.offset;
            return;
        }
        if (slot.list == FirstOccurrences::NoList) {
            slot.list = static_cast<std::uint32_t>(lists_.size());
            lists_.push_back({{slot.file, slot.offset}});
        }
        lists_[slot.list].push_back(here);
    }

private:
    FirstOccurrences& table_;
    std::vector<std::vector<Occurrence>>& lists_;
    const DuplicateOptions& options_;
    std::uint32_t file_;
};

// The messages of one hash: the different contents met under it. Each is
// known by its first occurrence, read again from its place to compare a later
// one; only a MIDI file's message, which has no place of its own, keeps its
// bytes until the hash's last occurrence has been checked.
struct Variant {
    std::vector<std::uint8_t> bytes;
    bool kept = false; // bytes holds the content
    DuplicateGroup group;
};

struct Candidate {
    std::size_t remaining = 0;
    std::vector<Variant> variants;
};

// Reads the first occurrences again, keeping the last file it opened.
class References {
public:
    References(const WalkedFiles& files, bool ignoreDevice)
        : files_(files), ignoreDevice_(ignoreDevice) {}
    std::optional<std::vector<std::uint8_t>> content(const Variant& v) {
        const Occurrence& first = v.group.occurrences.front();
        if (!file_ || file_->first != first.file)
            file_.emplace(first.file, files_.open(first.file));
        std::optional<MessageAtPlace> at =
            readMessageAt(file_->second, first.offset, v.group.length, ignoreDevice_);
        if (!at)
            return std::nullopt;
        return std::move(at->content);
    }

private:
    const WalkedFiles& files_;
    bool ignoreDevice_;
    std::optional<std::pair<std::uint32_t, InputFile>> file_;
};

// Reads the bytes of the candidates' occurrences in one file and sorts each
// into the variant whose bytes it has.
class ByteChecker : public catalog::CatalogVisitor {
public:
    ByteChecker(const std::vector<std::pair<std::uint64_t, std::size_t>>& wanted,
                std::vector<Candidate>& candidates, std::vector<DuplicateGroup>& groups,
                References& references, bool ignoreDevice, std::uint32_t file)
        : wanted_(wanted), candidates_(candidates), groups_(groups), references_(references),
          ignoreDevice_(ignoreDevice), file_(file) {}
    void begin(catalog::Container container, std::uint64_t) override {
        raw_ = container == catalog::Container::Raw;
    }
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* p, std::size_t n) override {
        if (next_ < wanted_.size())
            bytes_.insert(bytes_.end(), p, p + n);
    }
    void dropContent() override { bytes_.clear(); }
    void message(const Message& m) override {
        while (next_ < wanted_.size() && wanted_[next_].first < m.offset)
            ++next_; // cannot happen while the file stays as it was
        if (next_ < wanted_.size() && wanted_[next_].first == m.offset &&
            m.status == Framing::Complete) {
            if (ignoreDevice_ && bytes_.size() > 2)
                bytes_[2] = withoutDevice(bytes_[2], m);
            place(candidates_[wanted_[next_].second], m);
            ++next_;
        }
        bytes_.clear();
    }

private:
    bool sameAs(const Variant& v) {
        if (v.kept)
            return v.bytes == bytes_;
        if (v.group.length != 0 && bytes_.size() + 1 > v.group.length)
            return false; // the content is shorter than the message by its F7 at least
        const std::optional<std::vector<std::uint8_t>> reference = references_.content(v);
        return reference && *reference == bytes_;
    }

    void place(Candidate& candidate, const Message& m) {
        const Occurrence here{file_, m.offset};
        auto variant = std::find_if(candidate.variants.begin(), candidate.variants.end(),
                                    [&](const Variant& v) { return sameAs(v); });
        if (variant == candidate.variants.end()) {
            Variant v;
            // A message of a MIDI file cannot be read again by its place.
            if (!raw_ || m.embedded >= 0) {
                v.bytes = bytes_;
                v.kept = true;
            }
            v.group = {m.length, m.maker, m.makerName, m.model, m.modelName, {here}};
            candidate.variants.push_back(std::move(v));
        } else {
            variant->group.occurrences.push_back(here);
        }
        if (--candidate.remaining == 0) {
            for (Variant& v : candidate.variants) {
                if (v.group.occurrences.size() > 1)
                    groups_.push_back(std::move(v.group));
            }
            std::vector<Variant>().swap(candidate.variants);
        }
    }

    const std::vector<std::pair<std::uint64_t, std::size_t>>& wanted_;
    std::vector<Candidate>& candidates_;
    std::vector<DuplicateGroup>& groups_;
    References& references_;
    bool ignoreDevice_;
    std::uint32_t file_;
    bool raw_ = true;
    std::size_t next_ = 0;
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
    std::vector<std::vector<Occurrence>> lists;
    std::vector<bool> unreadable(result.paths.size(), false);
    {
        FirstOccurrences table;
        for (std::uint32_t f = 0; f < result.paths.size(); ++f) {
            HashReader reader(table, lists, options, f);
            const std::string error = readError(walked.open(f).catalogue(reader));
            if (!error.empty()) {
                result.errors.push_back({result.paths[f], error});
                unreadable[f] = true;
            }
        }
    }

    // Each hash met more than once is checked byte by byte.
    std::vector<Candidate> candidates(lists.size());
    std::vector<std::vector<std::pair<std::uint64_t, std::size_t>>> wanted(result.paths.size());
    for (std::size_t c = 0; c < lists.size(); ++c) {
        candidates[c].remaining = lists[c].size();
        for (const Occurrence& o : lists[c])
            wanted[o.file].emplace_back(o.offset, c);
    }
    std::vector<std::vector<Occurrence>>().swap(lists);
    References references(walked, options.ignoreDevice);
    // Most candidates become one group each: room for them at once rather
    // than a copy of every group at each growth.
    result.groups.reserve(candidates.size());
    for (std::uint32_t f = 0; f < result.paths.size(); ++f) {
        if (wanted[f].empty() || unreadable[f])
            continue;
        std::sort(wanted[f].begin(), wanted[f].end());
        ByteChecker checker(wanted[f], candidates, result.groups, references, options.ignoreDevice,
                            f);
        const std::string error = readError(walked.open(f).catalogue(checker));
        if (!error.empty())
            result.errors.push_back({result.paths[f], error});
        std::vector<std::pair<std::uint64_t, std::size_t>>().swap(wanted[f]);
    }
    // Occurrences not met again (a file that changed or failed meanwhile)
    // leave their candidates open: what was confirmed is still given.
    for (Candidate& candidate : candidates) {
        for (Variant& v : candidate.variants) {
            if (v.group.occurrences.size() > 1)
                result.groups.push_back(std::move(v.group));
        }
    }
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
