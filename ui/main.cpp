// Pennovar: looks inside MIDI System Exclusive files.

#include "console_window.h"
#include "dialogs.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends by its own rules: the console may outlive the window.
    app.setQuitOnLastWindowClosed(false);

    pennovar::ui::ConsoleWindow console;
    pennovar::ui::QtDialogs dialogs;
    pennovar::ui::SleepPause pause;
    pennovar::ui::TForm1 form(console, dialogs, pause);
    dialogs.setParent(&form);
    form.show();
    return app.exec();
}
