// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

namespace pennovar {

// The start tally (the starts lamp and the check-sum lamp): every F0 of the file.
void tallyStarts(Session& session);
// The end tally (the ends lamp): every F7 of the file.
void tallyEnds(Session& session);

} // namespace pennovar
