// SPDX-License-Identifier: MIT
#include "main_window.h"

#include "analysis.h"
#include "console_geometry.h"
#include "fitting_fields.h"
#include "frame_fitter.h"
#include "input_file.h"
#include "selection.h"
#include "tallies.h"
#include "window_actions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QScreen>

#include <chrono>
#include <exception>

namespace pennovar::ui {

namespace {

// Thrown out of a report write that met a close request: it ends the running
// handler and then the program.
struct QuitRequest {};

const QColor FormColor(0x73, 0xEE, 0xE1);
const QColor PanelColor(0xFF, 0xBE, 0x7D);
const QColor Green(0x00, 0x80, 0x00);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Lime(0x00, 0xFF, 0x00);
const QColor Blue(0x00, 0x00, 0xFF);
const QColor Cream(0xFF, 0xFB, 0xF0);
const QColor White(0xFF, 0xFF, 0xFF);
const QColor RaiseColor(0x8A, 0xA2, 0xD7);

// The controls have no layout manager: createControls puts them at fixed coordinates reaching x =
// 385 (icons at 360, 25 wide) and y = 293 (Label18 at 280, 13 high). Change this size and those
// coordinates together.
constexpr QSize OuterSize(405, 331);

// The fields that hold numbers keep their places and sizes: the counts step
// their face down as far as any count of a file up to 5 GiB needs, and the
// labels beside Panel1 keep to the room before it, down to a face still read
// easily.
constexpr int CountDigits = 10;
constexpr int SmallestLabelPixels = 9;
// Must stay equal to the left edge createControls gives Panel1, because makeFittingLabel measures
// the free room up to it.
constexpr int Panel1Left = 176;

// The form's face where it exists, otherwise a sans-serif one of similar
// metrics, at the same pixel height.
QFont formFont(int pixels, bool bold = false) {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans",
                      "Nimbus Sans", "Helvetica", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points: the controls' rectangles are in pixels too, so the text keeps its
    // proportion to them whatever the font resolution.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont arialFont(int pixels, bool bold) {
    QFont font = formFont(pixels, bold);
    // Replaces the whole family list from formFont; the style hint, size and weight stay.
    font.setFamilies({"Arial", "Liberation Sans", "Nimbus Sans", "Helvetica", "DejaVu Sans"});
    return font;
}

// Sets two roles because labels draw with WindowText and buttons with ButtonText, so one helper
// serves both. Starting from the widget's own palette keeps its other colours.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// A label grows with its text, as an auto-sized label does, from its place.
void fitLabel(QLabel* label) {
    const QSize hint = label->sizeHint();
    // Takes the larger of the present size and the hint, so a label never shrinks: one 27 wide
    // whose text needs 31 becomes 31, and stays 31 when a shorter text follows.
    label->resize(std::max(label->width(), hint.width()), std::max(label->height(), hint.height()));
}

QLabel* makeLabel(QWidget* parent, const char* name, QRect place, const char* text,
                  const QFont& font) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Comes last: the hint depends on the font, and the growth starts from the rectangle just set,
    // which is therefore a minimum size.
    fitLabel(label);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, QRect place, const char* text,
                    const QFont& font) {
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(font);
    edit->setGeometry(place);
    return edit;
}

// Returns the widget with its own type, so createControls can create, place and assign a control
// to its typed member in one expression.
template <class W> W* place(W* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

} // namespace

// The session receives reportConsole_, which works only because the header declares console_,
// transcript_ and reportConsole_ before session_. It also receives this window as its fields, so
// the controls must exist before a handler can run.
TForm1::TForm1(ConsoleWindow& console, WindowDialogs& dialogs, Pause& pause, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), console_(console), dialogs_(dialogs),
      pause_(pause), session_(reportConsole_, *this),
      exit_([](int code) { QCoreApplication::exit(code); }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pennovar"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, FormColor);
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(formFont(11));
    resize(OuterSize);
    frameFitter_ = new FrameFitter(*this, OuterSize);
    // The controls come first: bindEvents connects through their pointers, and setUpActions hands
    // the finished window to WindowActions.
    createControls();
    bindEvents();
    setUpActions();
    // The console calls back here in the middle of a handler. A QuitRequest thrown by dispatch
    // therefore travels through the console and the handler's code up to runGuarded.
    console_.setDispatcher([this] { dispatch(); });
    console_.setPlacement([this](QSize inner) { return consolePlaceFor(inner); });
    connect(&console_, &ConsoleWindow::closed, this, &TForm1::consoleClosed);
    // Installed on the application, not on this window, so that the filter also sees events bound
    // for the child controls and Esc pressed in the console.
    qApp->installEventFilter(this);
}

TForm1::~TForm1() {
    // Released first, while the controls and the console that WindowActions was given are still
    // there.
    actions_.reset();
    qApp->removeEventFilter(this);
    // The dispatcher captures this window, but the console belongs to the caller and in main() is
    // destroyed after the window.
    console_.setDispatcher(nullptr);
}

void TForm1::createControls() {
    const QFont font11 = formFont(11);
    Label1 = makeLabel(this, "Label1", {24, 104, 27, 13}, "SOEs", font11);
    Label2 = makeLabel(this, "Label2", {112, 104, 27, 13}, "EOEs", font11);
    Line1 = place(new LineControl(this), "Line1", {16, 240, 337, 17});
    Label3 = makeFittingLabel(FittingLabel::Kind::Number, "Label3", {112, 160, 7, 16}, "0",
                              formFont(13));
    Label4 = makeLabel(this, "Label4", {24, 160, 84, 13}, "Exclusive Total = ", font11);

    Button1 = place(new AolButton(this), "Button1", {24, 24, 113, 57});
    Button1->setCaption(QStringLiteral("FILE"));
    Button1->setColor(Green);
    Button1->setRaiseColor(RaiseColor);
    Button1->setFont(arialFont(16, true));
    setTextColour(Button1, White);

    Label12 = makeLabel(this, "Label12", {72, 88, 38, 13}, "Decimal", font11);
    Label13 = makeLabel(this, "Label13", {8, 184, 98, 13}, "Windows File Size = ", font11);
    Label14 =
        makeFittingLabel(FittingLabel::Kind::FileSize, "Label14", {112, 184, 6, 13}, "0", font11);
    Label15 =
        makeLabel(this, "Label15", {112, 208, 162, 24}, "Analysis Pending", formFont(19, true));
    setTextColour(Label15, Red);

    DelBtn = place(new ColorButton(QStringLiteral("Erase File"), Red, this), "DelBtn",
                   {240, 256, 75, 25});
    DelBtn->setFont(formFont(11, true));
    setTextColour(DelBtn, White);
    DelBtn->setVisible(false);

    Label16 = makeLabel(this, "Label16", {16, 256, 132, 24}, "Confidence = ", formFont(19, true));
    setTextColour(Label16, Blue);
    Label17 = makeLabel(this, "Label17", {152, 256, 45, 24}, "00% ", formFont(19, true));
    setTextColour(Label17, Blue);
    hhALed3 = place(new HhALed(Cream, Red, this), "hhALed3", {329, 258, 16, 16});
    Label18 = makeLabel(this, "Label18", {312, 280, 55, 13}, "Check Sum", font11);

    Edit1 = makeCountEdit("Edit1", {8, 120, 73, 28});
    Edit2 = makeCountEdit("Edit2", {96, 120, 73, 28});

    // The controls given Panel1 as parent are placed relative to it: Button7 at (32, 112) stands
    // at about (208, 120) in the window.
    Panel1 = place(new QFrame(this), "Panel1", {176, 8, 177, 185});
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    QPalette panelColours = Panel1->palette();
    panelColours.setColor(QPalette::Window, PanelColor);
    Panel1->setPalette(panelColours);
    // Without this a child widget lets its parent's background show through, and PanelColor would
    // not be seen.
    Panel1->setAutoFillBackground(true);

    Label7 = makeLabel(Panel1, "Label7", {14, 16, 65, 13}, "Find Ex Starts", font11);
    hhALed2 = place(new HhALed(Red, Lime, Panel1), "hhALed2", {33, 64, 16, 16});
    Label5 = makeLabel(Panel1, "Label5", {102, 16, 62, 13}, "Find Ex Ends", font11);
    hhALed1 = place(new HhALed(Red, Lime, Panel1), "hhALed1", {121, 64, 16, 16});
    Label6 = makeLabel(Panel1, "Label6", {115, 80, 27, 13}, "Stops", font11);
    Label10 = makeLabel(Panel1, "Label10", {16, 152, 3, 13}, "", font11);
    Label11 = makeLabel(Panel1, "Label11", {80, 40, 19, 13}, "Hex", font11);
    Label9 = makeLabel(Panel1, "Label9", {33, 156, 24, 13}, "Clear", font11);
    Label8 = makeLabel(Panel1, "Label8", {26, 80, 27, 13}, "Starts", font11);
    Edit4 = makeEdit(Panel1, "Edit4", {24, 32, 41, 24}, "F0", formFont(13));
    Edit3 = makeEdit(Panel1, "Edit3", {112, 32, 41, 24}, "F7", formFont(13));
    Button7 = place(new MouseUpButton(QStringLiteral("Analyse  File"), Panel1), "Button7",
                    {32, 112, 121, 33});
    // Only this button takes the focus; the keyboard presses it to no effect.
    Button7->setAutoDefault(false);
    Button7->setFocusPolicy(Qt::StrongFocus);
    JLAquaIcon1 =
        place(new AquaIcon(QStringLiteral("x"), Panel1), "JLAquaIcon1", {64, 156, 89, 21});

    const QString picker = QStringLiteral("AquaPicker");
    JLAquaIcon2 = place(new AquaIcon(picker, this), "JLAquaIcon2", {360, 48, 25, 25});
    JLAquaIcon3 = place(new AquaIcon(picker, this), "JLAquaIcon3", {360, 96, 25, 25});
    JLAquaIcon4 = place(new AquaIcon(picker, this), "JLAquaIcon4", {360, 136, 25, 25});
    JLAquaIcon5 = place(new AquaIcon(picker, this), "JLAquaIcon5", {360, 176, 25, 25});
    for (AquaIcon* icon : {JLAquaIcon1, JLAquaIcon2, JLAquaIcon3, JLAquaIcon4, JLAquaIcon5})
        icon->setFont(formFont(13, true));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only the interval is set here; the timer stands still until setFlashTimerEnabled starts it.
    Timer1->setInterval(100);

    // Tab order: Edit1, Edit2, then the panel's Edit4, Edit3 and Button7.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit4);
    setTabOrder(Edit4, Edit3);
    setTabOrder(Edit3, Button7);
}

QLabel* TForm1::makeFittingLabel(FittingLabel::Kind kind, const char* name, QRect place,
                                 const char* text, const QFont& font) {
    // The room up to Panel1, at least as high as the face's line.
    const QSize room(Panel1Left - place.left(),
                     std::max(place.height(), QFontMetrics(font).height()));
    // For Label3, at x = 112, the room is 176 - 112 = 64 pixels wide, far more than the 7 of its
    // nominal rectangle.
    auto* label =
        new FittingLabel(kind, QString::fromLatin1(text), font, room, SmallestLabelPixels, this);
    label->setObjectName(QString::fromLatin1(name));
    // Moves without resizing, so that the narrow nominal rectangle is not forced on the label.
    label->move(place.topLeft());
    return label;
}

QLineEdit* TForm1::makeCountEdit(const char* name, QRect place) {
    // A count of bytes in a 5 GiB file is at most 5368709120, which has the ten digits CountDigits
    // allows for.
    auto* edit = new CountEdit(QStringLiteral("0"), formFont(16, true), CountDigits, this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    return edit;
}

QRect TForm1::consolePlaceFor(QSize inner) {
    // The console gets the same frame as this window.
    const QMargins frame = frameMarginsOf(*this);
    const QRect outer = outerGeometryOf(*this);
    const QScreen* screen = this->screen();
    // With no screen to ask, this window's own outer rectangle serves as the available area.
    const QRect area = screen ? screen->availableGeometry() : outer;
    const ConsolePlacement place = consolePlace(outer, inner.grownBy(frame), area);
    // This window steps aside where no side of it had room for the console.
    if (place.main.topLeft() != outer.topLeft())
        moveFrameTo(*this, place.main.topLeft());
    // Takes off the margins added above, so 648 by 434 goes back as 640 by 400. If consolePlace
    // cut the console down, the result is smaller than the inner size asked for.
    return {unmappedFramePosition(place.console.topLeft(), frame),
            place.console.size().shrunkBy(frame)};
}

void TForm1::bindEvents() {
    connect(Button1, &AolButton::mouseUp, this, &TForm1::Button1MouseUp);
    connect(Button7, &MouseUpButton::mouseUp, this, &TForm1::Button7MouseUp);
    connect(hhALed2, &HhALed::clicked, this, &TForm1::hhALed2Click);
    // hhALed3 shares the handlers of hhALed2: a click on it tallies the starts, and hovering over
    // it lights hhALed2. Its own light is set through setCheckSumLamp.
    connect(hhALed3, &HhALed::clicked, this, &TForm1::hhALed2Click);
    connect(hhALed1, &HhALed::clicked, this, &TForm1::hhALed1Click);
    connect(hhALed2, &HhALed::mouseEnter, this, &TForm1::hhALed2MouseEnter);
    connect(hhALed2, &HhALed::mouseLeave, this, &TForm1::hhALed2MouseLeave);
    connect(hhALed3, &HhALed::mouseEnter, this, &TForm1::hhALed2MouseEnter);
    connect(hhALed3, &HhALed::mouseLeave, this, &TForm1::hhALed2MouseLeave);
    connect(hhALed1, &HhALed::mouseEnter, this, &TForm1::hhALed1MouseEnter);
    connect(hhALed1, &HhALed::mouseLeave, this, &TForm1::hhALed1MouseLeave);
    connect(JLAquaIcon1, &AquaIcon::clicked, this, &TForm1::JLAquaIcon1Click);
    connect(JLAquaIcon2, &AquaIcon::clicked, this, &TForm1::JLAquaIcon2Click);
    connect(JLAquaIcon3, &AquaIcon::clicked, this, &TForm1::JLAquaIcon3Click);
    connect(JLAquaIcon4, &AquaIcon::clicked, this, &TForm1::JLAquaIcon4Click);
    connect(JLAquaIcon5, &AquaIcon::clicked, this, &TForm1::JLAquaIcon5Click);
    connect(DelBtn, &ColorButton::mouseUp, this, &TForm1::DelBtnMouseUp);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::setUpActions() {
    // The header only declares WindowActions, so the unique_ptr needs the destructor of TForm1
    // defined in this file, where the type is complete.
    actions_ = std::make_unique<WindowActions>(*this, console_, dialogs_);
}

// --- Handlers

template <class Handler> void TForm1::runGuarded(Handler&& handler, Stoppable stoppable) {
    // A handler started while another runs is dropped, never nested.
    if (busy_ || ended_)
        return;
    // While this is set, eventFilter drops input to this window, setEditText only stores its text,
    // and a close request is noted instead of carried out.
    busy_ = true;
    stoppable_ = stoppable == Stoppable::ByEsc;
    // Clears a stop request left from earlier, which would otherwise end a view before it had
    // begun.
    console_.cancelStop();
    bool quit = false;
    try {
        runHandler(errorBox_, handler);
    } catch (const QuitRequest&) {
        // Only noted here: the program ends below, after the state is restored and the last texts
        // are shown.
        quit = true;
    } catch (const ReportStopped&) {
        // Stopped by the user: the report ends where it was, with no word added.
    } catch (const std::exception& error) {
        // busy_ is still set while the box is open, so no other handler can start behind it.
        errorBox_.showError(error.what());
    }
    console_.cancelStop();
    stoppable_ = false;
    busy_ = false;
    // Shows the count texts the handler wrote after its last dispatch, which have only been stored
    // so far.
    syncFields();
    console_.showPending();
    if (quit)
        endProgram(255);
}

void TForm1::FormActivate() {
    session_.forgetBiggestStart();
}

void TForm1::Button1MouseUp() {
    runGuarded([this] { pennovar::chooseFileByDialog(session_, dialogs_); });
}

void TForm1::Button7MouseUp() {
    runGuarded([this] { pennovar::analyseChosenFile(session_); });
}

void TForm1::hhALed2Click() {
    runGuarded([this] { pennovar::tallyStarts(session_); });
}

void TForm1::hhALed1Click() {
    runGuarded([this] { pennovar::tallyEnds(session_); });
}

// The hover handlers light one fixed lamp, whichever lamp raised the event.
void TForm1::hhALed2MouseEnter() {
    // Hovering bypasses runGuarded, and eventFilter lets enter and leave events pass, so the lamps
    // also react during a report.
    hhALed2->setValue(true);
}

void TForm1::hhALed2MouseLeave() {
    hhALed2->setValue(false);
}

void TForm1::hhALed1MouseEnter() {
    hhALed1->setValue(true);
}

void TForm1::hhALed1MouseLeave() {
    hhALed1->setValue(false);
}

void TForm1::JLAquaIcon1Click() {
    runGuarded([this] { session_.ResetDisplay(); });
}

void TForm1::JLAquaIcon2Click() {
    runGuarded([this] { pennovar::showExclusives(session_); }, Stoppable::ByEsc);
}

void TForm1::JLAquaIcon3Click() {
    // Passes viewPause_ rather than pause_, so that the window repaints and Esc or a close request
    // is noticed during the pauses too.
    runGuarded([this] { pennovar::showBiggest(session_, viewPause_); }, Stoppable::ByEsc);
}

void TForm1::JLAquaIcon4Click() {
    runGuarded([this] { pennovar::showFirstExclusive(session_); }, Stoppable::ByEsc);
}

void TForm1::JLAquaIcon5Click() {
    runGuarded([this] { pennovar::showLeadIn(session_); }, Stoppable::ByEsc);
}

void TForm1::RepaintingPause::pause(std::chrono::milliseconds duration) {
    // Slices short enough that the window answers a repaint at once, the
    // events let through only where real time has passed: a pause that
    // takes none (in the tests) costs nothing.
    constexpr std::chrono::milliseconds Slice{10};
    // A pause of 25 ms runs as slices of 10, 10 and 5. A zero or negative duration runs none and
    // lets no events through.
    for (std::chrono::milliseconds left = duration; left.count() > 0; left -= Slice) {
        const auto before = std::chrono::steady_clock::now();
        form_.pause_.pause(std::min(left, Slice));
        if (std::chrono::steady_clock::now() - before < Slice / 2)
            continue;
        // Esc and close requests arrive during this call and only set flags, which is why both are
        // tested right after it. If both came, the close wins.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (form_.quitRequested_)
            throw QuitRequest{};
        if (form_.console_.stopRequested()) {
            form_.console_.cancelStop();
            throw ReportStopped{};
        }
    }
}

void TForm1::chooseFile(const std::string& path) {
    // The FILE handler itself, its open dialog answered with the path.
    class Answered : public SelectionDialogs {
    public:
        explicit Answered(const std::string& path) : path_(path) {}
        std::optional<std::string> runOpenDialog(const std::string&) override { return path_; }
        // Answers no, so a path given from outside the dialog cannot confirm an erase.
        bool confirmErase(const std::string&) override { return false; }

    private:
        // A reference is enough because runGuarded finishes before chooseFile returns, so the
        // caller's string outlives this object.
        const std::string& path_;
    };
    runGuarded([this, &path] {
        Answered answered(path);
        pennovar::chooseFileByDialog(session_, answered);
    });
}

void TForm1::chooseStream(const std::string& operand) {
    runGuarded([this, &operand] {
        // Lets go of the former stream first. If opening or choosing the new one throws, the
        // window holds no copy rather than an outdated one.
        streamCopy_.reset();
        std::shared_ptr<InputFile> input = InputFile::open(operand);
        pennovar::ChooseInput(session_, *input);
        // Kept only once ChooseInput has succeeded. A later chooseFile leaves it in place, so it
        // need not be the input chosen now.
        streamCopy_ = std::move(input);
    });
}

bool TForm1::acceptsFolderDrops() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TForm1::folderDropped));
}

