// SPDX-License-Identifier: MIT
#include "joined_message.h"

#include <algorithm>

namespace pennovar::catalog {

namespace {

// Thrown out of the catalogue's reading once the message is read; the
// reading holds its file by RAII, so nothing is left open.
struct Stopped {};

class ContentOf : public CatalogVisitor {
public:
    ContentOf(std::uint64_t number, std::uint64_t limit, JoinedMessage& out)
        : number_(number), limit_(limit), out_(out) {}
    bool wantsContent() const override { return true; }
    void content(const std::uint8_t* bytes, std::size_t n) override {
        if (seen_ != number_)
            return;
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, limit_ - out_.bytes.size()));
        out_.bytes.insert(out_.bytes.end(), bytes, bytes + room);
        if (room < n)
            out_.complete = false;
    }
    // The bytes given were a container's, not a message's.
    void dropContent() override {
        if (seen_ == number_) {
            out_.bytes.clear();
            out_.complete = true;
        }
    }
    void message(const Message& m) override {
        if (seen_++ != number_)
            return;
        out_.found = true;
        out_.message = m;
        if (m.status == Framing::Complete && out_.bytes.size() < limit_)
            out_.bytes.push_back(0xF7);
        else if (m.status == Framing::Complete)
            out_.complete = false;
        throw Stopped{};
    }

private:
    std::uint64_t number_;
    std::uint64_t limit_;
    JoinedMessage& out_;
    std::uint64_t seen_ = 0;
};

} // namespace

JoinedMessage joinedMessage(InputFile& source, std::uint64_t number, std::uint64_t limit,
                            Options options) {
    JoinedMessage out;
    ContentOf visitor(number, limit, out);
    try {
        out.error = catalogInput(source, visitor, options).error;
    } catch (const Stopped&) {
    }
    if (!out.found) {
        out.bytes.clear();
        out.complete = true;
    }
    return out;
}

} // namespace pennovar::catalog
