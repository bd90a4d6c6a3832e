// SPDX-License-Identifier: MIT
#include "input.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace pennovar::compare {

// Opens or adopts a source and offers two ways to read it: a catalogue pass handed to a visitor,
// and reads by offset. A failed open is kept as text in error_ with source_ left null, and
// catalogue() later reports it through the totals. When a stop flag is set up, the visitor is
// wrapped so that Stopped is thrown out of the pass between pieces.
InputFile InputFile::open(const std::string& path) {
    InputFile file;
    try {
        file.source_ = pennovar::InputFile::open(path);
    } catch (const IoError& error) {
        file.error_ = describeInputError(error);
    }
    return file;
}

InputFile InputFile::adopt(std::shared_ptr<pennovar::InputFile> source) {
    InputFile file;
    file.source_ = std::move(source);
    return file;
}

namespace {

// Passes everything on, and stops the reading between two pieces once asked.
class StoppingVisitor : public catalog::CatalogVisitor {
public:
    StoppingVisitor(catalog::CatalogVisitor& inner, const std::atomic<bool>* stop)
        : inner_(inner), stop_(stop) {}
    void begin(catalog::Container c, std::uint64_t size) override { inner_.begin(c, size); }
    bool wantsContent() const override { return inner_.wantsContent(); }
    bool wantsChecksums() const override { return inner_.wantsChecksums(); }
    void content(const std::uint8_t* p, std::size_t n) override {
        // Looked at before forwarding, so the inner visitor never gets the piece at which the
        // reading stops.
        stopIfAsked(stop_);
        inner_.content(p, n);
    }
    void wholeContent(const std::uint8_t* p, std::size_t n) override { inner_.wholeContent(p, n); }
    void message(const catalog::Message& m) override {
        stopIfAsked(stop_);
        inner_.message(m);
    }
    void dropContent() override { inner_.dropContent(); }
    void embeddedBegin(const catalog::EmbeddedFile& f) override { inner_.embeddedBegin(f); }
    void embeddedEnd(const catalog::EmbeddedFile& f) override { inner_.embeddedEnd(f); }
    void container(const catalog::ContainerBlock& c) override { inner_.container(c); }
    void end(const catalog::Totals& t) override { inner_.end(t); }

private:
    catalog::CatalogVisitor& inner_;
    const std::atomic<bool>* stop_;
};

} // namespace

void stopIfAsked(const std::atomic<bool>* stop) {
    if (stop && stop->load(std::memory_order_relaxed))
        throw Stopped{};
}

catalog::Totals InputFile::catalogue(catalog::CatalogVisitor& visitor, catalog::Options options) {
    if (!source_) {
        catalog::Totals totals;
        totals.readFailed = true;
        totals.error = error_;
        // The visitor still gets a begin and an end, so a file that failed to open looks like an
        // empty one with readFailed set.
        visitor.begin(catalog::Container::Raw, 0);
        visitor.end(totals);
        return totals;
    }
    if (stop_) {
        // A flag already set ends the call before the visitor has seen anything.
        stopIfAsked(stop_);
        StoppingVisitor stopping(visitor, stop_);
        return catalog::catalogInput(*source_, stopping, options);
    }
    return catalog::catalogInput(*source_, visitor, options);
}

// Call only when ok(): source_ is used unchecked. readFromPlace is covered because size() is 0
// without a source.
std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size) {
    int fd;
    try {
        fd = source_->descriptor();
    } catch (const IoError& error) {
        throw std::runtime_error(describeInputError(error));
    }
    std::size_t done = 0;
    while (done < size) {
        // pread may return less than asked: with size 4096 and 1000 bytes read, the next call asks
        // for 3096 at offset + 1000.
        const ssize_t n = ::pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            // Interrupted by a signal before any byte was read; done is unchanged, so the same
            // range is tried again.
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::strerror(errno));
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace pennovar::compare