void TForm1::dropFolder(const QString& path) {
    // Emits without runGuarded, since no handler of this window runs, but keeps the same rule: a
    // drop during a handler or after the end is ignored.
    if (!busy_ && !ended_)
        emit folderDropped(path);
}

void TForm1::DelBtnMouseUp() {
    runGuarded([this] { pennovar::eraseChosenFile(session_, dialogs_); });
}

void TForm1::Timer1Timer() {
    // The flash goes on during a report: it touches only the button and the timer.
    session_.flashFileButton();
}

void TForm1::ErrorBox::showError(const std::string& message) {
    // Brings the fields and the console up to date before the box opens, so the user sees the
    // results as they stood at the failure.
    form_.syncFields();
    form_.console_.showPending();
    form_.dialogs_.showErrorBox(applicationTitle(), errorBoxText(message));
}

// --- Fields

std::string TForm1::editText(EditField field) const {
    // A pending text wins over the field, so a handler reads back what it last wrote: after
    // writing "12" it gets "12" even while the field still shows "0". The EditField values index
    // counts_ and so must be 0 and 1.
    const PendingText& count = counts_[static_cast<int>(field)];
    return count.pending ? count.text : edit(field)->text().toStdString();
}

void TForm1::setEditText(EditField field, std::string_view text) {
    // During a handler only the latest text is kept, and the field changes at the next syncFields;
    // many writes between two dispatches cost one update. Outside a handler the text is shown at
    // once.
    PendingText& count = counts_[static_cast<int>(field)];
    count.text.assign(text);
    count.pending = true;
    if (!busy_)
        syncFields();
}

