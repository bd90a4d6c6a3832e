// SPDX-License-Identifier: MIT
#pragma once

// Helpers for the catalogue's tests: a visitor that keeps what it is given,
// message builders with correct check sums, and Standard MIDI File pieces.

#include "catalog.h"
#include "test_support.h"

#include <string>
#include <vector>

namespace pennovar::test {

struct Listed {
    std::vector<catalog::Message> messages;
    std::vector<Bytes> contents; // each message's content, when kept
    catalog::Totals totals;
    catalog::Container container = catalog::Container::Raw;
};

class KeepingVisitor : public catalog::CatalogVisitor {
public:
    explicit KeepingVisitor(bool keepContent = false) : keepContent_(keepContent) {}
    void begin(catalog::Container container, std::uint64_t) override {
        listed.container = container;
    }
    bool wantsContent() const override { return keepContent_; }
    void content(const std::uint8_t* bytes, std::size_t n) override {
        current_.insert(current_.end(), bytes, bytes + n);
    }
    void dropContent() override { current_.clear(); }
    void message(const catalog::Message& m) override {
        listed.messages.push_back(m);
        listed.contents.push_back(current_);
        current_.clear();
    }
    void end(const catalog::Totals& totals) override { listed.totals = totals; }
    Listed listed;

private:
    bool keepContent_;
    Bytes current_;
};

Listed listBytes(const Bytes& data, bool raw = false, bool keepContent = false);

// Yamaha DX/TX bulk dump: F0 43 0n format count(2) data cs F7.
Bytes yamahaBulk(int format, const Bytes& data);
// XG-style: F0 43 0n model count(2) address(3) data cs F7.
Bytes yamahaAddress(int model, const Bytes& address, const Bytes& data);
// reface: F0 43 0n 7F 1C count(2) body cs F7, body summed with the check sum.
Bytes yamahaReface(const Bytes& body);
// Roland: F0 41 dev model... command body cs F7.
Bytes roland(const Bytes& model, int command, const Bytes& body);
// Sample Dump Standard data packet of the given data bytes.
Bytes sdsPacket(int packet, const Bytes& data);

// Standard MIDI File pieces.
Bytes vlq(std::uint32_t value);
Bytes smfHeader(int tracks);
Bytes chunk(const std::string& type, const Bytes& body);
Bytes join(std::initializer_list<Bytes> parts);

// A style as an Electone keeps it: a format 0 file of one track with its
// name, tempo, time signature, the format tag and sections as markers, an XG
// parameter change, notes or none, and chunks after the track.
Bytes style(const std::string& name, bool notes, bool casm);

} // namespace pennovar::test
