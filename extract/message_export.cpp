// SPDX-License-Identifier: MIT
#include "message_export.h"

#include "analysis.h"
#include "hex_text.h"
#include "input_file.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pennovar::extract {

namespace {

using namespace catalog;

// Writes exclusives found in an input to files of their own, and builds the names those files get.
// An extraction reads its source twice: the first pass marks the wanted messages and counts them
// all, which fixes the width of the numbers in the names, and the second streams each wanted
// message into a SafeFile. That file collects the bytes under a temporary name and takes its final
// name only on commit, so that a half-written file does not appear under it. Protected, shared by
// the extractions of a run, keeps inputs and files already written from being replaced.
constexpr std::size_t BufferSize = 64 * 1024;

std::string lowerHex(std::uint8_t byte) {
    char text[2];
    formatLowerHex(byte, text);
    return {text, 2};
}

// A rename that fails with EEXIST where the name is taken. Where the system
// has none (other C libraries), ENOSYS sends the caller to its link fallback.
int renameWithoutReplacing(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(__EMSCRIPTEN__)
    // WebAssembly has no links either; but with one thread and its files in
    // memory, nothing can take the name between the look and the move.
    struct stat taken {};
    if (::lstat(to, &taken) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// Gives a folder that can be opened in every case: "a/b" gives "a", "/b" gives "/" and a bare "b"
// gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

mode_t fileMode() {
    // New files get the permissions the user's umask gives any new file.
    static const mode_t mode = [] {
        // The umask can be read only by setting it, so it is set and put back at once. This
        // happens on the first call alone, and the result is kept: a umask of 027 gives 0640.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

// The temporary file being written, for the signal handler: a fixed buffer,
// since a handler may not allocate.
char signalTemporary[4096];
volatile std::sig_atomic_t signalTemporarySet = 0;
bool signalCleanup = false;

// Installed to run once, with the signal left unblocked, so that raising it
// again ends the process at once, as the signal would have.
void removeTemporaryAndEnd(int signal) {
    if (signalTemporarySet)
        ::unlink(signalTemporary);
    std::raise(signal);
}

void noteTemporary(const std::string& path) {
    if (!signalCleanup || path.size() >= sizeof signalTemporary)
        return;
    // The flag is down while the path is copied, so that a signal arriving in between does not
    // make the handler unlink a half-copied name.
    signalTemporarySet = 0;
    std::memcpy(signalTemporary, path.c_str(), path.size() + 1);
    signalTemporarySet = 1;
}

void forgetTemporary() {
    signalTemporarySet = 0;
}

} // namespace

void removeTemporaryOnSignal() {
    // Until this is set, noteTemporary records nothing and the handler has no file to remove.
    signalCleanup = true;
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// Cuts the folder and the last extension only: "in/a.b.syx" gives "a.b". A name whose only dot
// comes first, such as ".syx", is kept whole, as the result would otherwise be empty.
std::string baseName(const std::string& path) {
    const std::string name = nameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Makes the maker's part of a file name out of lower-case letters, digits and single hyphens. An
// ID without a known name is spelt out in hex, so 00 21 7F would become "unknown-00-21-7f" and
// different unknown makers stay apart.
std::string makerSlug(const ShortBytes& maker) {
    if (maker.empty())
        return "unknown";
    if (maker.size == 1 && (maker.bytes[0] == 0x7E || maker.bytes[0] == 0x7F))
        return "universal-" + lowerHex(maker.bytes[0]);
    const char* name = makerName(maker);
    std::string slug;
    if (!name) {
        slug = "unknown";
        for (std::size_t i = 0; i < maker.size; ++i)
            slug += '-' + lowerHex(maker.bytes[i]);
        return slug;
    }
    // Separators become one hyphen however many follow each other, and none is put at the front:
    // "A & B (C.)" becomes "a-b-c". A hyphen left at the end is removed after the loop.
    for (const char* c = name; *c; ++c) {
        const char ch = *c;
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
            slug += ch;
        else if (ch >= 'A' && ch <= 'Z')
            slug += static_cast<char>(ch - 'A' + 'a');
        else if ((ch == ' ' || ch == '-' || ch == '/' || ch == '&') && !slug.empty() &&
                 slug.back() != '-')
            slug += '-';
        // Other punctuation (".,()'") is left out.
    }
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug.empty() ? "unknown" : slug;
}

// At least three digits, more when the count needs them: 999 messages give 3, 1000 give 4. With
// one width for a whole source, its names sort in message order.
int indexWidth(std::uint64_t messageCount) {
    int digits = 1;
    for (std::uint64_t n = messageCount; n >= 10; n /= 10)
        ++digits;
    return digits < 3 ? 3 : digits;
}

// Base "song", index 7, width 3 and maker 7E give "song-007-universal-7e.syx". A number longer
// than the width is not cut.
std::string messageFileName(const std::string& base, std::uint64_t index, int width,
                            const ShortBytes& maker) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    std::string number(digits, end);
    if (static_cast<int>(number.size()) < width)
        number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
    return base + '-' + number + '-' + makerSlug(maker) + ".syx";
}

std::vector<std::string> uniqueBaseNames(const std::vector<std::string>& sourcePaths) {
    std::vector<std::string> own;
    for (const std::string& path : sourcePaths)
        own.push_back(path == "-" ? "stdin" : baseName(path));
    // All the sources' own names are gathered first, so that a numbered name does not take one
    // that a later source has by itself. For x, x and x-2 the second x skips x-2 and becomes x-3,
    // and the third source keeps x-2.
    const std::set<std::string> anySourcesOwn(own.begin(), own.end());
    std::set<std::string> given;
    std::vector<std::string> names;
    for (const std::string& base : own) {
        std::string name = base;
        for (int n = 2; given.count(name) > 0; ++n) {
            name = base + '-' + std::to_string(n);
            if (anySourcesOwn.count(name) > 0)
                name = base; // taken by a source of its own: the next number
        }
        given.insert(name);
        names.push_back(name);
    }
    return names;
}

// Accepts one byte other than 00, or three bytes of which the first is 00, each as two hex digits
// with an optional blank or hyphen between them: "41", "00 21 7F" and "00217F" pass, while "00",
// "41 42" and an empty text do not. On false, `id` may hold the bytes read so far.
bool parseMakerId(std::string_view text, ShortBytes& id) {
    id = ShortBytes{};
    std::size_t at = 0;
    while (at < text.size()) {
        if (id.size == 3 || text.size() - at < 2)
            return false;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
        // Both digits must be used up, which refuses "4g", where the conversion stops after the 4.
        // Bytes inside an exclusive have their top bit clear, hence the limit of 7F.
        if (ec != std::errc() || end != text.data() + at + 2 || value > 0x7F)
            return false;
        id.bytes[id.size++] = static_cast<std::uint8_t>(value);
        at += 2;
        if (at < text.size()) {
            if (text[at] != '-' && text[at] != ' ')
                return false;
            ++at;
            // A separator must be followed by another byte, so "41-" is refused.
            if (at == text.size())
                return false;
        }
    }
    if (id.size == 1)
        return id.bytes[0] != 0;
    return id.size == 3 && id.bytes[0] == 0;
}

namespace {

// Adds the file's device and inode to `files`; false when it cannot be looked at.
bool addIdentity(const std::string& path,
                 std::set<std::pair<std::uint64_t, std::uint64_t>>& files) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    files.emplace(info.st_dev, info.st_ino);
    return true;
}

// Compares device and inode rather than the text of the path, so the same file is recognised
// through another spelling, a symbolic link or a hard link. A path that does not exist is held by
// no set.
bool holdsIdentity(const std::string& path,
                   const std::set<std::pair<std::uint64_t, std::uint64_t>>& files) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && files.count({info.st_dev, info.st_ino}) > 0;
}

} // namespace

bool Protected::add(const std::string& path) {
    return addIdentity(path, files_);
}

void Protected::add(std::uint64_t device, std::uint64_t inode) {
    files_.emplace(device, inode);
}

bool Protected::holds(const std::string& path) const {
    return holdsIdentity(path, files_);
}

// Kept apart from the input files because commit answers differently for the two: Refused for an
// input, Exists for a file of this run.
bool Protected::addWritten(const std::string& path) {
    return addIdentity(path, written_);
}

bool Protected::wasWritten(const std::string& path) const {
    return holdsIdentity(path, written_);
}

bool SafeFile::open(const std::string& folder) {
    // An unfinished file from an earlier open is closed and removed first, so one SafeFile can
    // serve message after message.
    discard();
    folder_ = folder;
    // The name is noted for the signal handler before the file is made: a
    // signal is handled when the creating call returns, and the handler must
    // then know the name.
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".pennovar-";
        for (int i = 0; i < 6; ++i)
            name += Letters[random() % (sizeof Letters - 1)];
        // The temporary file lies in the target's own folder because a rename cannot cross from
        // one file system to another.
        temporary_ = joined(folder, name + ".part");
        noteTemporary(temporary_);
        // O_EXCL makes the call fail on a name that is already there, which the loop answers with
        // a new random name; any other error ends it. The file stays private to its owner until
        // fchmod sets the usual permissions.
        fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        forgetTemporary();
        // No file was made under this name, so it is forgotten; otherwise a later discard would
        // unlink a file that is not this object's.
        temporary_.clear();
        return false;
    }
    ::fchmod(fd_, fileMode());
    size_ = 0;
    buffer_.clear();
    buffer_.reserve(BufferSize);
    error_.clear();
    return true;
}

bool SafeFile::write(const std::uint8_t* bytes, std::size_t size) {
    if (fd_ < 0)
        return false;
    // Counts the bytes accepted, whether they have reached the file or are still in the buffer.
    size_ += size;
    while (size > 0) {
        // The buffer is filled to the brim and then drained. Given 100000 bytes, an empty buffer
        // passes on 65536 and keeps 34464 for the next write or for commit.
        const std::size_t room = BufferSize - buffer_.size();
        const std::size_t n = size < room ? size : room;
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        if (buffer_.size() == BufferSize && !drain())
            return false;
    }
    return true;
}

bool SafeFile::drain() {
    const std::uint8_t* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = std::strerror(errno);
            return false;
        }
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

// Whatever the outcome, the descriptor is closed and the temporary name gone on return; only
// Written leaves a new file under `name`.
Outcome SafeFile::commit(const std::string& name, bool replace, const Protected& keep) {
    if (fd_ < 0)
        return Outcome::Failed;
    // An error from any earlier drain is still in error_ and fails the commit here. That is why
    // callers can pass over the result of write.
    const bool flushed = error_.empty() && drain();
    // The result of close counts too, as some file systems report a failed write only then. fd_ is
    // reset whether or not it succeeded, so that discard does not close the same number again.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (!flushed || closed != 0) {
        if (error_.empty())
            error_ = std::strerror(errno);
        discard();
        return Outcome::Failed;
    }
    const std::string target = joined(folder_, name);
    Outcome outcome = Outcome::Written;
    bool moved = false; // the temporary name is gone
    bool ownFile = false;
    if (replace) {
        // Both checks come before the rename, which would replace the target without asking. A
        // target that is both an input and already written counts as an input.
        if (keep.holds(target)) {
            outcome = Outcome::Refused;
        } else if (keep.wasWritten(target)) {
            outcome = Outcome::Exists;
            ownFile = true;
        } else if (::rename(temporary_.c_str(), target.c_str()) != 0)
            outcome = Outcome::Failed;
        else
            moved = true;
    } else if (renameWithoutReplacing(temporary_.c_str(), target.c_str()) == 0) {
        moved = true;
    } else if (errno == EEXIST) {
        outcome = Outcome::Exists;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without the no-replace rename: a link fails as well
        // when the name is taken; the temporary name is removed below.
        if (::link(temporary_.c_str(), target.c_str()) != 0)
            outcome = errno == EEXIST ? Outcome::Exists : Outcome::Failed;
    } else {
        outcome = Outcome::Failed;
    }
    // The message is taken before discard runs, since its system calls can change errno.
    if (outcome == Outcome::Failed)
        error_ = std::strerror(errno);
    else if (outcome == Outcome::Exists)
        error_ = ownFile ? "was written earlier in this run; it is never replaced"
                         : "exists (--force replaces it)";
    else if (outcome == Outcome::Refused)
        error_ = "is an input file; it is never replaced";
    // After a rename the temporary name no longer belongs to this object, so it is cleared to keep
    // discard from unlinking it.
    if (moved) {
        forgetTemporary();
        temporary_.clear();
    }
    discard();
    return outcome;
}

// Does nothing when no file is open and no name is held, so it can be called repeatedly.
void SafeFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        // The name is forgotten only after the unlink, so that a signal arriving before it still
        // has the file removed.
        forgetTemporary();
        temporary_.clear();
    }
}

