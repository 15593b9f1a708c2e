#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>

#include "quirewell/split_result.h"
#include "runs/split_engine.h"

Q_DECLARE_METATYPE(quirewell::SplitResult)

namespace quirewell {

// Runs one split on its own thread so the window stays responsive. It touches
// no widget; everything it has to say goes out through its signals, and each
// run emits exactly one of finished(), stopped() or error().
//
// requestInterruption() asks the split to stop before its next page; the
// engine then ends it with every page written so far whole on disk.
//
// Its finished(SplitResult) sits beside QThread::finished(); connect to it
// with qOverload<const quirewell::SplitResult&>(&SplitWorker::finished) so the
// thread's own finished() is never picked by mistake.
class SplitWorker : public QThread {
    Q_OBJECT

public:
    // How a run ended, as its last signal said.
    struct Outcome {
        enum class Kind { None, Finished, Stopped, Failed };
        Kind kind = Kind::None;
        int pages_written = 0;  // Finished: every page; Stopped: pages 1 to this
        int total_pages = 0;    // 0 when the split failed before counting
        bool warned = false;    // Finished with warnings (SplitResult::warnings)
    };

    // `options` go to the engine as they are, except stop_requested, which the
    // worker sets to its own interruption flag. `split` is the engine call.
    SplitWorker(const QString& input_path, const QString& output_dir, SplitOptions options = SplitOptions(),
                SplitEngine::Split split = real_split_engine().split, QObject* parent = nullptr);
    ~SplitWorker() override;

    // The run's end. Complete only after wait() has returned; Kind::None
    // before the run has ended.
    Outcome outcome() const { return outcome_; }

signals:
    // Percentage done, after each page is saved.
    void progress(int percent);
    // The split completed; carries what it did.
    void finished(const quirewell::SplitResult& result);
    // The split stopped on request after `pages_written` of `total_pages`.
    void stopped(int pages_written, int total_pages);
    // The split failed; carries the engine's message, shown after "Failed: ".
    void error(const QString& message);

protected:
    void run() override;

private:
    const QString input_path;
    const QString output_dir;
    const SplitOptions options;
    const SplitEngine::Split split;
    // Written on the worker thread only, read by others after wait().
    Outcome outcome_;
};

}  // namespace quirewell
