// SPDX-License-Identifier: MIT
#include "selection.h"

#include "input_file.h"

namespace pennovar {

namespace {

// What FILE does before its dialog: the old file let go.
void releaseChosenFile(Session& session) {
    SharedState& s = session.state;
    s.BiggestStart = 0;
    if (s.FileOpen && s.SourceFile.isOpen())
        s.SourceFile.close();
    session.fields.setEraseButtonVisible(false);
}

// Runs once SourceFile is open, as the size comes from the file itself; FileOpen, set here, is
// what lets FileGuard pass.
void showChosenFile(Session& session, const std::string& path) {
    SharedState& s = session.state;
    s.FileOpen = true;
    s.FileSizeBytes = s.SourceFile.size();
    session.fields.setCaption(CaptionField::FileSize, std::to_string(s.FileSizeBytes) + " Bytes");
    session.fields.setCaption(CaptionField::Title, nameWithoutFolder(path));
}

} // namespace

void chooseFileByDialog(Session& session, SelectionDialogs& dialogs) {
    releaseChosenFile(session);
    const auto chosen = dialogs.runOpenDialog(session.state.OpenDialogFileName);
    if (!chosen)
        return;
    OpenChosenFile(session, *chosen);
}

void OpenChosenFile(Session& session, const std::string& path) {
    // Stored before the opening, so that the next dialog starts from this name even when the file
    // cannot be opened.
    session.state.OpenDialogFileName = path;
    session.state.SourceFile.openByName(path);
    showChosenFile(session, path);
}

void OpenChosenDescriptor(Session& session, int fd, const std::string& name) {
    session.state.OpenDialogFileName = name;
    session.state.SourceFile.openDescriptor(fd, name);
    showChosenFile(session, name);
}

void ChooseInput(Session& session, InputFile& input) {
    releaseChosenFile(session);
    // SourceFile takes over the descriptor it is given, so it gets a duplicate and the input keeps
    // its own.
    OpenChosenDescriptor(session, input.duplicate(), input.name());
}

std::string eraseConfirmationText(const std::string& fileName) {
    // Each \r breaks a line of the dialog: heading, file name, an empty line, then the warning;
    // the blanks indent the heading and the warning.
    return std::string(13, ' ') + "Confirm Erase File\r" + fileName + std::string(5, ' ') + "\r" +
           "\r" + std::string(3, ' ') + "File will NOT be recoverable ";
}

void eraseChosenFile(Session& session, SelectionDialogs& dialogs) {
    SharedState& s = session.state;
    if (dialogs.confirmErase(eraseConfirmationText(s.OpenDialogFileName))) {
        // The file is closed before it is erased; clearing FileOpen makes FileGuard ask for a new
        // file from then on.
        s.SourceFile.close();
        s.SourceFile.erase();
        s.FileOpen = false;
    } else {
        session.fields.setEraseButtonVisible(false);
    }
}

} // namespace pennovar
