// SPDX-License-Identifier: MIT
#include "compare_window.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pennovar::ui {

namespace {

// The hex views show at most this much of a message.
constexpr std::uint64_t HexViewLimit = 64 * 1024;

// Shared by the marked bytes in hexHtml and the "differs" legend in showHex, so the legend's
// colour always matches the marks.
constexpr const char* DifferingColour = "#ff9d9d";

// The button takes its text, tooltip and enabled state from the action, so updateStatus needs to
// switch only the actions. It has no parent here; the layout it is added to gives it one.
QToolButton* toolButton(QAction* action) {
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    return button;
}

// Offset column and 16 bytes a row, as the message table's hex view, with
// the bytes marked in `differs` on a colour.
QString hexHtml(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& differs) {
    // `differs` may be empty or shorter than `bytes`; bytes past its end are shown unmarked. The
    // text holds only hex digits, blanks and these spans, so nothing in it needs escaping.
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString html;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        // Offsets count from the start of the message, not of the file: the second row begins
        // "00000010".
        html += QStringLiteral("%1 ").arg(at, 8, 16, QLatin1Char('0')).toUpper();
        for (std::size_t i = at; i < std::min(bytes.size(), at + 16); ++i) {
            // High half first, then low: 0xF7 gives digits 15 and 7, "F7". The closing zero ends
            // the string for QLatin1String.
            const char text[3] = {Digits[bytes[i] >> 4], Digits[bytes[i] & 0xF], 0};
            html += QLatin1Char(' ');
            if (i < differs.size() && differs[i])
                html += QStringLiteral("<span style=\"background:%1\">%2</span>")
                            .arg(QLatin1String(DifferingColour), QLatin1String(text));
            else
                html += QLatin1String(text);
        }
        html += QLatin1Char('\n');
    }
    return html;
}

} // namespace

