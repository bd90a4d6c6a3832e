// SPDX-License-Identifier: MIT
#include "message_table_window.h"

#include "hex_text.h"
#include "input_file.h"
#include "message_export.h"
#include "message_text.h"
#include "wrapping_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace pennovar::ui {

using catalog::ChecksumRule;
using catalog::ChecksumVerdict;
using catalog::Framing;

namespace {

// The hex view shows at most this much of a message.
constexpr std::uint64_t HexViewLimit = 64 * 1024;

// The button takes its text, tip, enabled state and click from the action, so disabling export_ in
// updateStatus greys its button too. It is made without a parent; the layout it is added to hands
// it to that layout's widget, which then owns it.
QToolButton* toolButton(QAction* action) {
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    return button;
}

QString hexByteText(std::uint8_t byte) {
    return QString::fromStdString(hexByte(byte));
}

// The offset of a hex line, eight digits.
QString lineOffset(std::size_t at) {
    return QString::fromStdString(hexNumber(at, 8));
}

// How many leading bytes the hex view colours as header. A device equal to NoDevice (0xFF) means
// the message has none; the value cannot clash with a real one, since data bytes inside a system
// exclusive message stay below 0x80.
std::size_t headerSize(const IndexEntry& e) {
    return catalog::text::identifyingBytes(e.makerSize, e.device != IndexEntry::NoDevice,
                                           e.modelSize);
}

} // namespace

