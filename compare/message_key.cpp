// SPDX-License-Identifier: MIT
#include "message_key.h"

#include "input.h"

// Inlined: the hash is called for every message, and the tool needs no library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pennovar::compare {

namespace {

Hash128 toHash(XXH128_hash_t h) {
    return {h.low64, h.high64};
}

} // namespace

struct ContentHasher::Stream {
    XXH3_state_t state;
};

ContentHasher::ContentHasher() : stream_(std::make_unique<Stream>()) {
    rest_.reserve(1024);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(const std::uint8_t* p, std::size_t n) {
    while (firstSize_ < 3 && n > 0) {
        first_[firstSize_++] = *p++;
        --n;
    }
    if (n == 0)
        return;
    if (!streaming_) {
        if (rest_.size() + n <= Gathered) {
            rest_.insert(rest_.end(), p, p + n);
            return;
        }
        XXH3_128bits_reset(&stream_->state);
        XXH3_128bits_update(&stream_->state, rest_.data(), rest_.size());
        rest_.clear();
        streaming_ = true;
    }
    XXH3_128bits_update(&stream_->state, p, n);
}

namespace {

std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53u;
    return x ^ x >> 33;
}

// The content after its first three bytes is hashed alone, with the hash's
// own secret: a seeded hash would make a secret of its own for every long
// message. Hashed at once or streamed, it gets the same value. The first
// three bytes, the device taken out, are then folded in.
std::uint64_t headWord(const std::uint8_t* first, std::size_t firstSize) {
    return std::uint64_t{first[0]} | std::uint64_t{first[1]} << 8 | std::uint64_t{first[2]} << 16 |
           std::uint64_t{firstSize} << 24;
}

Hash128 withFirst(Hash128 rest, const std::uint8_t* first, std::size_t firstSize) {
    const std::uint64_t head = headWord(first, firstSize);
    return {rest.low ^ mixed(head), rest.high ^ mixed(head ^ 0x9E3779B97F4A7C15u)};
}

} // namespace

Hash128 ContentHasher::finishWhole(const catalog::Message& message, bool ignoreDevice) {
    const std::uint8_t* p = whole_;
    const std::size_t n = wholeSize_;
    whole_ = nullptr;
    std::uint8_t first[3] = {};
    const std::size_t firstSize = n < 3 ? n : 3;
    std::memcpy(first, p, firstSize);
    if (ignoreDevice && firstSize == 3)
        first[2] = withoutDevice(first[2], message);
    return withFirst(toHash(XXH3_128bits(p + firstSize, n - firstSize)), first, firstSize);
}

Hash128 ContentHasher::finish(const catalog::Message& message, bool ignoreDevice) {
    if (whole_)
        return finishWhole(message, ignoreDevice);
    // Only the bytes of this content: a shorter one leaves the last
    // message's bytes behind it in first_.
    std::uint8_t first[3] = {};
    std::memcpy(first, first_, firstSize_);
    if (ignoreDevice && firstSize_ == 3)
        first[2] = withoutDevice(first[2], message);
    const Hash128 rest = toHash(streaming_ ? XXH3_128bits_digest(&stream_->state)
                                           : XXH3_128bits(rest_.data(), rest_.size()));
    const Hash128 hash = withFirst(rest, first, firstSize_);
    firstSize_ = 0;
    rest_.clear();
    streaming_ = false;
    return hash;
}

std::uint64_t ContentHasher::finish64(const catalog::Message& message, bool ignoreDevice) {
    std::uint8_t first[3] = {};
    std::size_t firstSize;
    std::uint64_t rest;
    if (whole_) {
        // A copy of three bytes for all but the shortest: one of a length
        // known only here is a loop a byte at a time.
        firstSize = wholeSize_ < 3 ? wholeSize_ : 3;
        if (firstSize == 3)
            std::memcpy(first, whole_, 3);
        else
            std::memcpy(first, whole_, firstSize);
        rest = XXH3_64bits(whole_ + firstSize, wholeSize_ - firstSize);
        whole_ = nullptr;
    } else {
        firstSize = firstSize_;
        std::memcpy(first, first_, firstSize);
        rest = streaming_ ? XXH3_64bits_digest(&stream_->state)
                          : XXH3_64bits(rest_.data(), rest_.size());
        firstSize_ = 0;
        rest_.clear();
        streaming_ = false;
    }
    if (ignoreDevice && firstSize == 3)
        first[2] = withoutDevice(first[2], message);
    return rest ^ mixed(headWord(first, firstSize));
}

void ContentHasher::discard() {
    whole_ = nullptr;
    firstSize_ = 0;
    rest_.clear();
    streaming_ = false;
}

