// SPDX-License-Identifier: MIT
#pragma once

// One message's bytes as the catalogue reads them, found again by its
// number: what the listing's first bytes and hex lines show, the message
// table's hex view and export. A MIDI file's sysex event comes out joined
// from its packets, F0 through F7, never as the length-prefixed bytes that
// lie in the file.

#include "catalog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pennovar::catalog {

struct JoinedMessage {
    bool found = false; // false: the file holds fewer messages, or could not be read
    std::string error;  // why reading stopped before the message, when it did
    Message message;    // its record, as the listing gives it (when found)
    // F0 through its F7 (when complete), real-time bytes left out; at most
    // the limit asked for, `complete` false when more were left out.
    std::vector<std::uint8_t> bytes;
    bool complete = true;
};

// Message `number` (0-based, in file order) of `source`, read from its start
// up to that message and no further.
JoinedMessage joinedMessage(InputFile& source, std::uint64_t number,
                            std::uint64_t limit = UINT64_MAX, Options options = {});

} // namespace pennovar::catalog
