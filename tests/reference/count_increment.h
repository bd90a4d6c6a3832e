// SPDX-License-Identifier: MIT
#pragma once

// The reference library: the byte-at-a-time rules that the product's fast
// paths stand for, written as plainly as they read, used only by the tests
// to check those paths. Nothing here is linked into the programs.

#include "session.h"
#include "window_fields.h"

namespace pennovar::reference {

// The count increment of a field: read its text, convert it to an integer,
// add one and write the sum back as decimal text. The scan's counts
// (ScanCounts) must always end where these steps end.
void IncrementCount(Session& session, EditField field);

} // namespace pennovar::reference
