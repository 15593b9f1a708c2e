#include "runs/run_controller.h"

#include <QDir>
#include <utility>

#include "runs/thread_sync.h"

namespace quirewell {

RunController::RunController(SplitEngine::Split split, QObject* parent)
    : QObject(parent), split_(std::move(split)) {}

RunController::~RunController() { stop_and_wait(); }

void RunController::start(const QString& input, const QString& output_dir, bool created_dir,
                          const SplitOptions& options) {
    if (running_) return;
    // The previous worker has already sent its last signal; wait() only
    // covers the moment between that and its thread returning.
    if (worker_) {
        worker_->wait();
        thread_joined(worker_.get());
    }
    running_ = true;
    pages_done_ = 0;
    output_dir_ = output_dir;
    created_dir_ = created_dir;
    worker_ = std::make_unique<SplitWorker>(input, output_dir, options, split_);
    const quint64 run = ++run_number_;
    const auto current = [this, run] { return running_ && run == run_number_; };

    // Queued: the worker emits on its own thread, the window changes on ours.
    connect(
        worker_.get(), &SplitWorker::progress, this,
        [this, current](int percent) {
            // One progress signal per page written.
            if (current()) emit page_done(percent, ++pages_done_);
        },
        Qt::QueuedConnection);
    connect(
        worker_.get(), qOverload<const SplitResult&>(&SplitWorker::finished), this,
        [this, current](const SplitResult& result) {
            if (!current()) return;
            end(true);
            emit finished(result);
        },
        Qt::QueuedConnection);
    connect(
        worker_.get(), &SplitWorker::stopped, this,
        [this, current](int pages_written, int total_pages) {
            if (!current()) return;
            end(false);
            emit stopped(pages_written, total_pages);
        },
        Qt::QueuedConnection);
    connect(
        worker_.get(), &SplitWorker::error, this,
        [this, current](const QString& message) {
            if (!current()) return;
            // The worker set its outcome before it sent the error; its
            // thread is returning now.
            worker_->wait();
            thread_joined(worker_.get());
            const int pages_written = worker_->outcome().pages_written;
            end(false);
            emit failed(message, pages_written);
        },
        Qt::QueuedConnection);
    worker_->start();
}

void RunController::request_stop() {
    if (running_ && worker_) worker_->requestInterruption();
}

SplitWorker::Outcome RunController::stop_and_wait() {
    if (worker_) {
        worker_->requestInterruption();
        worker_->wait();
        thread_joined(worker_.get());
    }
    if (!running_) return {};
    // The run's own last signal is still queued and will be dropped (see
    // run_number_); its outcome is complete now that the thread has returned.
    const SplitWorker::Outcome outcome = worker_->outcome();
    end(outcome.kind == SplitWorker::Outcome::Kind::Finished);
    return outcome;
}

void RunController::end(bool completed) {
    running_ = false;
    if (!completed && created_dir_) {
        // rmdir removes only an empty folder: nothing the split wrote, and
        // nothing put there meanwhile, is ever lost.
        QDir().rmdir(output_dir_);
    }
    created_dir_ = false;
}

}  // namespace quirewell