bool Filter::accepts(const Message& m) const {
    // Only a Bad verdict is turned away; a message with any other verdict passes.
    if (onlyGood && m.checksum.verdict == ChecksumVerdict::Bad)
        return false;
    if (!maker.empty()) {
        // The sizes are compared first, so a one-byte ID does not match a longer one that begins
        // with the same byte.
        if (m.maker.size != maker.size || std::memcmp(m.maker.bytes, maker.bytes, maker.size) != 0)
            return false;
    }
    return true;
}

namespace {

// First pass: the names, from the count of messages.
class NamePlan : public CatalogVisitor {
public:
    explicit NamePlan(const Filter& filter) : filter_(filter) {}
    void message(const Message& m) override {
        // Every message is counted, also an incomplete or filtered one, so the number in a name is
        // the message's place in the source. Writer counts the same way, which makes the planned
        // names agree with those written.
        ++index_;
        if (m.status == Framing::Complete && filter_.accepts(m))
            wanted.emplace_back(index_, m.maker);
    }
    std::vector<std::pair<std::uint64_t, ShortBytes>> wanted;

private:
    const Filter& filter_;
    std::uint64_t index_ = 0;
};

// First pass of an extraction: which messages are wanted, a bit each, so
// that the second pass opens a file only for those.
class WantedPlan : public CatalogVisitor {
public:
    explicit WantedPlan(const Filter& filter) : filter_(filter) {}
    void message(const Message& m) override {
        // One entry for each message, wanted or not, so that Writer can look its own up by index.
        wanted.push_back(m.status == Framing::Complete && filter_.accepts(m));
    }
    std::vector<bool> wanted;

private:
    const Filter& filter_;
};

// Second pass: each wanted message's content into its own file.
class Writer : public CatalogVisitor {
public:
    Writer(const std::vector<bool>& planned, const std::string& base, int width,
           const std::string& folder, const ExtractOptions& options, Protected& keep,
           ExtractSink& sink)
        : planned_(planned), base_(base), width_(width), folder_(folder), options_(options),
          keep_(keep), sink_(sink) {}

