// SPDX-License-Identifier: MIT
#pragma once

// The yardstick: the rules of the analysis and the views taken one byte at a
// time, in the plainest form, to check the fast paths against. The product
// reads a buffer stretch at a time (engine/, inspect/, kernels/) and
// never calls these; the tests, the fuzzer and its seed generator do.
//
// Each routine here has a fast counterpart that must leave exactly what it
// leaves: every line, count, position, CurrentByte and error.

#include "session.h"
#include "views.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pennovar::reference {

// Analysis run (fast: ScanExclusives, MeasureBiggest and ComputeCheckSum in
// engine/analysis.cpp).

// The scan: a byte at a time to each F0, then the exclusive measured by
// MeasureCount1 or MeasureCount2 by turns.
void ScanExclusives(Session& session);
// Measures one exclusive; called right after the scan has read its F0.
void MeasureCount1(Session& session);
void MeasureCount2(Session& session);
// The biggest exclusive measured again, and its check sum.
void MeasureBiggest(Session& session);
void ComputeCheckSum(Session& session);

// Dump views (fast: inspect/views.cpp), with the window's mends.
void ExclusivesView(Session& session);
void BiggestView(Session& session, Pause& pause);
void FirstView(Session& session);
void LeadInView(Session& session);

// The same rules on bytes in memory, without a session.

// What an analysis of these bytes finds, and the tallies' counts.
struct ExclusiveTotals {
    std::uint64_t bytes = 0, starts = 0, ends = 0, total = 0, biggest = 0, biggestStart = 0;
    std::uint64_t f0 = 0, f7 = 0; // every such byte, for the tallies
};
ExclusiveTotals scanExclusives(std::span<const std::uint8_t> data);

// The 7-bit sum of the exclusive `exclusive` (its F0 first, its F7 last), as
// the check-sum step computes it for a file whose biggest exclusive is this one.
std::uint8_t checkSum(std::span<const std::uint8_t> exclusive);

} // namespace pennovar::reference
