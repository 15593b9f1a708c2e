#include "runs/split_worker.h"

#include <exception>
#include <utility>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "quirewell/split_error.h"
#include "runs/thread_sync.h"

namespace quirewell {

SplitWorker::SplitWorker(const QString& input_path, const QString& output_dir, SplitOptions options,
                         SplitEngine::Split split, QObject* parent)
    : QThread(parent),
      input_path(input_path),
      output_dir(output_dir),
      options(std::move(options)),
      split(std::move(split)) {
    // Queued connections and QSignalSpy need the result type registered by name.
    qRegisterMetaType<quirewell::SplitResult>("quirewell::SplitResult");
}

SplitWorker::~SplitWorker() {
    // Destroying a running QThread aborts the process; whoever owns the worker
    // waits for it first, this is only the last line of defence.
    requestInterruption();
    wait();
    thread_joined(this);
}

void SplitWorker::run() {
    using Kind = Outcome::Kind;
    SplitOptions run_options = options;
    // isInterruptionRequested() is safe to call from this thread while the
    // window's thread sets it.
    run_options.stop_requested = [this] { return isInterruptionRequested(); };
    try {
        const SplitResult result = split(
            to_native_path(input_path), to_native_path(output_dir),
            [this](int percent) { emit progress(percent); }, run_options);
        outcome_ = {Kind::Finished, result.total_pages, result.total_pages, !result.warnings.empty()};
        emit finished(result);
    } catch (const SplitError& e) {
        if (e.kind() == SplitError::Kind::Stopped) {
            outcome_ = {Kind::Stopped, e.pages_written(), e.total_pages()};
            emit stopped(e.pages_written(), e.total_pages());
        } else {
            outcome_ = {Kind::Failed, e.pages_written(), e.total_pages()};
            emit error(QString::fromStdString(e.what()));
        }
    } catch (const std::exception& e) {
        outcome_ = {Kind::Failed, 0, 0};
        emit error(QString::fromStdString(e.what()));
    } catch (...) {
        outcome_ = {Kind::Failed, 0, 0};
        emit error(text::unknown_error());
    }
    thread_ends(this);
}

}  // namespace quirewell