    bool wantsContent() const override { return !folderRefused; }
    void content(const std::uint8_t* bytes, std::size_t size) override {
        // The content arrives before message() tells the maker and the status, so the first pass's
        // plan decides here whether a file is opened.
        if (folderRefused || !plannedHere())
            return;
        if (!file_.isOpen() && !failedOpen_) {
            if (!file_.open(folder_)) {
                // Remembered until the message ends, so that the opening is not tried again for
                // each further piece of its content.
                failedOpen_ = true;
                return;
            }
        }
        if (file_.isOpen())
            file_.write(bytes, size);
    }
    // The bytes given were a container's, not a message's.
    void dropContent() override { file_.discard(); }
    void message(const Message& m) override {
        // The plan is looked up before index_ moves on: planned_ counts from 0, while the file
        // names count from 1. The message is also judged anew, and must pass both times.
        const bool wanted =
            plannedHere() && m.status == Framing::Complete && options_.filter.accepts(m);
        ++index_;
        if (failedOpen_) {
            failedOpen_ = false;
            if (wanted) {
                // A folder that takes no new file is reported once, not for each message: from
                // here on content is neither asked for nor written. A message that proves unwanted
                // leaves the folder unjudged.
                folderRefused = true;
                allWritten = false;
                sink_.failed(folder_, file_.error());
            }
            return;
        }
        if (!wanted || folderRefused) {
            file_.discard();
            return;
        }
        static constexpr std::uint8_t End = 0xF7;
        // The closing F7 is added after the content, and the size is taken after it, so that the
        // reported size includes it.
        file_.write(&End, 1);
        const std::uint64_t size = file_.size();
        const std::string name = messageFileName(base_, index_, width_, m.maker);
        const std::string target = joined(folder_, name);
        if (file_.commit(name, options_.replace, keep_) == Outcome::Written) {
            // Noted at once, so that with replace set a later file of the same name ends as Exists
            // instead of overwriting this one.
            keep_.addWritten(target);
            sink_.written(target, size);
        } else {
            allWritten = false;
            sink_.failed(target, file_.error());
        }
    }