// `dialogs` is kept by reference and must outlive the window. Qt::Window keeps this a window of
// its own even when it has a parent.
CompareWindow::CompareWindow(ToolDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
    setWindowTitle(tr("Compare"));
    resize(sizeHint());

    choose_ = new QAction(tr("Compare two files…"), this);
    next_ = new QAction(tr("Next difference"), this);
    next_->setShortcut(QKeySequence(Qt::Key_F8));
    previous_ = new QAction(tr("Previous difference"), this);
    previous_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    for (QAction* action : {next_, previous_}) {
        // The shortcut works while the focus is in this window or a widget inside it, which needs
        // the action added to the window, as addActions does below.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(
            action->text(), action->shortcut().toString(QKeySequence::NativeText)));
    }
    cancel_ = new QAction(tr("Cancel"), this);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    cancel_->setToolTip(tr("Stop the comparison (Esc)"));
    cancel_->setEnabled(false);
    addActions({choose_, next_, previous_, cancel_});
    ignoreDevice_ = new QCheckBox(tr("Ignore device"));
    ignoreDevice_->setToolTip(tr("Messages that differ only in the device byte count as the same"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(toolButton(choose_));
    bar->addSpacing(12);
    bar->addWidget(toolButton(previous_));
    bar->addWidget(toolButton(next_));
    bar->addSpacing(12);
    bar->addWidget(ignoreDevice_);
    bar->addStretch(1);
    bar->addWidget(toolButton(cancel_));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int digit = QFontMetrics(fixed).horizontalAdvance(QLatin1Char('0'));
    // Widths in digits, in the order of CompareTableModel::Column. With a digit 8 pixels wide, the
    // offset column gets 10 * 8 + 16 = 96 pixels; the last column also stretches over what is
    // left.
    const int widths[CompareTableModel::ColumnCount] = {1, 10, 8, 9, 20, 21, 30};
    auto* tablesSplit = new QSplitter(Qt::Horizontal);
    auto* hexSplit = new QSplitter(Qt::Horizontal);
    for (int s = 0; s < 2; ++s) {
        // In every two-element array of this window, index 0 is side A and index 1 side B.
        models_[s] = new CompareTableModel(s == 0, this);
        QTableView* table = tables_[s] = new QTableView;
        // This gives the table its selection model, so it must come before the currentRowChanged
        // connection below.
        table->setModel(models_[s]);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setWordWrap(false);
        table->setFont(fixed);
        table->verticalHeader()->hide();
        // Fixed row heights: the view never measures a million rows, and the
        // two tables' rows stay level.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Both tables take the height from the window's own font, so equal scroll positions mean
        // equal rows.
        table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        table->horizontalHeader()->setStretchLastSection(true);
        for (int c = 0; c < CompareTableModel::ColumnCount; ++c)
            table->setColumnWidth(c, widths[c] * digit + 16);
        names_[s] = new QLabel;
        names_[s]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* pane = new QWidget;
        auto* paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        paneLayout->addWidget(names_[s]);
        paneLayout->addWidget(table, 1);
        tablesSplit->addWidget(pane);

        hex_[s] = new QTextEdit;
        hex_[s]->setReadOnly(true);
        hex_[s]->setFont(fixed);
        hex_[s]->setLineWrapMode(QTextEdit::NoWrap);
        hexSplit->addWidget(hex_[s]);
    }
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(tablesSplit);
    split->addWidget(hexSplit);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    layout->addWidget(status_);

    connect(choose_, &QAction::triggered, this, &CompareWindow::chooseFiles);
    connect(next_, &QAction::triggered, this, &CompareWindow::nextDifference);
    connect(previous_, &QAction::triggered, this, &CompareWindow::previousDifference);
    connect(cancel_, &QAction::triggered, this, &CompareWindow::cancel);
    // Until files are chosen there is nothing to compare again, and the box only sets the option
    // for the first comparison.
    connect(ignoreDevice_, &QCheckBox::toggled, this, [this] {
        if (!paths_[0].isEmpty())
            compareFiles(paths_[0], paths_[1]);
    });
    for (int s = 0; s < 2; ++s) {
        // The two tables move together: same rows, same place.
        QScrollBar* mine = tables_[s]->verticalScrollBar();
        QScrollBar* other = tables_[1 - s]->verticalScrollBar();
        // Each bar drives the other without looping: setValue with the value a bar already has
        // emits nothing, so the echo ends after one round.
        connect(mine, &QScrollBar::valueChanged, other, &QScrollBar::setValue);
        connect(tables_[s]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    // The current row becomes invalid when a table loses its rows; the hex views
                    // are cleared by compareFiles then.
                    if (current.isValid())
                        rowChosen(current.row());
                });
    }
    updateStatus();
}

QSize CompareWindow::sizeHint() const {
    return {1200, 700};
}

CompareWindow::~CompareWindow() {
    // The worker's function holds `this`, so it must have returned before the members go.
    endWorker();
}

void CompareWindow::closeEvent(QCloseEvent* event) {
    endWorker(); // a comparison nobody sees is given up
    updateStatus();
    QWidget::closeEvent(event);
}

void CompareWindow::cancel() {
    // Unlike endWorker, this neither waits nor changes generation_: the stopped worker's result
    // still arrives in received(), which deletes the thread, updates the status and emits
    // finished().
    if (!worker_ || !stop_)
        return;
    *stop_ = true; // the worker returns soon, and its result says stopped
    cancel_->setEnabled(false);
    status_->setText(tr("Stopping…"));
}

// Blocks the window's thread until the worker has returned. The stop flag is set first, or the
// wait would last for the whole comparison. The status line is left to the callers.
void CompareWindow::endWorker() {
    if (stop_)
        *stop_ = true;
    if (worker_) {
        // A QThread must not be deleted while it runs.
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        // The worker may already have queued its call to received(). If it carries generation 4,
        // generation_ is now 5 and the call returns at once; that is why finished() is emitted
        // here instead.
        ++generation_; // what it still sent is dropped
        emit finished();
    }
}

