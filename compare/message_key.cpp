// SPDX-License-Identifier: MIT
#include "message_key.h"

#include "input.h"

// Inlined: the hash is called for every message, and the tool needs no library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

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

Hash128 ContentHasher::finish(const catalog::Message& message, bool ignoreDevice) {
    // The first three bytes, the device taken out, seed the hash of the
    // rest. A message too long to gather has the hash of its rest hashed
    // once more under that seed; which way a content goes depends on its
    // length alone, so equal contents always get equal hashes.
    if (ignoreDevice && firstSize_ == 3)
        first_[2] = withoutDevice(first_[2], message);
    const std::uint64_t seed = std::uint64_t{first_[0]} | std::uint64_t{first_[1]} << 8 |
                               std::uint64_t{first_[2]} << 16 | std::uint64_t{firstSize_} << 24;
    Hash128 hash;
    if (streaming_) {
        const Hash128 rest = toHash(XXH3_128bits_digest(&stream_->state));
        hash = toHash(XXH3_128bits_withSeed(&rest, sizeof rest, seed | std::uint64_t{1} << 32));
    } else {
        hash = toHash(XXH3_128bits_withSeed(rest_.data(), rest_.size(), seed));
    }
    firstSize_ = 0;
    rest_.clear();
    streaming_ = false;
    return hash;
}

void ContentHasher::discard() {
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

std::optional<MessageAtPlace> readMessageAt(InputFile& file, std::uint64_t offset,
                                            std::uint64_t length, bool ignoreDevice) {
    std::vector<std::uint8_t> buffer(length);
    try {
        if (file.readAt(offset, buffer.data(), buffer.size()) != buffer.size())
            return std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    OneMessage one;
    catalog::catalogBytes(buffer.data(), buffer.size(), one, {true});
    if (!one.found || one.found->offset != 0 || one.found->length != length)
        return std::nullopt;
    if (ignoreDevice && one.bytes.size() > 2)
        one.bytes[2] = withoutDevice(one.bytes[2], *one.found);
    return MessageAtPlace{*one.found, std::move(one.bytes)};
}

namespace {

class SequenceReader : public catalog::CatalogVisitor {
public:
    explicit SequenceReader(bool ignoreDevice)
        : state_(std::make_unique<XXH3_state_t>()), ignoreDevice_(ignoreDevice) {
        XXH3_128bits_reset(state_.get());
    }
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* p, std::size_t n) override { hasher_.add(p, n); }
    void dropContent() override { hasher_.discard(); }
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
    ContentHasher hasher_;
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
