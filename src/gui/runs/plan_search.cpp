/*
 * Runs plan searches on threads of their own and brings their results back to the window's thread
 * as signals. start() cancels the search before, takes a new number and launches a thread;
 * whatever that thread reports is posted through the event loop and dropped on arrival if its
 * number is no longer the current one. The number and the running flag are touched on the window's
 * thread alone, so they need no lock. Cancelled threads stay in the list until a later start() or
 * the destructor lets them go.
 */
#include "runs/plan_search.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "quirewell/split_error.h"
#include "runs/thread_sync.h"

namespace quirewell {

PlanSearch::PlanSearch(SplitEngine::Plan plan, QObject* parent) : QObject(parent), plan_(std::move(plan)) {
    qRegisterMetaType<quirewell::SplitPlan>("quirewell::SplitPlan");
}

PlanSearch::~PlanSearch() {
    // All are asked before any is waited for, so they wind down side by side and not one after
    // another.
    for (auto& thread : threads_) thread->requestInterruption();
    for (auto& thread : threads_) {
        thread->wait();
        thread_joined(thread.get());
    }
}

void PlanSearch::reap() {
    // The order of the threads that stay is kept, so the last one is still the latest, as cancel()
    // expects.
    threads_.erase(std::remove_if(threads_.begin(), threads_.end(),
                                  [](const std::unique_ptr<QThread>& thread) {
                                      if (!thread->isFinished()) return false;
                                      thread_joined(thread.get());
                                      return true;
                                  }),
                   threads_.end());
}

bool PlanSearch::idle() const {
    return std::all_of(threads_.begin(), threads_.end(),
                       [](const std::unique_ptr<QThread>& thread) { return thread->isFinished(); });
}

void PlanSearch::cancel() {
    ++search_number_;  // what the search going still sends is dropped
    running_ = false;
    // Asking the last thread is enough: start() calls cancel() first, so the ones before it were
    // asked when they were replaced.
    if (!threads_.empty()) threads_.back()->requestInterruption();
}

void PlanSearch::start(const QString& input, const SplitOptions& options) {
    cancel();
    reap();
    running_ = true;
    // cancel() has already raised the number once, so the first search is number 2 and the second
    // number 4.
    const quint64 number = ++search_number_;
    // Delivered on the window's thread, and only while this search is the
    // latest; `this` outlives every search's thread (see the destructor).
    const auto deliver = [this, number](auto what) {
        QMetaObject::invokeMethod(
            this,
            [this, number, what = std::move(what)]() mutable {
                if (number == search_number_ && running_) what();
            },
            Qt::QueuedConnection);
    };
    const SplitEngine::Plan plan = plan_;
    const std::string path = to_native_path(input);
    std::unique_ptr<QThread> thread(QThread::create([this, deliver, plan, path, options] {
        QThread* self = QThread::currentThread();
        SplitOptions searching = options;
        searching.stop_requested = [self] { return self->isInterruptionRequested(); };
        // The engine may report from a helper thread of its own.
        std::atomic<int> shown{-1};
        const ProgressCallback progress = [this, deliver, &shown](int percent) {
            // A percentage equal to the last one is not posted again: 10, 10, 11 sends two events.
            if (shown.exchange(percent) == percent) return;
            deliver([this, percent] { emit this->progress(percent); });
        };
        try {
            SplitPlan found_plan = plan(path, searching, progress);
            deliver([this, found_plan = std::move(found_plan)] {
                // Cleared before the signal, so that a slot may call start() at once without its
                // new search being marked as ended.
                running_ = false;
                emit found(found_plan);
            });
        } catch (const SplitError& e) {
            // A search stops only when it is no longer wanted.
            if (e.kind() != SplitError::Kind::Stopped) {
                const QString message = QString::fromStdString(e.what());
                deliver([this, message] {
                    running_ = false;
                    emit failed(message);
                });
            }
        } catch (const std::exception& e) {
            const QString message = QString::fromStdString(e.what());
            deliver([this, message] {
                running_ = false;
                emit failed(message);
            });
        } catch (...) {
            deliver([this] {
                running_ = false;
                emit failed(text::unknown_search_error());
            });
        }
        thread_ends(self);
    }));
    thread->start();
    threads_.push_back(std::move(thread));
}

}  // namespace quirewell
