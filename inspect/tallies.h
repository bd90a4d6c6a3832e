// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

namespace pennovar {

// The start tally (lamps hhALed2 and hhALed3): every F0 of the file.
void tallyStarts(Session& session);
// The end tally (lamp hhALed1): every F7 of the file.
void tallyEnds(Session& session);

} // namespace pennovar
