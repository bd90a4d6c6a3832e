// SPDX-License-Identifier: MIT
#include "count_increment.h"

#include <cstdint>
#include <string>

namespace pennovar::reference {

void IncrementCount(Session& session, EditField field) {
    const std::int64_t value = parseCount(session.fields.editText(field));
    // 64-bit arithmetic; the maximum plus one, which no file reaches, turns to the minimum.
    const auto next = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) + 1u);
    session.fields.setEditText(field, std::to_string(next));
}

} // namespace pennovar::reference