void CompareWindow::chooseFiles() {
    // Nothing changes until both files are chosen: giving up at either question leaves the present
    // comparison, even one under way, as it was.
    const auto a = dialogs_.chooseFile(paths_[0].toStdString());
    if (!a)
        return;
    // With no second file yet, the question starts from the first file just chosen.
    const auto b = dialogs_.chooseFile(paths_[1].isEmpty() ? *a : paths_[1].toStdString());
    if (!b)
        return;
    compareFiles(QString::fromStdString(*a), QString::fromStdString(*b));
}

void CompareWindow::compareFiles(const QString& a, const QString& b) {
    // Comes first, so that two workers never run at once and the old one's end is reported before
    // the new one starts.
    endWorker();
    // The check box's handler passes paths_ itself, so `a` and `b` may be these very strings;
    // assigning them then changes nothing.
    paths_[0] = a;
    paths_[1] = b;
    compared_.reset();
    for (int s = 0; s < 2; ++s) {
        // The models share ownership of the result, so they must let go of it as well as
        // compared_.
        models_[s]->setComparison(nullptr);
        hex_[s]->clear();
        names_[s]->setText(paths_[s]);
    }
    // Both names go in with one arg() call, so a file name that contains "%2" is not taken for a
    // place to fill.
    setWindowTitle(tr("Compare - %1 and %2").arg(QFileInfo(a).fileName(), QFileInfo(b).fileName()));
    const std::uint64_t generation = ++generation_;
    // A fresh flag for each run, as the last one may still be true. The worker's function shares
    // ownership of it, so its pointer stays valid when stop_ moves on to another flag.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    // The option and the paths are copied here, on the window's thread; the worker touches no
    // widget. The thread belongs to this window, which deletes it in received() or endWorker().
    worker_ = QThread::create([this, generation, stop, ignoreDevice = ignoreDevice_->isChecked(),
                               pathA = a.toStdString(), pathB = b.toStdString()] {
        std::shared_ptr<const ComparedFiles> compared =
            compareForWindow(pathA, pathB, ignoreDevice, stop.get());
        // Queued, so received() runs on the window's thread, where the models and widgets may be
        // changed.
        QMetaObject::invokeMethod(
            this, [this, generation, compared] { received(generation, compared); },
            Qt::QueuedConnection);
    });
    worker_->start();
    // Needs worker_ set: that is what makes the status say "Comparing…" and enables Cancel.
    updateStatus();
    show();
    raise();
    activateWindow();
}

