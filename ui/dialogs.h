#pragma once

#include "selection.h"
#include "views.h"

#include <string>

class QWidget;

namespace pennovar::ui {

// Every modal box the window shows. The program answers with the real Qt
// dialogs; the tests answer themselves, without a modal loop.
class WindowDialogs : public SelectionDialogs {
public:
    // The error box: stop icon and OK.
    virtual void showErrorBox(const std::string& caption, const std::string& text) = 0;
};

class QtDialogs : public WindowDialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::string> runOpenDialog(const std::string& fileName) override;
    bool confirmErase(const std::string& text) override;
    void showErrorBox(const std::string& caption, const std::string& text) override;

private:
    QWidget* parent_;
};

// The pause of the biggest-exclusive view: the program sleeps and no window
// message is dispatched meanwhile.
class SleepPause : public Pause {
public:
    void pause(std::chrono::milliseconds duration) override;
};

// The error box's text: the message with a full stop added when its last
// character sorts after the full stop.
std::string errorBoxText(const std::string& message);

// The application's title: the program's file name without its extension.
std::string applicationTitle();

// The program's full path, as the report console's title shows it.
std::string programPath();

} // namespace pennovar::ui
