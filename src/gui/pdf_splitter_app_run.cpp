// The window's side of a run: asking for the folder, starting it, stopping
// it, and how each run ends. Selection, drops and the layout are in
// pdf_splitter_app.cpp.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#include <unistd.h>

#include "drop_area.h"
#include "output_naming.h"
#include "path_text.h"
#include "pdf_splitter_app.h"
#include "split_error.h"
#include "run_controller.h"
#include "window_texts.h"

namespace quirewell {

// Carries a single split from the folder question to its end. Starting it settles the password,
// the destination and any pages left there by an earlier split, then hands the work to the run
// controller and switches the controls over. A run that ends by itself or through the Stop button
// arrives in one of three handlers, which set the controls idle, write the status line, show a
// dialog where there is one and then signal the end. Closing the window takes another path: it
// waits for the run and reads the outcome directly, without dialog or signal.
void PDFSplitterApp::set_running(bool running) {
    btn_select->setEnabled(!running);
    // Being idle is not enough for this button, since a file that can be split must also be
    // selected, so can_split() decides instead of the flag.
    btn_split->setEnabled(can_split());
    file_label->set_clickable(!running);
    progress_bar->setVisible(running);
    // stop_splitting() disables this button after one press, so each new run has to enable it
    // again.
    btn_stop->setEnabled(running);
    btn_stop->setVisible(running);
    progress_row->setVisible(running);
    progress_pages->setVisible(running);
    if (running) {
        progress_bar->setValue(0);
        progress_pages->clear();
        // Comes after the button was enabled and shown, because a disabled or hidden widget cannot
        // take the focus.
        btn_stop->setFocus();
    } else {
        // Focus leaves the hidden Stop button for a control that can be seen.
        (btn_split->isEnabled() ? btn_split : btn_select)->setFocus();
    }
}

namespace {

// Whether the folder `dir` could be written into, or created and then
// written into. access() asks the kernel, so ACLs, read-only mounts and
// root's rights all count.
bool can_write_folder(const QString& dir) {
    const QFileInfo info(dir);
    // Creating files in a folder needs both the write and the search permission, hence the two
    // flags. A plain file of that name counts as not writable.
    if (info.exists()) return info.isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
    // Only the direct parent is considered: for /a/b/c with /a/b missing the answer is false, even
    // if /a could be written to.
    const QString parent = info.absolutePath();
    return QFileInfo(parent).isDir() && ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) == 0;
}

// "<dir> (2)", "<dir> (3)"...: the first that does not exist.
QString new_folder_beside(const QString& dir) {
    // Cleaning drops a trailing slash; otherwise /out/a_split/ would give a folder named " (2)"
    // inside a_split instead of a_split (2) next to it.
    const QString clean = QDir::cleanPath(dir);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(clean).arg(n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

}  // namespace

// Expects a selected file, which it dereferences unchecked. The caller treats an empty result as a
// cancel, whichever reason led to it.
QString PDFSplitterApp::settle_earlier_pages(const QString& dir) {
    const std::string page_base =
        page_file_base(base_name(to_native_path(*selected_file)), page_count.value_or(1));
    QStringList earlier;
    // Hidden entries are listed as well, because pages of a PDF whose name starts with a dot would
    // otherwise be missed.
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (is_page_file_name(to_native_path(name), page_base)) earlier << name;
    if (earlier.isEmpty()) return dir;

    const QString folder_name = QFileInfo(QDir::cleanPath(dir)).fileName();
    // Worked out before the question, so that the folder named in the text is the very one
    // returned.
    const QString fresh = new_folder_beside(dir);
    const int answer = dialogs->choose(
        this, QStringLiteral("Earlier Split Found"),
        QStringLiteral("%1 already holds %2 from an earlier split. Replace them?\n\n"
                       "Use a New Folder splits into %3 instead.")
            .arg(folder_name, page_files_text(earlier.size()), QFileInfo(fresh).fileName()),
        {QStringLiteral("Replace"), QStringLiteral("Use a New Folder"), QStringLiteral("Cancel")});
    if (answer == 1) return fresh;
    // Button 0 is Replace and 1 was handled above; anything else, such as Cancel, leaves the old
    // pages untouched.
    if (answer != 0) return QString();
    // Only the old pages of this name go, so the folder never mixes two
    // runs, whatever page the new one ends at; every other file stays.
    for (const QString& name : earlier) {
        QFile old(QDir(dir).filePath(name));
        // The first file that cannot be removed ends the attempt, and the empty result keeps the
        // split from starting among old pages.
        if (!old.remove()) {
            dialogs->critical(this, QStringLiteral("Splitting Error"),
                              QStringLiteral("Could not remove %1: %2").arg(old.fileName(), old.errorString()));
            return QString();
        }
    }
    return dir;
}

// Each question can end the attempt, and the run starts only after the last one. The order
// matters: the password comes before the check whether the file can be split, and the folder must
// be known before earlier pages can be looked for.
void PDFSplitterApp::start_splitting() {
    if (!selected_file || runs->running()) return;
    const QString input = *selected_file;
    if (password_needed) {
        if (!unlock_selected_file()) return;
        show_selected_file();
    }
    // Checked after unlocking, since opening the file with its password may show that it cannot be
    // split; the drop area then says why.
    if (!can_split()) {
        show_selected_file();
        return;
    }
    QString start_dir = from_native_path(default_output_dir(to_native_path(input)));
    QString caption = QStringLiteral("Select Destination Directory");
    if (!can_write_folder(start_dir)) {
        // The dialog would open in a folder where nothing can be chosen:
        // offer the same name among the user's documents, and say why.
        const QString input_dir = QFileInfo(input).absolutePath();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString home = QFileInfo(documents).isDir() ? documents : QDir::homePath();
        // Only the location changes: a suggested /media/disc/report_split becomes report_split in
        // the documents folder, or in the home folder when there is no documents folder.
        start_dir = QDir(home).filePath(QFileInfo(start_dir).fileName());
        caption += QStringLiteral(" (the PDF's folder cannot be written to)");
        show_status(QStringLiteral("Cannot write beside the PDF, in "), input_dir);
    }
    // Has to be read before the dialog opens, because the dialog may create the folder. If
    // report_split was missing before and is then chosen unchanged, it exists afterwards, yet must
    // still count as created for this run.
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
    options.password = password;
    options.decrypt = decrypt;
    // created_dir was worked out before this call, while a folder that does not exist yet could
    // still be told apart.
    runs->start(input, output_dir, created_dir, options);
    set_running(true);
    show_status(QStringLiteral("Splitting PDF pages..."));
}

// Only asks for the stop and returns at once; the controls go idle later, when the end of the run
// is reported.
void PDFSplitterApp::stop_splitting() {
    if (!runs->running()) return;
    runs->request_stop();
    btn_stop->setEnabled(false);
    show_status(QStringLiteral("Stopping after the current page..."));
}

void PDFSplitterApp::on_finished(const SplitResult& res) {
    // The window is idle again before the dialog opens, so no progress bar or Stop button stays
    // visible behind it.
    set_running(false);
    const QString out_dir = from_native_path(res.output_dir);
    QString title = QStringLiteral("Success");
    QString text;
    if (res.warnings.empty()) {
        show_status(QStringLiteral("Successfully split into %1.").arg(pages_text(res.total_pages)));
        // Both values go into one arg() call, so a percent marker in the folder's name is not
        // mistaken for a place to fill. That form takes strings, hence the converted number.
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
    // A base that differs from the input's own name means the page files were named with a shorter
    // one; the person is told, since they would look for the full name.
    if (!res.page_base.empty() && res.page_base != base_name(res.input_path)) {
        text += QStringLiteral("\n\nFile names shortened to %1_page_N.pdf: the whole name is too long for the "
                               "file system.")
                    .arg(from_native_path(res.page_base));
    }
    const auto answer = dialogs->information(this, title, text, QMessageBox::Open | QMessageBox::Ok,
                                             QMessageBox::Ok);
    if (answer == QMessageBox::Open) open_folder(out_dir);
    emit run_ended();
}

void PDFSplitterApp::on_stopped(int pages_written, int total_pages) {
    set_running(false);
    // The controller still knows the folder after the run has ended, so it need not be kept in the
    // window.
    show_stopped(pages_written, total_pages, runs->output_dir());
    emit run_ended();
}

void PDFSplitterApp::show_stopped(int pages_written, int total_pages, const QString& folder) {
    // With 3 pages written out of 10 this reads "Stopped after 3 of 10 pages."
    const QString text = QStringLiteral("Stopped after %1 of %2.").arg(pages_written).arg(pages_text(total_pages));
    // With no page written the folder may be gone again (see RunController).
    if (pages_written > 0)
        show_status(text + QStringLiteral(" Saved in "), folder);
    else
        show_status(text);
}

void PDFSplitterApp::open_folder(const QString& dir) {
    if (dialogs->open_folder(dir)) return;
    dialogs->warning(this, QStringLiteral("Open Folder"),
                     QStringLiteral("Could not open the folder:\n%1\n\nNo file manager could be started to show "
                                    "it; the path above can be selected and copied.")
                         .arg(dir));
}

void PDFSplitterApp::on_error(const QString& err_msg, int pages_written) {
    const QString folder = runs->output_dir();
    set_running(false);
    show_status(QStringLiteral("Split failed."));
    // With no page written there is nothing to open, so the box names no folder. Otherwise pages 1
    // to pages_written are kept, and the person is told where they are.
    if (pages_written == 0) {
        dialogs->critical(this, QStringLiteral("Splitting Error"), QStringLiteral("Failed: %1").arg(err_msg));
    } else if (dialogs->critical(this, QStringLiteral("Splitting Error"),
                                 QStringLiteral("Failed: %1\n\nThe pages written are in:\n%2").arg(err_msg, folder),
                                 QMessageBox::Open | QMessageBox::Ok, QMessageBox::Ok) == QMessageBox::Open) {
        open_folder(folder);
    }
    emit run_ended();
}

// The question comes only during a run; an idle window closes at once. Refusing leaves both the
// window and the run as they are.
void PDFSplitterApp::closeEvent(QCloseEvent* event) {
    if (runs->running() && !dialogs->confirm(this, QStringLiteral("Split Running"),
                                       QStringLiteral("A split is running. Stop it and close?"),
                                       QStringLiteral("Stop"), QStringLiteral("Continue"))) {
        event->ignore();
        return;
    }
    // The run may have ended by itself while the question was open; stop_run() checks again and
    // then leaves the status line alone.
    stop_run(true);
    QMainWindow::closeEvent(event);
}

void PDFSplitterApp::stop_run(bool show_outcome) {
    // Read before the wait, because afterwards no run is going and the two cases could not be told
    // apart.
    const bool was_running = runs->running();
    // Blocks until the run has ended, which can take as long as the page being written.
    const SplitWorker::Outcome outcome = runs->stop_and_wait();
    if (!was_running) return;
    const QString folder = runs->output_dir();
    set_running(false);
    if (!show_outcome) return;
    // The outcome need not be a stop: the run may have finished or failed before the request took
    // effect, and the status line then says so.
    switch (outcome.kind) {
        case SplitWorker::Outcome::Kind::Finished:
            if (outcome.warned)
                show_status(QStringLiteral("Split with warnings."));
            else
                show_status(QStringLiteral("Successfully split into %1.").arg(pages_text(outcome.total_pages)));
            break;
        case SplitWorker::Outcome::Kind::Stopped:
            show_stopped(outcome.pages_written, outcome.total_pages, folder);
            break;
        case SplitWorker::Outcome::Kind::Failed:
        // A run that left no outcome is reported like a failed one, so that it is never taken for
        // a success.
        case SplitWorker::Outcome::Kind::None:
            show_status(QStringLiteral("Split failed."));
            break;
    }
}

}  // namespace quirewell
