// SPDX-License-Identifier: MIT
#include "file_walk.h"

#include "input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pennovar::summary {

namespace {

struct Child {
    std::string name;
    bool folder = false;
    std::string error; // no regular file: why it is not examined
    // The name as it sorts among full paths: a folder's files follow it
    // directly, so "a/x" comes after "a-b" as it does in a sorted path list.
    std::string key() const { return folder ? name + '/' : name; }
};

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

void walkFolder(const std::string& folder, const WalkOptions& options,
                const std::function<void(WalkEntry&&)>& found, const std::atomic<bool>* cancel,
                bool named) {
    // A folder named as a PATH may be a link; one met inside a folder is not followed.
    const int fd =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (named ? 0 : O_NOFOLLOW));
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        found({folder, std::strerror(error), nullptr});
        return;
    }
    std::vector<Child> children;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since it was listed
            type = IFTODT(info.st_mode);
        }
        if (type == DT_DIR)
            children.push_back({name, true, {}});
        else if (type == DT_LNK || !hasExtension(name, options.extensions))
            continue;
        else if (type == DT_REG)
            children.push_back({name, false, {}});
        else
            children.push_back({name, false, notAFileReason(DTTOIF(type))});
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        found({folder, std::strerror(readError), nullptr});
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.key() < b.key(); });
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    for (const Child& child : children) {
        if (cancelled(cancel))
            return;
        if (child.folder)
            walkFolder(prefix + child.name, options, found, cancel, false);
        else
            found({prefix + child.name, child.error, nullptr});
    }
}

} // namespace

bool hasExtension(const std::string& name, const std::vector<std::string>& extensions) {
    if (extensions.empty())
        return true;
    for (const std::string& ext : extensions) {
        if (name.size() < ext.size())
            continue;
        const char* tail = name.data() + name.size() - ext.size();
        if (std::equal(ext.begin(), ext.end(), tail, [](char e, char c) {
                return e == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            }))
            return true;
    }
    return false;
}

void walk(const std::vector<std::string>& paths, const WalkOptions& options,
          const std::function<void(WalkEntry&&)>& found, const std::atomic<bool>* cancel) {
    for (const std::string& path : paths) {
        if (cancelled(cancel))
            return;
        struct stat info {};
        if (path != "-" && ::stat(path.c_str(), &info) != 0) {
            found({path, std::strerror(errno), nullptr});
        } else if (path == "-" || S_ISFIFO(info.st_mode)) {
            WalkEntry entry{path, {}, nullptr};
            try {
                entry.input = InputFile::open(path, cancel);
            } catch (const IoError& error) {
                entry.error = describeInputError(error);
            }
            found(std::move(entry));
        } else if (S_ISDIR(info.st_mode)) {
            walkFolder(path, options, found, cancel, true);
        } else if (S_ISREG(info.st_mode)) {
            found({path, {}, nullptr});
        } else {
            found({path, notAFileReason(info.st_mode), nullptr});
        }
    }
}

} // namespace pennovar::summary
