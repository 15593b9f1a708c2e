// The window's side of a run: asking for the folder, starting it, stopping
// it, and how each run ends. Selection, drops and the layout are in
// pdf_splitter_app.cpp.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"
#include "runs/output_folders.h"
#include "runs/queue_controller.h"
#include "runs/run_controller.h"
#include "strip/page_strip.h"
#include "window/drop_area.h"
#include "window/pdf_splitter_app.h"
#include "window/plan_chooser.h"

namespace quirewell {

void PDFSplitterApp::set_running(bool running) {
    btn_select->setEnabled(!running);
    plan_chooser->setEnabled(!running);
    page_strip->setEnabled(!running);
    btn_split->setEnabled(can_split());
    file_label->set_clickable(!running);
    progress_bar->setVisible(running);
    btn_stop->setEnabled(running);
    btn_stop->setVisible(running);
    progress_row->setVisible(running);
    progress_pages->setVisible(running);
    if (running) {
        progress_bar->setValue(0);
        progress_pages->clear();
        btn_stop->setFocus();
    } else {
        // Focus leaves the hidden Stop button for a control that can be seen.
        (btn_split->isEnabled() ? btn_split : btn_select)->setFocus();
    }
}

QString PDFSplitterApp::settle_earlier_pages(const QString& dir) {
    const FileState& file = selection.front();
    QStringList plan_names;
    if (const std::optional<SplitPlan>& plan = plan_chooser->plan())
        for (const PlanPart& part : plan->parts) plan_names << from_native_path(part.file_name);
    bool only_pages = true;
    const QStringList earlier =
        earlier_split_files(dir, file.path, file.page_count.value_or(1), plan_names, &only_pages);
    // A file the split would replace or remove that is the input itself (a
    // link to it left there): nothing is removed or written.
    const QString own = name_of_input(dir, plan_names + earlier, file.path);
    if (!own.isEmpty()) {
        dialogs->critical(this, text::input_replaced_title(), input_clash_text(file.path, dir, own));
        return QString();
    }
    if (earlier.isEmpty()) return dir;

    const QString folder_name = QFileInfo(QDir::cleanPath(dir)).fileName();
    const QString fresh = new_folder_beside(dir);
    const int answer = dialogs->choose(
        this, text::earlier_split_title(),
        text::earlier_split_one(folder_name,
                                only_pages ? page_files_text(earlier.size()) : files_text(earlier.size()),
                                QFileInfo(fresh).fileName()),
        text::earlier_split_buttons());
    if (answer == 1) return fresh;
    if (answer != 0) return QString();
    // Only the old files of this name go, so the folder never mixes two
    // runs, whatever page the new one ends at; every other file stays.
    QString error;
    if (!remove_files(dir, earlier, file.path, &error)) {
        dialogs->critical(this, text::error_title(), error);
        return QString();
    }
    return dir;
}

void PDFSplitterApp::start_splitting() {
    if (selection.empty() || runs->running()) return;
    if (selection.size() > 1) return start_queue();
    FileState& file = selection.front();
    const QString input = file.path;
    if (file.password_needed) {
        if (!unlock(file)) return;
        show_selected_file();
    }
    if (!can_split()) {
        show_selected_file();
        return;
    }
    QString start_dir = from_native_path(default_output_dir(to_native_path(input)));
    QString caption = text::destination_caption();
    if (!can_write_folder(start_dir)) {
        // The dialog would open in a folder where nothing can be chosen:
        // offer the same name among the user's documents, and say why.
        const QString input_dir = QFileInfo(input).absolutePath();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString home = QFileInfo(documents).isDir() ? documents : QDir::homePath();
        start_dir = QDir(home).filePath(QFileInfo(start_dir).fileName());
        caption += text::destination_not_writable();
        show_status(text::cannot_write_beside(), input_dir);
    }
    const bool start_dir_existed = QFileInfo::exists(start_dir);
    QString output_dir = dialogs->existing_directory(this, caption, start_dir);
    if (output_dir.isEmpty()) return;
    output_dir = settle_earlier_pages(output_dir);
    if (output_dir.isEmpty()) return;
    // The folder dialog creates the suggested folder so it can be chosen;
    // the engine creates a chosen folder that does not exist.
    const bool created_dir = !QFileInfo::exists(output_dir) ||
                             (!start_dir_existed && QDir::cleanPath(output_dir) == QDir::cleanPath(start_dir));
    SplitOptions options;
    options.password = file.password;
    options.decrypt = file.decrypt;
    options.parts = plan_chooser->options();
    run_in_parts = !(options.parts.kind == PlanKind::Pages ||
                     (options.parts.kind == PlanKind::Every && options.parts.value == "1"));
    run_parts_total.reset();
    if (plan_chooser->plan()) run_parts_total = static_cast<int>(plan_chooser->plan()->parts.size());
    runs->start(input, output_dir, created_dir, options);
    set_running(true);
    // The engine looks through every page again before it writes a part.
    if (options.parts.kind == PlanKind::AtBlank || options.parts.kind == PlanKind::AtText)
        progress_pages->setText(text::progress_looking());
    show_status(text::splitting());
}

QString PDFSplitterApp::progress_text(int done, int total_pages) const {
    if (!run_in_parts) return text::progress_pages(done, total_pages);
    if (run_parts_total && !queue->running()) return text::progress_parts(done, *run_parts_total);
    return text::progress_part(done);
}

void PDFSplitterApp::stop_splitting() {
    if (!runs->running()) return;
    queue->request_stop();  // no file after this one
    runs->request_stop();
    btn_stop->setEnabled(false);
    show_status(text::stopping());
}

void PDFSplitterApp::on_finished(const SplitResult& res) {
    set_running(false);
    const QString out_dir = from_native_path(res.output_dir);
    QString title = text::success_title();
    QString text;
    const int files = static_cast<int>(res.created_files.size());
    // Parts that leave pages out (ranges "1-3" of a book) count what was
    // written; other parts add their count, as the console's report does.
    const bool left_out = res.parts && res.pages_written < res.total_pages;
    QString extracted = text::extracted(res.total_pages);
    if (left_out)
        extracted = text::extracted_of(res.pages_written, res.total_pages, files);
    else if (res.parts)
        extracted += text::total_parts(files);
    if (!res.blank_pages.empty()) extracted += text::blank_pages_left_out(res.blank_pages);
    if (!res.matches.empty()) {
        std::vector<int> pages;
        for (const TextMatch& found : res.matches) pages.push_back(found.page);
        extracted += text::text_found(pages);
    }
    if (res.warnings.empty()) {
        if (left_out)
            show_status(text::split_some_into(res.pages_written, res.total_pages, files));
        else
            show_status(text::split_into(res.parts ? files_text(files) : pages_text(res.total_pages)));
        text = text::completed(extracted, out_dir);
    } else {
        // The pages were recovered from a damaged file: say how, so that
        // nobody takes them for the whole document unawares.
        show_status(text::split_with_warnings());
        title = text::warnings_title();
        text = text::completed_with_warnings(extracted, out_dir);
        for (const std::string& warning : res.warnings)
            text += text::warning_line(QString::fromStdString(warning));
    }
    for (const OversizedPart& part : res.oversized)
        text += text::over_size_limit(QFileInfo(from_native_path(part.path)).fileName(), part.page,
                                      static_cast<double>(part.size) / 1e6);
    if (!res.page_base.empty() && res.page_base != base_name(res.input_path)) {
        text += text::names_shortened(from_native_path(res.page_base));
    }
    const auto answer = dialogs->information(this, title, text, QMessageBox::Open | QMessageBox::Ok,
                                             QMessageBox::Ok);
    if (answer == QMessageBox::Open) open_folder(out_dir);
    emit run_ended();
}

void PDFSplitterApp::on_stopped(int pages_written, int total_pages) {
    set_running(false);
    show_stopped(pages_written, total_pages, runs->output_dir());
    emit run_ended();
}

void PDFSplitterApp::show_stopped(int pages_written, int total_pages, const QString& folder) {
    const QString text = text::stopped_after(pages_written, total_pages);
    // With no page written the folder may be gone again (see RunController).
    if (pages_written > 0)
        show_status(text + text::saved_in_status(), folder);
    else
        show_status(text);
}

void PDFSplitterApp::open_folder(const QString& dir) {
    if (dialogs->open_folder(dir)) return;
    dialogs->warning(this, text::open_folder_title(), text::cannot_open_folder(dir));
}

void PDFSplitterApp::on_error(const QString& err_msg, int pages_written) {
    const QString folder = runs->output_dir();
    set_running(false);
    show_status(text::split_failed());
    if (pages_written == 0) {
        dialogs->critical(this, text::error_title(), text::failed(err_msg));
    } else if (dialogs->critical(this, text::error_title(), text::failed_with_pages(err_msg, folder),
                                 QMessageBox::Open | QMessageBox::Ok, QMessageBox::Ok) == QMessageBox::Open) {
        open_folder(folder);
    }
    emit run_ended();
}

void PDFSplitterApp::closeEvent(QCloseEvent* event) {
    if (runs->running() && !dialogs->confirm(this, text::running_title(), text::stop_and_close(),
                                             text::stop_choice(), text::continue_choice())) {
        event->ignore();
        return;
    }
    stop_run(true);
    // Nothing a search finds is shown any more.
    plan_chooser->stop_search();
    QMainWindow::closeEvent(event);
}

void PDFSplitterApp::stop_run(bool show_outcome) {
    const bool was_running = runs->running();
    const SplitWorker::Outcome outcome = runs->stop_and_wait();
    if (!was_running) return;
    const QString folder = runs->output_dir();
    const bool queued = queue->running();
    queue->abandon();
    set_running(false);
    if (!show_outcome) return;
    if (queued) {
        show_status(text::stopped_at_file(queue->current() + 1, queue->items().size()));
        return;
    }
    switch (outcome.kind) {
        case SplitWorker::Outcome::Kind::Finished:
            if (outcome.warned)
                show_status(text::split_with_warnings());
            else
                show_status(text::split_into(pages_text(outcome.total_pages)));
            break;
        case SplitWorker::Outcome::Kind::Stopped:
            show_stopped(outcome.pages_written, outcome.total_pages, folder);
            break;
        case SplitWorker::Outcome::Kind::Failed:
        case SplitWorker::Outcome::Kind::None:
            show_status(text::split_failed());
            break;
    }
}

}  // namespace quirewell
