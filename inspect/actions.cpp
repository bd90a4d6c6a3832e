// SPDX-License-Identifier: MIT
#include "actions.h"

#include "analysis.h"
#include "tallies.h"

namespace pennovar {

namespace {

constexpr std::array<ReadingActionEntry, 7> Table{{
    {ReadingAction::Analyse, "analyse", [](Session& s, Pause&) { analyseChosenFile(s); }},
    {ReadingAction::Starts, "starts", [](Session& s, Pause&) { tallyStarts(s); }},
    {ReadingAction::Ends, "ends", [](Session& s, Pause&) { tallyEnds(s); }},
    {ReadingAction::Exclusives, "exclusives", [](Session& s, Pause&) { showExclusives(s); }},
    {ReadingAction::Biggest, "biggest", &showBiggest},
    {ReadingAction::First, "first", [](Session& s, Pause&) { showFirstExclusive(s); }},
    {ReadingAction::LeadIn, "lead-in", [](Session& s, Pause&) { showLeadIn(s); }},
}};

constexpr bool inOrder() {
    for (std::size_t i = 0; i < Table.size(); ++i) {
        if (static_cast<std::size_t>(Table[i].action) != i)
            return false;
    }
    return true;
}
static_assert(inOrder(), "readingAction() looks an action up by its number");

} // namespace

const std::array<ReadingActionEntry, 7> ReadingActions = Table;

} // namespace pennovar
