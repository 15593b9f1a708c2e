/*
 * Wraps the real engine's plan call so that a test can hold a search in progress. The search's
 * thread passes through wait_at_gate() and then either throws Stopped or goes on to the real
 * planning, while the test's thread steers and watches it. Both sides share the counters and flags
 * under one mutex, and changed_ wakes whichever side is waiting.
 */
#include "search_gate.h"

#include <chrono>

#include "quirewell/split_error.h"

namespace quirewell::test {

void SearchGate::hold(int percent, bool only_next) {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    only_next_ = only_next;
    percent_ = percent;
    // Clears an earlier release(); otherwise the wait loop would end at once and hold nothing.
    released_ = false;
}

SplitEngine SearchGate::engine() {
    SplitEngine gated = real_split_engine();
    gated.plan = [this](const std::string& input_path, const SplitOptions& options,
                        const ProgressCallback& progress) {
        // Counts the search as ended on every way out, by return or by exception. wait_at_gate()
        // has dropped its lock by then, so taking the mutex here cannot deadlock.
        struct Ended {
            SearchGate& gate;
            ~Ended() {
                std::lock_guard<std::mutex> lock(gate.mutex_);
                ++gate.ended_;
                gate.changed_.notify_all();
            }
        } ended{*this};
        const bool stop = wait_at_gate(options, progress);
        if (stop && !despite_stop_) throw SplitError(SplitError::Kind::Stopped, "Stopped at the gate.");
        SplitOptions going = options;
        // The stop request may still be set, and the real planning would then stop on it.
        if (despite_stop_) going.stop_requested = nullptr;
        return plan_pdf_split(input_path, going, progress);
    };
    return gated;
}

bool SearchGate::wait_at_gate(const SplitOptions& options, const ProgressCallback& progress) {
    std::unique_lock<std::mutex> lock(mutex_);
    asked_.push_back(options.parts);
    if (!holding_) return false;
    // Closed before the wait, so a later search passes while this one is still held.
    if (only_next_) holding_ = false;
    ++held_;
    changed_.notify_all();
    if (progress) {
        // The callback is foreign code and runs without the lock, so it cannot block the test's
        // calls to the gate.
        lock.unlock();
        progress(percent_);
        lock.lock();
    }
    // A stop request is a flag, not a notification: it is looked at every
    // few milliseconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool stop = false;
    while (!released_ && std::chrono::steady_clock::now() < give_up) {
        // Checking stop first counts a search once, even when it stays held after the request.
        if (!stop && options.stop_requested && options.stop_requested()) {
            stop = true;
            ++stopped_;
            changed_.notify_all();
            if (!despite_stop_) break;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return stop;
}

bool SearchGate::wait_until_held(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // held_ is never reset, so after a second hold() a test waits for 2, not 1.
    return changed_.wait_for(lock, std::chrono::seconds(30), [this, count] { return held_ >= count; });
}

void SearchGate::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    holding_ = false;
    changed_.notify_all();
}

int SearchGate::stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

int SearchGate::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

std::vector<PlanOptions> SearchGate::asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

}  // namespace quirewell::test
