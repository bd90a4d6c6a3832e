// SPDX-License-Identifier: MIT
#include "folder_check_window.h"

#include "message_export.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <thread>

namespace pennovar::ui {

namespace {

// Rows handed to the window but not yet added; the check waits beyond this,
// so a cancel finds at most this many rows still on their way.
constexpr int RowsAhead = 64;

// Only a count of exactly 1 takes the singular, so 0 gives "0 files".
QString filesText(std::uint64_t count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// One decimal is kept after dividing by 1024 * 1024: 1572864 bytes give "1.5 MiB", and a few
// kilobytes show as "0.0 MiB".
QString sizeText(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MiB");
}

} // namespace

// What the window and its worker share; it outlives either.
struct FolderCheckWindow::Shared {
    // Set on the window's thread and read on the worker, both by the wait in Post::row and through
    // the pointer given to summarise. It is never set back to false: each check gets a new Shared
    // instead.
    std::atomic<bool> cancel{false};
    // Raised by the worker before it posts a row, lowered on the window's thread when that row's
    // call runs.
    std::atomic<int> rowsWaiting{0};
};

// The models are set before the column widths are worked out, since the widths are read from the
// model's headers, and the signals are connected once the widgets they use exist.
FolderCheckWindow::FolderCheckWindow(ToolDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), model_(new FolderCheckModel(this)) {
    setWindowTitle(tr("Folder check"));
    resize(sizeHint());

    // The widgets are made without a parent. They get one when the layouts holding them are
    // installed and the tabs added, and are deleted with the window from then on.
    choose_ = new QPushButton(tr("Check a folder…"));
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setEnabled(false);
    save_ = new QPushButton(tr("Save as TSV…"));
    save_->setEnabled(false);
    progress_ = new QProgressBar;
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(false); // nothing to count before a check
    progressText_ = new QLabel(tr("No folder checked yet."));
    progressText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressText_->setMinimumWidth(100);

    // Sorting happens in this proxy alone, so model_ keeps its rows in the order they came. An
    // index from the table must go through mapToSource before it is used as a row of model_.
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(FolderCheckModel::SortRole);
    table_ = new QTableView;
    table_->setModel(sorted_);
    // Turning sorting on sorts at once by the header's current section, so the reset to column -1
    // has to come after it.
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, Qt::AscendingOrder); // the walk's order until a header is clicked
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Each column as wide as its title, and as its usual content: a path,
    // the makers' names, a verdict with its icon, a number.
    const QFontMetrics cellText = table_->fontMetrics();
    const QFontMetrics headerText = table_->horizontalHeader()->fontMetrics();
    const int iconRoom = style()->pixelMetric(QStyle::PM_SmallIconSize) + 8;
    // Room for the padding and the sort arrow.
    constexpr int Padding = 28;
    const QString usualPath = QStringLiteral("REGIST/BACKUP/REG01.EVT");
    for (int c = 0; c < model_->columnCount(); ++c) {
        QString usual = QStringLiteral("1000000000");
        if (c == FolderCheckModel::Path)
            usual = usualPath;
        else if (c == FolderCheckModel::Makers)
            usual = QStringLiteral("Yamaha; Roland; Korg");
        const int title =
            headerText.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString());
        // The wider of title and sample text counts, plus the padding: a title of 80 pixels over a
        // sample of 70 gives 80 + 28 = 108. The verdict column adds room for its icon as well:
        // with 16 pixel icons, a title of 50 and a text of 60 give 60 + 24 + 28 = 112.
        int width = std::max(title, cellText.horizontalAdvance(usual)) + Padding;
        if (c == FolderCheckModel::Verdict)
            width = std::max(title, cellText.horizontalAdvance(QStringLiteral("irregular"))) +
                    iconRoom + Padding;
        table_->setColumnWidth(c, width);
    }
    // The verdict beside the name, where a damaged file shows at a glance.
    table_->horizontalHeader()->moveSection(FolderCheckModel::Verdict, 1);

