#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "runs/split_engine.h"

namespace quirewell::test {

// The real engine's plan call, with a gate before it looks at any page: a
// search is held there, having said `percent` of progress, until the test
// releases it or the search is asked to stop (or 10 seconds have passed).
// So a test sees a search that is surely still going, without a large file
// or a sleep. Records what each search asked for.
//
// The gate must outlive every search that uses it.
class SearchGate {
public:
    // Holds the following searches (all of them, or only the next one), each
    // after saying `percent` of progress.
    void hold(int percent = 40, bool only_next = false);
    // A held search that is asked to stop goes on anyway once released, as
    // an engine would that looks at its stop request too late.
    void finish_despite_stop() { despite_stop_ = true; }

    // The engine to give the window: the real one with a gated plan call.
    SplitEngine engine();

    // Blocks until `count` searches in all have been held; false after 30 s.
    bool wait_until_held(int count = 1);
    // Lets every held search (and any later one) go on.
    void release();
    // How many searches were asked to stop while held, and how many have
    // returned from the gate (found, failed or stopped).
    int stopped();
    int ended();
    // What each search that reached the gate looked for, in order.
    std::vector<PlanOptions> asked();

private:
    // Called on the search's thread; true when it was asked to stop.
    bool wait_at_gate(const SplitOptions& options, const ProgressCallback& progress);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool only_next_ = false;
    bool despite_stop_ = false;
    int percent_ = 40;
    int held_ = 0;
    int stopped_ = 0;
    int ended_ = 0;
    bool released_ = false;
    std::vector<PlanOptions> asked_;
};

}  // namespace quirewell::test
