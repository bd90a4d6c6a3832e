// SPDX-License-Identifier: MIT
#pragma once

// The one way every mode opens a FILE: the listing, the folder check, the
// extractions, the window's tools, and the analysis run for its streams.
//
// A regular file is read in place, through a descriptor that is reopened by
// name when it was let go, its identity checked at every reopen. Standard
// input ("-") and any stream given by name (a pipe, /dev/stdin, <(...), a
// named FIFO) is read once, whole, into an unnamed temporary file, so that
// every pass sees the same bytes; its size is the size read. Devices, sockets
// and folders are refused by their type before anything is opened.

#include "byte_file.h"
#include "errors.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace pennovar {

// Why a file of this type cannot be read as a file ("is a character device,
// not a file"); empty for a regular file.
std::string notAFileReason(mode_t mode);

// What the report tool and the tools print for an IoError: the system's
// description for its codes ("No such file or directory"), else the message.
std::string describeInputError(const IoError& error);

class InputFile {
public:
    // Opens an operand. Throws IoError: the system's code when the file
    // cannot be opened or a stream read, io_code::AccessDenied with
    // notAFileReason() as the message when it is neither a regular file nor
    // a stream. A stream being read is given up (the system's EINTR) once
    // `cancel` becomes true.
    static std::shared_ptr<InputFile> open(const std::string& operand,
                                           const std::atomic<bool>* cancel = nullptr);
    // A file met in a folder that the walk found regular: opened without a
    // look beforehand, its type checked on the open descriptor.
    static std::shared_ptr<InputFile> openRegular(const std::string& path);
    // True when `operand` names standard input or a stream, which open()
    // reads into a copy.
    static bool namesStream(const std::string& operand);

    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& name() const noexcept { return name_; }
    bool isStreamCopy() const noexcept { return streamCopy_; }
    // The size when opened: for a stream, the bytes read.
    std::uint64_t size() const noexcept { return static_cast<std::uint64_t>(identity_.size); }
    const ByteFile::Identity& identity() const noexcept { return identity_; }

    // An open descriptor of the file, for pread. A regular file let go is
    // opened again by name here, and must be the file first opened.
    int descriptor();
    // Closes a regular file's descriptor until the next descriptor(); a
    // stream's copy stays open, as it cannot be opened again.
    void release() noexcept;
    // A descriptor of its own for a reader that takes one over (the byte
    // file of an analysis run), on the same open file.
    int duplicate();
    // Throws io_code::FileChanged when the file is no longer as first opened:
    // another size or modification time.
    void checkUnchanged();

private:
    InputFile(std::string name, int fd, bool streamCopy);
    static std::shared_ptr<InputFile> adopt(std::string name, int fd, bool streamCopy);

    std::string name_;
    int fd_ = -1;
    bool streamCopy_ = false;
    ByteFile::Identity identity_{};
};

// An unnamed file in $TMPDIR (else /tmp) for reading and writing, gone with
// its last descriptor. Throws IoError with the system's code.
int unnamedTemporaryFile();
// The same in `folder`; -1 with errno set where none can be made.
int unnamedTemporaryFileIn(const std::string& folder) noexcept;

} // namespace pennovar
