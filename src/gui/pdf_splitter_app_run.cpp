// The window's runs: asking for the folder, the worker that splits, stopping
// it, and how each run ends. Selection, drops and the layout are in
// pdf_splitter_app.cpp.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "output_naming.h"
#include "path_text.h"
#include "pdf_splitter_app.h"
#include "split_error.h"
#include "split_worker.h"

namespace quirewell {

void PDFSplitterApp::set_running(bool running) {
    run_going = running;
    btn_select->setEnabled(!running);
    btn_split->setEnabled(!running && selected_file.has_value());
    file_label->setCursor(running ? Qt::ArrowCursor : Qt::PointingHandCursor);
    progress_bar->setVisible(running);
    btn_stop->setEnabled(running);
    btn_stop->setVisible(running);
    progress_row->setVisible(running);
    if (running) {
        progress_bar->setValue(0);
        btn_stop->setFocus();
    }
}

void PDFSplitterApp::start_splitting() {
    if (!selected_file || run_going) return;
    const QString input = *selected_file;
    if (password_needed) {
        if (!unlock_selected_file()) return;
        show_selected_file();
    }
    const QString start_dir = from_native_path(default_output_dir(to_native_path(input)));
    const bool start_dir_existed = QFileInfo::exists(start_dir);
    const QString output_dir = dialogs->existing_directory(
        this, QStringLiteral("Select Destination Directory"), start_dir);
    if (output_dir.isEmpty()) return;
    // The folder dialog creates the suggested folder so it can be chosen;
    // the engine creates a chosen folder that does not exist.
    run_output_dir = output_dir;
    run_created_output_dir = !QFileInfo::exists(output_dir) ||
                             (!start_dir_existed &&
                              QDir::cleanPath(output_dir) == QDir::cleanPath(start_dir));

    set_running(true);
    show_status(QStringLiteral("Splitting PDF pages..."));

    // The previous worker has already sent its last signal; wait() only
    // covers the moment between that and its thread returning.
    if (worker) worker->wait();
    SplitOptions options;
    options.password = password;
    options.decrypt = decrypt;
    worker = std::make_unique<SplitWorker>(input, output_dir, options, engine.split);
    const quint64 run = ++run_number;
    const auto current = [this, run] { return run_going && run == run_number; };

    // Queued: the worker emits on its own thread, the widgets change on ours.
    connect(
        worker.get(), &SplitWorker::progress, this,
        [this, current](int percent) {
            if (current()) progress_bar->setValue(percent);
        },
        Qt::QueuedConnection);
    connect(
        worker.get(), qOverload<const SplitResult&>(&SplitWorker::finished), this,
        [this, current](const SplitResult& res) {
            if (current()) on_finished(res);
        },
        Qt::QueuedConnection);
    connect(
        worker.get(), &SplitWorker::stopped, this,
        [this, current](int pages_written, int total_pages) {
            if (current()) on_stopped(pages_written, total_pages);
        },
        Qt::QueuedConnection);
    connect(
        worker.get(), &SplitWorker::error, this,
        [this, current](const QString& message) {
            if (current()) on_error(message);
        },
        Qt::QueuedConnection);
    worker->start();
}

void PDFSplitterApp::stop_splitting() {
    if (!run_going || !worker) return;
    worker->requestInterruption();
    btn_stop->setEnabled(false);
    show_status(QStringLiteral("Stopping after the current page..."));
}

void PDFSplitterApp::end_run(bool completed) {
    set_running(false);
    if (!completed && run_created_output_dir) {
        // rmdir removes only an empty folder: nothing the split wrote, and
        // nothing put there meanwhile, is ever lost.
        QDir().rmdir(run_output_dir);
    }
    run_created_output_dir = false;
}

void PDFSplitterApp::on_finished(const SplitResult& res) {
    end_run(true);
    const QString out_dir = from_native_path(res.output_dir);
    QString title = QStringLiteral("Success");
    QString text;
    if (res.warnings.empty()) {
        show_status(QStringLiteral("Successfully split into %1 pages.").arg(res.total_pages));
        text = QStringLiteral(
                   "Splitting completed successfully! \U0001F389\n\n"
                   "Total Pages Extracted: %1\nSaved Folder: %2")
                   .arg(QString::number(res.total_pages), out_dir);
    } else {
        // The pages were recovered from a damaged file: say how, so that
        // nobody takes them for the whole document unawares.
        show_status(QStringLiteral("Split with warnings."));
        title = QStringLiteral("Split with Warnings");
        text = QStringLiteral(
                   "Splitting completed with warnings.\n\nTotal Pages Extracted: %1\nSaved Folder: %2\n")
                   .arg(QString::number(res.total_pages), out_dir);
        for (const std::string& warning : res.warnings)
            text += QStringLiteral("\nWarning: %1.").arg(QString::fromStdString(warning));
    }
    const auto answer = dialogs->information(this, title, text, QMessageBox::Open | QMessageBox::Ok,
                                             QMessageBox::Ok);
    if (answer == QMessageBox::Open && !dialogs->open_folder(out_dir)) {
        dialogs->warning(this, QStringLiteral("Open Folder"),
                         QStringLiteral("Could not open the folder:\n%1").arg(out_dir));
    }
    emit run_ended();
}

void PDFSplitterApp::on_stopped(int pages_written, int total_pages) {
    const QString folder = run_output_dir;
    end_run(false);
    show_stopped(pages_written, total_pages, folder);
    emit run_ended();
}

void PDFSplitterApp::show_stopped(int pages_written, int total_pages, const QString& folder) {
    const QString text = QStringLiteral("Stopped after %1 of %2 pages.").arg(pages_written).arg(total_pages);
    // With no page written the folder may be gone again (see end_run()).
    if (pages_written > 0)
        show_status(text + QStringLiteral(" Saved in "), folder);
    else
        show_status(text);
}

void PDFSplitterApp::on_error(const QString& err_msg) {
    end_run(false);
    show_status(QStringLiteral("Split failed."));
    dialogs->critical(this, QStringLiteral("Splitting Error"), QStringLiteral("Failed: %1").arg(err_msg));
    emit run_ended();
}

void PDFSplitterApp::closeEvent(QCloseEvent* event) {
    if (run_going && !dialogs->confirm(this, QStringLiteral("Split Running"),
                                       QStringLiteral("A split is running. Stop it and close?"),
                                       QStringLiteral("Stop"), QStringLiteral("Continue"))) {
        event->ignore();
        return;
    }
    stop_worker(true);
    QMainWindow::closeEvent(event);
}

void PDFSplitterApp::stop_worker(bool show_outcome) {
    if (worker) {
        worker->requestInterruption();
        worker->wait();
    }
    if (!run_going) return;
    // The run's own last signal is still queued and will be dropped (see
    // run_number); its outcome is complete now that the thread has returned.
    const SplitWorker::Outcome outcome = worker->outcome();
    const QString folder = run_output_dir;
    end_run(outcome.kind == SplitWorker::Outcome::Kind::Finished);
    if (!show_outcome) return;
    switch (outcome.kind) {
        case SplitWorker::Outcome::Kind::Finished:
            if (outcome.warned)
                show_status(QStringLiteral("Split with warnings."));
            else
                show_status(QStringLiteral("Successfully split into %1 pages.").arg(outcome.total_pages));
            break;
        case SplitWorker::Outcome::Kind::Stopped:
            show_stopped(outcome.pages_written, outcome.total_pages, folder);
            break;
        case SplitWorker::Outcome::Kind::Failed:
        case SplitWorker::Outcome::Kind::None:
            show_status(QStringLiteral("Split failed."));
            break;
    }
}

}  // namespace quirewell
