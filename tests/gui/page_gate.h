#pragma once

#include <condition_variable>
#include <mutex>

#include "runs/split_engine.h"

namespace quirewell::test {

// The real engine, with a gate after a chosen page: a run is held there, its
// progress for that page already sent, until the test releases it or the run
// is asked to stop (or 10 seconds have passed). So a test sees a run that is
// surely still going, at a page it chose, without a large file or a sleep.
//
// The gate must outlive every run that uses it.
class PageGate {
public:
    // Holds every following run after its `page`-th page (counted from 1);
    // 0 holds none.
    void hold_after(int page);

    // The engine to give the window: count_pdf_pages() and a gated split.
    SplitEngine engine();

    // Blocks until a run is held at the gate; false after 30 seconds.
    bool wait_until_held();

    // Whether a run is held at the gate now, for waiting while the window's
    // events are delivered (a queue starts its next file on an event).
    bool held();

    // Lets the held run (and any later one) go on.
    void release();

private:
    // Called on the worker thread after each page.
    void after_page(int page, const SplitOptions& options);

    std::mutex mutex_;
    std::condition_variable changed_;
    int hold_page_ = 0;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace quirewell::test
