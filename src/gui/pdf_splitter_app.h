#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "dialogs.h"
#include "qt_dialogs.h"
#include "split_engine.h"
#include "split_result.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QKeyEvent;
class QResizeEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quirewell {

class DropArea;
class RunController;

// The main window: pick a PDF (button, click on the drop area, Ctrl+O or drag
// and drop), pick a folder, and the split runs on a SplitWorker while the
// window shows its progress.
//
// One run at a time: while a run is going, selecting, dropping and splitting
// are refused, and a Stop button (or Escape) ends the run between two pages.
// Closing the window during a run asks first; stopping it that way ends the
// run the same way, with nothing shown but the status line.
//
// A file that needs a password asks for it when it is selected (or, when that
// was cancelled, when the split starts); the password is kept only in memory
// for this selection and goes nowhere but to the engine.
class PDFSplitterApp : public QMainWindow {
    Q_OBJECT

public:
    // Every dialog and the hand-off to the desktop go through `dialogs`; the
    // page count and the split go through `engine`.
    explicit PDFSplitterApp(std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>(),
                            SplitEngine engine = real_split_engine(), QWidget* parent = nullptr);
    ~PDFSplitterApp() override;

public slots:
    // Asks for a PDF with the open-file dialog and selects it. Ignored during a run.
    void browse_file();
    // Selects `path`: shows its name and page count and enables splitting,
    // asking for its password when it needs one. Ignored during a run.
    void set_file(const QString& path);
    // Asks for the destination folder and starts the split there.
    void start_splitting();
    // Asks the running split to stop before its next page; nothing when idle.
    void stop_splitting();
    // The end of a run, successful, stopped or failed.
    void on_finished(const quirewell::SplitResult& res);
    void on_stopped(int pages_written, int total_pages);
    // `pages_written`: pages 1 to this are on disk.
    void on_error(const QString& err_msg, int pages_written = 0);

signals:
    // Emitted when a run's end has been fully handled (after its dialog).
    void run_ended();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init_ui();
    // Whether the split button may be pressed: a file is selected that can
    // be split, and no run is going.
    bool can_split() const;
    // Asks what to do when `dir` already holds page files named as this
    // split's would be; returns the folder to split into (`dir` or a new
    // one beside it), or "" when the person cancelled or the old pages could
    // not be removed.
    QString settle_earlier_pages(const QString& dir);
    // Asks for the selected file's password until the engine takes it or the
    // person cancels; false when cancelled.
    bool unlock_selected_file();
    // Shows the selected file in the drop area, with its page count or what
    // is wrong with it.
    void show_selected_file();
    // Sets the status line; `folder`, when given, follows `text` elided in the
    // middle to fit, and is the line's tooltip.
    void show_status(const QString& text, const QString& folder = QString());
    // "Stopped after K of N pages." and, when pages were written, where.
    void show_stopped(int pages_written, int total_pages, const QString& folder);
    // Switches the controls between a run going and idle.
    void set_running(bool running);
    // Shows `dir` in the file manager, or says that none could be started.
    void open_folder(const QString& dir);
    // Stops a running split between pages, waits for it, and puts
    // the window back into its idle state; `show_outcome` writes how the run
    // ended into the status line (no dialog).
    void stop_run(bool show_outcome);

    std::unique_ptr<Dialogs> dialogs;
    const SplitEngine engine;

    DropArea* file_label = nullptr;
    QPushButton* btn_select = nullptr;
    QPushButton* btn_split = nullptr;
    QWidget* progress_row = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* progress_pages = nullptr;  // "page 40 of 120" beside the bar
    QPushButton* btn_stop = nullptr;
    QLabel* status_label = nullptr;
    QLabel* footer_label = nullptr;

    std::optional<QString> selected_file;
    std::optional<int> page_count;  // of the selected file, when it could be read
    // What is wrong with the selected file, in plain words ("Not a PDF
    // file", "Has no pages"); empty when it can be split.
    QString file_problem;
    bool password_needed = false;   // the selected file needs a password not yet given
    std::string password;           // UTF-8; never shown, logged or written
    bool decrypt = false;
    // The folder the file dialog starts in: that of the last selected file.
    QString last_file_dir;

    // The status line as set, before eliding.
    QString status_text;
    QString status_folder;

    // The split that runs, one at a time.
    RunController* runs = nullptr;
};

}  // namespace quirewell
