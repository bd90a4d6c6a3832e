// SPDX-License-Identifier: MIT
#include "transcript.h"

#include <QDir>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pennovar::ui {

namespace {

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// TMPDIR when set; else /var/tmp, which lies on disk where /tmp may be held
// in memory.
std::string defaultFolder() {
    if (!qEnvironmentVariableIsEmpty("TMPDIR"))
        return QDir::tempPath().toStdString();
    if (::access("/var/tmp", W_OK | X_OK) == 0)
        return "/var/tmp";
    return QDir::tempPath().toStdString();
}

} // namespace

Transcript::~Transcript() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Transcript::ensureFile() {
    if (fd_ >= 0)
        return true;
    const std::string folder = folder_.empty() ? defaultFolder() : folder_;
    // An unnamed file where the system offers one, else a named one unlinked at once.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        std::string name = folder + "/pennovar-report-XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(name.c_str());
    }
    if (fd_ < 0) {
        fail(systemError("cannot make a temporary file"));
        return false;
    }
    return true;
}

void Transcript::fail(const std::string& what) {
    if (error_.empty())
        error_ = what;
}

void Transcript::append(std::string_view text) {
    if (!intact())
        return;
    if (text.size() >= BufferSize) {
        // Written as it is, after what waits, without passing the buffer.
        spill();
        store(text.data(), text.size());
        return;
    }
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(BufferSize);
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), BufferSize - used_);
        std::memcpy(buffer_.get() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
        if (used_ == BufferSize) {
            spill();
            if (!intact())
                return;
        }
    }
}

void Transcript::spill() {
    if (used_ == 0)
        return;
    if (store(buffer_.get(), used_))
        used_ = 0;
}

bool Transcript::store(const char* text, std::size_t size) {
    if (!intact() || !ensureFile())
        return false;
    if (!writeAll(fd_, text, size)) {
        fail(systemError("cannot keep the whole report"));
        return false;
    }
    stored_ += size;
    fileSize_ = std::max(fileSize_, stored_);
    return true;
}

void Transcript::clear() {
    used_ = 0;
    stored_ = 0;
    error_.clear();
    if (fd_ < 0)
        return;
    // The next report is written over the last one: reusing the file's pages
    // is far cheaper than freeing them and taking new ones. Only a large file
    // gives its space back.
    bool rewound = ::lseek(fd_, 0, SEEK_SET) == 0;
    if (rewound && fileSize_ > KeptFileSize) {
        rewound = ::ftruncate(fd_, 0) == 0;
        fileSize_ = 0;
    }
    if (!rewound) {
        // Start again in a fresh file.
        ::close(fd_);
        fd_ = -1;
        fileSize_ = 0;
    }
}

std::string Transcript::read(std::uint64_t limit) {
    std::string text;
    const std::uint64_t wanted = std::min(limit, size());
    text.resize(static_cast<std::size_t>(wanted));
    std::size_t have = 0;
    const std::uint64_t fromFile = std::min(wanted, stored_);
    while (have < fromFile) {
        const ssize_t n =
            ::pread(fd_, text.data() + have, fromFile - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(systemError("cannot read the kept report"));
            text.resize(have);
            return text;
        }
        have += static_cast<std::size_t>(n);
    }
    if (wanted > have)
        std::memcpy(text.data() + have, buffer_.get(), static_cast<std::size_t>(wanted - have));
    return text;
}

bool Transcript::copyTo(const std::function<bool(std::string_view)>& sink, std::string& failure) {
    constexpr std::size_t Chunk = 1 << 20;
    std::string chunk(std::min<std::uint64_t>(Chunk, stored_), '\0');
    for (std::uint64_t at = 0; at < stored_;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, stored_ - at));
        const ssize_t n = ::pread(fd_, chunk.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = systemError("cannot read the kept report");
            return false;
        }
        if (!sink(std::string_view(chunk.data(), static_cast<std::size_t>(n))))
            return false;
        at += static_cast<std::uint64_t>(n);
    }
    return used_ == 0 || sink(std::string_view(buffer_.get(), used_));
}

// --- TranscribedConsole

void TranscribedConsole::settle() {
    if (used_ == 0)
        return;
    const std::string_view lines(data_, used_);
    used_ = 0;
    transcript_.append(lines);
    console_.writeLines(lines);
}

void TranscribedConsole::makeRoom() {
    settle();
    console_.flush();
}

void TranscribedConsole::write(std::string_view text) {
    settle();
    transcript_.append(text);
    console_.write(text);
}

void TranscribedConsole::lineEnd() {
    settle();
    transcript_.append("\n");
    console_.lineEnd();
}

void TranscribedConsole::flush() {
    settle();
    console_.flush();
}

void TranscribedConsole::clear() {
    settle();
    transcript_.clear();
    console_.clear();
}

void TranscribedConsole::writeLines(std::string_view text) {
    settle();
    transcript_.append(text);
    console_.writeLines(text);
}

void TranscribedConsole::writeHexBytes(const std::uint8_t* bytes, std::size_t count) {
    settle();
    // Formatted once for both. Each block is then written and flushed, as a
    // console's own writeHexBytes shows it.
    static constexpr char Digits[] = "0123456789ABCDEF";
    constexpr std::size_t Block = 256;
    char text[3 * Block];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, Block);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t byte = bytes[done + i];
            text[3 * i] = Digits[byte >> 4];
            text[3 * i + 1] = Digits[byte & 0xF];
            text[3 * i + 2] = ' ';
        }
        const std::string_view block(text, 3 * n);
        transcript_.append(block);
        console_.write(block);
        console_.flush();
        done += n;
    }
}

void TranscribedConsole::writeNumberLine(std::string_view text, std::uint64_t number) {
    settle();
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits - 1, number).ptr;
    *end++ = '\n';
    transcript_.append(text);
    transcript_.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    console_.writeNumberLine(text, number);
}

} // namespace pennovar::ui
