/*
 * Runs a split worker on its own thread against small generated PDFs and checks which signals it
 * sends on success, failure and interruption. Each test attaches the spies before start(), waits
 * for the thread's end, and only then reads what was recorded. The end is waited for rather than a
 * particular signal, so the tests can also check that the other outcomes were not signalled.
 */
#include "runs/split_worker.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "gui_test_support.h"
#include "pdf_builder.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Spies on everything a worker says. The finished spy is on the worker's own
// finished(SplitResult), picked by its exact type.
struct WorkerSpies {
    // Members are initialised in the order they are declared, so gui_side must stay declared
    // before ended, which spies on it. Setting the object name turns the thread's end into a
    // signal sent on the test's thread.
    explicit WorkerSpies(SplitWorker& worker)
        : progress(&worker, &SplitWorker::progress),
          finished(&worker, qOverload<const SplitResult&>(&SplitWorker::finished)),
          stopped(&worker, &SplitWorker::stopped),
          error(&worker, &SplitWorker::error),
          ended(&gui_side, &QObject::objectNameChanged) {
        // The thread's end is passed on through this thread's event queue, so
        // it cannot come and go before wait_for_end() starts listening.
        QObject::connect(
            &worker, &QThread::finished, &gui_side,
            [this] { gui_side.setObjectName(QStringLiteral("ended")); }, Qt::QueuedConnection);
    }

    // The count is looked at first because wait() only notices a new signal: an end already
    // delivered would otherwise cost the full 30 seconds and report failure.
    bool wait_for_end() { return ended.count() > 0 || ended.wait(30000); }

    QList<int> percents() const {
        QList<int> values;
        // Each entry holds one emission's arguments; the percentage is the first.
        for (const QList<QVariant>& args : progress) values << args.at(0).toInt();
        return values;
    }

    QSignalSpy progress;
    QSignalSpy finished;
    QSignalSpy stopped;
    QSignalSpy error;
    QObject gui_side;
    QSignalSpy ended;
};

TEST(SplitWorkerTest, FinishedCarriesTheSplitResult) {
    TempDir tmp;
    write_simple_pdf(tmp.file("three.pdf"), 3);
    const std::string out = tmp.file("out");
    SplitWorker worker(q(tmp.file("three.pdf")), q(out));
    WorkerSpies spies(worker);
    worker.start();
    ASSERT_TRUE(spies.wait_for_end());

    EXPECT_EQ(spies.error.count(), 0);
    ASSERT_EQ(spies.finished.count(), 1);
    const auto result = spies.finished.at(0).at(0).value<SplitResult>();
    EXPECT_EQ(result.input_path, tmp.file("three.pdf"));
    EXPECT_EQ(result.output_dir, out);
    EXPECT_EQ(result.total_pages, 3);
    EXPECT_EQ(result.created_files,
              (std::vector<std::string>{out + "/three_page_1.pdf", out + "/three_page_2.pdf",
                                        out + "/three_page_3.pdf"}));
    // Percentages are rounded down: page 1 of 3 is 33, page 2 is 66.
    EXPECT_EQ(spies.percents(), (QList<int>{33, 66, 100}));
}

TEST(SplitWorkerTest, FailureIsOneErrorWithTheEngineMessage) {
    TempDir tmp;
    const std::string missing = tmp.file("missing.pdf");
    // Building a worker for a missing file does not fail here; the failure arrives as a signal
    // once it runs.
    SplitWorker worker(q(missing), q(tmp.file("out")));
    WorkerSpies spies(worker);
    worker.start();
    ASSERT_TRUE(spies.wait_for_end());

    EXPECT_EQ(spies.finished.count(), 0);
    ASSERT_EQ(spies.error.count(), 1);
    EXPECT_EQ(spies.error.at(0).at(0).toString(), q("File not found: " + missing));
}

TEST(SplitWorkerTest, InterruptionStopsAfterThePageInHand) {
    TempDir tmp;
    write_simple_pdf(tmp.file("five.pdf"), 5);
    SplitWorker worker(q(tmp.file("five.pdf")), q(tmp.file("out")));
    // Asked to stop while the first page's progress is being reported.
    QObject::connect(
        &worker, &SplitWorker::progress, &worker, [&worker] { worker.requestInterruption(); },
        Qt::DirectConnection);
    // The direct connection above runs the request inside the emit, before the worker can go on to
    // page 2. A queued one would wait for this thread's event loop and could come too late.
    WorkerSpies spies(worker);
    worker.start();
    ASSERT_TRUE(spies.wait_for_end());

    EXPECT_EQ(spies.percents(), (QList<int>{20}));
    EXPECT_EQ(spies.finished.count(), 0);
    EXPECT_EQ(spies.error.count(), 0);
    ASSERT_EQ(spies.stopped.count(), 1);
    // The signal carries the pages done and then the total: 1 of 5, matching the single 20 percent
    // report.
    EXPECT_EQ(spies.stopped.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spies.stopped.at(0).at(1).toInt(), 5);
    EXPECT_EQ(worker.outcome().kind, SplitWorker::Outcome::Kind::Stopped);
    // The page finished before the stop stays on disk.
    EXPECT_EQ(file_names_in(tmp.path() / "out"), (std::vector<std::string>{"five_page_1.pdf"}));
}

}  // namespace
}  // namespace quirewell::test
