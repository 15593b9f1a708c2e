#include "page_gate.h"

#include <chrono>

namespace quirewell::test {

void PageGate::hold_after(int page) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_page_ = page;
    held_ = false;
    released_ = false;
}

SplitEngine PageGate::engine() {
    SplitEngine gated = real_split_engine();
    gated.split = [this](const std::string& input_path, const std::string& output_dir,
                         const ProgressCallback& progress, const SplitOptions& options) {
        int page = 0;
        return split_pdf_file(
            input_path, output_dir,
            [&](int percent) {
                if (progress) progress(percent);
                after_page(++page, options);
            },
            options);
    };
    return gated;
}

bool PageGate::wait_until_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
}

bool PageGate::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ && !released_;
}

void PageGate::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void PageGate::after_page(int page, const SplitOptions& options) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (page != hold_page_) return;
    held_ = true;
    changed_.notify_all();
    // A stop request is a flag, not a notification, so it is looked at every
    // few milliseconds; the engine then stops before the next page. A run
    // whose stop request never arrives goes on after 30 seconds, so a broken
    // stop fails its test instead of hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released_ && !(options.stop_requested && options.stop_requested()) &&
           std::chrono::steady_clock::now() < give_up) {
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
}

}  // namespace quirewell::test
