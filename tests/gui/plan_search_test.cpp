// The searches the window runs for a plan: one counts at a time, and what a
// search no longer wanted finds is never signalled.
#include "runs/plan_search.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "gui_test_support.h"

namespace quirewell::test {
namespace {

// A plan call the test lets end one search at a time: each search waits
// until the test lets its number go, then finds a plan whose page count is
// its number; it stops when asked only if `obeys_stop`.
class HeldPlans {
public:
    SplitEngine::Plan plan() {
        return [this](const std::string&, const SplitOptions& options, const ProgressCallback&) {
            std::unique_lock<std::mutex> lock(mutex_);
            const int number = static_cast<int>(threads_.size());
            threads_.push_back(QThread::currentThread());
            changed_.notify_all();
            // A stop request is a flag, not a notification: it is looked at
            // every few milliseconds.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (number >= let_go_ && !(obeys_stop && options.stop_requested()) &&
                   std::chrono::steady_clock::now() < give_up)
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            SplitPlan found;
            found.total_pages = number;
            return found;
        };
    }
    // Lets searches 0 to `count` - 1 end.
    void let_go(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        let_go_ = count;
        changed_.notify_all();
    }
    // The thread of search `number`, once it has reached the plan call.
    QThread* thread(int number) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return static_cast<int>(threads_.size()) > number; });
        return static_cast<int>(threads_.size()) > number ? threads_[static_cast<size_t>(number)] : nullptr;
    }

    bool obeys_stop = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QThread*> threads_;
    int let_go_ = 0;
};

// The first search, superseded, ends while the second still goes: nothing
// of it is signalled, and the second's plan is, once.
TEST(PlanSearch, OnlyTheLatestSearchIsHeard) {
    HeldPlans plans;
    PlanSearch search(plans.plan());
    QSignalSpy found(&search, &PlanSearch::found);
    search.start(QStringLiteral("a.pdf"), SplitOptions());
    QThread* first = plans.thread(0);
    ASSERT_NE(first, nullptr);
    search.start(QStringLiteral("b.pdf"), SplitOptions());
    ASSERT_NE(plans.thread(1), nullptr);

    plans.let_go(1);
    ASSERT_TRUE(QTest::qWaitFor([first] { return first->isFinished(); }, 10000));
    drain_posted_events();
    EXPECT_EQ(found.size(), 0);
    EXPECT_TRUE(search.running());

    plans.let_go(2);
    ASSERT_TRUE(found.wait(10000));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0].value<SplitPlan>().total_pages, 1);
    EXPECT_FALSE(search.running());
}

// A search cancelled, or going when its owner goes, is asked to stop and
// says nothing more.
TEST(PlanSearch, CancelledAndDestroyedSearchesStop) {
    HeldPlans plans;
    plans.obeys_stop = true;
    auto search = std::make_unique<PlanSearch>(plans.plan());
    QSignalSpy found(search.get(), &PlanSearch::found);
    search->start(QStringLiteral("a.pdf"), SplitOptions());
    QThread* first = plans.thread(0);
    ASSERT_NE(first, nullptr);
    search->cancel();
    EXPECT_FALSE(search->running());
    ASSERT_TRUE(QTest::qWaitFor([first] { return first->isFinished(); }, 5000));
    drain_posted_events();
    EXPECT_EQ(found.size(), 0);

    search->start(QStringLiteral("a.pdf"), SplitOptions());
    ASSERT_NE(plans.thread(1), nullptr);
    const auto before = std::chrono::steady_clock::now();
    search.reset();  // waits for the search, which stops at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quirewell::test
