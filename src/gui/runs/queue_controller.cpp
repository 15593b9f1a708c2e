/*
 * Splits a list of files one after another through a single RunController. plan() gives each file
 * an output folder of its own and notes what an earlier split left there; the caller may then pick
 * new folders or replacement before start(). From there start_next() passes over files that cannot
 * run and launches the next that can, and the run's outcome, given to run_finished(),
 * run_stopped() or run_failed(), goes through item_ended(), which moves on or ends the queue. The
 * position in the list and the running flag tie these steps together.
 */
#include "runs/queue_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <utility>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "quirewell/output_naming.h"
#include "quirewell/pdf_splitter.h"
#include "runs/output_folders.h"
#include "runs/run_controller.h"

namespace quirewell {

QueueController::QueueController(RunController* runs, QObject* parent) : QObject(parent), runs_(runs) {}

void QueueController::plan(const std::vector<SelectedFile>& files, const QString& parent,
                           const PlanOptions& options) {
    // A queue under way keeps its list: the current position and the states of its files refer to
    // it.
    if (running_) return;
    items_.clear();
    parent_ = parent;
    options_ = options;
    current_ = 0;
    stopping_ = false;
    pages_before_ = 0;
    total_pages_ = 0;
    // Two files of the same name (or whose folders are one through a link,
    // or whose names differ only in letter case, one folder where case
    // does not count) get "<name>_split" and "<name>_split (2)".
    QSet<QString> taken;
    for (const SelectedFile& file : files) {
        QueueItem item;
        item.file = file;
        QString dir = from_native_path(default_output_dir(to_native_path(file.path)));
        if (!parent_.isEmpty()) dir = QDir(parent_).filePath(QFileInfo(dir).fileName());
        dir = QDir::cleanPath(dir);
        const QString first = dir;
        // Each number is put on the first name, not on the last try: three files named book.pdf
        // under one parent get "book_split", "book_split (2)" and "book_split (3)", never
        // "book_split (2) (3)".
        for (int n = 2; taken.contains(name_key(folder_key(dir))); ++n) dir = numbered_folder(first, n);
        taken.insert(name_key(folder_key(dir)));
        item.output_dir = dir;
        // A file that is not ready still holds its folder name, but adds no pages to the total and
        // is not checked for earlier files.
        if (file.ready()) {
            total_pages_ += file.page_count.value_or(0);
            item.earlier = earlier_split_files(dir, file.path, file.page_count.value_or(1),
                                               planned_names(item), &item.earlier_only_pages);
        }
        items_.push_back(std::move(item));
    }
}

// Works from the item's file and options_ alone, so both must be set before the call. With an
// empty list, earlier_split_files() still finds page files and page ranges by the pattern of their
// names.
QStringList QueueController::planned_names(const QueueItem& item) const {
    // Parts under a size are measured as they are written, and bookmarks
    // are read by the run: their names are the engine's to check.
    if (!item.file.page_count || options_.kind == PlanKind::MaxSize || options_.kind == PlanKind::Bookmarks)
        return {};
    QStringList names;
    try {
        const SplitPlan plan = make_split_plan(options_, *item.file.page_count,
                                               base_name(to_native_path(item.file.path)));
        for (const PlanPart& part : plan.parts) names << from_native_path(part.file_name);
    } catch (const PlanError&) {
        // The run fails with the plan's own message.
    }
    return names;
}

std::vector<std::size_t> QueueController::with_earlier_split() const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].earlier.isEmpty()) found.push_back(i);
    return found;
}

void QueueController::use_new_folders() {
    QStringList taken;
    // Every folder of the queue counts as taken, even one not created yet. If "book_split" holds
    // earlier files and another item was given "book_split (2)", the first moves to "book_split
    // (3)".
    for (const QueueItem& item : items_) taken << item.output_dir;
    for (QueueItem& item : items_) {
        if (item.earlier.isEmpty()) continue;
        item.output_dir = new_folder_beside(item.output_dir, taken);
        taken << item.output_dir;
        item.earlier.clear();
        // Back to the values of a folder with nothing in it, so start_next() removes nothing for
        // this item.
        item.earlier_only_pages = true;
        item.replace_earlier = false;
    }
}

void QueueController::replace_earlier() {
    // Only marks the items; the files themselves stay until each item's turn in start_next().
    for (QueueItem& item : items_) item.replace_earlier = !item.earlier.isEmpty();
}

// Reports the first clash only. The earlier files are checked along with the planned names, since
// replacing them would delete the input if it were among them.
std::optional<QueueController::InputClash> QueueController::input_clash() const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QueueItem& item = items_[i];
        if (!item.file.ready()) continue;
        const QString name = name_of_input(item.output_dir, planned_names(item) + item.earlier,
                                           item.file.path);
        if (!name.isEmpty()) return InputClash{i, name};
    }
    return std::nullopt;
}

void QueueController::start() {
    if (running_ || items_.empty()) return;
    running_ = true;
    current_ = 0;
    start_next();
}