    bool allWritten = true;
    bool folderRefused = false;

private:
    // The message being read was wanted by the first pass.
    bool plannedHere() const { return index_ < planned_.size() && planned_[index_]; }

    const std::vector<bool>& planned_;
    const std::string& base_;
    int width_;
    const std::string& folder_;
    const ExtractOptions& options_;
    Protected& keep_;
    ExtractSink& sink_;
    SafeFile file_;
    bool failedOpen_ = false;
    std::uint64_t index_ = 0;
};

} // namespace

bool plannedNames(InputFile& source, const std::string& base, const Filter& filter,
                  std::vector<std::string>& names, std::string& error) {
    NamePlan plan(filter);
    const Totals totals = catalogInput(source, plan);
    if (totals.readFailed) {
        error = totals.error;
        return false;
    }
    // The width depends on the count of all messages, not just the wanted ones, so the names can
    // be built only after the whole source is read.
    const int width = indexWidth(totals.messages);
    for (const auto& [index, maker] : plan.wanted)
        names.push_back(messageFileName(base, index, width, maker));
    return true;
}

// A message that cannot be written is reported to the sink and the next ones are still tried,
// unless the folder itself refuses files; the result is true only when none failed.
bool extractMessages(InputFile& source, const std::string& base, const std::string& folder,
                     const ExtractOptions& options, Protected& keep, ExtractSink& sink) {
    WantedPlan plan(options.filter);
    const Totals first = catalogInput(source, plan);
    if (first.readFailed) {
        sink.failed(source.name(), first.error);
        return false;
    }
    Writer writer(plan.wanted, base, indexWidth(first.messages), folder, options, keep, sink);
    const Totals totals = catalogInput(source, writer);
    if (totals.readFailed) {
        sink.failed(source.name(), totals.error);
        return false;
    }
    return writer.allWritten;
}