void TForm1::syncFields() {
    for (EditField field : {EditField::Starts, EditField::Ends}) {
        PendingText& count = counts_[static_cast<int>(field)];
        if (!count.pending)
            continue;
        // Reached only for a field with a text waiting, so a field no handler has written keeps
        // what it shows.
        edit(field)->setText(QString::fromStdString(count.text));
        count.pending = false;
    }
}

void TForm1::setCaption(CaptionField field, std::string_view text) {
    // The length is passed because a string_view need not end in a null character.
    const QString caption = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A new CaptionField needs its own case below, or this would still be null when the text is
    // set.
    QLabel* label = nullptr;
    switch (field) {
    case CaptionField::BiggestSize:
        label = Label3;
        break;
    case CaptionField::FileSize:
        label = Label14;
        break;
    case CaptionField::Status:
        label = Label15;
        break;
    case CaptionField::Confidence:
        label = Label17;
        break;
    case CaptionField::Title:
        setWindowTitle(caption);
        return;
    }
    label->setText(caption);
    fitLabel(label);
}

void TForm1::setCheckSumLamp(bool value) {
    hhALed3->setValue(value);
}

void TForm1::setEraseButtonVisible(bool visible) {
    DelBtn->setVisible(visible);
}

Colour TForm1::fileButtonColour() const {
    // rgb() carries the alpha in its top byte, and the mask removes it: Green comes as 0xFF008000
    // and is returned as 0x008000.
    return static_cast<Colour>(Button1->color().rgb() & 0xFFFFFFu);
}

