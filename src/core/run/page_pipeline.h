#pragma once

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/budgets.h"
#include "copy/page_file.h"

namespace quirewell {

// Builds page files on producer threads, each at most kAhead pages (or
// kAheadBytes) ahead of the thread that takes them in order with next(), so
// building pages overlaps writing them. With several builders, builder w builds pages w,
// w + n, w + 2n, ... on a thread of its own. A failure while building a page
// is handed over in that page's place, so the pages before it are still
// taken first, as in a plain loop. Destroying the pipeline stops the
// producers before they build another page and waits for them.
class PagePipeline {
public:
    using BuildPage = std::function<PageFile(int index)>;
    static constexpr size_t kAhead = 8;
    // A producer stops early when the pages it has ready hold this many
    // bytes (see budgets.h).
    static constexpr size_t kAheadBytes = internal::budgets::kPipelineAheadBytes;
    // A producer's stack: the page copy recurses over nested objects, to a
    // bounded depth that fits in this.
    static constexpr size_t kStackSize = 256 * 1024 * 1024;

    // Starts building pages 0 .. pages-1 with `builders` (at least one), each
    // of which runs on its own producer thread only. Throws
    // std::system_error when a thread does not start.
    PagePipeline(int pages, std::vector<BuildPage> builders);
    PagePipeline(int pages, BuildPage build);
    ~PagePipeline();
    PagePipeline(const PagePipeline&) = delete;
    PagePipeline& operator=(const PagePipeline&) = delete;

    // The next page's file; rethrows the failure that took its place. Call
    // at most `pages` times, and not again after a failure. While it waits,
    // `waiting` (when given) is called on this thread every kWaitSlice.
    PageFile next(const std::function<void()>& waiting = {});
    static constexpr std::chrono::milliseconds kWaitSlice{50};

private:
    struct Page {
        PageFile file;
        std::exception_ptr error;
    };
    // One producer and the pages it has built that were not taken yet: a
    // ring of kAhead slots, so handing a page over never allocates.
    struct Producer {
        PagePipeline* owner = nullptr;
        size_t number = 0;
        BuildPage build;
        std::array<Page, kAhead> ready;
        size_t first = 0;
        size_t count = 0;
        size_t bytes = 0;  // of the pages in `ready`
        pthread_t thread{};
    };

    static void* start(void* producer);
    void run(Producer& producer);
    void stop_and_join(size_t started);

    const int pages_;
    std::vector<std::unique_ptr<Producer>> producers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t taken_ = 0;
    bool stopping_ = false;
};

}  // namespace quirewell
