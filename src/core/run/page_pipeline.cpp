/*
 * Builds page files on POSIX threads and hands them to one taker in page order. With n producers,
 * page i is built by producer i % n, so the taker knows from its own count which ring holds the
 * next page. One mutex guards the rings, their counters and the stop flag. One condition variable
 * signals both a page made ready and room made in a ring, so every change wakes all waiters.
 */
#include "run/page_pipeline.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

namespace quirewell {

PagePipeline::PagePipeline(int pages, BuildPage build)
    : PagePipeline(pages, std::vector<BuildPage>{std::move(build)}) {}

PagePipeline::PagePipeline(int pages, std::vector<BuildPage> builders) : pages_(pages) {
    for (size_t i = 0; i < builders.size(); ++i) {
        auto producer = std::make_unique<Producer>();
        producer->owner = this;
        producer->number = i;
        producer->build = std::move(builders[i]);
        producers_.push_back(std::move(producer));
    }
    // std::thread cannot be given a stack size, hence the pthread calls.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    // The producers take no asynchronous signals: they go to the calling
    // thread, which writes the page files (see remove_partial_files_on_interrupt).
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so the mask is set around the creation and
    // put back afterwards.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    size_t started = 0;
    int error = 0;
    for (; started < producers_.size(); ++started) {
        Producer* producer = producers_[started].get();
        error = pthread_create(&producer->thread, &attr, &PagePipeline::start, producer);
        if (error != 0) break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        // The destructor does not run for a constructor that throws, so the threads already
        // running are joined here, before the members they use go away.
        stop_and_join(started);
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
}

PagePipeline::~PagePipeline() { stop_and_join(producers_.size()); }

void PagePipeline::stop_and_join(size_t started) {
    {
        // Set under the mutex, so that a producer that has just tested its condition and is about
        // to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (size_t i = 0; i < started; ++i) pthread_join(producers_[i]->thread, nullptr);
}

void* PagePipeline::start(void* producer) {
    Producer* self = static_cast<Producer*>(producer);
    self->owner->run(*self);
    return nullptr;
}

PageFile PagePipeline::next(const std::function<void()>& waiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    Producer& producer = *producers_[taken_ % producers_.size()];
    if (!waiting) {
        changed_.wait(lock, [&] { return producer.count > 0; });
    } else {
        // The lock is released around waiting(), so producers can hand over pages while the
        // callback runs.
        while (!changed_.wait_for(lock, kWaitSlice, [&] { return producer.count > 0; })) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    Page page = std::move(producer.ready[producer.first]);
    producer.first = (producer.first + 1) % kAhead;
    --producer.count;
    producer.bytes -= page.file.size;
    ++taken_;
    changed_.notify_all();
    if (page.error) std::rethrow_exception(page.error);
    return std::move(page.file);
}

void PagePipeline::run(Producer& producer) {
    const size_t step = producers_.size();
    for (size_t i = producer.number; i < static_cast<size_t>(pages_); i += step) {
        // Room is made before the page is built rather than after, so a
        // producer whose ready pages are large holds no further one in hand.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] {
                // The bytes are tested before the next page is built, so a ring can pass
                // kAheadBytes by that one page.
                return stopping_ || producer.count == 0 ||
                       (producer.count < kAhead && producer.bytes < kAheadBytes);
            });
            if (stopping_) return;
        }
        // Building runs without the lock; otherwise the producers would work one at a time.
        Page page;
        try {
            page.file = producer.build(static_cast<int>(i));
        } catch (...) {
            page.error = std::current_exception();
        }
        // Only this producer adds to its ring: the room is still there.
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        const bool failed = page.error != nullptr;
        producer.bytes += page.file.size;
        // The slot after the newest page, wrapping round: with first 6 and count 3 it is (6 + 3) %
        // 8 = 1.
        producer.ready[(producer.first + producer.count) % kAhead] = std::move(page);
        ++producer.count;
        changed_.notify_all();
        // A failed page is the last one this producer hands over, so a later next() that comes
        // round to it would wait forever.
        if (failed) return;
    }
}

}  // namespace quirewell
