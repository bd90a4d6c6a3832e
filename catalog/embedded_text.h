// SPDX-License-Identifier: MIT
#pragma once

// What the listing and the message table say of an embedded MIDI file.

#include "catalog.h"

#include <cstdint>
#include <string>

namespace pennovar::catalog {

// Beats per minute from microseconds per quarter note, two decimals at most:
// "120", "93.75".
std::string beatsPerMinute(std::uint32_t tempo);

// Its tempo, time signature, sections and the chunks after its tracks:
// "tempo 120 bpm, 4/4, sections Main A, Main B; chunks CASM"; empty when
// it carries none of them.
std::string embeddedDetails(const EmbeddedFile& file);

// Its name, tempo, time signature, sections, the chunks after its tracks and
// whether it is empty or cut:
// "User 1", tempo 120 bpm, 4/4, sections Main A, Main B; chunks CASM; empty
std::string embeddedSummary(const EmbeddedFile& file);

} // namespace pennovar::catalog
