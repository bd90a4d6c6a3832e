#pragma once

#include "errors.h"

#include <string>

namespace pennovar {

// Shows an error that ended a handler: the desktop program's error box, the
// report tool's standard error, a list in the tests.
class ErrorDisplay {
public:
    virtual ~ErrorDisplay() = default;
    virtual void showError(const std::string& message) = 0;
};

// The boundary of a handler: an I/O or conversion error ends it and is shown
// once; state and output stay as the handler left them. True when it completed.
template <class Handler> bool runHandler(ErrorDisplay& display, Handler&& handler) {
    try {
        handler();
        return true;
    } catch (const HandlerError& error) {
        display.showError(error.what());
        return false;
    }
}

} // namespace pennovar