std::uint32_t headerKey(const catalog::Message& m, bool ignoreDevice) {
    // At most fourteen bytes, packed into two words and mixed: a key for
    // pairing, where a rare clash only pairs two messages as one changed.
    std::uint8_t key[16] = {};
    std::size_t size = 0;
    const auto put = [&](std::uint8_t byte) { key[size++] = byte; };
    put(static_cast<std::uint8_t>(m.maker.bytes[0] | m.maker.size << 7));
    put(m.maker.bytes[1]);
    put(m.maker.bytes[2]);
    put(ignoreDevice || m.device < 0 ? 0xFF : static_cast<std::uint8_t>(m.device));
    put(m.model.size);
    for (std::size_t i = 0; i < 4; ++i)
        put(m.model.bytes[i]);
    // The address of a dump, where it stands in the head and before the check sum.
    std::size_t from = 0, count = 0;
    switch (m.checksum.rule) {
    case catalog::ChecksumRule::YamahaAddress: // F0 43 0n model count(2) address(3)
        from = 6;
        count = 3;
        break;
    case catalog::ChecksumRule::YamahaReface: // F0 43 0n 7F 1C count(2) model address(3)
        from = 7;
        count = 4;
        break;
    case catalog::ChecksumRule::Roland:
        // F0 41 dev model(s) command address: three bytes on the older models,
        // four on the newer; the first three alone, so that a change in the
        // data is never taken for another address.
        from = 3 + m.model.size;
        count = 4;
        break;
    default:
        break;
    }
    const std::size_t head = m.headSize();
    const std::size_t beforeSum = m.contentLength >= 2 ? m.contentLength - 1 : 0;
    for (std::size_t i = from; i < from + count && i < head && i < beforeSum; ++i)
        put(m.head[i]);
    std::uint64_t low, high;
    std::memcpy(&low, key, 8);
    std::memcpy(&high, key + 8, 8);
    const std::uint64_t mixed = (low * 0x9E3779B97F4A7C15u) ^ ((high + size) * 0xC2B2AE3D27D4EB4Fu);
    return static_cast<std::uint32_t>(mixed >> 32);
}

namespace {

class OneMessage : public catalog::CatalogVisitor {
public:
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* p, std::size_t n) override {
        if (!found)
            bytes.insert(bytes.end(), p, p + n);
    }
    void message(const catalog::Message& m) override {
        if (!found && m.status == catalog::Framing::Complete)
            found = m;
    }
    std::optional<catalog::Message> found;
    std::vector<std::uint8_t> bytes;
};

} // namespace

Hash128 contentHash(const std::vector<std::uint8_t>& content, const catalog::Message& message,
                    bool ignoreDevice) {
    ContentHasher hasher;
    hasher.whole(content.data(), content.size());
    return hasher.finish(message, ignoreDevice);
}

std::uint64_t contentHash64(const std::vector<std::uint8_t>& content,
                            const catalog::Message& message, bool ignoreDevice) {
    ContentHasher hasher;
    hasher.whole(content.data(), content.size());
    return hasher.finish64(message, ignoreDevice);
}

bool readFromPlace(InputFile& file, std::uint64_t offset, std::uint64_t length,
                   const std::function<PlaceReading(const std::vector<std::uint8_t>&)>& judge) {
    constexpr std::uint64_t FirstRead = 4096;
    constexpr std::uint64_t LongestRead = std::uint64_t{64} << 20;
    const std::uint64_t size = file.size();
    if (offset >= size)
        return false;
    std::uint64_t want = length != 0 ? length : std::min(FirstRead, size - offset);
    std::vector<std::uint8_t> buffer;
    for (;;) {
        buffer.resize(static_cast<std::size_t>(want));
        try {
            if (file.readAt(offset, buffer.data(), buffer.size()) != buffer.size())
                return false;
        } catch (const std::runtime_error&) {
            return false;
        }
        switch (judge(buffer)) {
        case PlaceReading::Enough:
            return true;
        case PlaceReading::Changed:
            return false;
        case PlaceReading::TooFew:
            break;
        }
        if (length != 0 || want == size - offset || want >= LongestRead)
            return false;
        want = std::min({want * 4, size - offset, LongestRead});
    }
}

std::optional<MessageAtPlace> readMessageAt(InputFile& file, std::uint64_t offset,
                                            std::uint64_t length, bool ignoreDevice) {
    OneMessage one;
    const bool found =
        readFromPlace(file, offset, length, [&](const std::vector<std::uint8_t>& bytes) {
            one.found.reset();
            one.bytes.clear();
            catalog::catalogBytes(bytes.data(), bytes.size(), one, {true});
            return one.found && one.found->offset == 0 ? PlaceReading::Enough
                                                       : PlaceReading::TooFew;
        });
    if (!found || (length != 0 && one.found->length != length))
        return std::nullopt;
    if (ignoreDevice && one.bytes.size() > 2)
        one.bytes[2] = withoutDevice(one.bytes[2], *one.found);
    return MessageAtPlace{*one.found, std::move(one.bytes)};
}

namespace {

class SequenceReader : public HashingVisitor {
public:
    explicit SequenceReader(bool ignoreDevice)
        : state_(std::make_unique<XXH3_state_t>()), ignoreDevice_(ignoreDevice) {
        XXH3_128bits_reset(state_.get());
    }
    bool wantsChecksums() const override { return false; }
    void message(const catalog::Message& m) override {
        const Hash128 hash = hasher_.finish(m, ignoreDevice_);
        if (m.status != catalog::Framing::Complete)
            return;
        XXH3_128bits_update(state_.get(), &hash, sizeof hash);
        ++count_;
    }
    Hash128 hash() const { return toHash(XXH3_128bits_digest(state_.get())); }
    std::uint64_t count() const { return count_; }

private:
    std::unique_ptr<XXH3_state_t> state_;
    bool ignoreDevice_;
    std::uint64_t count_ = 0;
};

} // namespace

SequenceDigest sequenceDigest(InputFile& file, bool ignoreDevice) {
    SequenceReader reader(ignoreDevice);
    const catalog::Totals t = file.catalogue(reader);
    SequenceDigest digest{t.size, reader.count(), reader.hash(), {}};
    if (t.readFailed || t.stoppedEarly)
        digest.error = t.error.empty() ? "could not be read to its end" : t.error;
    return digest;
}

} // namespace pennovar::compare
