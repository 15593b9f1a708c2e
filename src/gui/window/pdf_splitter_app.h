#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dialogs/qt_dialogs.h"
#include "quirewell/split_result.h"
#include "runs/selection_model.h"
#include "runs/split_engine.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QKeyEvent;
class QResizeEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace quirewell {

class DropArea;
class PageStrip;
class PlanChooser;
class PlanSearch;
class QueueController;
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
//
// Under the drop area, once a file is chosen, the plan chooser says how the
// file is cut (single pages, parts of N pages, at bookmarks, page ranges,
// parts under a size, at blank pages, where a text appears) and shows the
// plan. Several files chosen at once are a
// queue: the plan applies to each, and one press splits them one after the
// other, each into a folder of its own.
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
    // Selects `paths`: one is set_file(); several are a queue, each checked
    // (and asked for its password) as set_file() does. Ignored during a run.
    void set_files(const QStringList& paths);
    // Asks for the destination folder and starts the split there.
    void start_splitting();
    // Asks the running split to stop before its next page; nothing when idle.
    void stop_splitting();
    // The end of a run, successful, stopped or failed.
    void on_finished(const quirewell::SplitResult& res);
    void on_stopped(int pages_written, int total_pages);
    // `pages_written`: pages 1 to this are on disk.
    void on_error(const QString& err_msg, int pages_written = 0);

public:
    // For the page strip, which lives in strip_slot():
    // The empty place under the "Show pages" button, shown while it is pressed.
    QWidget* strip_slot() const;
    // Chooses page ranges and fills their field with `text` ("1-4,5-9,10-z").
    void set_ranges_text(const QString& text);
    // The one selected file that can be split, or "" (none, several, or one
    // that cannot be split), and its password (UTF-8; empty: none).
    QString current_file() const;
    std::string current_password() const;
    // Its page count, when known.
    std::optional<int> current_page_count() const;
    // The plan of current_file() as chosen, when known before the split
    // (not for parts under a size, nor while the bookmarks are read).
    std::optional<SplitPlan> current_plan() const;
    // The bookmarks of current_file(), once read.
    std::optional<std::vector<Bookmark>> current_bookmarks() const;

signals:
    // Emitted when a run's end has been fully handled (after its dialog).
    void run_ended();
    // The selection changed (current_file() may have).
    void selection_changed();
    // The plan, its value or the file it is for changed.
    void plan_changed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One selected file, as the plan's side calls it.
    using FileState = SelectedFile;

    void init_ui();
    // Makes the plan chooser (which joins the layout of `central` with the
    // first file chosen) and the page strip in it.
    void init_plan(QWidget* central);
    // Whether the split button may be pressed: a file is selected that can
    // be split, and no run is going.
    bool can_split() const;
    // Asks what to do when `dir` already holds page files named as this
    // split's would be; returns the folder to split into (`dir` or a new
    // one beside it), or "" when the person cancelled or the old pages could
    // not be removed.
    QString settle_earlier_pages(const QString& dir);
    // Counts the pages of `file`, asking for its password when it needs one.
    void check_file(FileState& file);
    // Asks for `file`'s password until the engine takes it or the person
    // cancels; false when cancelled.
    bool unlock(FileState& file);
    // Shows the selected file (or files) in the drop area, with the page
    // count or what is wrong, and the plan chooser under it.
    void show_selected_file();
    // Tells the plan chooser what it plans for, and starts reading the
    // bookmarks of a single file.
    void update_plan_subject();
    // The split button follows the selection and the plan.
    void update_split_button();
    // Grows the window when its content no longer fits, and keeps it from
    // being made shorter than its content at its width (wrapped lines
    // included), within the screen's room.
    void fit_height();
    // The height the content needs at the window's width, and the most a
    // window may take on its screen.
    int needed_height() const;
    int screen_room() const;
    // Closer rows and no heading, for a screen too short for the content.
    void set_compact(bool on);
    // The page strip spans the window's width under the "Show pages"
    // button, where its place in the plan chooser is kept free for it.
    void place_strip();
    // The page strip follows the selected file and its plan while it is
    // shown, and is emptied (its pictures and open files let go) when not.
    void show_strip_file();
    void show_strip_plan();
    // A cut clicked on the strip before `page`: the plan becomes page
    // ranges with that cut added or removed.
    void toggle_strip_cut(int page);
    // The window's side of a queued run: the questions before it, the
    // progress line as each file starts, and the box at its end.
    void start_queue();
    void show_queue_item(std::size_t index);
    void finish_queue(bool stopped);
    // What the run has done so far, beside the bar: "page 40 of 120",
    // "part 3 of 12".
    QString progress_text(int done, int total_pages) const;
    // Sets the status line; `folder`, when given, follows `text` elided in the
    // middle to fit, and is the line's tooltip.
    void show_status(const QString& text, const QString& folder = QString());
    // A status about the plan as it is now (why a click on the strip did
    // nothing); it goes as soon as it no longer holds (show_plan_status()).
    void show_plan_status(const QString& text);
    void drop_plan_status();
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
    QLabel* heading_label = nullptr;
    QLabel* status_label = nullptr;
    QLabel* footer_label = nullptr;

    PlanChooser* plan_chooser = nullptr;
    PageStrip* page_strip = nullptr;

    // The files selected: one, or several for a queue.
    SelectionModel selection;
    // The folder the file dialog starts in: that of the last selected file.
    QString last_file_dir;

    // The status line as set, before eliding.
    QString status_text;
    QString status_folder;
    // The plan the status line speaks of (the plan line and the choice),
    // when it speaks of one.
    std::optional<QString> status_plan;

    // The split that runs, one at a time.
    RunController* runs = nullptr;
    // The queued run, file by file.
    QueueController* queue = nullptr;
    // The running split writes parts rather than pages (progress counts
    // parts), and how many when known.
    bool run_in_parts = false;
    std::optional<int> run_parts_total;
    // Height before the page strip was shown, to go back to.
    int height_before_strip = 0;
    bool compact = false;

    // Looks through the pages of the one file for the plan chooser (blank
    // pages, a text), one search at a time.
    PlanSearch* searches = nullptr;

    // Threads reading bookmarks; only the latest one's answer counts.
    std::vector<std::unique_ptr<QThread>> bookmark_readers;
    quint64 bookmarks_ticket = 0;
};

}  // namespace quirewell
