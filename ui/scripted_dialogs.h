#pragma once

#include "dialogs.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pennovar::ui {

// Dialogs answered from a script given in advance, without a modal loop: for
// the tests, the benchmark and the screenshot. Each box shown is recorded.
class ScriptedDialogs : public WindowDialogs {
public:
    struct ErrorBoxShown {
        std::string caption;
        std::string text;
    };

    // The next answers of the open dialog: a path, or nothing for a cancel.
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<bool> confirmAnswers;

    std::vector<std::string> openStartedWith;
    std::vector<std::string> confirmTexts;
    std::vector<ErrorBoxShown> errorBoxes;

    std::optional<std::string> runOpenDialog(const std::string& fileName) override {
        openStartedWith.push_back(fileName);
        if (openAnswers.empty())
            return std::nullopt;
        auto answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }

    bool confirmErase(const std::string& text) override {
        confirmTexts.push_back(text);
        if (confirmAnswers.empty())
            return false;
        const bool yes = confirmAnswers.front();
        confirmAnswers.pop_front();
        return yes;
    }

    void showErrorBox(const std::string& caption, const std::string& text) override {
        errorBoxes.push_back({caption, text});
    }
};

} // namespace pennovar::ui
