// The window's side of a queued run: the questions before it (where the
// folders go, what to do with earlier splits in them), the progress line as
// each file starts, and one box at the end that says what each file gave.
// The queue itself, file by file, is QueueController's.
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include "dialogs/window_texts.h"
#include "runs/output_folders.h"
#include "runs/queue_controller.h"
#include "window/pdf_splitter_app.h"
#include "window/plan_chooser.h"

namespace quirewell {

void PDFSplitterApp::start_queue() {
    const int splittable = selection.splittable();
    if (splittable == 0 || !can_split()) return;

    // One question for the whole queue: beside each file, or under one folder.
    const int where = dialogs->choose(this, text::several_title(), text::split_beside(splittable),
                                      text::split_beside_buttons(),
                                      0);  // nothing is removed or replaced yet: Enter splits
    if (where != 0 && where != 1) return;
    QString parent;
    if (where == 1) {
        parent = dialogs->existing_directory(this, text::parent_caption(), last_file_dir);
        if (parent.isEmpty()) return;
    }
    // Files that still need a password are asked now, so that the queue then
    // runs without waiting for anyone; Cancel skips the file.
    for (FileState& file : selection)
        if (file.problem.isEmpty() && file.password_needed) unlock(file);
    show_selected_file();

    queue->plan(selection.files(), parent, plan_chooser->options());
    // A folder holding the input itself under a name the split would write
    // or remove: nothing of the queue starts.
    if (const auto clash = queue->input_clash()) {
        const QueueItem& item = queue->items()[clash->item];
        dialogs->critical(this, text::input_replaced_title(),
                          input_clash_text(item.file.path, item.output_dir, clash->name));
        return;
    }

    // Folders holding files of an earlier split of the same document: one
    // question for all of them, as for a single file. Replaced files go
    // only when their own file's turn comes.
    const std::vector<std::size_t> earlier = queue->with_earlier_split();
    if (!earlier.empty()) {
        QString text;
        if (earlier.size() == 1) {
            const QueueItem& item = queue->items()[earlier.front()];
            const int count = static_cast<int>(item.earlier.size());
            QStringList taken;
            for (const QueueItem& other : queue->items()) taken << other.output_dir;
            text = text::earlier_split_one(
                QFileInfo(item.output_dir).fileName(),
                item.earlier_only_pages ? page_files_text(count) : files_text(count),
                QFileInfo(new_folder_beside(item.output_dir, taken)).fileName());
        } else {
            QStringList names;
            for (const std::size_t index : earlier)
                names << QFileInfo(queue->items()[index].output_dir).fileName();
            text = text::earlier_split_many(static_cast<int>(earlier.size()), names);
        }
        const int answer = dialogs->choose(this, text::earlier_split_title(), text,
                                           text::earlier_split_buttons());
        if (answer == 0)
            queue->replace_earlier();
        else if (answer == 1)
            queue->use_new_folders();
        else
            return;
    }

    run_in_parts = !(
        plan_chooser->options().kind == PlanKind::Pages ||
        (plan_chooser->options().kind == PlanKind::Every && plan_chooser->options().value == "1"));
    run_parts_total.reset();
    set_running(true);
    show_status(text::splitting());
    queue->start();
}

void PDFSplitterApp::show_queue_item(std::size_t index) {
    progress_pages->setText(text::progress_queue_file(index + 1, queue->items().size()));
}

void PDFSplitterApp::finish_queue(bool stopped) {
    set_running(false);

    int succeeded = 0;
    bool failed = false;
    QString folder;  // the one file's folder, or the folder that holds them
    QStringList lines;
    for (const QueueItem& item : queue->items()) {
        lines << text::named(QFileInfo(item.file.path).fileName(), item.outcome);
        failed = failed || item.state == QueueItem::State::Failed;
        if (item.state != QueueItem::State::Split) continue;
        if (++succeeded == 1) folder = item.output_dir;
    }
    const int total = static_cast<int>(queue->items().size());
    if (succeeded > 1)
        folder = queue->parent().isEmpty() ? QFileInfo(folder).absolutePath() : queue->parent();

    QString title;
    QString text;
    if (stopped) {
        title = text::queue_stopped_title();
        text = text::queue_stopped(succeeded, total);
        show_status(text::queue_stopped_status(succeeded, total));
    } else if (succeeded == total) {
        title = text::success_title();
        text = text::queue_completed(total);
        show_status(text::queue_split_status(total));
    } else {
        title = text::queue_finished_title();
        text = text::queue_finished(succeeded, total);
        show_status(text::queue_finished_status(succeeded, total));
    }
    text += QStringLiteral("\n\n") + lines.join('\n');
    // The box warns when a file failed or could not be split; Open shows
    // the files that were.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (succeeded > 0) {
        text += text::queue_saved_in(folder);
        buttons |= QMessageBox::Open;
    }
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (failed)
        answer = dialogs->warning(this, title, text, buttons, QMessageBox::Ok);
    else
        answer = dialogs->information(this, title, text, buttons, QMessageBox::Ok);
    if (answer == QMessageBox::Open && succeeded > 0) open_folder(folder);
    emit run_ended();
}

}  // namespace quirewell
