// Times the page strip on a large document, as a person would use it: the
// strip opened on the file, then a drag through it, then a jump to the end.
// Prints how long the pictures in view took to come and the longest the GUI
// thread went without turning its event loop. Not a test: run it by hand
// (see bench/README.md), under /usr/bin/time -v for the peak memory.
//
//   strip_probe FILE.pdf          open, a second's pause, a drag, a jump to the end
//   strip_probe FILE.pdf --at-once   the jump to the end as soon as the first pictures show
//   strip_probe FILE.pdf --shot OUT.png [SCROLL_TO_PAGE]
//                                    a picture of the strip with the file's
//                                    bookmark parts (or parts of 3 pages)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "strip/page_strip.h"
#include "quirewell/pdf_splitter.h"

using quirewell::PageStrip;

namespace {

// The longest time between two turns of the event loop.
class StallWatch : public QObject {
public:
    StallWatch() {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        timer_.start(1);
    }
    void reset() { worst_ = 0; last_ = -1; }
    double worst_ms() const { return worst_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 worst_ = 0;
};

bool all_shown(const PageStrip& strip, int first, int last) {
    for (int page = first; page <= last; ++page)
        if (!strip.has_thumbnail(page) && !strip.has_placeholder(page)) return false;
    return true;
}

// Runs the event loop until the pages in view all show; returns the
// milliseconds that took, or -1 after 20 seconds.
double wait_for_view(PageStrip& strip, QElapsedTimer& since) {
    QEventLoop loop;
    auto check = [&] {
        int lo = 0, hi = 0;
        const int origin = strip.page_rect(1).left();
        const int pitch = strip.page_count() > 1 ? strip.page_rect(2).left() - origin : 1;
        for (int page = std::max(1, -origin / pitch - 1); page <= strip.page_count(); ++page) {
            // Only the pages whose picture box is inside the viewport.
            const QRect box = strip.page_rect(page);
            if (box.right() < 0) continue;
            if (box.left() >= strip.viewport()->width()) break;
            if (!lo) lo = page;
            hi = page;
        }
        if (lo && all_shown(strip, lo, hi)) loop.quit();
    };
    QObject::connect(&strip, &PageStrip::thumbnail_shown, &loop, check);
    QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
    QTimer::singleShot(0, &loop, check);
    if (loop.exec() != 0) return -1;
    return since.nsecsElapsed() / 1e6;
}

// Shows the strip with a plan on the file and saves a picture of it.
int shoot(const std::string& path, const char* out, int page) {
    quirewell::SplitOptions options;
    options.parts.kind = quirewell::PlanKind::Bookmarks;
    quirewell::SplitPlan plan;
    try {
        plan = quirewell::plan_pdf_split(path, options);
    } catch (const std::exception&) {
        options.parts = quirewell::PlanOptions{quirewell::PlanKind::Every, "3", std::nullopt};
        plan = quirewell::plan_pdf_split(path, options);
    }
    std::vector<quirewell::Bookmark> titles;
    for (const quirewell::PlanPart& part : plan.parts)
        if (!part.title.empty()) titles.push_back(quirewell::Bookmark{1, part.title, part.first});
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: white;"));
    PageStrip strip(&window);
    window.resize(760, strip.sizeHint().height() + 20);
    strip.setGeometry(10, 10, 740, strip.sizeHint().height());
    window.show();
    strip.set_file(QString::fromStdString(path), "", plan.total_pages);
    strip.set_plan(plan.parts, titles);
    strip.scroll_to_page(page);
    strip.setFocus();
    QElapsedTimer clock;
    clock.start();
    wait_for_view(strip, clock);
    return window.grab().save(QString::fromLocal8Bit(out)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: strip_probe FILE.pdf [--at-once]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::string path = argv[1];
    const bool at_once = argc > 2 && std::string(argv[2]) == "--at-once";
    if (argc > 3 && std::string(argv[2]) == "--shot") return shoot(path, argv[3], argc > 4 ? std::atoi(argv[4]) : 1);
    const int width = 760;  // the window's content at its widest

    QElapsedTimer clock;
    clock.start();
    const int pages = quirewell::count_pdf_pages(path);
    std::printf("pages: %d (counted in %.0f ms)\n", pages, clock.nsecsElapsed() / 1e6);

    PageStrip strip;
    strip.resize(width, strip.sizeHint().height());
    strip.show();
    StallWatch stalls;
    QApplication::processEvents();

    stalls.reset();
    clock.restart();
    strip.set_file(QString::fromStdString(path), "", pages);
    const double first = wait_for_view(strip, clock);
    std::printf("first pictures in view: %.0f ms\n", first);
    std::printf("  worst stall: %.1f ms\n", stalls.worst_ms());

    if (!at_once) {
        // A second's look at the first pages.
        stalls.reset();
        QEventLoop look;
        QTimer::singleShot(1000, &look, &QEventLoop::quit);
        look.exec();
        std::printf("a second later: worst stall %.1f ms\n", stalls.worst_ms());
    }

    // A drag through the first tenth of the file, 60 steps a second, as a
    // scroll bar dragged by hand; then a stop.
    QScrollBar* bar = strip.horizontalScrollBar();
    int target = bar->maximum() / 10;
    stalls.reset();
    QEventLoop drag;
    QTimer step;
    if (at_once) target = 0;
    QObject::connect(&step, &QTimer::timeout, &drag, [&] {
        bar->setValue(std::min(target, bar->value() + 400));
        if (bar->value() >= target) drag.quit();
    });
    if (target > 0) {
        step.start(16);
        drag.exec();
        step.stop();
        clock.restart();
        const double after_drag = wait_for_view(strip, clock);
        std::printf("after a drag (%d px): pictures in %.0f ms, worst stall %.1f ms\n", target, after_drag,
                    stalls.worst_ms());
    }

    // A jump to the end.
    stalls.reset();
    clock.restart();
    strip.scroll_to_page(pages);
    const double after_jump = wait_for_view(strip, clock);
    std::printf("after a jump to the end: pictures in %.0f ms, worst stall %.1f ms\n", after_jump,
                stalls.worst_ms());
    return 0;
}