    auto* bar = new QHBoxLayout;
    bar->addWidget(choose_);
    bar->addWidget(progress_, 1);
    bar->addWidget(cancel_);
    bar->addWidget(save_);
    duplicates_ = new DuplicatesModel(this);
    duplicatesView_ = new QTreeView;
    duplicatesView_->setModel(duplicates_);
    duplicatesView_->setUniformRowHeights(true);
    duplicatesView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    duplicatesView_->setExpandsOnDoubleClick(true);
    duplicatesView_->setColumnWidth(DuplicatesModel::Message,
                                    cellText.horizontalAdvance(usualPath) + 2 * Padding);
    duplicatesText_ = new QLabel(tr("No folder checked yet."));
    duplicatesText_->setWordWrap(true);
    duplicatesText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    duplicatesCancel_ = new QPushButton(tr("Cancel"));
    duplicatesCancel_->setEnabled(false);
    auto* duplicatesBar = new QHBoxLayout;
    duplicatesBar->addWidget(duplicatesText_, 1);
    duplicatesBar->addWidget(duplicatesCancel_, 0, Qt::AlignTop);
    auto* duplicatesPane = new QWidget;
    auto* duplicatesLayout = new QVBoxLayout(duplicatesPane);
    duplicatesLayout->addLayout(duplicatesBar);
    duplicatesLayout->addWidget(duplicatesView_, 1);
    views_ = new QTabWidget;
    views_->addTab(table_, tr("Files"));
    views_->addTab(duplicatesPane, tr("Duplicates"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(progressText_);
    layout->addWidget(views_, 1);

    connect(choose_, &QPushButton::clicked, this, &FolderCheckWindow::chooseFolder);
    connect(cancel_, &QPushButton::clicked, this, &FolderCheckWindow::cancel);
    connect(duplicatesCancel_, &QPushButton::clicked, this, &FolderCheckWindow::cancelDuplicates);
    // The context limits Esc to when this window or one of its children has the focus, so it takes
    // no key from the parent window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FolderCheckWindow::cancel);
    connect(save_, &QPushButton::clicked, this, [this] { saveTsv(); });
    connect(table_, &QTableView::doubleClicked, this, &FolderCheckWindow::rowActivated);
    connect(duplicatesView_, &QTreeView::doubleClicked, this,
            &FolderCheckWindow::duplicateActivated);
    // The pane is compared rather than an index here, but checkFolder and showDuplicates rely on
    // Duplicates being tab 1. Change those two if the tabs are reordered.
    connect(views_, &QTabWidget::currentChanged, this, [this, duplicatesPane] {
        if (views_->currentWidget() == duplicatesPane)
            findDuplicates();
    });
}

QSize FolderCheckWindow::sizeHint() const {
    return {1000, 560};
}

// Both threads post calls to this object, so they must have ended before it goes. Calls still
// queued by then are discarded by Qt together with their receiver.
FolderCheckWindow::~FolderCheckWindow() {
    endWorker();
    endDuplicatesWorker();
}

void FolderCheckWindow::closeEvent(QCloseEvent* event) {
    cancel(); // a check nobody sees is not left running
    // The check is only asked to stop, but the search is waited for here. As its result is then
    // dropped, the text and duplicatesFolder_ are reset by hand; with the folder cleared,
    // findDuplicates will search the same folder again.
    if (duplicatesWorker_) {
        endDuplicatesWorker();
        ++duplicatesGeneration_; // its result, stopped or not, is dropped
        duplicatesFolder_.clear();
        duplicatesText_->setText(tr("The search for duplicates was stopped."));
    }
    QWidget::closeEvent(event);
}

// Stops the check and blocks until its thread has ended. The flag must be set before the wait: a
// worker held back in Post::row waits for this thread to take rows, which it cannot do while
// blocked here, and only cancel lets it go on. Does nothing harmful when no check runs.
void FolderCheckWindow::endWorker() {
    if (shared_)
        shared_->cancel = true;
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
}

void FolderCheckWindow::chooseFolder() {
    // A dialog closed without a choice leaves the present check and its rows as they are.
    if (const auto folder =
            dialogs_.chooseFolder(tr("Check a folder").toStdString(), folder_.toStdString()))
        checkFolder(QString::fromStdString(*folder));
}

// Everything of the last check is reset before the new worker starts. A check replaced this way
// does not emit finished(), because its closing call no longer matches shared_.
void FolderCheckWindow::checkFolder(const QString& path) {
    endWorker();
    model_->clear(path.toStdString());
    folder_ = path;
    endDuplicatesWorker();
    ++duplicatesGeneration_; // what a search of the last folder still sends is dropped
    duplicates_->setResult({});
    duplicatesFolder_.clear();
    duplicatesText_->setText(tr("Duplicates are looked for when this view is shown."));
    // The tab does not change here, so currentChanged will not start the search. It needs folder_
    // already set and duplicatesFolder_ cleared, which also makes a second check of the same
    // folder search afresh.
    if (views_->currentIndex() == 1)
        findDuplicates();
    bytesDone_ = 0;
    setWindowTitle(tr("Folder check - %1").arg(path));
    progress_->setRange(0, 0); // busy until the walk has found every file
    progress_->setTextVisible(false);
    progressText_->setText(tr("Looking for files…"));
    cancel_->setEnabled(true);
    save_->setEnabled(false);
    show();
    raise();
    activateWindow();

    auto shared = std::make_shared<Shared>();
    // From here on, calls still queued by an earlier check carry another Shared and are ignored.
    // The pointer comparison is sound because those calls keep their own Shared alive, so its
    // address cannot be reused.
    shared_ = shared;
    const std::string folder = path.toStdString();
    summary::SummaryOptions options;
    // Copied when the check starts, so a later setThreads affects the next check only.
    options.threads = threads_;
    worker_ = QThread::create([this, shared, folder, options] {
        // Runs on the worker: each row and progress goes to the window's
        // thread as a queued call.
        class Post : public summary::SummaryVisitor {
        public:
            Post(FolderCheckWindow* window, std::shared_ptr<Shared> shared)
                : window_(window), shared_(std::move(shared)) {}
            void row(const summary::SummaryRow& row) override {
                using namespace std::chrono_literals;
                // With 64 rows waiting, the next one is held back, looking again every millisecond
                // until the window has taken one. This keeps a fast check from flooding the event
                // queue.
                while (shared_->rowsWaiting.load() >= RowsAhead && !shared_->cancel.load())
                    std::this_thread::sleep_for(1ms);
                ++shared_->rowsWaiting;
                // The call captures copies of the window pointer, the Shared and the row, not the
                // Post, which lives on the worker's stack and may be gone when the call runs.
                QMetaObject::invokeMethod(
                    window_,
                    [window = window_, shared = shared_, row] {
                        // Counted down whether or not the row is used. After a plain Cancel
                        // shared_ is unchanged, so rows already on their way are still added.
                        --shared->rowsWaiting;
                        if (shared == window->shared_) {
                            window->bytesDone_ += row.size;
                            window->model_->add(row);
                        }
                    },
                    Qt::QueuedConnection);
            }
            void progress(const summary::Progress& p) override {
                QMetaObject::invokeMethod(
                    window_,
                    [window = window_, shared = shared_, p] {
                        if (shared == window->shared_)
                            window->showProgress(p);
                    },
                    Qt::QueuedConnection);
            }

        private:
            FolderCheckWindow* window_;
            std::shared_ptr<Shared> shared_;
        };
        Post post(this, shared);
        // summarise gets a bare pointer to the flag; the shared_ptr captured by this thread's
        // function keeps it valid for the whole run.
        const summary::SummaryResult result =
            summary::summarise({folder}, options, post, &shared->cancel);
        // Posted last, so it runs after the rows and progress queued before it, and workerDone
        // counts a complete table.
        QMetaObject::invokeMethod(
            this,
            [this, shared, cancelled = result.cancelled] {
                if (shared == shared_)
                    workerDone(cancelled);
            },
            Qt::QueuedConnection);
    });
    worker_->start();
}

void FolderCheckWindow::showProgress(const summary::Progress& p) {
    // The bar counts in int, so a larger number of files is held at INT_MAX. The text below still
    // gives the full count.
    const int found = static_cast<int>(std::min<std::uint64_t>(p.filesFound, INT_MAX));
    if (p.walkDone && found > 0) {
        progress_->setRange(0, found);
        progress_->setValue(std::min(model_->rowCount(), found));
        progress_->setFormat(tr("%v of %m"));
        progress_->setTextVisible(true);
    } else {
        // While the walk still finds files, the share done is unknown.
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
    }
    // The rows counted are those already in the table, so the number agrees with what the user
    // sees and with bytesDone_. The path is put in last, so a "%1" within a file name is not taken
    // for a place to fill.
    progressText_->setText(tr("%1 of %2%3 checked, %4 - %5")
                               .arg(model_->rowCount())
                               .arg(filesText(p.filesFound))
                               .arg(p.walkDone ? QString() : tr(" found so far"))
                               .arg(sizeText(bytesDone_))
                               .arg(QString::fromStdString(p.current)));
}

void FolderCheckWindow::workerDone(bool cancelled) {
    // The thread posted this call as its last act but may still be returning. It must have
    // finished before it is deleted, so the wait is a short one.
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    const int rows = model_->rowCount();
    int damaged = 0, failed = 0;
    // Each comparison adds 0 or 1. Damaged and Error are separate verdicts, so no row is counted
    // twice.
    for (int r = 0; r < rows; ++r) {
        damaged += model_->row(r).verdict == catalog::FileVerdict::Damaged;
        failed += model_->row(r).verdict == catalog::FileVerdict::Error;
    }
    // A bar left busy would say the check goes on.
    progress_->setRange(0, std::max(rows, 1));
    // The range ends at 1 or more because 0 to 0 would show as busy. Twelve rows give a full bar
    // reading "12 of 12", none a full bar reading "No files", and a cancelled check an empty one.
    progress_->setValue(cancelled ? 0 : std::max(rows, 1));
    progress_->setFormat(cancelled ? tr("Cancelled") : rows > 0 ? tr("%v of %m") : tr("No files"));
    progress_->setTextVisible(true);
    // Reads, for example, "3 files, 1.5 MiB; 1 damaged, 0 could not be read".
    progressText_->setText((cancelled ? tr("Cancelled after %1, %2; ") : tr("%1, %2; "))
                               .arg(filesText(static_cast<std::uint64_t>(rows)))
                               .arg(sizeText(bytesDone_)) +
                           tr("%1 damaged, %2 could not be read").arg(damaged).arg(failed));
    cancel_->setEnabled(false);
    save_->setEnabled(rows > 0);
    // Emitted last, when running() is already false and the buttons are set, so a receiver can
    // start another check at once.
    emit finished();
}

// Only asks for the stop and returns; workerDone tidies up when the worker's closing call arrives.
// worker_ is what tells whether a check runs, as shared_ stays set after one has ended.
void FolderCheckWindow::cancel() {
    cancelDuplicates();
    if (!worker_ || !shared_)
        return;
    shared_->cancel = true;
    cancel_->setEnabled(false);
    progressText_->setText(tr("Cancelling…"));
}

void FolderCheckWindow::rowActivated(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const QModelIndex source = sorted_->mapToSource(index);
    emit fileChosen(QString::fromStdString(model_->row(source.row()).path));
}

void FolderCheckWindow::showDuplicates() {
    views_->setCurrentIndex(1); // finds them when not yet found
    // Needed when the tab was already in front, as setCurrentIndex then signals nothing. If the
    // change of tab has just started the search, this call returns at once because
    // duplicatesFolder_ is set.
    findDuplicates();
}

// Starts a search unless there is no folder or duplicatesFolder_ already names it. That name is
// set before the search begins, so showing the view repeatedly does not start it twice.
void FolderCheckWindow::findDuplicates() {
    if (folder_.isEmpty() || duplicatesFolder_ == folder_)
        return;
    endDuplicatesWorker();
    duplicatesFolder_ = folder_;
    duplicatesText_->setText(tr("Looking for messages found more than once…"));
    const std::uint64_t generation = ++duplicatesGeneration_;
    const std::string folder = folder_.toStdString();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    duplicatesStop_ = stop;
    // Must follow endDuplicatesWorker, which disables this button even when no search runs.
    duplicatesCancel_->setEnabled(true);
    // The same search, with the same defaults, as the report tool's.
    duplicatesWorker_ = QThread::create([this, generation, folder, stop] {
        compare::DuplicateOptions options;
        options.stop = stop.get();
        // Kept behind a shared_ptr so that the queued call carries a pointer instead of a copy of
        // all the groups.
        auto result = std::make_shared<compare::DuplicateResult>(
            compare::findDuplicateMessages({folder}, options));
        QMetaObject::invokeMethod(
            this,
            [this, generation, folder, result] {
                // Tested before anything else: a late result must not end the worker of a newer
                // search or overwrite its text.
                if (generation != duplicatesGeneration_)
                    return;
                // Frees the finished thread, so that findingDuplicates() is false before
                // duplicatesFound is emitted. The stop flag it sets no longer matters, as the
                // result is complete.
                endDuplicatesWorker();
                if (result->stopped) {
                    duplicatesFolder_.clear(); // looked for again when next shown
                    duplicatesText_->setText(tr("The search for duplicates was stopped."));
                    // Emitted for a stopped search too, so a receiver cannot take the signal to
                    // mean that there are results.
                    emit duplicatesFound();
                    return;
                }
                duplicates_->setResult(*result, folder);
                QString text = result->groups.empty()
                                   ? tr("No message is found more than once in %1 files.")
                                         .arg(result->paths.size())
                                   : tr("%1 messages found more than once in %2 files; a double "
                                        "click on a place shows its message.")
                                         .arg(result->groups.size())
                                         .arg(result->paths.size());
                // Path and error are filled in by a single arg call, so a "%2" within the path is
                // left alone.
                for (const compare::FileError& error : result->errors)
                    text += QStringLiteral(" ") + tr("Not read: %1 (%2).")
                                                      .arg(QString::fromStdString(error.path),
                                                           QString::fromStdString(error.error));
                duplicatesText_->setText(text);
                emit duplicatesFound();
            },
            Qt::QueuedConnection);
    });
    duplicatesWorker_->start();
}

// Returns without waiting. The search's own result call then clears duplicatesFolder_ and frees
// the thread; until it arrives, findDuplicates does not start the same folder again.
void FolderCheckWindow::cancelDuplicates() {
    if (!duplicatesWorker_ || !duplicatesStop_)
        return;
    *duplicatesStop_ = true; // the search returns soon, and says it stopped
    duplicatesCancel_->setEnabled(false);
    duplicatesText_->setText(tr("Stopping…"));
}

// Blocks until the search has noticed the flag and returned. It does not advance the generation: a
// caller that abandons a search and lives on must do so, as checkFolder and closeEvent do.
void FolderCheckWindow::endDuplicatesWorker() {
    duplicatesCancel_->setEnabled(false);
    if (!duplicatesWorker_)
        return;
    // A search still running is given up; what it still sends is dropped
    // by its generation.
    if (duplicatesStop_)
        *duplicatesStop_ = true;
    duplicatesWorker_->wait();
    delete duplicatesWorker_;
    duplicatesWorker_ = nullptr;
}

void FolderCheckWindow::duplicateActivated(const QModelIndex& index) {
    // Nothing is emitted when the model has no occurrence for the index.
    if (const auto place = duplicates_->occurrence(index))
        emit messageChosen(QString::fromStdString(place->path), place->offset);
}

bool FolderCheckWindow::saveTsv() {
    // Suggests a name beside the checked folder, not inside it: /music/disks gives
    // /music/disks-check.tsv. Before any check the dialog starts with an empty name.
    const std::string start = folder_.isEmpty()
                                  ? std::string()
                                  : (std::filesystem::path(folder_.toStdString()).parent_path() /
                                     (QFileInfo(folder_).fileName().toStdString() + "-check.tsv"))
                                        .string();
    const auto chosen =
        dialogs_.chooseSaveFile(start, tr("Tab-separated values (*.tsv)").toStdString());
    if (!chosen)
        return false;
    const std::filesystem::path target(*chosen);
    bool replace = false;
    // symlink_status looks at the link itself, so a link whose target is missing also counts as
    // existing and is asked about.
    if (std::filesystem::exists(std::filesystem::symlink_status(target))) {
        if (dialogs_.askReplace(*chosen) != ReplaceAnswer::Replace)
            return false;
        replace = true;
    }
    // Written beside its target and moved into place, so a failed write
    // leaves no half file and never touches a checked file.
    extract::Protected keep;
    extract::SafeFile file;
    // A bare file name has no parent path, and its folder is then the current one.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    // Taken from model_ and not from the sorted proxy, so the file keeps the order the rows came
    // in, however the table is sorted.
    const std::string text = model_->tsv();
    if (!file.open(folder) ||
        !file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        dialogs_.inform(tr("Save as TSV").toStdString(), *chosen + ": " + file.error());
        return false;
    }
    // replace is true only if the user agreed above. Any outcome but Written is reported and
    // returns false, with Exists given its own wording.
    const extract::Outcome outcome = file.commit(target.filename().string(), replace, keep);
    if (outcome == extract::Outcome::Written)
        return true;
    dialogs_.inform(
        tr("Save as TSV").toStdString(),
        *chosen + ": " +
            (outcome == extract::Outcome::Exists ? std::string("the file exists") : file.error()));
    return false;
}

} // namespace pennovar::ui