// The flat table and the group tree are two views of one model: groupModel_ is built on *model_,
// so model_ has to be declared before it in the class. The connections come last, once the widgets
// their slots use exist.
MessageTableWindow::MessageTableWindow(ToolDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), model_(new MessageTableModel(this)),
      groupModel_(new MessageGroupModel(*model_, this)) {
    setWindowTitle(tr("Messages"));
    resize(sizeHint());

    // Keys of their own: Ctrl+O, Ctrl+L, Ctrl+S, Ctrl+Shift+O and
    // Ctrl+Shift+C mean the main window's entries here as everywhere.
    open_ = new QAction(tr("Open…"), this);
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    copyRows_ = new QAction(tr("Copy rows"), this);
    copyRows_->setShortcut(QKeySequence::Copy);
    copyHex_ = new QAction(tr("Copy as hex"), this);
    copyHex_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    export_ = new QAction(tr("Export .syx…"), this);
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    for (QAction* action : {open_, copyRows_, copyHex_, export_}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The key named where the button is pointed at.
        action->setToolTip(
            QStringLiteral("%1 (%2)").arg(action->text().remove(QStringLiteral("…")),
                                          action->shortcut().toString(QKeySequence::NativeText)));
    }
    // The shortcuts are limited to this widget and its children, so the actions have to be added
    // to the window itself. Added to their tool buttons alone, the keys would work just while a
    // button has the focus.
    addActions({open_, copyRows_, copyHex_, export_});

    makerFilter_ = new QComboBox;
    // The boxes may be narrower than their longest entry: the window then
    // still fits beside the main window on a small screen.
    makerFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    makerFilter_->setMinimumContentsLength(10);
    statusFilter_ = new QComboBox;
    // The entry's data carries the choice: -1 stands for no restriction, and the others hold the
    // enum's value as an int. applyFilter tests for >= 0, so the texts and their order can change
    // without touching it.
    statusFilter_->addItem(tr("Any framing"), -1);
    for (Framing f : {Framing::Complete, Framing::Unterminated, Framing::Interrupted})
        statusFilter_->addItem(QLatin1String(catalog::name(f)), static_cast<int>(f));
    verdictFilter_ = new QComboBox;
    verdictFilter_->addItem(tr("Any check sum"), -1);
    for (ChecksumVerdict v : {ChecksumVerdict::Good, ChecksumVerdict::Bad, ChecksumVerdict::None})
        verdictFilter_->addItem(tr("check sum %1").arg(QLatin1String(catalog::name(v))),
                                static_cast<int>(v));
    // Called by hand once, so that the box has its "Every maker" entry at index 0 before any file
    // is read; showFile relies on that index.
    refillMakers();
    groupBox_ = new QCheckBox(tr("Group by embedded file"));
    // Checked before toggled is connected further down: updateView would otherwise run while
    // views_ and the two views do not exist yet.
    groupBox_->setChecked(true);
    groupBox_->setToolTip(tr("The MIDI files inside the file (an Electone registration's "
                             "styles) as groups, their messages under them"));

    auto* choosing = new QWidget;
    auto* choosingRow = new QHBoxLayout(choosing);
    choosingRow->setContentsMargins(0, 0, 0, 0);
    choosingRow->addWidget(toolButton(open_));
    choosingRow->addSpacing(12);
    choosingRow->addWidget(new QLabel(tr("Show:")));
    choosingRow->addWidget(makerFilter_);
    choosingRow->addWidget(statusFilter_);
    choosingRow->addWidget(verdictFilter_);
    auto* acting = new QWidget;
    auto* actingRow = new QHBoxLayout(acting);
    actingRow->setContentsMargins(0, 0, 0, 0);
    // With the buttons: the filters' row has no room left on a small screen.
    actingRow->addWidget(groupBox_);
    actingRow->addWidget(toolButton(copyRows_));
    actingRow->addWidget(toolButton(copyHex_));
    actingRow->addWidget(toolButton(export_));
    // Beside the main window on a small screen the buttons go below the filters.
    auto* bar = new TwoPartBar(choosing, acting);

    table_ = new QTableView;
    table_->setModel(model_);
    table_->setSortingEnabled(true);
    // Has to follow setSortingEnabled(true), which sorts at once by the column the header's
    // indicator stands on; -1 takes that back.
    table_->sortByColumn(-1, Qt::AscendingOrder); // file order until a header is clicked
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Fixed row heights: the view never measures a million rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One height for all rows, from the window's font with 6 pixels to spare.
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int digit = QFontMetrics(fixed).horizontalAdvance(QLatin1Char('0'));
    // Widths in characters, in the order of MessageTableModel::Column; a column added there needs
    // its number here at the same place. With a digit 8 pixels wide, Offset gets 10 * 8 + 16 = 96
    // pixels, and Status 14 * 8 + 16 = 128 plus the room for the icon.
    const int widths[MessageTableModel::ColumnCount] = {10, 8, 14, 4, 9, 20, 21, 30, 6, 10};
    // The status of a damaged message comes after its icon.
    const int iconRoom = style()->pixelMetric(QStyle::PM_SmallIconSize) + 8;
    for (int c = 0; c < MessageTableModel::ColumnCount; ++c)
        table_->setColumnWidth(c, widths[c] * digit + 16 +
                                      (c == MessageTableModel::Status ? iconRoom : 0));
    table_->setFont(fixed);

    groupView_ = new QTreeView;
    groupView_->setModel(groupModel_);
    // File order until a header is clicked.
    groupView_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts immediately by the indicator's column, so the indicator has to be
    // cleared first, the other way round from the table above.
    groupView_->setSortingEnabled(true);
    groupView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    groupView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    groupView_->setWordWrap(false);
    groupView_->setUniformRowHeights(true);
    groupView_->setAllColumnsShowFocus(true);
    groupView_->header()->setStretchLastSection(true);
    groupView_->setFont(fixed);
    // Copied from the table while all its columns are visible: a hidden column reports a width of
    // 0, and updateColumns hides Track and Tick later on. The first column gets 24 pixels more
    // because the tree draws its indentation and expand arrows there.
    for (int c = 0; c < MessageTableModel::ColumnCount; ++c)
        groupView_->setColumnWidth(c, table_->columnWidth(c) + (c == 0 ? 24 : 0));
    // The page added first is the current one, so the window starts with the flat table until
    // updateView finds groups.
    views_ = new QStackedWidget;
    views_->addWidget(table_);
    views_->addWidget(groupView_);

    hex_ = new QTextEdit;
    hex_->setReadOnly(true);
    hex_->setFont(fixed);
    hex_->setLineWrapMode(QTextEdit::NoWrap);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(views_);
    split->addWidget(hex_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    status_ = new QLabel;
    // The window may be narrower than the longest status.
    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    layout->addWidget(status_);

    connect(open_, &QAction::triggered, this, &MessageTableWindow::chooseFile);
    connect(copyRows_, &QAction::triggered, this, &MessageTableWindow::copySelectedRows);
    connect(copyHex_, &QAction::triggered, this, &MessageTableWindow::copyMessageHex);
    connect(export_, &QAction::triggered, this, [this] { exportSelected(); });
    // activated comes from a choice made by the user, not from setCurrentIndex. refillMakers and
    // showFile can therefore move the boxes without setting a filter each time.
    for (QComboBox* box : {makerFilter_, statusFilter_, verdictFilter_})
        connect(box, &QComboBox::activated, this, &MessageTableWindow::applyFilter);
    connect(model_, &MessageTableModel::makersChanged, this, &MessageTableWindow::refillMakers);
    connect(model_, &MessageTableModel::containerKnown, this, &MessageTableWindow::updateColumns);
    connect(model_, &MessageTableModel::rowsInserted, this, &MessageTableWindow::updateStatus);
    connect(model_, &MessageTableModel::modelReset, this, &MessageTableWindow::updateStatus);
    connect(model_, &MessageTableModel::loadingFinished, this, &MessageTableWindow::updateStatus);
    connect(model_, &MessageTableModel::messagesReadChanged, this,
            &MessageTableWindow::updateStatus);
    // selectMessageAt may ask for a message not read yet; each batch of rows continues the search
    // where the last one ended. The connection to loadingFinished below lets a search that found
    // nothing come to an end.
    connect(model_, &MessageTableModel::rowsInserted, this,
            &MessageTableWindow::selectPendingMessage);
    connect(model_, &MessageTableModel::loadingFinished, this,
            &MessageTableWindow::selectPendingMessage);
    // setModel gives a view a new selection model, so this connection must be made after it, and
    // again if the model is ever set anew. Both views lead to the same slot, which asks the view
    // shown for its current row.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MessageTableWindow::showCurrentMessage);
    connect(groupView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MessageTableWindow::showCurrentMessage);
    connect(groupBox_, &QCheckBox::toggled, this, &MessageTableWindow::updateView);
    connect(model_, &MessageTableModel::groupsChanged, this, &MessageTableWindow::updateView);
    connect(model_, &MessageTableModel::modelReset, this, &MessageTableWindow::updateView);
    // A reset of the group model drops the tree's expanded groups and its current row. They are
    // saved just before it and put back just after it, so the two connections belong together.
    connect(groupModel_, &MessageGroupModel::modelAboutToBeReset, this,
            &MessageTableWindow::rememberGroups);
    connect(groupModel_, &MessageGroupModel::modelReset, this, &MessageTableWindow::restoreGroups);
    // No signal has come from the model yet, so the columns, the view and the status line are
    // brought into their first state by hand.
    updateColumns();
    updateView();
    updateStatus();
}

QSize MessageTableWindow::sizeHint() const {
    return {980, 640};
}

MessageTableWindow::~MessageTableWindow() = default;

void MessageTableWindow::closeEvent(QCloseEvent* event) {
    model_->stop(); // no reading for a window nobody sees; the rows so far stay
    QWidget::closeEvent(event);
}

// A message still being looked for belongs to the file before, so that search is dropped before
// the new file is loaded. A caller who wants a message of the new file selected has to call
// selectMessageAt after this, not before.
void MessageTableWindow::showFile(const QString& path, std::shared_ptr<InputFile> input) {
    setWindowTitle(tr("Messages - %1").arg(QFileInfo(path).fileName()));
    hex_->clear();
    pendingOffset_.reset();
    pendingSearchedUpTo_ = 0;
    // A new file starts unfiltered; the sort chosen stays.
    for (QComboBox* box : {makerFilter_, statusFilter_, verdictFilter_})
        box->setCurrentIndex(0);
    model_->load(path, std::move(input));
    show();
    raise();
    activateWindow();
}

void MessageTableWindow::chooseFile() {
    if (const auto path = dialogs_.chooseFile(model_->path().toStdString()))
        showFile(QString::fromStdString(*path));
}

// Usable while the file is still being read: the offset is remembered, the messages already held
// are searched at once, and the rest as they arrive. A second call replaces the first and starts
// again from message 0.
void MessageTableWindow::selectMessageAt(std::uint64_t offset) {
    pendingOffset_ = offset;
    pendingSearchedUpTo_ = 0;
    selectPendingMessage();
}

// pendingSearchedUpTo_ is the number of the first message not yet looked at, and it outlives the
// call. If 1000 messages are held at the first call and 1500 at the second, the second looks at
// 1000 to 1499, so a long load costs one pass in all.
void MessageTableWindow::selectPendingMessage() {
    if (!pendingOffset_)
        return;
    // Messages come in file order: each is looked at once.
    for (; pendingSearchedUpTo_ < model_->messageCount(); ++pendingSearchedUpTo_) {
        // The offset must be exactly where a message starts; one that points into the middle of a
        // message matches nothing.
        if (model_->entry(pendingSearchedUpTo_).offset != *pendingOffset_)
            continue;
        const int row = model_->rowOf(pendingSearchedUpTo_);
        // Cleared before the row is selected and also when the message is filtered out: the
        // message is found, so later batches must not search again or move the selection.
        pendingOffset_.reset();
        if (row < 0)
            return; // filtered out
        table_->selectRow(row);
        table_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
        return;
    }
    // Everything held was looked at without a match. While reading goes on the offset is kept for
    // the next batch; afterwards it is given up, which also covers a message beyond those held.
    if (!model_->loading())
        pendingOffset_.reset();
}

// Runs while a file is being read, when the user may already have chosen a maker. Clearing the box
// loses the choice, so it is remembered by its key and looked up again; its index may have
// changed.
void MessageTableWindow::refillMakers() {
    const QVariant chosen = makerFilter_->currentData();
    makerFilter_->clear();
    makerFilter_->addItem(tr("Every maker"), QVariant());
    for (const auto& [key, name] : model_->makers())
        makerFilter_->addItem(QString::fromStdString(makerLabel(key, name)), QVariant(key));
    // An invalid value means "Every maker" or, on the first call, an empty box: both give entry 0.
    // findData returns -1 for a maker no longer listed, which falls back to entry 0 as well.
    const int at = chosen.isValid() ? makerFilter_->findData(chosen) : 0;
    makerFilter_->setCurrentIndex(at >= 0 ? at : 0);
}

void MessageTableWindow::applyFilter() {
    MessageFilter filter;
    // "Every maker" is told by an invalid value and not by a number, because 0 is a key of its
    // own: messages without a whole ID.
    if (const QVariant maker = makerFilter_->currentData(); maker.isValid())
        filter.maker = maker.toUInt();
    if (const int status = statusFilter_->currentData().toInt(); status >= 0)
        filter.status = static_cast<Framing>(status);
    if (const int verdict = verdictFilter_->currentData().toInt(); verdict >= 0)
        filter.verdict = static_cast<ChecksumVerdict>(verdict);
    model_->setFilter(filter);
    // The message shown may be filtered out now. Clearing after setFilter also removes what a
    // change of the current row may have shown in the meantime.
    hex_->clear();
}

// Just the flat table hides track and tick. The group tree keeps them whatever the container,
// since its messages can come from MIDI files embedded in another kind of file.
void MessageTableWindow::updateColumns() {
    const bool midi = model_->container() == catalog::Container::Smf;
    table_->setColumnHidden(MessageTableModel::Track, !midi);
    table_->setColumnHidden(MessageTableModel::Tick, !midi);
}

QString MessageTableWindow::statusText() const {
    return status_->text();
}

void MessageTableWindow::updateStatus() {
    QString text;
    if (model_->path().isEmpty()) {
        text = tr("No file chosen.");
    } else {
        const auto read = model_->messagesRead();
        text = read == 1 ? tr("1 message") : tr("%1 messages").arg(read);
        // Read and held differ once the file has more messages than the model keeps. The file name
        // is the last argument put in, so a percent sign followed by a digit in it is not taken
        // for a place marker.
        if (!model_->holdsEveryMessage())
            text += tr("; the first %1 are shown here, and pennovar-report --list %2 lists "
                       "every one")
                        .arg(model_->messageCount())
                        .arg(QFileInfo(model_->path()).fileName());
        // Fewer rows than messages held means that a filter is at work: 200 held and 35 accepted
        // give "200 messages, 35 shown".
        if (static_cast<std::size_t>(model_->rowCount()) != model_->messageCount())
            text += tr(", %1 shown").arg(model_->rowCount());
        // The order of the tests matters: the totals count for the whole file, so they are shown
        // when it is neither still being read nor stopped. If there are no totals either, nothing
        // is added.
        if (model_->loading())
            text += tr(" - reading…");
        else if (model_->stopped())
            text += tr(" - reading stopped");
        else if (const auto& totals = model_->totals()) {
            text += tr(" - %1 complete, %2 unterminated, %3 interrupted; check sums %4 good, %5 "
                       "bad, %6 none; stray F7 %7, bytes outside %8 - %9")
                        .arg(totals->complete)
                        .arg(totals->unterminated)
                        .arg(totals->interrupted)
                        .arg(totals->checksumGood)
                        .arg(totals->checksumBad)
                        .arg(totals->checksumNone)
                        .arg(totals->strayF7)
                        .arg(totals->bytesOutside)
                        .arg(QLatin1String(catalog::name(totals->verdict())));
            if (!totals->error.empty())
                text += QStringLiteral(" (%1)").arg(QString::fromStdString(totals->error));
        }
    }
    status_->setText(text);
    // Follows loading as well as the messages held, so this has to run when loading ends and not
    // just when rows arrive. exportSelected tests the same conditions again for callers other than
    // the button.
    export_->setEnabled(!model_->loading() && model_->messageCount() > 0);
}

// The page shown decides, not the check box: the box stays checked for a file without groups,
// where the flat table is shown. The selection and copying methods all ask here which view they
// should read.
bool MessageTableWindow::showsGroups() const {
    return views_->currentWidget() == groupView_;
}

void MessageTableWindow::updateView() {
    const bool hasGroups = !model_->groups().empty();
    groupBox_->setVisible(hasGroups);
    QWidget* const shown =
        hasGroups && groupBox_->isChecked() ? static_cast<QWidget*>(groupView_) : table_;
    // groupsChanged can come many times during one load; without this return each would move the
    // current row and the sort indicator again.
    if (views_->currentWidget() == shown)
        return;
    // The same message stays current, and the sort follows.
    const std::optional<int> row = currentRow();
    views_->setCurrentWidget(shown);
    const int column = model_->sortColumn();
    if (shown == groupView_) {
        // Moving the indicator makes the view entered sort by it. The column comes from the model,
        // and the direction from the header being left, as the hidden view's own header may still
        // hold an older choice.
        groupView_->header()->setSortIndicator(column,
                                               table_->horizontalHeader()->sortIndicatorOrder());
        if (row) {
            const QModelIndex at = groupModel_->indexOfFlatRow(*row);
            groupView_->setCurrentIndex(at);
        }
    } else {
        table_->horizontalHeader()->setSortIndicator(column,
                                                     groupView_->header()->sortIndicatorOrder());
        if (row)
            table_->selectRow(*row);
    }
}

// Runs before the reset, while the old layout can still be asked. Groups are kept as file numbers
// and the current row as a message number, because model indexes do not survive a reset and row
// numbers change with sorting and filtering. With the flat table shown no message is kept, and
// restoreGroups then leaves the tree's current row alone.
void MessageTableWindow::rememberGroups() {
    expanded_.clear();
    for (std::size_t file = 0; file < groupModel_->layout().files().size(); ++file)
        if (groupView_->isExpanded(groupModel_->indexOfFile(file)))
            expanded_.push_back(file);
    // The flat model may have changed already: the message as laid out.
    currentMessage_ =
        showsGroups() ? groupModel_->messageOf(groupView_->currentIndex()) : std::nullopt;
}

void MessageTableWindow::restoreGroups() {
    const MessageGroups& layout = groupModel_->layout();
    // The top level mixes groups with messages outside them; just the groups are spanned, so that
    // their text can run across the columns. The view forgets spanned rows on a reset, so they are
    // set each time.
    for (std::size_t row = 0; row < layout.top().size(); ++row)
        if (layout.top()[row].group)
            groupView_->setFirstColumnSpanned(static_cast<int>(row), {}, true);
    for (const std::size_t file : expanded_)
        groupView_->expand(groupModel_->indexOfFile(file));
    // The message number is turned into its row under the present sort and filter; a negative row
    // means it is filtered out, and the tree is left without that message as current.
    if (currentMessage_) {
        const int row = model_->rowOf(*currentMessage_);
        if (row >= 0)
            groupView_->setCurrentIndex(groupModel_->indexOfFlatRow(row));
    }
}

// Rows of the flat model whichever view is shown, so that callers need not know about groups. A
// selected group stands for all the messages the layout lists under it, even when it is collapsed.
// From the flat table the rows come in the order of selection, not sorted.
std::vector<int> MessageTableWindow::selectedRows() const {
    std::vector<int> rows;
    if (!showsGroups()) {
        for (const QModelIndex& row : table_->selectionModel()->selectedRows())
            rows.push_back(row.row());
    } else {
        for (const QModelIndex& index : groupView_->selectionModel()->selectedRows()) {
            if (const auto file = groupModel_->fileOf(index)) {
                for (const std::uint32_t row : groupModel_->layout().rows(*file))
                    rows.push_back(static_cast<int>(row));
            } else if (const auto row = groupModel_->flatRow(index)) {
                rows.push_back(*row);
            }
        }
        // A message selected with its group counts once.
        std::sort(rows.begin(), rows.end());
        // unique removes just neighbours, hence the sort before it: a group with rows 4, 5 and 6
        // selected together with its message 5 gives 4, 5, 5, 6 and then 4, 5, 6.
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return rows;
}

// Also a row of the flat model. Empty when nothing is current or when a group is, which
// showCurrentMessage tells apart with fileOf.
std::optional<int> MessageTableWindow::currentRow() const {
    if (!showsGroups()) {
        const QModelIndex current = table_->currentIndex();
        return current.isValid() ? std::optional<int>(current.row()) : std::nullopt;
    }
    return groupModel_->flatRow(groupView_->currentIndex());
}

std::vector<std::size_t> MessageTableWindow::selectedMessages() const {
    std::vector<std::size_t> numbers;
    for (const int row : selectedRows())
        numbers.push_back(model_->messageAt(row));
    // Rows follow the sort on screen, exporting follows the file: rows showing messages 7, 2 and 9
    // become 2, 7, 9.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Plain text, 16 bytes a line. Eighteen bytes give a line at 00000000 with sixteen and one at
// 00000010 with two. Each byte brings its own leading space, so two spaces follow the offset. No
// bytes give an empty text.
QString MessageTableWindow::hexRows(const std::vector<std::uint8_t>& bytes) {
    QString text;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        text += lineOffset(at) + QLatin1Char(' ');
        for (std::size_t i = at; i < std::min(bytes.size(), at + 16); ++i)
            text += QLatin1Char(' ') + hexByteText(bytes[i]);
        text += QLatin1Char('\n');
    }
    return text;
}

void MessageTableWindow::showCurrentMessage() {
    const std::optional<int> current = currentRow();
    if (!current) {
        // A group: what the listing says of its file.
        const auto file =
            showsGroups() ? groupModel_->fileOf(groupView_->currentIndex()) : std::nullopt;
        if (file)
            hex_->setPlainText(groupModel_->data(groupModel_->indexOfFile(*file)).toString());
        else
            hex_->clear();
        return;
    }
    // The row is a place on screen; reading the bytes needs the message's number in file order.
    const std::size_t number = model_->messageAt(*current);
    const IndexEntry& e = model_->entry(number);
    MessageBytes read;
    if (!readMessageBytes(model_->input(), model_->container(), number, e, read, HexViewLimit)) {
        hex_->setPlainText(tr("Cannot read message %1: %2")
                               .arg(number + 1)
                               .arg(QString::fromStdString(read.error)));
        return;
    }
    const std::vector<std::uint8_t>& bytes = read.bytes;
    // The entry's sizes describe the whole message, while the bytes read may be fewer, so the
    // header is cut to what is there.
    const std::size_t header = std::min(headerSize(e), bytes.size());
    // The stored check sum: the byte before the F7.
    const std::ptrdiff_t checksumAt = e.rule != ChecksumRule::None &&
                                              e.status == Framing::Complete && read.complete &&
                                              bytes.size() >= 2
                                          ? static_cast<std::ptrdiff_t>(bytes.size()) - 2
                                          : -1;
    const QString checksumColour =
        e.verdict == ChecksumVerdict::Bad ? QStringLiteral("#ff9d9d") : QStringLiteral("#a6e3a1");
    QString html = QStringLiteral("<pre style=\"margin:0\">");
    // Messages are numbered from 0 inside and from 1 for the user; exportSelected names its files
    // by the same rule.
    html += tr("Message %1 at offset %2 (0x%3), %4 bytes")
                .arg(number + 1)
                .arg(e.offset)
                .arg(QString::fromStdString(hexNumber(e.offset)))
                .arg(e.length)
                .toHtmlEscaped();
    html += QStringLiteral("  <span style=\"background:#bcd7ff\">header</span>");
    // In a complete message of 8 bytes the F7 is at 7 and the check sum at 6. checksumAt is -1
    // without a rule, for a message not complete, and when the limit cut the reading short: the
    // last byte read is then not the F7, and counting back from it would mark the wrong byte.
    if (checksumAt >= 0)
        html +=
            QStringLiteral("  <span style=\"background:%1\">check sum</span>").arg(checksumColour);
    html += QLatin1Char('\n');
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        html += QStringLiteral("<span style=\"color:#777\">%1</span> ").arg(lineOffset(at));
        for (std::size_t i = at; i < std::min(bytes.size(), at + 16); ++i) {
            const QString byte = hexByteText(bytes[i]);
            // The header is tested first, so a byte that falls into both is coloured as header.
            if (i < header)
                html += QStringLiteral(" <span style=\"background:#bcd7ff\">%1</span>").arg(byte);
            else if (static_cast<std::ptrdiff_t>(i) == checksumAt)
                html += QStringLiteral(" <span style=\"background:%1\"><b>%2</b></span>")
                            .arg(checksumColour, byte);
            else
                html += QLatin1Char(' ') + byte;
        }
        html += QLatin1Char('\n');
    }
    if (!read.complete)
        html += tr("… the first %1 bytes shown").arg(bytes.size());
    html += QStringLiteral("</pre>");
    hex_->setHtml(html);
}

// Copies in the order on screen, not in file order: the rows are sorted as rows and not turned
// into message numbers. A selected group gives one line for each of its messages and none for
// itself.
void MessageTableWindow::copySelectedRows() {
    std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    // The columns of the view shown: the groups show track and tick.
    const bool groups = showsGroups();
    QString text = (groups ? groupModel_->headerText() : model_->headerText()) + QLatin1Char('\n');
    for (const int row : rows)
        text += (groups ? groupModel_->rowText(row) : model_->rowText(row)) + QLatin1Char('\n');
    QApplication::clipboard()->setText(text);
}

// Reads the message again without the hex view's limit, so a long one is copied whole even when
// only its start is shown. With a group current, nothing is copied and the clipboard keeps what it
// had.
void MessageTableWindow::copyMessageHex() {
    const std::optional<int> current = currentRow();
    if (!current)
        return;
    const std::size_t number = model_->messageAt(*current);
    MessageBytes read;
    if (!readMessageBytes(model_->input(), model_->container(), number, model_->entry(number),
                          read)) {
        dialogs_.inform(tr("Copy as hex").toStdString(), read.error);
        return;
    }
    QString text;
    for (std::size_t i = 0; i < read.bytes.size(); ++i) {
        text += hexByteText(read.bytes[i]);
        // A line ends after bytes 15, 31 and so on and after the last byte; other bytes are
        // followed by a space. Sixteen bytes therefore give one line and no empty one after it.
        text += (i % 16 == 15 || i + 1 == read.bytes.size()) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    QApplication::clipboard()->setText(text);
}

// Writes one file for each complete message selected, in file order, and reports once at the end.
// A message that cannot be read or written is noted and the next one tried; Cancel and a folder
// that takes no new file end the loop, and files already written stay.
MessageTableWindow::ExportResult MessageTableWindow::exportSelected() {
    ExportResult result;
    const std::vector<std::size_t> numbers = selectedMessages();
    // While reading goes on the count of messages still grows, and the width of the numbers in the
    // file names depends on it. The caller gets an empty result and no message is shown.
    if (numbers.empty() || model_->loading())
        return result;
    const std::string source = model_->path().toStdString();
    const auto folder = dialogs_.chooseFolder(tr("Export messages to").toStdString(),
                                              std::filesystem::path(source).parent_path().string());
    if (!folder) {
        result.cancelled = true;
        return result;
    }
    extract::Protected keep;
    // The file being read is protected by its path and, when it is open, by device and inode too,
    // which still match when it is reached under another name. commit answers Refused for it, even
    // where the user agreed to replace.
    keep.add(source);
    if (const InputFile* input = model_->input())
        keep.add(input->identity().device, input->identity().inode);
    const std::string base = extract::baseName(source);
    // Taken from all messages held and not from those selected, so a message gets the same file
    // name whichever others are exported with it.
    const int width = extract::indexWidth(model_->messageCount());
    for (const std::size_t number : numbers) {
        const IndexEntry& e = model_->entry(number);
        if (e.status != Framing::Complete) {
            ++result.skippedIncomplete;
            continue;
        }
        catalog::ShortBytes maker;
        maker.size = e.makerSize;
        std::copy(e.maker, e.maker + e.makerSize, maker.bytes);
        const std::string name = extract::messageFileName(base, number + 1, width, maker);
        const std::string target = (std::filesystem::path(*folder) / name).string();
        bool replace = false;
        // symlink_status looks at the link itself: a link whose target is gone still counts as
        // existing, and the user is asked before it is replaced.
        if (std::filesystem::exists(std::filesystem::symlink_status(target))) {
            const ReplaceAnswer answer = dialogs_.askReplace(target);
            if (answer == ReplaceAnswer::Cancel) {
                result.cancelled = true;
                break;
            }
            if (answer == ReplaceAnswer::Keep) {
                result.kept.push_back(target);
                continue;
            }
            replace = true;
        }
        MessageBytes read;
        // Read after the question, so no bytes are fetched for a file the user keeps.
        if (!readMessageBytes(model_->input(), model_->container(), number, e, read)) {
            result.failed.push_back(name + ": " + read.error);
            continue;
        }
        // The file is opened in the folder without its final name, which it gets in commit, after
        // all the bytes are written. A failed write therefore leaves before the target's name is
        // touched.
        extract::SafeFile file;
        if (!file.open(*folder)) {
            result.failed.push_back(name + ": " + file.error());
            break; // the folder takes no new file
        }
        if (!file.write(read.bytes.data(), read.bytes.size())) {
            result.failed.push_back(name + ": " + file.error());
            continue;
        }
        switch (file.commit(name, replace, keep)) {
        case extract::Outcome::Written:
            result.written.push_back(target);
            break;
        // Reached when a file of that name appeared after the test above: replace is still false,
        // so it is kept and counted like one the user chose to keep.
        case extract::Outcome::Exists:
            result.kept.push_back(target);
            break;
        case extract::Outcome::Refused:
            result.failed.push_back(name + ": " + tr("would replace the file read").toStdString());
            break;
        case extract::Outcome::Failed:
            result.failed.push_back(name + ": " + file.error());
            break;
        }
    }
    // Parts with nothing to tell are left out: three files written, one kept and two skipped give
    // "3 written, 1 existing kept, 2 not complete, not exported", with each failure on a line of
    // its own.
    std::string text = std::to_string(result.written.size()) + " written";
    if (!result.kept.empty())
        text += ", " + std::to_string(result.kept.size()) + " existing kept";
    if (result.skippedIncomplete > 0)
        text += ", " + std::to_string(result.skippedIncomplete) + " not complete, not exported";
    for (const std::string& failure : result.failed)
        text += "\n" + failure;
    // Means Cancel at a replace question; cancelling the choice of folder has returned long
    // before, without a summary.
    if (result.cancelled)
        text += "\nStopped.";
    dialogs_.inform(tr("Export").toStdString(), text + " (in " + *folder + ")");
    return result;
}

} // namespace pennovar::ui
