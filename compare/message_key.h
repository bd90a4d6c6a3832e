// SPDX-License-Identifier: MIT
#pragma once

// What the comparison and the duplicate search keep of a message: a 128-bit
// hash of its content and a short key of its header. The bytes themselves
// are not kept.

#include "catalog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pennovar::compare {

struct Hash128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const Hash128&, const Hash128&) = default;
};

// The device byte as the catalogue reads it (byte 2, whole or its low four
// bits) taken out of a message's byte 2; the byte unchanged when the message
// has no device.
inline std::uint8_t withoutDevice(std::uint8_t byte2, const catalog::Message& message) {
    return message.device >= 0 ? static_cast<std::uint8_t>(byte2 - message.device) : byte2;
}

// Hashes one message's content as the catalogue hands it over in pieces.
// Short messages are gathered and hashed at once; long ones are hashed as
// they come, so memory stays small whatever the message's length.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void add(const std::uint8_t* p, std::size_t n);
    // The whole content in one piece, left where it lies until finish(),
    // which hashes it from there.
    void whole(const std::uint8_t* p, std::size_t n) {
        whole_ = p;
        wholeSize_ = n;
    }
    // The hash of the content added since the last finish(); with
    // ignoreDevice, the device byte does not count.
    Hash128 finish(const catalog::Message& message, bool ignoreDevice);
    // The same as 64 bits, which take less to compute and to keep.
    std::uint64_t finish64(const catalog::Message& message, bool ignoreDevice);
    // Forgets the content added since the last finish().
    void discard();

private:
    static constexpr std::size_t Gathered = 64 * 1024;
    Hash128 finishWhole(const catalog::Message& message, bool ignoreDevice);
    const std::uint8_t* whole_ = nullptr;
    std::size_t wholeSize_ = 0;
    std::uint8_t first_[3] = {};
    std::size_t firstSize_ = 0;
    std::vector<std::uint8_t> rest_;
    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool streaming_ = false;
};

// The message's header: maker, device (unless ignored), model and, for
// Yamaha and Roland dumps, the address. Two messages with the same key are
// one message changed rather than one removed and another added.
// A visitor that hashes the content of every message it is handed.
class HashingVisitor : public catalog::CatalogVisitor {
public:
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* p, std::size_t n) override { hasher_.add(p, n); }
    void wholeContent(const std::uint8_t* p, std::size_t n) override { hasher_.whole(p, n); }
    void dropContent() override { hasher_.discard(); }

protected:
    ContentHasher hasher_;
};

std::uint32_t headerKey(const catalog::Message& message, bool ignoreDevice);

class InputFile;

// The hash of a message's whole content, as a visitor gets it.
Hash128 contentHash(const std::vector<std::uint8_t>& content, const catalog::Message& message,
                    bool ignoreDevice);
std::uint64_t contentHash64(const std::vector<std::uint8_t>& content,
                            const catalog::Message& message, bool ignoreDevice);

// What the bytes read from a place so far make: enough, too few (read on
// when the length is not known), or not what was there before.
enum class PlaceReading { Enough, TooFew, Changed };

// Reads a raw file from `offset` on and lets `judge` look at the bytes:
// `length` bytes when known, else (0) a first read that holds most
// messages whole, then reads four times as long up to the file's end or a
// limit. True when `judge` found them enough; false when it found them
// changed or never enough, or they cannot be read by place (a pipe).
bool readFromPlace(InputFile& file, std::uint64_t offset, std::uint64_t length,
                   const std::function<PlaceReading(const std::vector<std::uint8_t>&)>& judge);

// A complete message read again from its place in a raw file, `length`
// bytes F0 through F7 at `offset` (0: as long as it turns out to be, read
// on in growing steps up to a limit): its record (offset 0) and its
// content, the device taken out when asked. Empty when the bytes there are
// no longer that message, or cannot be read by place (a pipe).
struct MessageAtPlace {
    catalog::Message message;
    std::vector<std::uint8_t> content;
};
std::optional<MessageAtPlace> readMessageAt(InputFile& file, std::uint64_t offset,
                                            std::uint64_t length, bool ignoreDevice);

// A file's complete messages as one value: their count and a hash of their
// hashes in order.
struct SequenceDigest {
    std::uint64_t size = 0; // of the file
    std::uint64_t count = 0;
    Hash128 hash;
    std::string error; // why the file could not be read; empty when it was
};
SequenceDigest sequenceDigest(InputFile& file, bool ignoreDevice);

} // namespace pennovar::compare
