// SPDX-License-Identifier: MIT
// Pennovar: looks inside MIDI System Exclusive files.

#include "console_window.h"
#include "dialogs.h"
#include "frame_fitter.h"
#include "input_file.h"
#include "main_window.h"
#include "tool_dialogs.h"
#include "tool_windows.h"
#include "window_actions.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends by its own rules: the console may outlive the window.
    app.setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(QStringLiteral(PENNOVAR_VERSION));

    // `pennovar FILE` starts with FILE chosen, so a file manager can open it here.
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Looks inside MIDI System Exclusive files."));
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to examine."),
                                  QStringLiteral("[FILE]"));
    options.process(app);
    const QStringList files = options.positionalArguments();
    if (files.size() > 1)
        options.showHelp(2);

    pennovar::ui::ConsoleWindow console;
    pennovar::ui::QtDialogs dialogs;
    pennovar::ui::SleepPause pause;
    pennovar::ui::TForm1 form(console, dialogs, pause);
    dialogs.setParent(&form);

    // The message table and the folder check, opened from the main window's
    // menu, its keys, or a folder dropped on it. A file chosen in them is
    // chosen as FILE would choose it.
    pennovar::ui::QtToolDialogs toolDialogs(&form);
    pennovar::ui::ToolWindows tools(
        toolDialogs, [&form](const std::string& path) { form.chooseFile(path); }, &form);
    // They open beside the main window and, where the screen has room,
    // beside the report console too.
    tools.setOtherWindows([&console] {
        std::vector<QRect> others;
        if (const pennovar::ui::ConsoleView* view = console.view(); view && view->isVisible())
            others.push_back(pennovar::ui::outerGeometryOf(*view));
        return others;
    });
    QObject::connect(
        &form.actions(), &pennovar::ui::WindowActions::messagesRequested, &tools, [&form, &tools] {
            const auto& state = form.session().state;
            tools.showMessages(state.FileOpen ? QString::fromStdString(state.OpenDialogFileName)
                                              : QString());
        });
    QObject::connect(&form.actions(), &pennovar::ui::WindowActions::folderCheckRequested, &tools,
                     [&tools] { tools.checkFolder({}); });
    QObject::connect(&form.actions(), &pennovar::ui::WindowActions::compareRequested, &tools,
                     [&tools] { tools.compareFiles(); });
    QObject::connect(&form, &pennovar::ui::TForm1::folderDropped, &tools,
                     &pennovar::ui::ToolWindows::checkFolder);
    form.show();
    if (!files.isEmpty()) {
        const std::string given = files.constFirst().toStdString();
        if (pennovar::InputFile::namesStream(given)) {
            QTimer::singleShot(0, &form, [&form, given] { form.chooseStream(given); });
        } else {
            // The dialog would give the full path: so does the command line.
            const std::string path = QFileInfo(files.constFirst()).absoluteFilePath().toStdString();
            QTimer::singleShot(0, &form, [&form, path] { form.chooseFile(path); });
        }
    }
    return app.exec();
}
