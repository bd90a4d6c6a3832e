#pragma once

#include <stdexcept>
#include <string>

namespace pennovar {

// An error that ends the running handler. The message is the text the user
// sees, without the full stop the error box adds.
class HandlerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed file operation, with the code of the error table.
class IoError : public HandlerError {
public:
    IoError(int code, const std::string& message) : HandlerError(message), code_(code) {}
    explicit IoError(int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Text in a count field that is no integer.
class ConversionError : public HandlerError {
public:
    explicit ConversionError(const std::string& text);
};

namespace io_code {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int NotOpen = 103;
} // namespace io_code

// The message of the error table for a code: the named ones, otherwise "I/O error N".
std::string ioMessage(int code);

} // namespace pennovar
