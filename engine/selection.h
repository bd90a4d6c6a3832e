// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

#include <optional>
#include <string>

namespace pennovar {

class InputFile;

// The two dialogs of choosing and erasing, answered by the user in the
// desktop program and by the test itself in the tests.
class SelectionDialogs {
public:
    virtual ~SelectionDialogs() = default;
    // The open-file dialog, starting from its last FileName: the chosen full
    // path, or nothing when cancelled.
    virtual std::optional<std::string> runOpenDialog(const std::string& fileName) = 0;
    // The erase confirmation with the given text (carriage returns break the
    // lines): true only for Yes.
    virtual bool confirmErase(const std::string& text) = 0;
};

// Choosing and erasing live in the engine, behind these dialogs, rather than
// in the window: the report tool opens its files as the FILE button does
// (OpenChosenFile), and the tests drive both without a window.

// The FILE button's mouse-up.
void chooseFileByDialog(Session& session, SelectionDialogs& dialogs);
// The Erase File button's mouse-up.
void eraseChosenFile(Session& session, SelectionDialogs& dialogs);

// What follows a choice in the open dialog: open the file, show its size and name.
void OpenChosenFile(Session& session, const std::string& path);
// The same for a regular file already open on a descriptor (the copy of a
// stream), which the file takes over; `name` stands for it as its path.
void OpenChosenDescriptor(Session& session, int fd, const std::string& name);

// What the FILE button does with a stream named to the program (its copy
// from the input layer): as if its dialog had given it, the copy's own
// descriptor taking the place of the name.
void ChooseInput(Session& session, InputFile& input);

std::string eraseConfirmationText(const std::string& fileName);

} // namespace pennovar
