// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

#include <chrono>

namespace pennovar {

// The pause after every F7 of the biggest-exclusive view: the desktop
// program waits, the report tool and the tests do not.
class Pause {
public:
    virtual ~Pause() = default;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

class NoPause : public Pause {
public:
    void pause(std::chrono::milliseconds) override {}
};

// Exclusives view: every exclusive from the start of the file.
void showExclusives(Session& session);
// Biggest-exclusive view: head and tail of the biggest exclusive, then every later one.
void showBiggest(Session& session, Pause& pause);
// First-exclusive view: the file up to 51 bytes past its first F0.
void showFirstExclusive(Session& session);
// Lead-in view: the file through its first F0.
void showLeadIn(Session& session);

} // namespace pennovar
