// SPDX-License-Identifier: MIT
// The shortest of several timed passes: a loaded machine disturbs it least.
#pragma once

#include <algorithm>
#include <chrono>

template <typename Pass> double bestSeconds(int passes, Pass pass) {
    double best = 1e30;
    for (int k = 0; k < passes; ++k) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}
