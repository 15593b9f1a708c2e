#pragma once

#include <mupdf/fitz.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "quirewell/page_render.h"

// Drawing a page within its limits: a device that asks before each drawing
// operation whether to go on, and a watchdog that ends the page between
// operators that draw nothing.
namespace quirewell::internal {

// What the drawing device asks before each drawing operation.
struct Watch {
    const RenderLimits* limits;
    std::chrono::steady_clock::time_point deadline;
    bool stopped;   // limits->stop said so
    bool too_slow;  // the deadline passed
};

// Ends a page's drawing at its deadline, or when the caller's stop() says
// so, even where the page calls no drawing operation for a long time (a
// content stream of operators that draw nothing): a thread of its own sets
// the cookie's abort flag, which MuPDF's interpreter reads before every
// operator, as MuPDF means the cookie to be used from another thread. The
// thread ends when the watchdog is destroyed.
class Watchdog {
public:
    Watchdog(fz_cookie* cookie, const RenderLimits& limits, std::chrono::steady_clock::time_point deadline)
        : thread_([this, cookie, &limits, deadline] { watch(cookie, limits, deadline); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { finish(); }

    // Ends the watch; what it saw stays readable.
    void finish() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    bool too_slow() const { return too_slow_.load(); }
    bool stopped() const { return stopped_.load(); }

private:
    // How often stop() is asked between drawing operations.
    static constexpr std::chrono::milliseconds kStopPoll{20};

    void watch(fz_cookie* cookie, const RenderLimits& limits,
               std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                too_slow_ = true;
                break;
            }
            if (limits.stop && limits.stop()) {
                stopped_ = true;
                break;
            }
            wake_.wait_until(lock, std::min(deadline, now + kStopPoll));
        }
        if (too_slow_ || stopped_) __atomic_store_n(&cookie->abort, 1, __ATOMIC_RELAXED);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> too_slow_{false};
    std::atomic<bool> stopped_{false};
    std::thread thread_;  // last: started once the rest is ready
};

// Draws `page` with `ctm` onto `pixmap` through a device that asks `watch`
// before each drawing operation and sets the cookie's abort flag when it
// says stop. May longjmp; call only inside guarded().
void draw_page(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_pixmap* pixmap, fz_cookie* cookie,
               Watch* watch);

}  // namespace quirewell::internal
