#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "quirewell/split_result.h"
#include "runs/split_engine.h"
#include "runs/split_worker.h"

namespace quirewell {

// One split at a time for the window: it owns the worker, numbers the runs
// so that signals still queued from an earlier run are dropped, remembers
// the run's folder and removes it again when the run created it and ends
// without a page in it. It touches no widget; the window follows its
// signals, each delivered on the window's thread, and exactly one of
// finished(), stopped() and failed() ends each run that was not ended by
// stop_and_wait().
class RunController : public QObject {
    Q_OBJECT

public:
    explicit RunController(SplitEngine::Split split, QObject* parent = nullptr);
    // Stops a run still going and waits for its thread.
    ~RunController() override;

    // True from start() until the run's end has been signalled.
    bool running() const { return running_; }
    // The folder of the latest run.
    QString output_dir() const { return output_dir_; }

    // Starts splitting `input` into `output_dir`. `created_dir`: the folder
    // did not exist before this run chose it, so it may be removed again
    // when the run leaves it empty. Ignored while a run is going.
    void start(const QString& input, const QString& output_dir, bool created_dir, const SplitOptions& options);
    // Asks the run to stop before its next page; it then ends with stopped().
    void request_stop();
    // Stops the run now, waits for its thread and returns how it ended
    // (Kind::None when no run was going); its queued signals are dropped.
    SplitWorker::Outcome stop_and_wait();

signals:
    // After each page written: the percentage and the pages written so far.
    void page_done(int percent, int pages_done);
    void finished(const quirewell::SplitResult& result);
    void stopped(int pages_written, int total_pages);
    // The engine's message, and how many pages were written before it.
    void failed(const QString& message, int pages_written);

private:
    // The common end of every run: not running, and, unless the split
    // `completed` (a document without pages leaves its folder empty), the
    // folder removed when this run created it and it is still empty.
    void end(bool completed);

    const SplitEngine::Split split_;
    // The latest run's worker. Replaced only once its thread has returned.
    std::unique_ptr<SplitWorker> worker_;
    bool running_ = false;
    quint64 run_number_ = 0;
    int pages_done_ = 0;
    QString output_dir_;
    bool created_dir_ = false;
};

}  // namespace quirewell