void CompareWindow::received(std::uint64_t generation,
                             std::shared_ptr<const ComparedFiles> compared) {
    if (generation != generation_)
        return; // a comparison given up since
    if (worker_) {
        // The result is queued from inside the thread's function, so the thread may still be
        // finishing when this runs.
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    compared_ = std::move(compared);
    for (int s = 0; s < 2; ++s)
        models_[s]->setComparison(compared_);
    // Must follow both the clearing of worker_ and the new compared_, since the status is chosen
    // from these two.
    updateStatus();
    // The first difference, where there is one, is where the user looks.
    if (compared_->readable()) {
        if (const auto first = compared_->rows.firstDifference())
            selectRow(static_cast<int>(*first));
    }
    // Emitted last, so that whoever listens finds running() false and the tables, status and
    // selection in place.
    emit finished();
}

void CompareWindow::selectRow(int row) {
    // Both models show the same aligned rows, so one row count serves for both; with no comparison
    // shown it refuses every row.
    if (row < 0 || row >= models_[0]->rowCount())
        return;
    tables_[0]->selectRow(row);
    tables_[0]->scrollTo(models_[0]->index(row, 0), QAbstractItemView::PositionAtCenter);
    // Selecting a row that is already current sends no signal, so the hex is asked for here
    // directly.
    rowChosen(row);
}

void CompareWindow::rowChosen(int row) {
    // Selecting the row in the other table signals back into this method. After a click on row 12
    // of side B, side A is set to 12, and its signal returns here at once.
    if (selecting_)
        return;
    selecting_ = true;
    // The same row selected on both sides.
    for (QTableView* table : tables_) {
        if (table->currentIndex().row() != row)
            table->selectRow(row);
    }
    selecting_ = false;
    showHex(row);
}

void CompareWindow::nextDifference() {
    if (!compared_ || !compared_->readable())
        return;
    const QModelIndex current = tables_[0]->currentIndex();
    const std::optional<std::uint64_t> next =
        current.isValid()
            ? compared_->rows.nextDifference(static_cast<std::uint64_t>(current.row()))
            : compared_->rows.firstDifference();
    // Compared in 64 bits before the cast, so a row beyond what the table can show is never cut
    // down to a wrong int.
    if (next && *next < static_cast<std::uint64_t>(models_[0]->rowCount()))
        selectRow(static_cast<int>(*next));
}

void CompareWindow::previousDifference() {
    if (!compared_ || !compared_->readable())
        return;
    const QModelIndex current = tables_[0]->currentIndex();
    // With no current row the search starts one past the last row, so the last row can be found
    // too.
    const std::optional<std::uint64_t> previous = compared_->rows.previousDifference(
        current.isValid() ? static_cast<std::uint64_t>(current.row()) : compared_->rows.size());
    if (previous)
        selectRow(static_cast<int>(*previous));
}

void CompareWindow::showHex(int row) {
    // Cleared before the checks, so that an early return leaves no bytes of an earlier row on
    // view.
    for (QTextEdit* hex : hex_)
        hex->clear();
    if (!compared_ || !compared_->readable() || row < 0)
        return;
    const AlignedRow aligned = compared_->rows.at(static_cast<std::uint64_t>(row));
    const std::optional<std::uint64_t> messages[2] = {aligned.a, aligned.b};
    MessageBytes read[2];
    std::optional<IndexEntry> entries[2];
    bool readOk[2] = {false, false};
    // Both sides are read before either is shown, because marking one side's bytes needs the
    // other's.
    for (int s = 0; s < 2; ++s) {
        if (!messages[s])
            continue;
        const ComparedSide& side = compared_->side(s == 0);
        entries[s] = side.entry(*messages[s]);
        if (!entries[s]) {
            read[s].error = "the file has changed since it was read";
            continue;
        }
        // The row gives an index among the complete messages, while reading needs the number among
        // all of them, hence side.number().
        readOk[s] = readMessageBytes(side.input.get(), side.container, side.number(*messages[s]),
                                     *entries[s], read[s], HexViewLimit);
    }
    // Points into compared_'s result; null when the row carries no difference.
    const compare::Difference* difference =
        aligned.difference ? &compared_->result.differences[*aligned.difference] : nullptr;
    for (int s = 0; s < 2; ++s) {
        const ComparedSide& side = compared_->side(s == 0);
        if (!messages[s]) {
            hex_[s]->setPlainText(s == 0 ? tr("Not in this file: added in the other.")
                                         : tr("Not in this file: removed from the other."));
            continue;
        }
        // Counted from zero, with incomplete messages included. If the file's third message is
        // incomplete, complete message 2 has number 3 and is titled "Message 4".
        const std::size_t number = side.number(*messages[s]);
        if (!readOk[s]) {
            hex_[s]->setPlainText(tr("Cannot read message %1: %2")
                                      .arg(number + 1)
                                      .arg(QString::fromStdString(read[s].error)));
            continue;
        }
        // Holds a value here, since readOk is set only after the entry was found.
        const IndexEntry& e = *entries[s];
        QString title = tr("Message %1 at offset %2 (0x%3), %4 bytes")
                            .arg(number + 1)
                            .arg(e.offset)
                            .arg(QString::number(e.offset, 16).toUpper())
                            .arg(e.length);
        std::vector<bool> differs;
        if (difference && difference->kind == compare::DifferenceKind::Changed) {
            // These two figures come from the comparison's result, not from the bytes read here.
            title += tr("; %1 bytes differ, the first at %2")
                         .arg(difference->differingBytes)
                         .arg(difference->firstDifference);
            // Without the other side's bytes `differs` stays empty, and both the marks and the
            // legend are left out.
            if (readOk[1 - s])
                differs = differingBytes(read[s].bytes, read[1 - s].bytes);
        }
        if (!read[s].complete)
            title += tr("; the first %1 bytes shown").arg(read[s].bytes.size());
        QString html = QStringLiteral("<pre style=\"margin:0\">") + title.toHtmlEscaped();
        if (!differs.empty())
            html += QStringLiteral("  <span style=\"background:%1\">%2</span>")
                        .arg(QLatin1String(DifferingColour), tr("differs"));
        // The surrounding pre element keeps hexHtml's blanks and line ends, which HTML would
        // otherwise run together.
        html += QLatin1Char('\n') + hexHtml(read[s].bytes, differs) + QStringLiteral("</pre>");
        hex_[s]->setHtml(html);
    }
}

QString CompareWindow::statusText() const {
    return status_->text();
}

// The order of the cases matters: compared_ is also null while a worker runs, and a cancelled
// comparison also counts as not readable, so each must be caught before the later test.
void CompareWindow::updateStatus() {
    QString text;
    if (paths_[0].isEmpty()) {
        text = tr("No files chosen.");
    } else if (worker_) {
        text = tr("Comparing…");
    } else if (!compared_ || compared_->cancelled) {
        text = tr("Comparison stopped.");
    } else if (!compared_->readable()) {
        // Both files can have failed; their errors are then joined with "; ".
        for (int s = 0; s < 2; ++s) {
            const ComparedSide& side = compared_->side(s == 0);
            if (!side.error.empty())
                text +=
                    (text.isEmpty() ? QString() : QStringLiteral("; ")) +
                    tr("Cannot compare %1: %2").arg(paths_[s], QString::fromStdString(side.error));
        }
    } else {
        const compare::FileComparison& r = compared_->result;
        text = r.equal() ? tr("Equal: the same messages in the same order")
                         : tr("Different: %1 changed, %2 added, %3 removed")
                               .arg(r.changed)
                               .arg(r.added)
                               .arg(r.removed);
        text += tr("; %1 unchanged.").arg(r.unchanged);
        const compare::FramingCounts* framing[2] = {&r.aFraming, &r.bFraming};
        for (int s = 0; s < 2; ++s) {
            const compare::FramingCounts& f = *framing[s];
            text += QStringLiteral(" ") + (s == 0 ? tr("First file:") : tr("Second file:")) +
                    tr(" %1 complete").arg(f.complete);
            if (f.damaged())
                text += tr("; framing damage: %1 unterminated, %2 interrupted, stray F7 %3, "
                           "bytes outside %4, real-time inside %5")
                            .arg(f.unterminated)
                            .arg(f.interrupted)
                            .arg(f.strayF7)
                            .arg(f.bytesOutside)
                            .arg(f.realtimeInside);
            text += QLatin1Char('.');
        }
    }
    status_->setText(text);
    // False while a comparison runs, since compareFiles has reset compared_.
    const bool differences = compared_ && compared_->readable() && !compared_->result.equal();
    next_->setEnabled(differences);
    // stop_ outlives its run, so worker_ is tested as well; once Cancel was used the flag keeps
    // the action off until the next run.
    cancel_->setEnabled(worker_ != nullptr && stop_ && !*stop_);
    previous_->setEnabled(differences);
}

} // namespace pennovar::ui