bool extractBiggest(InputFile& source, const std::string& target, bool replace, Protected& keep,
                    ExtractSink& sink) {
    // The analysis run's scan, which finds the biggest exclusive, on a
    // descriptor of the source's own open file.
    const AnalysisResult found = scanAlone(source);
    if (!found.error.empty()) {
        sink.failed(source.name(), found.error);
        return false;
    }
    const std::uint64_t start = found.biggestStart; // 1-based, the F0
    const std::uint64_t size = found.biggestSize;   // after the F0, the F7 included
    if (size == 0 || start == 0) {
        sink.failed(source.name(), "no complete exclusive");
        return false;
    }
    SafeFile file;
    if (!file.open(folderOf(target))) {
        sink.failed(target, file.error());
        return false;
    }
    std::vector<std::uint8_t> buffer(BufferSize);
    // The F0 lies one byte before its 1-based position, and the size leaves it out. Start 101 and
    // size 10 mean 11 bytes from offset 100: the F0 at 100 and the F7 at 110.
    std::uint64_t offset = start - 1, left = size + 1;
    try {
        const int in = source.descriptor();
        while (left > 0) {
            const std::size_t want = left < buffer.size() ? left : buffer.size();
            // pread takes its own offset and leaves the descriptor's position where it was.
            const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw IoError::system(errno);
            // The scan saw bytes up to the F7, so an end of file before them means that the file
            // has become shorter since.
            if (n == 0)
                throw IoError(io_code::FileChanged);
            file.write(buffer.data(), static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
            left -= static_cast<std::uint64_t>(n);
        }
        // The bytes written are those the scan measured.
        source.checkUnchanged();
    } catch (const IoError& failure) {
        sink.failed(source.name(), describeInputError(failure));
        return false;
    }
    const std::uint64_t written = file.size();
    // The name given here and the folder given to open are the two halves of `target`. A bare
    // "x.syx" is written as "./x.syx", the same file.
    if (file.commit(nameOf(target), replace, keep) != Outcome::Written) {
        sink.failed(target, file.error());
        return false;
    }
    keep.addWritten(target);
    sink.written(target, written);
    return true;
}

} // namespace pennovar::extract
