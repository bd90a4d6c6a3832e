// SPDX-License-Identifier: MIT
// The page's own calls into the core, besides the tool's command line: a
// message's bytes as the catalogue joins them, for the hex view, and the
// first bytes of the messages the table shows. The answer of the last call
// stays in the module until the next one; the worker copies it out.

#include "catalog.h"
#include "input_file.h"
#include "joined_message.h"
#include "message_text.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pennovar;

struct Answer {
    std::vector<std::uint8_t> bytes;
    std::uint32_t header = 0;     // the identifying bytes, F0 on
    std::int32_t checksumAt = -1; // the stored check sum's place; -1: none shown
    bool complete = true;
    std::string error;
};
Answer answer;

// The cell of the listing's "first bytes": its first eight at most.
constexpr std::size_t FirstBytes = 8;

struct Stopped {};

// The first bytes of the messages asked for, by number, ascending: each as
// its count and eight bytes.
class FirstBytesOf : public catalog::CatalogVisitor {
public:
    FirstBytesOf(const std::uint32_t* numbers, std::size_t count, std::vector<std::uint8_t>& out)
        : numbers_(numbers), count_(count), out_(out) {}
    void message(const catalog::Message& m) override {
        while (next_ < count_ && numbers_[next_] == seen_) {
            const std::size_t shown = std::min(m.headSize(), FirstBytes);
            out_.push_back(static_cast<std::uint8_t>(shown));
            out_.insert(out_.end(), m.head, m.head + shown);
            out_.insert(out_.end(), FirstBytes - shown, 0);
            ++next_;
        }
        ++seen_;
        if (next_ == count_)
            throw Stopped{};
    }

private:
    const std::uint32_t* numbers_;
    std::size_t count_;
    std::vector<std::uint8_t>& out_;
    std::size_t next_ = 0;
    std::uint32_t seen_ = 0;
};

std::shared_ptr<InputFile> openOrSay(const char* path) {
    answer = {};
    try {
        return InputFile::open(path);
    } catch (const IoError& error) {
        answer.error = describeInputError(error);
        return nullptr;
    }
}

} // namespace

extern "C" {

// Message `number` of the file at `path`, at most `limit` bytes. False when
// the file does not hold it; the error then says why, when known.
EMSCRIPTEN_KEEPALIVE int pennovar_message_bytes(const char* path, double number, double limit) {
    const auto input = openOrSay(path);
    if (!input)
        return 0;
    catalog::JoinedMessage joined = catalog::joinedMessage(
        *input, static_cast<std::uint64_t>(number), static_cast<std::uint64_t>(limit));
    if (!joined.found) {
        answer.error = joined.error;
        return 0;
    }
    const catalog::Message& m = joined.message;
    answer.bytes = std::move(joined.bytes);
    answer.complete = joined.complete;
    answer.header = static_cast<std::uint32_t>(std::min<std::size_t>(
        answer.bytes.size(),
        catalog::text::identifyingBytes(m.maker.size, m.device >= 0, m.model.size)));
    // The stored check sum stands right before the F7.
    if (m.checksum.rule != catalog::ChecksumRule::None && m.status == catalog::Framing::Complete &&
        answer.complete && answer.bytes.size() >= 2)
        answer.checksumAt = static_cast<std::int32_t>(answer.bytes.size() - 2);
    return 1;
}

// The first bytes of `count` messages of the file at `path`, their numbers
// ascending at `numbers`: nine bytes each, the count shown and eight bytes.
// False when the file could not be read or holds fewer messages.
EMSCRIPTEN_KEEPALIVE int pennovar_first_bytes(const char* path, const std::uint32_t* numbers,
                                              std::uint32_t count) {
    const auto input = openOrSay(path);
    if (!input)
        return 0;
    if (count == 0)
        return 1;
    FirstBytesOf visitor(numbers, count, answer.bytes);
    try {
        answer.error = catalog::catalogInput(*input, visitor).error;
    } catch (const Stopped&) {
        return 1;
    }
    answer.bytes.clear();
    return 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pennovar_answer_bytes() {
    return answer.bytes.data();
}
EMSCRIPTEN_KEEPALIVE std::uint32_t pennovar_answer_size() {
    return static_cast<std::uint32_t>(answer.bytes.size());
}
EMSCRIPTEN_KEEPALIVE int pennovar_answer_complete() {
    return answer.complete ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t pennovar_answer_header() {
    return answer.header;
}
EMSCRIPTEN_KEEPALIVE std::int32_t pennovar_answer_checksum_at() {
    return answer.checksumAt;
}
EMSCRIPTEN_KEEPALIVE const char* pennovar_answer_error() {
    return answer.error.c_str();
}

} // extern "C"
