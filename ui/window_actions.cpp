// SPDX-License-Identifier: MIT
#include "window_actions.h"

#include "console_window.h"
#include "dialogs.h"
#include "main_window.h"
#include "transcript.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#ifndef PENNOVAR_VERSION
// Gives the main window its menus, keys and file drops, and saves or copies the report. One set of
// QAction objects serves both menus and the shortcuts, so enabling or disabling one counts in each
// place. An event filter on the whole application picks out drags, context menus and the showing
// of the console's view. While a form handler runs, drops and menus are turned away and the
// actions handled here do nothing. Saving and copying read the form's transcript, provided it is
// neither empty nor broken; messages, folder check and comparison are only signalled to whoever is
// connected.
#define PENNOVAR_VERSION "unknown"
#endif

namespace pennovar::ui {

namespace {

// Rounds up: 1 byte gives 1 MiB, 1048576 bytes also 1, and 1048577 give 2.
std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// The drop action that leaves the dragged file where it is. A move would
// let the source delete it.
std::optional<Qt::DropAction> harmlessAction(Qt::DropActions possible) {
    // A source that offers copy and move gets copy; one that offers only move gets nothing, and
    // handleDrag() turns it down.
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return std::nullopt;
}

// Whether a point of the window lies on one of its controls, also on one
// that lets the mouse through, as the line does.
bool overControl(const QWidget& window, QPoint at) {
    // A child that is a window of its own has its geometry in other coordinates than `at`, so it
    // is skipped; a hidden control leaves the background bare.
    for (const QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isWindow() && control->isVisible() && control->geometry().contains(at))
            return true;
    }
    return false;
}

} // namespace

