// SPDX-License-Identifier: MIT
#pragma once

// The folder check's Duplicates view: every message found more than once in
// the folder, a group each, its occurrences below it; the same groups as
// pennovar-report --duplicates gives for the folder.

#include "duplicates.h"

#include <QStandardItemModel>

#include <cstdint>
#include <optional>
#include <string>

namespace pennovar::ui {

class DuplicatesModel : public QStandardItemModel {
    Q_OBJECT
public:
    enum Column { Message, Offset, Length, Count, Maker, Model };
    static constexpr int ColumnCount = Model + 1;

    explicit DuplicatesModel(QObject* parent = nullptr);

    // The groups of `result`; paths under `folder` shown relative to it.
    void setResult(const compare::DuplicateResult& result, const std::string& folder = {});

    struct Place {
        std::string path;
        std::uint64_t offset = 0;
    };
    // The occurrence a row stands for; nothing for a group's own row.
    std::optional<Place> occurrence(const QModelIndex& index) const;
};

} // namespace pennovar::ui