void TForm1::setFileButtonColour(Colour colour) {
    // fromRgb ignores the alpha bits, so a colour without them still comes out opaque.
    Button1->setColor(QColor::fromRgb(static_cast<QRgb>(colour)));
}

void TForm1::setFlashTimerEnabled(bool enabled) {
    // Enabling a running timer keeps its rhythm.
    if (enabled && !Timer1->isActive())
        Timer1->start();
    else if (!enabled)
        Timer1->stop();
}

// --- Dispatch, input and the program's end

void TForm1::dispatch() {
    // The scan keeps its counts until it ends; show them as they stand, so
    // that they grow during a long run.
    if (const auto counts = session_.runningCounts()) {
        // Either count may be absent, and then its field is left alone.
        if (counts->starts)
            setEditText(EditField::Starts, std::to_string(*counts->starts));
        if (counts->ends)
            setEditText(EditField::Ends, std::to_string(*counts->ends));
    }
    // busy_ is set during a handler, so the calls above only stored the texts. They go into the
    // fields before events are processed, so that the repaint shows them.
    syncFields();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Tested after the events, since closeEvent or consoleClosed may have set it just now.
    if (quitRequested_)
        throw QuitRequest{};
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (!busy_)
        return false;
    // Must come before the switch below, which would drop this key press like the others. Esc with
    // a modifier held is not a stop request.
    if (event->type() == QEvent::KeyPress && stoppable_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // The application's filter also sees events for objects that are not widgets, such as the
        // native window a key press reaches first. The cast then gives null and the event passes
        // on.
        auto* widget = qobject_cast<QWidget*>(watched);
        const QWidget* console = console_.view();
        if (widget && (widget->window() == this || (console && widget->window() == console))) {
            console_.requestStop();
            return true;
        }
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod: {
        // Dropped, not queued: a click during a report must not run later.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only widgets whose top-level window is this one lose their input. The file dialog and
        // the error box are windows of their own and stay usable while a handler waits for them.
        return widget && widget->window() == this;
    }
    default:
        return false;
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can get further show events, for instance when restored from the taskbar; only the
    // first one sizes and activates it.
    if (activated_)
        return;
    activated_ = true;
    // Sized and centred now, and again once a window manager's frame is known.
    frameFitter_->fit();
    // The window is activated once, when it is first shown.
    FormActivate();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // The end is already under way, so a further close request must not replace the stored exit
    // code.
    if (ended_)
        return;
    if (busy_) {
        // Met during a report write: the handler stops at its next dispatch.
        quitRequested_ = true;
        return;
    }
    // Closing an idle window gives exit code 0, whereas a close met during a handler ends in
    // runGuarded with 255.
    endProgram(0);
}

void TForm1::consoleClosed() {
    // The window ended earlier and left the console open; closing it now finishes the program with
    // the code kept by endProgram.
    if (ended_) {
        exit_(exitCode_);
        return;
    }
    if (busy_) {
        quitRequested_ = true;
        return;
    }
    // With no handler running, closing the console ends the whole program, not just the report.
    endProgram(0);
}

void TForm1::endProgram(int code) {
    // Set before anything else, so that events caused by the steps below, and later clicks or
    // drops, find the window ended and do nothing.
    ended_ = true;
    exitCode_ = code;
    Timer1->stop();
    hide();
    // An open console stays, marked inactive, until the user closes it.
    if (console_.state() == ConsoleWindow::State::Open) {
        // Returns without calling exit_: after a close during a report, 255 waits in exitCode_
        // until consoleClosed passes it on. The event loop goes on meanwhile, since main() turned
        // off quitting with the last window.
        console_.setInactive();
        return;
    }
    exit_(code);
}

} // namespace pennovar::ui
