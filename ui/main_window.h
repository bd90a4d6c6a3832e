// SPDX-License-Identifier: MIT
#pragma once

#include "console_window.h"
#include "controls.h"
#include "dialogs.h"
#include "fitting_fields.h"
#include "handler.h"
#include "session.h"
#include "transcript.h"
#include "views.h"
#include "window_fields.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace pennovar {
class InputFile;
}

namespace pennovar::ui {

class FrameFitter;
class WindowActions;

// The main window: every control at its place, the bindings of their events
// to the handlers, and the window's side of the shared state.
//
// One handler runs at a time. While it runs, the report console lets waiting
// messages through at its flushes; clicks and key presses on this window that
// arrive then are dropped, so nothing the user does can change the report
// under way. Repaints, timer ticks and close requests go on. The one key
// taken is Esc, here or in the console, during a dump view: it stops the view
// at its next line end or pause, adding nothing, so that what the report
// holds is the start of the view's report.
class TForm1 : public QWidget, public WindowFields {
    Q_OBJECT
public:
    TForm1(ConsoleWindow& console, WindowDialogs& dialogs, Pause& pause, QWidget* parent = nullptr);
    ~TForm1() override;

    Session& session() { return session_; }
    bool handlerRunning() const { return busy_; }
    // Whether the handler running now is a dump view, which Esc stops.
    bool viewRunning() const { return busy_ && stoppable_; }
    // How the program ends with an exit code; QCoreApplication::exit unless set.
    void setExitHandler(std::function<void(int)> exit) { exit_ = std::move(exit); }

    // Chooses the file as the FILE button does when its dialog gives this
    // path: a file dropped on the window, or named on the command line.
    void chooseFile(const std::string& path);
    // Chooses standard input ("-") or a stream named on the command line:
    // read into its copy, which the window keeps for the tools that show it.
    void chooseStream(const std::string& operand);
    const std::shared_ptr<InputFile>& streamCopy() const { return streamCopy_; }
    // A folder dropped on the window goes to folderDropped; until something
    // connects there, folders are refused.
    bool acceptsFolderDrops() const;
    void dropFolder(const QString& path);
    // Everything the report console was given since its last clear.
    Transcript& transcript() { return transcript_; }
    WindowActions& actions() { return *actions_; }

    // The handlers, as the controls' events call them.
    void FormActivate();
    void Button1MouseUp();
    void Button7MouseUp();
    void hhALed2Click();
    void hhALed1Click();
    void hhALed2MouseEnter();
    void hhALed2MouseLeave();
    void hhALed1MouseEnter();
    void hhALed1MouseLeave();
    void JLAquaIcon1Click();
    void JLAquaIcon2Click();
    void JLAquaIcon3Click();
    void JLAquaIcon4Click();
    void JLAquaIcon5Click();
    void DelBtnMouseUp();
    void Timer1Timer();

    // WindowFields
    std::string editText(EditField field) const override;
    void setEditText(EditField field, std::string_view text) override;
    void setCaption(CaptionField field, std::string_view text) override;
    void setCheckSumLamp(bool value) override;
    void setEraseButtonVisible(bool visible) override;
    Colour fileButtonColour() const override;
    void setFileButtonColour(Colour colour) override;
    void setFlashTimerEnabled(bool enabled) override;

    // The controls, in the order of creation.
    QLabel* Label1;
    QLabel* Label2;
    LineControl* Line1;
    QLabel* Label3;
    QLabel* Label4;
    AolButton* Button1;
    QLabel* Label12;
    QLabel* Label13;
    QLabel* Label14;
    QLabel* Label15;
    ColorButton* DelBtn;
    QLabel* Label16;
    QLabel* Label17;
    HhALed* hhALed3;
    QLabel* Label18;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QFrame* Panel1;
    QLabel* Label7;
    HhALed* hhALed2;
    QLabel* Label5;
    HhALed* hhALed1;
    QLabel* Label6;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label9;
    QLabel* Label8;
    QLineEdit* Edit4;
    QLineEdit* Edit3;
    MouseUpButton* Button7;
    AquaIcon* JLAquaIcon1;
    AquaIcon* JLAquaIcon2;
    AquaIcon* JLAquaIcon3;
    AquaIcon* JLAquaIcon4;
    AquaIcon* JLAquaIcon5;
    QTimer* Timer1;

signals:
    void folderDropped(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ErrorBox : public ErrorDisplay {
    public:
        explicit ErrorBox(TForm1& form) : form_(form) {}
        void showError(const std::string& message) override;

    private:
        TForm1& form_;
    };

    // The view's pause: the given pause in slices, the window repainted
    // between them; a stop asked for ends the view there.
    class RepaintingPause : public Pause {
    public:
        explicit RepaintingPause(TForm1& form) : form_(form) {}
        void pause(std::chrono::milliseconds duration) override;

    private:
        TForm1& form_;
    };

    void createControls();
    void bindEvents();
    void setUpActions();
    enum class Stoppable { No, ByEsc };
    template <class Handler>
    void runGuarded(Handler&& handler, Stoppable stoppable = Stoppable::No);
    // The console's dispatch: shows the fields (with the counts of a scan
    // under way), lets the waiting messages through, and ends the handler if
    // a close request came meanwhile.
    void dispatch();
    // Puts the count texts kept during a handler into their fields.
    void syncFields();
    void consoleClosed();
    void endProgram(int code);
    QLabel* makeFittingLabel(FittingLabel::Kind kind, const char* name, QRect place,
                             const char* text, const QFont& font);
    QLineEdit* makeCountEdit(const char* name, QRect place);
    // Where the report console opens, for its largest inner size; moves this
    // window aside where that is what makes room for the whole console.
    QRect consolePlaceFor(QSize inner);
    QLineEdit* edit(EditField field) const { return field == EditField::Starts ? Edit1 : Edit2; }

    ConsoleWindow& console_;
    WindowDialogs& dialogs_;
    Pause& pause_;
    RepaintingPause viewPause_{*this};
    Transcript transcript_;
    TranscribedConsole reportConsole_{console_, transcript_};
    Session session_;
    std::shared_ptr<InputFile> streamCopy_; // the stream chosen last, read into its copy
    ErrorBox errorBox_{*this};
    FrameFitter* frameFitter_ = nullptr;
    std::unique_ptr<WindowActions> actions_;
    std::function<void(int)> exit_;

    // The count texts as handlers last wrote them, while not yet shown.
    struct PendingText {
        std::string text;
        bool pending = false;
    };
    PendingText counts_[2];

    bool busy_ = false;
    bool stoppable_ = false;
    bool quitRequested_ = false;
    bool ended_ = false;
    bool activated_ = false;
    int exitCode_ = 0;
};

} // namespace pennovar::ui
