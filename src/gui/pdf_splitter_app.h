#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

#include "dialogs.h"
#include "qt_dialogs.h"
#include "split_result.h"

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quirewell {

class SplitWorker;

// The main window: pick a PDF (button or drag and drop), pick a folder, and
// the split runs on a SplitWorker while the window shows its progress.
//
// One run at a time: while a run is going the split button stays disabled,
// even when another file is selected; the run's end enables it again.
// Closing the window during a run stops the run between two pages and waits
// for it; nothing is shown for that run afterwards.
class PDFSplitterApp : public QMainWindow {
    Q_OBJECT

public:
    // Every dialog and the hand-off to the desktop go through `dialogs`.
    explicit PDFSplitterApp(std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>(),
                            QWidget* parent = nullptr);
    ~PDFSplitterApp() override;

public slots:
    // Asks for a PDF with the open-file dialog and selects it.
    void browse_file();
    // Selects `path`: shows its name and page count and enables splitting.
    void set_file(const QString& path);
    // Asks for the destination folder and starts the split there.
    void start_splitting();
    // The end of a run, successful or not; both show their dialog.
    void on_finished(const quirewell::SplitResult& res);
    void on_error(const QString& err_msg);

signals:
    // Emitted when a run's end has been fully handled (after its dialog).
    void run_ended();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();
    // Asks a running worker to stop between pages, waits for it, and puts
    // the window back into its idle state.
    void stop_worker();

    std::unique_ptr<Dialogs> dialogs;

    QLabel* file_label = nullptr;
    QPushButton* btn_split = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QLabel* footer_label = nullptr;

    std::optional<QString> selected_file;

    // The latest run's worker. Replaced only once its thread has returned.
    std::unique_ptr<SplitWorker> worker;
    // True from start_splitting() until the run's end is handled.
    bool run_going = false;
    // Numbers the runs, so signals still queued from an earlier run (one
    // stopped by closing the window) are recognised and dropped.
    quint64 run_number = 0;
};

}  // namespace quirewell
