#include "split_worker.h"

#include <exception>

#include "path_text.h"
#include "pdf_splitter.h"

namespace quirewell {

namespace {

// Thrown from the progress callback to leave the engine between two pages
// once the thread has been asked to stop. Not a std::exception, so nothing on
// the way out can mistake it for an engine failure.
struct SplitCancelled {};

}  // namespace

SplitWorker::SplitWorker(const QString& input_path, const QString& output_dir, QObject* parent)
    : QThread(parent), input_path(input_path), output_dir(output_dir) {
    // Queued connections and QSignalSpy need the result type registered by name.
    qRegisterMetaType<quirewell::SplitResult>("quirewell::SplitResult");
}

SplitWorker::~SplitWorker() {
    // Destroying a running QThread aborts the process; whoever owns the worker
    // waits for it first, this is only the last line of defence.
    requestInterruption();
    wait();
}

void SplitWorker::run() {
    try {
        const SplitResult result = split_pdf_file(
            to_native_path(input_path), to_native_path(output_dir), [this](int percent) {
                emit progress(percent);
                // Pages are only ever renamed into place once complete, so
                // stopping here leaves every page file whole.
                if (isInterruptionRequested()) throw SplitCancelled{};
            });
        emit finished(result);
    } catch (const SplitCancelled&) {
        emit error(QStringLiteral("Splitting was cancelled."));
    } catch (const std::exception& e) {
        emit error(QString::fromStdString(e.what()));
    } catch (...) {
        emit error(QStringLiteral("An unknown error occurred while splitting."));
    }
}

}  // namespace quirewell
