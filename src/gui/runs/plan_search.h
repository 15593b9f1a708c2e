#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "quirewell/split_plan.h"
#include "runs/split_engine.h"

class QThread;

Q_DECLARE_METATYPE(quirewell::SplitPlan)

namespace quirewell {

// Looks through a file for what its plan needs before the plan can be shown
// (the blank pages, the pages where a text appears), off the window's
// thread: each search runs the engine's plan call on a thread of its own,
// and so with an engine context of its own.
//
// One search counts at a time. A new search, or cancel(), asks the one
// going to stop before its next page and drops whatever it still has to
// say; the window never waits for it. Its signals come on the window's
// thread, each for the latest search only, which ends with exactly one of
// found() and failed() unless it was cancelled.
class PlanSearch : public QObject {
    Q_OBJECT

public:
    // `plan` is the engine call, made on the search's thread.
    explicit PlanSearch(SplitEngine::Plan plan, QObject* parent = nullptr);
    // Asks every search still going to stop and waits for its thread: each
    // ends at its next page.
    ~PlanSearch() override;

    // Starts planning `input` with `options` (their stop_requested is the
    // search's own); the search before, if any, is cancelled.
    void start(const QString& input, const SplitOptions& options);
    // Asks the search going to stop; nothing more is signalled for it.
    void cancel();
    // From start() until found(), failed() or cancel().
    bool running() const { return running_; }
    // Every search's thread has returned, cancelled ones too (what they
    // sent is then posted).
    bool idle() const;

signals:
    // The percentage of the pages looked at, when it changes.
    void progress(int percent);
    void found(const quirewell::SplitPlan& plan);
    // The engine's message, for people: no page matches, every page is
    // blank, the file cannot be read...
    void failed(const QString& message);

private:
    // Lets go of the threads that have returned.
    void reap();

    const SplitEngine::Plan plan_;
    // Every search's thread, the latest last; each is kept until it has
    // returned, so that none is destroyed while it runs.
    std::vector<std::unique_ptr<QThread>> threads_;
    quint64 search_number_ = 0;
    bool running_ = false;
};

}  // namespace quirewell
