/*
 * Runs a producer thread that fills a small ring of finished pages while the caller empties it in
 * page order. Both sides change the ring under one mutex and wait on one condition variable. Pages
 * are built outside the lock, so a slow build never holds up taking a page already in the ring.
 */
#include "page_pipeline.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

namespace quirewell {

PagePipeline::PagePipeline(int pages, BuildPage build) : pages_(pages), build_(std::move(build)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    // The producer takes no asynchronous signals: they go to the calling
    // thread, which writes the page files (see remove_partial_files_on_interrupt).
    sigset_t all, previous;
    // A new thread inherits its creator's signal mask, so the block must come before
    // pthread_create.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int error = pthread_create(&thread_, &attr, &PagePipeline::start, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attr);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start a thread");
}

PagePipeline::~PagePipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // run() uses the members until it returns, so they must outlive the thread; a build in
    // progress is waited for.
    pthread_join(thread_, nullptr);
}

void* PagePipeline::start(void* self) {
    static_cast<PagePipeline*>(self)->run();
    return nullptr;
}

PageFile PagePipeline::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return count_ > 0; });
    Page page = std::move(ready_[first_]);
    first_ = (first_ + 1) % kAhead;
    --count_;
    changed_.notify_all();
    if (page.error) std::rethrow_exception(page.error);
    return std::move(page.file);
}

void PagePipeline::run() {
    for (int i = 0; i < pages_; ++i) {
        Page page;
        try {
            page.file = build_(i);
        } catch (...) {
            page.error = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || count_ < kAhead; });
        if (stopping_) return;
        const bool failed = page.error != nullptr;
        // The free slot follows the filled ones, wrapping round: with kAhead 2, first_ 1 and
        // count_ 1, it is slot 0.
        ready_[(first_ + count_) % kAhead] = std::move(page);
        ++count_;
        changed_.notify_all();
        if (failed) return;
    }
}

}  // namespace quirewell
