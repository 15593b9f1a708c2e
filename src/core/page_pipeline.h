#pragma once

#include <pthread.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

#include "page_file.h"

namespace quirewell {

// Builds page files on a second thread, at most kAhead pages ahead of the
// thread that takes them with next(), so building the next page overlaps
// writing this one. A failure while building a page is handed over in that
// page's place, so the pages before it are still taken first, as in a plain
// loop. Destroying the pipeline stops the producer before it builds another
// page and waits for it.
class PagePipeline {
public:
    using BuildPage = std::function<PageFile(int index)>;
    static constexpr size_t kAhead = 2;
    // The producer's stack: the page copy recurses over nested objects, to a
    // bounded depth that fits in this.
    static constexpr size_t kStackSize = 256 * 1024 * 1024;

    // Starts building pages 0 .. pages-1 with `build`, which runs on the
    // producer thread only. Throws std::system_error when no thread starts.
    PagePipeline(int pages, BuildPage build);
    ~PagePipeline();
    PagePipeline(const PagePipeline&) = delete;
    PagePipeline& operator=(const PagePipeline&) = delete;

    // The next page's file; rethrows the failure that took its place. Call
    // at most `pages` times, and not again after a failure.
    PageFile next();

private:
    struct Page {
        PageFile file;
        std::exception_ptr error;
    };

    static void* start(void* self);
    void run();

    const int pages_;
    const BuildPage build_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A ring of kAhead slots, so handing a page over never allocates.
    std::array<Page, kAhead> ready_;
    size_t first_ = 0;
    size_t count_ = 0;
    bool stopping_ = false;
    pthread_t thread_{};
};

}  // namespace quirewell
