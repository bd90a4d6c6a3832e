// SPDX-License-Identifier: MIT
#pragma once

#include "errors.h"

#include <cstdint>
#include <string>

namespace pennovar {

// Shows an error that ended a handler: the desktop program's error box, the
// report tool's standard error, a list in the tests.
class ErrorDisplay {
public:
    virtual ~ErrorDisplay() = default;
    virtual void showError(const std::string& message) = 0;
};

// Marks the time a handler runs, so that what it found at its start (the
// file it reads) can be told from what an earlier handler found.
//
// Handlers never nest, and the engine relies on it: while one runs, nothing
// else moves the session's file or touches its state, so the scan keeps
// what it knows in its own members between console writes. Every front end
// runs one handler at a time: the window drops a click made during a report
// (TForm1::runGuarded) and filters the input meant for it; the report tool
// runs its actions in turn, on a console that lets nothing run while it
// writes; the web page's worker runs the report tool's main once per call,
// and nothing else runs on the worker meanwhile; the folder check and the
// extractions run their analyses one after another on each thread. A handler
// started inside another ends the program at once.
class HandlerScope {
public:
    HandlerScope() noexcept;
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

// A number of its own for the handler running now; 0 outside every handler.
std::uint64_t currentHandler() noexcept;

// The boundary of a handler: an I/O or conversion error ends it and is shown
// once; state and output stay as the handler left them. True when it completed.
template <class Handler> bool runHandler(ErrorDisplay& display, Handler&& handler) {
    const HandlerScope scope;
    try {
        handler();
        return true;
    } catch (const HandlerError& error) {
        display.showError(error.what());
        return false;
    }
}

} // namespace pennovar