// Leaves the loop with current_ at the next file to run, or at the end of the list. With a problem
// in file 0, a missing password for file 1 and nothing against file 2, the first two are marked
// failed and file 2 is run.
void QueueController::start_next() {
    while (current_ < items_.size()) {
        QueueItem& item = items_[current_];
        if (!item.file.problem.isEmpty()) {
            item.state = QueueItem::State::Failed;
            item.outcome = text::not_split(item.file.problem);
        } else if (item.file.password_needed) {
            item.state = QueueItem::State::Failed;
            item.outcome = text::skipped_no_password();
        } else {
            // Looked at again now: the folder may have changed since the
            // queue was planned.
            const QString own = name_of_input(item.output_dir, planned_names(item) + item.earlier,
                                              item.file.path);
            QString error;
            if (!own.isEmpty()) {
                item.state = QueueItem::State::Failed;
                item.outcome = text::not_split_input(own, QFileInfo(item.output_dir).fileName());
            } else if (item.replace_earlier && !item.earlier.isEmpty()) {
                // This file's turn: only now do its earlier files go, those
                // still there.
                QStringList still_there;
                for (const QString& name : item.earlier)
                    if (QFileInfo::exists(QDir(item.output_dir).filePath(name))) still_there << name;
                // The list was narrowed to files that exist because remove_files() fails on a
                // missing one. It stops at the first failure, so some files may be gone when this
                // item is marked failed.
                if (remove_files(item.output_dir, still_there, item.file.path, &error)) {
                    item.earlier.clear();
                    break;
                }
                item.state = QueueItem::State::Failed;
                item.outcome = text::not_split(error);
            } else {
                break;
            }
        }
        ++current_;
    }
    if (current_ == items_.size()) return finish(false);

    QueueItem& item = items_[current_];
    item.state = QueueItem::State::Running;
    SplitOptions options;
    options.password = item.file.password;
    options.decrypt = item.file.decrypt;
    options.parts = options_;
    // Whether the folder exists is read at this point, after any removal; removing the earlier
    // files leaves the folder itself in place.
    runs_->start(item.file.path, item.output_dir, !QFileInfo::exists(item.output_dir), options);
    emit item_started(current_);
}

void QueueController::request_stop() {
    if (!running_) return;
    // Kept as well as passed on, because the run may still end as finished or failed, and
    // item_ended() must then not start another file.
    stopping_ = true;
    runs_->request_stop();
}

// Ends the queue without the finished() signal and without asking the run to stop. A result that
// comes in afterwards is ignored by item_ended(), since running_ is false.
void QueueController::abandon() {
    if (!running_) return;
    running_ = false;
    for (QueueItem& item : items_) {
        if (item.state == QueueItem::State::Running) item.state = QueueItem::State::Stopped;
        if (item.state == QueueItem::State::Waiting) item.state = QueueItem::State::NotReached;
    }
}

// Weighs each file by its pages. With 100 pages in all, 30 of them in files already ended, a file
// of 50 pages at 40 percent gives (30 * 100 + 40 * 50) / 100 = 50. The products are taken in 64
// bits so that large page counts do not overflow. Without a running queue or a known total, the
// file's own percentage is returned.
int QueueController::overall_percent(int percent) const {
    if (!running_ || total_pages_ <= 0 || current_ >= items_.size()) return percent;
    const int pages = items_[current_].file.page_count.value_or(0);
    return static_cast<int>(
        (static_cast<qint64>(pages_before_) * 100 + static_cast<qint64>(percent) * pages) / total_pages_);
}

void QueueController::run_finished(const SplitResult& result) {
    QString outcome = text::written_in(static_cast<int>(result.created_files.size()),
                                       QFileInfo(from_native_path(result.output_dir)).fileName());
    if (!result.warnings.empty()) outcome += text::with_warnings();
    item_ended(QueueItem::State::Split, outcome, false);
}

void QueueController::run_stopped(int pages_written, int total_pages) {
    item_ended(QueueItem::State::Stopped, text::stopped_after_lower(pages_written, total_pages), true);
}

// Must be called while current_ is still at the file that failed, as its name is read here before
// item_ended() checks anything. A failure does not end the queue; the next file follows.
void QueueController::run_failed(const QString& message, int /*pages_written*/) {
    const QString name = QFileInfo(items_[current_].file.path).fileName();
    item_ended(QueueItem::State::Failed, text::failed_lower(plain_problem(message, name)), false);
}

void QueueController::item_ended(QueueItem::State state, const QString& outcome, bool stopped) {
    if (!running_ || current_ >= items_.size()) return;
    QueueItem& item = items_[current_];
    item.state = state;
    item.outcome = outcome;
    // The ended file's pages move into the sum together with the step to the next file, so the
    // overall percentage carries on from where it was: 30 pages before plus a full file of 50 is
    // 80 of 100 on both sides of the step.
    pages_before_ += item.file.page_count.value_or(0);
    ++current_;
    // Stop ends the queue after the current page, even when that page was
    // the file's last.
    if (stopped || stopping_) return finish(true);
    start_next();
}

void QueueController::finish(bool stopped) {
    // Cleared before the signal, so a slot of finished() can already call plan() for a new queue.
    running_ = false;
    for (QueueItem& item : items_) {
        if (item.state != QueueItem::State::Waiting) continue;
        item.state = QueueItem::State::NotReached;
        item.outcome = text::queue_was_stopped();
        // A waiting file never had its turn, so its earlier files were not removed, even if
        // replacement was chosen; the outcome says so.
        if (!item.earlier.isEmpty()) {
            const int count = static_cast<int>(item.earlier.size());
            item.outcome += text::earlier_kept(
                item.earlier_only_pages ? page_files_text(count) : files_text(count),
                QFileInfo(item.output_dir).fileName(), count);
        }
    }
    emit finished(stopped);
}

}  // namespace quirewell
