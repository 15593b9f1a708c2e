// The window's side of a queued run: several files split one after the
// other with the same plan, each into a folder of its own, and one box at
// the end that says what each file gave.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSet>
#include <algorithm>

#include "output_folders.h"
#include "output_naming.h"
#include "path_text.h"
#include "pdf_splitter_app.h"
#include "plan_chooser.h"
#include "run_controller.h"
#include "window_texts.h"

namespace quirewell {

// Splits several selected files one after another with the same options. The starting method
// settles each question first (destination, passwords, folders holding earlier output), builds a
// local queue and stores it in the window only once nothing can be cancelled any more. From there
// control goes round between starting the current item and recording how it ended, which moves the
// index on and starts the next one. When the index reaches the end, or a stop was asked for, the
// queue is taken out of the window, the controls go idle and one summary dialog reports on the
// files.
void PDFSplitterApp::start_queue() {
    const int splittable = static_cast<int>(std::count_if(
        selection.begin(), selection.end(), [](const FileState& file) { return file.problem.isEmpty(); }));
    // Files still waiting for a password count as splittable here, because the password is asked
    // further down.
    if (splittable == 0 || !can_split()) return;

    // One question for the whole queue: beside each file, or under one folder.
    const int where = dialogs->choose(
        this, QStringLiteral("Split Several Files"),
        splittable == 1 ? QStringLiteral("Split 1 file into a folder beside it?")
                        : QStringLiteral("Split %1 files, each into a folder beside it?").arg(splittable),
        {QStringLiteral("Split"), QStringLiteral("Choose a Parent Folder\u2026"), QStringLiteral("Cancel")});
    // The answer is the index of the button: 0 keeps the folders beside the files, 1 asks for a
    // parent. Anything else leaves before the window's state has changed.
    if (where != 0 && where != 1) return;
    Queue next;
    if (where == 1) {
        next.parent = dialogs->existing_directory(this, QStringLiteral("Select Parent Directory"), last_file_dir);
        if (next.parent.isEmpty()) return;
    }
    // Files that still need a password are asked now, so that the queue then
    // runs without waiting for anyone; Cancel skips the file.
    for (FileState& file : selection)
        if (file.problem.isEmpty() && file.password_needed) unlock(file);
    // Unlocking may have changed what is known about the files, so the display is refreshed even
    // if the next question is then cancelled.
    show_selected_file();

    // Each file's folder: "<name>_split" beside it or under the parent; two
    // files of the same name get "<name>_split (2)".
    QSet<QString> taken;
    // Files that will be skipped get an item too, so that the summary can name them with their
    // reason.
    for (const FileState& file : selection) {
        QueueItem item;
        item.file = file;
        QString dir = from_native_path(default_output_dir(to_native_path(file.path)));
        if (!next.parent.isEmpty()) dir = QDir(next.parent).filePath(QFileInfo(dir).fileName());
        dir = QDir::cleanPath(dir);
        const QString first = dir;
        // The number is always added to the first name, not to the last try: three files that all
        // lead to a_split get a_split, a_split (2) and a_split (3). Only folders of this queue are
        // compared here; folders already on disk are dealt with below.
        for (int n = 2; taken.contains(dir); ++n) dir = QStringLiteral("%1 (%2)").arg(first).arg(n);
        taken.insert(dir);
        item.output_dir = dir;
        // Only files that will really run add to the total, and an unknown page count adds 0.
        // queue_item_ended() adds up the same numbers, so the pages done and the total stay
        // comparable.
        if (file.problem.isEmpty() && !file.password_needed) next.total_pages += file.page_count.value_or(0);
        next.items.push_back(std::move(item));
    }

    // Folders holding files of an earlier split of the same document: one
    // question for all of them, as for a single file.
    std::vector<std::pair<size_t, QStringList>> earlier;
    bool only_pages = true;
    for (size_t i = 0; i < next.items.size(); ++i) {
        const QueueItem& item = next.items[i];
        if (!item.file.problem.isEmpty() || item.file.password_needed) continue;
        bool pages_only = true;
        // The call also reports through pages_only whether what it found is page files alone. That
        // only picks the wording of the question when a single folder is affected.
        const QStringList found = earlier_split_files(item.output_dir, item.file.path,
                                                      item.file.page_count.value_or(1), {}, &pages_only);
        if (found.isEmpty()) continue;
        only_pages = only_pages && pages_only;
        earlier.emplace_back(i, found);
    }
    if (!earlier.empty()) {
        QString text;
        if (earlier.size() == 1) {
            const QueueItem& item = next.items[earlier[0].first];
            const int count = static_cast<int>(earlier[0].second.size());
            // All the values go into one arg() call, which replaces the markers in a single pass,
            // so a folder name that itself contains %2 is left as it is.
            text = QStringLiteral("%1 already holds %2 from an earlier split. Replace them?\n\n"
                                  "Use a New Folder splits into %3 instead.")
                       .arg(QFileInfo(item.output_dir).fileName(),
                            only_pages ? page_files_text(count) : files_text(count),
                            QFileInfo(new_folder_beside(item.output_dir)).fileName());
        } else {
            QStringList names;
            for (const auto& found : earlier) names << QFileInfo(next.items[found.first].output_dir).fileName();
            // The count goes in first and the names last, so that a percent marker inside a folder
            // name is not filled in by a later arg().
            text = QStringLiteral("%1 folders already hold files from an earlier split (%2). Replace them?\n\n"
                                  "Use a New Folder splits each into a new folder beside it instead.")
                       .arg(earlier.size())
                       .arg(names.join(QStringLiteral(", ")));
        }
        const int answer =
            dialogs->choose(this, QStringLiteral("Earlier Split Found"), text,
                            {QStringLiteral("Replace"), QStringLiteral("Use a New Folder"), QStringLiteral("Cancel")});
        // Cancelling is still free of consequences here: no file has been removed and no folder
        // changed.
        if (answer != 0 && answer != 1) return;
        for (const auto& found : earlier) {
            QueueItem& item = next.items[found.first];
            if (answer == 1) {
                item.output_dir = new_folder_beside(item.output_dir);
                continue;
            }
            QString error;
            // A failed removal gives up the whole queue, not just this file; the queue is still a
            // local variable, so no run has begun.
            if (!remove_files(item.output_dir, found.second, &error)) {
                dialogs->critical(this, QStringLiteral("Splitting Error"), error);
                return;
            }
        }
    }

    // From here on the methods below work on the stored queue, so it has to be in place before the
    // first item starts.
    queue = std::move(next);
    // False when each part is a single page: the Pages kind, or Every with the value 1. Every with
    // the value 3, for example, makes it true.
    run_in_parts = !(plan_chooser->options().kind == PlanKind::Pages ||
                     (plan_chooser->options().kind == PlanKind::Every && plan_chooser->options().value == "1"));
    run_parts_total.reset();
    // This has to come before start_queue_item(): it clears the page label, which that method
    // fills. If all the files turn out to be skipped, that method also ends the queue at once, and
    // the idle controls and final status must be the last ones set.
    set_running(true);
    show_status(QStringLiteral("Splitting PDF pages..."));
    start_queue_item();
}

// Leaves the index on the first item that can run and starts it, or ends the queue when none is
// left. Expects a stored queue and no run going.
void PDFSplitterApp::start_queue_item() {
    // Files that cannot be split are passed over, each with its reason.
    while (queue->current < queue->items.size()) {
        QueueItem& item = queue->items[queue->current];
        if (!item.file.problem.isEmpty()) {
            item.outcome = QStringLiteral("not split: %1").arg(item.file.problem);
        } else if (item.file.password_needed) {
            item.outcome = QStringLiteral("skipped: no password was given");
        } else {
            break;
        }
        // Marking a skipped item as done keeps its reason; finish_queue() overwrites the outcome
        // of items that are not done.
        item.done = true;
        ++queue->current;
    }
    if (queue->current == queue->items.size()) return finish_queue(false);

    const QueueItem& item = queue->items[queue->current];
    SplitOptions options;
    options.password = item.file.password;
    options.decrypt = item.file.decrypt;
    options.parts = plan_chooser->options();
    // Whether the folder is new is looked up when the item's turn comes, before the run can create
    // it.
    runs->start(item.file.path, item.output_dir, !QFileInfo::exists(item.output_dir), options);
    progress_pages->setText(
        QStringLiteral("File %1 of %2").arg(queue->current + 1).arg(queue->items.size()));
}

// Records the result of the current item and moves on. A failed file does not end the queue; only
// a stop does.
void PDFSplitterApp::queue_item_ended(const QString& outcome, bool succeeded, bool stopped) {
    QueueItem& item = queue->items[queue->current];
    item.outcome = outcome;
    item.succeeded = succeeded;
    item.done = true;
    // The full page count is added even when the file failed or stopped early, so the next file
    // starts from the right offset in the queue's total.
    queue->pages_before += item.file.page_count.value_or(0);
    ++queue->current;
    // Stop ends the queue after the current page, even when that page was
    // the file's last.
    if (stopped || queue->stopping) return finish_queue(true);
    start_queue_item();
}

void PDFSplitterApp::finish_queue(bool stopped) {
    // The queue is moved out and cleared before the controls go idle and a dialog opens, so the
    // window no longer holds a queue while the summary is on screen.
    Queue done = std::move(*queue);
    queue.reset();
    set_running(false);

    int succeeded = 0;
    QString folder;  // the one file's folder, or the folder that holds them
    QStringList lines;
    for (QueueItem& item : done.items) {
        if (!item.done) item.outcome = QStringLiteral("not split: the queue was stopped");
        lines << QStringLiteral("%1: %2").arg(QFileInfo(item.file.path).fileName(), item.outcome);
        if (!item.succeeded) continue;
        // With one success the summary points at that file's own folder; with more, line by line
        // results stay and the folder above is shown instead.
        if (++succeeded == 1) folder = item.output_dir;
    }
    // Skipped files count in the total, so two files split and one skipped gives "2 of 3" under
    // the plain title, not the success message.
    const int total = static_cast<int>(done.items.size());
    if (succeeded > 1) folder = done.parent.isEmpty() ? QFileInfo(folder).absolutePath() : done.parent;

    QString title;
    QString text;
    if (stopped) {
        title = QStringLiteral("Splitting Stopped");
        text = QStringLiteral("Splitting stopped: %1 of %2 split.").arg(succeeded).arg(files_text(total));
        show_status(QStringLiteral("Stopped: %1 of %2 split.").arg(succeeded).arg(files_text(total)));
    } else if (succeeded == total) {
        title = QStringLiteral("Success");
        text = QStringLiteral("Splitting completed successfully! \U0001F389 %1 split.").arg(files_text(total));
        show_status(QStringLiteral("Successfully split %1.").arg(files_text(total)));
    } else {
        title = QStringLiteral("Splitting Finished");
        text = QStringLiteral("%1 of %2 split.").arg(succeeded).arg(files_text(total));
        show_status(QStringLiteral("Split %1 of %2.").arg(succeeded).arg(files_text(total)));
    }
    text += QStringLiteral("\n\n") + lines.join('\n');
    // Opening a folder is offered only when at least one file succeeded; otherwise there is none
    // to show and the box is an error.
    if (succeeded > 0) {
        text += QStringLiteral("\n\nSaved in: %1").arg(folder);
        if (dialogs->information(this, title, text, QMessageBox::Open | QMessageBox::Ok, QMessageBox::Ok) ==
            QMessageBox::Open)
            open_folder(folder);
    } else {
        dialogs->critical(this, title, text);
    }
    emit run_ended();
}

}  // namespace quirewell