WindowActions::WindowActions(TForm1& form, ConsoleWindow& console, WindowDialogs& dialogs)
    : QObject(&form), form_(form), console_(console), dialogs_(dialogs) {
    open_ = addAction(QStringLiteral("&Open…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    messages_ = addAction(QStringLiteral("&Messages…"), QKeySequence(Qt::CTRL | Qt::Key_L));
    checkFolder_ = addAction(QStringLiteral("Check a &folder…"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    compare_ = addAction(QStringLiteral("Compare &two files…"), QKeySequence());
    saveReport_ = addAction(QStringLiteral("&Save report…"), QKeySequence(Qt::CTRL | Qt::Key_S));
    copyReport_ =
        addAction(QStringLiteral("&Copy report"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    about_ = addAction(QStringLiteral("&About"), QKeySequence());

    // Open… is the FILE button's handler, run as its click runs it.
    connect(open_, &QAction::triggered, &form_, &TForm1::Button1MouseUp);
    connect(messages_, &QAction::triggered, this, [this] {
        if (!refused())
            emit messagesRequested();
    });
    connect(checkFolder_, &QAction::triggered, this, [this] {
        if (!refused())
            emit folderCheckRequested();
    });
    connect(compare_, &QAction::triggered, this, [this] {
        if (!refused())
            emit compareRequested();
    });
    connect(saveReport_, &QAction::triggered, this, &WindowActions::saveReport);
    connect(copyReport_, &QAction::triggered, this, &WindowActions::copyReport);
    connect(about_, &QAction::triggered, this, &WindowActions::about);
    // Nothing can be connected to the three request signals yet, so their actions start disabled
    // until connectNotify() has them looked at again.
    enableWiredActions();

    backgroundMenu_ = new QMenu(&form_);
    backgroundMenu_->setObjectName(QStringLiteral("BackgroundMenu"));
    backgroundMenu_->addActions({open_, messages_, checkFolder_, compare_});
    backgroundMenu_->addSeparator();
    backgroundMenu_->addActions({saveReport_, copyReport_});
    backgroundMenu_->addSeparator();
    backgroundMenu_->addAction(about_);

    // Made without a parent, so the destructor deletes it; the background menu goes with the form.
    consoleMenu_ = new QMenu();
    consoleMenu_->setObjectName(QStringLiteral("ConsoleMenu"));
    consoleMenu_->addActions({copyReport_, saveReport_});

    form_.setAcceptDrops(true);
    // On the application, because the events wanted also arrive at the form's controls and at the
    // console's own window.
    qApp->installEventFilter(this);
}

// As a child of the form, this object may be deleted while the form is coming apart, so nothing
// here touches the form.
WindowActions::~WindowActions() {
    qApp->removeEventFilter(this);
    delete consoleMenu_;
}

QAction* WindowActions::addAction(const QString& text, const QKeySequence& keys) {
    auto* action = new QAction(text, this);
    action->setShortcut(keys);
    // The same key means the same in every window of the program: the
    // console, the message table and the folder check included.
    action->setShortcutContext(Qt::ApplicationShortcut);
    form_.addAction(action);
    return action;
}

// Asked first by the slots here, which then return without a message. Open… goes straight to the
// form's handler without it.
bool WindowActions::refused() const {
    return form_.handlerRunning();
}

// --- Hooks for windows added later

void WindowActions::enableWiredActions() {
    // A disabled action greys its menu entry and stops its key, so a request that nobody would
    // take cannot be made.
    messages_->setEnabled(
        isSignalConnected(QMetaMethod::fromSignal(&WindowActions::messagesRequested)));
    checkFolder_->setEnabled(
        isSignalConnected(QMetaMethod::fromSignal(&WindowActions::folderCheckRequested)));
    compare_->setEnabled(
        isSignalConnected(QMetaMethod::fromSignal(&WindowActions::compareRequested)));
}

// Runs for a connection to any signal of this object; the later look is the same for each, so
// extra calls change nothing. The timer is tied to this object and lapses with it.
void WindowActions::connectNotify(const QMetaMethod& signal) {
    QObject::connectNotify(signal);
    // Called with the connection lock held: look once the connection is made.
    QTimer::singleShot(0, this, &WindowActions::enableWiredActions);
}

void WindowActions::disconnectNotify(const QMetaMethod& signal) {
    QObject::disconnectNotify(signal);
    QTimer::singleShot(0, this, &WindowActions::enableWiredActions);
}

// --- The whole report

std::string WindowActions::savedReportName() const {
    const QString examined = QString::fromStdString(form_.session().state.OpenDialogFileName);
    if (examined.isEmpty())
        return "report.txt";
    // Only the last suffix goes: bank.v2.syx gives bank.v2-report.txt.
    return QFileInfo(examined).completeBaseName().toStdString() + "-report.txt";
}

// True means the caller has to stop, the user having been told why. `doing` is the verb set into
// the message.
bool WindowActions::refusedAsEmpty(const char* doing) {
    if (!form_.transcript().empty())
        return false;
    dialogs_.showWarning(std::string("There is no report yet to ") + doing +
                         ": the report console is empty.");
    return true;
}

void WindowActions::saveReport() {
    if (refused() || refusedAsEmpty("save"))
        return;
    Transcript& transcript = form_.transcript();
    if (!transcript.intact()) {
        dialogs_.showWarning("The report could not be kept whole (" + transcript.error() +
                             "), so it is not saved.");
        return;
    }
    const std::string examined = form_.session().state.OpenDialogFileName;
    const std::string folder =
        examined.empty() ? std::string()
                         : QFileInfo(QString::fromStdString(examined)).absolutePath().toStdString();
    const auto chosen = dialogs_.runSaveDialog(folder, savedReportName());
    if (!chosen || chosen->empty())
        return;

    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(*chosen, error)) {
        // Compares the files, not their names, so a link or another spelling of the examined
        // file's path is caught too. It comes before the overwrite question, where the user could
        // otherwise agree to it.
        if (!examined.empty() && fs::equivalent(*chosen, examined, error)) {
            dialogs_.showWarning(*chosen +
                                 " is the file being examined; the report is not saved over it.");
            return;
        }
        if (fs::is_directory(*chosen, error)) {
            dialogs_.showWarning(*chosen + " is a folder; the report is not saved.");
            return;
        }
        if (!dialogs_.confirmOverwrite(*chosen))
            return;
    }

    // Written beside the target under another name, then renamed over it:
    // a failed save leaves the earlier file as it was.
    QSaveFile file(QString::fromStdString(*chosen));
    std::string failure;
    // Each step runs only when the one before worked. A write that takes fewer bytes than the
    // piece makes the sink return false, which ends copyTo().
    bool written = file.open(QIODevice::WriteOnly) &&
                   transcript.copyTo(
                       [&file](std::string_view piece) {
                           return file.write(piece.data(), static_cast<qint64>(piece.size())) ==
                                  static_cast<qint64>(piece.size());
                       },
                       failure);
    // commit() does the renaming, so it is reached only when the whole text was written.
    written = written && file.commit();
    if (!written) {
        // copyTo() gives a reason only when the transcript cannot be read; when opening, writing
        // or committing failed, the reason is the file's.
        if (failure.empty())
            failure = file.errorString().toStdString();
        file.cancelWriting();
        dialogs_.showWarning("The report could not be saved to " + *chosen + ": " + failure);
    }
}

void WindowActions::copyReport() {
    if (refused() || refusedAsEmpty("copy"))
        return;
    Transcript& transcript = form_.transcript();
    if (!transcript.intact()) {
        dialogs_.showWarning("The report could not be kept whole (" + transcript.error() +
                             "), so it is not copied.");
        return;
    }
    // size() counts records as the lines they become, so the limit is held against the text the
    // clipboard would get, before that text is built in memory.
    if (transcript.size() > ClipboardLimit) {
        if (dialogs_.offerSaveInstead("The report holds " + mebibytes(transcript.size()) +
                                      ", too much for the clipboard (at most " +
                                      mebibytes(ClipboardLimit) + "). Save it to a file instead?"))
            saveReport();
        return;
    }
    const std::string text = transcript.read();
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void WindowActions::about() {
    if (refused())
        return;
    dialogs_.showAbout("Pennovar " PENNOVAR_VERSION "\n\n"
                       "Looks inside MIDI System Exclusive files: measures every exclusive, "
                       "names the Yamaha model and validates the check sum.\n\n"
                       "Reports can be repeated without the window with pennovar-report.");
}

// --- Input around the controls

std::optional<std::string> WindowActions::droppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Two files at once, or a web address, give no path, and the drag is then treated like any
    // other content.
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return std::nullopt;
    const QString path = urls.constFirst().toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

// False passes the event on to its receiver, true ends it here.
bool WindowActions::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return handleDrag(watched, event);
    case QEvent::ContextMenu:
        return handleContextMenu(watched, event);
    case QEvent::Show:
        // The console's window opens with the first report: Copy and Save
        // answer their keys there as well.
        if (ConsoleView* view = console_.view();
            view && watched == view && view->actions().isEmpty())
            view->addActions({copyReport_, saveReport_});
        return false;
    default:
        return false;
    }
}

// Answers drags over the form and its controls; other windows keep their own. Enter, move and drop
// go through the same checks, so the source learns beforehand whether a drop would be taken.
bool WindowActions::handleDrag(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &form_)
        return false;
    auto* drag = static_cast<QDropEvent*>(event);
    const auto path = droppedPath(drag->mimeData());
    if (!path) {
        // Text dragged onto an edit field goes on as usual.
        if (widget != &form_)
            return false;
        drag->ignore();
        return true;
    }
    const bool folder = QFileInfo(QString::fromStdString(*path)).isDir();
    const auto action = harmlessAction(drag->possibleActions());
    // Refused while a handler runs, as other input is, and folders until the
    // folder check is there to take them.
    if (form_.handlerRunning() || !action || (folder && !form_.acceptsFolderDrops())) {
        drag->ignore();
        return true;
    }
    // Set before accepting: accept() alone would leave the proposed action in force, which may be
    // a move.
    drag->setDropAction(*action);
    drag->accept();
    if (event->type() == QEvent::Drop) {
        // Chosen once the drop is over: a dialog shown now would hold up the
        // program the file came from.
        const std::string chosen = *path;
        // The lambda has its own copy of the path, as the event and its data are gone when it
        // runs. With form_ as context, it is not run once the form is destroyed.
        QTimer::singleShot(0, &form_, [this, chosen, folder] {
            if (folder)
                form_.dropFolder(QString::fromStdString(chosen));
            else
                form_.chooseFile(chosen);
        });
    }
    return true;
}

bool WindowActions::handleContextMenu(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    auto* request = static_cast<QContextMenuEvent*>(event);
    ConsoleView* view = console_.view();
    // The click may land on a direct child of the view, such as its viewport, and not on the view
    // itself.
    const bool onConsole = view && (widget == view || widget->parentWidget() == view);
    // Only the window's bare background: a click on a control stays that
    // control's, whatever it does with it.
    const bool onBackground = widget == &form_ && !overControl(form_, request->pos());
    if (!onConsole && !onBackground)
        return false;
    // With a handler running the event is still taken, so no other menu opens in its place.
    // popup() returns at once and does not hold up the filter.
    if (!form_.handlerRunning())
        (onConsole ? consoleMenu_ : backgroundMenu_)->popup(request->globalPos());
    return true;
}

} // namespace pennovar::ui
