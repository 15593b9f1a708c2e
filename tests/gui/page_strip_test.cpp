#include "strip/page_strip.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "gui_test_support.h"
#include "pdf_builder.h"
#include "quirewell/page_render.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_plan.h"
#include "strip/thumbnail_loader.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

// Pages the test controls: each file's pages are one plain colour, some
// pages are damaged, and the pages of one file can be held until the strip
// gives them up. Logs what was asked for.
class FakePages {
public:
    struct Drawn {
        QString path;
        int page;
        bool stopped;  // held, then given up
    };

    static QRgb colour_of(const QString& path) { return path.startsWith(QLatin1Char('a')) ? 0xff3366ccu : 0xff33aa55u; }

    ThumbnailRendererFactory renderers() {
        return [this] { return std::make_unique<Renderer>(*this); };
    }

    void damage(int page) {
        std::lock_guard<std::mutex> lock(mutex_);
        damaged_.insert(page);
    }
    // `page` takes too long its first `times` tries.
    void slow(int page, int times) {
        std::lock_guard<std::mutex> lock(mutex_);
        slow_[page] = times;
    }
    // How many times `page` was asked for.
    int tries(int page) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                              [page](const Drawn& drawn) { return drawn.page == page; }));
    }
    void hold(const QString& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_path_ = path;
    }
    // Until a page is held (the GUI thread's events go on meanwhile); false
    // after 10 seconds.
    bool wait_until_held() {
        return QTest::qWaitFor(
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                return held_ > 0;
            },
            10000);
    }
    // Blocks until no page is held; false after 10 seconds.
    bool wait_until_none_held() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_ == 0; });
    }
    std::vector<Drawn> log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

private:
    class Renderer : public ThumbnailRenderer {
    public:
        explicit Renderer(FakePages& pages) : pages_(pages) {}
        QImage render(const ThumbnailRequest& request, const std::function<bool()>& stop) override {
            return pages_.render(request, stop);
        }

    private:
        FakePages& pages_;
    };

    QImage render(const ThumbnailRequest& request, const std::function<bool()>& stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (request.path == held_path_) {
            ++held_;
            changed_.notify_all();
            // Nothing tells a renderer that it was given up but stop(), so
            // it looks now and then, as MuPDF does between operations.
            while (!stop()) changed_.wait_for(lock, std::chrono::milliseconds(2));
            --held_;
            log_.push_back(Drawn{request.path, request.page, true});
            changed_.notify_all();
            throw RenderError(RenderError::Kind::Stopped, "stopped");
        }
        log_.push_back(Drawn{request.path, request.page, false});
        if (damaged_.count(request.page)) throw RenderError(RenderError::Kind::Page, "page is damaged");
        if (slow_[request.page] > 0) {
            --slow_[request.page];
            throw RenderError(RenderError::Kind::TooSlow, "page took longer than 1000 ms to draw");
        }
        QImage image(request.box, QImage::Format_RGB32);
        image.fill(colour_of(request.path));
        return image;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> damaged_;
    std::map<int, int> slow_;
    QString held_path_;
    int held_ = 0;
    std::vector<Drawn> log_;
};

class PageStripTest : public ::testing::Test {
protected:
    PageStripTest() : strip(pages.renderers()) {
        strip.resize(600, strip.sizeHint().height());
        strip.show();
    }

    // Waits until every page in view shows its picture or its placeholder.
    void wait_for_pages_in_view(int first, int last) {
        QSignalSpy shown(&strip, &PageStrip::thumbnail_shown);
        for (int page = first; page <= last; ++page)
            while (!strip.has_thumbnail(page) && !strip.has_placeholder(page))
                ASSERT_TRUE(shown.wait(10000)) << "page " << page << " never came";
    }

    QRgb pixel_at(QPoint pos) { return strip.viewport()->grab().toImage().pixel(pos); }

    FakePages pages;  // outlives the strip and its workers
    PageStrip strip;
};

TEST_F(PageStripTest, DrawsOnlyThePagesInViewAndNear) {
    strip.set_file(QStringLiteral("a.pdf"), "", 15000);
    const int in_view = strip.viewport()->width() / 100;  // a page and its gap take over 100 pixels
    wait_for_pages_in_view(1, in_view);
    for (const FakePages::Drawn& drawn : pages.log()) EXPECT_LE(drawn.page, 3 * in_view) << drawn.page;
    EXPECT_EQ(pixel_at(strip.page_rect(1).center()), FakePages::colour_of(QStringLiteral("a.pdf")));

    // At the end, the last pages; nothing on the way there (pages near the
    // start may still have been in hand).
    strip.scroll_to_page(15000);
    ASSERT_FALSE(strip.page_rect(15000).isEmpty());
    wait_for_pages_in_view(15000 - in_view + 1, 15000);
    for (const FakePages::Drawn& drawn : pages.log())
        EXPECT_TRUE(drawn.page <= 3 * in_view || drawn.page > 15000 - 3 * in_view) << drawn.page;
}

TEST_F(PageStripTest, ClickOrKeyOnAGapGivesTheCut) {
    strip.set_file(QStringLiteral("a.pdf"), "", 12);
    QSignalSpy cuts(&strip, &PageStrip::cut_clicked);

    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, strip.gap_rect(3).center());
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, strip.page_rect(3).center());
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, strip.gap_rect(2).topLeft());
    ASSERT_EQ(cuts.size(), 2);
    EXPECT_EQ(cuts[0][0].toInt(), 3);
    EXPECT_EQ(cuts[1][0].toInt(), 2);

    // Tab reaches the strip; the arrows move along the gaps, Space and Enter cut.
    QWidget window;
    struct GiveBack {  // the strip is the fixture's, not the window's
        PageStrip& strip;
        ~GiveBack() { strip.setParent(nullptr); }
    } give_back{strip};
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(&strip);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(strip.hasFocus());
    cuts.clear();
    QTest::keyClick(&strip, Qt::Key_Home);
    QTest::keyClick(&strip, Qt::Key_Right);
    QTest::keyClick(&strip, Qt::Key_Right);
    QTest::keyClick(&strip, Qt::Key_Space);
    QTest::keyClick(&strip, Qt::Key_Left);
    QTest::keyClick(&strip, Qt::Key_Return);
    QTest::keyClick(&strip, Qt::Key_End);
    QTest::keyClick(&strip, Qt::Key_Right);  // no gap after the last page
    QTest::keyClick(&strip, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(cuts.size(), 3);
    EXPECT_EQ(cuts[0][0].toInt(), 4);
    EXPECT_EQ(cuts[1][0].toInt(), 3);
    EXPECT_EQ(cuts[2][0].toInt(), 12);
    EXPECT_FALSE(strip.gap_rect(12).isEmpty());
    EXPECT_GE(strip.gap_rect(12).left(), 0);  // scrolled into view
}

TEST_F(PageStripTest, DamagedPageShowsAPlaceholderAndTheStripGoesOn) {
    pages.damage(2);
    strip.set_file(QStringLiteral("a.pdf"), "", 5);
    wait_for_pages_in_view(1, 5);
    EXPECT_TRUE(strip.has_placeholder(2));
    EXPECT_FALSE(strip.has_thumbnail(2));
    for (int page : {1, 3, 4, 5}) EXPECT_TRUE(strip.has_thumbnail(page)) << page;
    const QRgb grey = pixel_at(strip.page_rect(2).topLeft() + QPoint(40, 10));
    EXPECT_NE(grey, FakePages::colour_of(QStringLiteral("a.pdf")));
    EXPECT_LT(QColor(grey).hsvSaturation(), 60);  // grey, not a colour
}

TEST_F(PageStripTest, AnotherFileStopsThePagesOfTheFirst) {
    pages.hold(QStringLiteral("a.pdf"));
    strip.set_file(QStringLiteral("a.pdf"), "", 100);
    ASSERT_TRUE(pages.wait_until_held());

    strip.set_file(QStringLiteral("b.pdf"), "", 100);
    ASSERT_TRUE(pages.wait_until_none_held());
    wait_for_pages_in_view(1, 3);
    EXPECT_EQ(pixel_at(strip.page_rect(1).center()), FakePages::colour_of(QStringLiteral("b.pdf")));
    // Every page of the first file was given up; none was drawn or asked for
    // once the second came. At most one page per worker was in hand.
    int given_up = 0;
    for (const FakePages::Drawn& drawn : pages.log())
        if (drawn.path == QLatin1String("a.pdf")) {
            EXPECT_TRUE(drawn.stopped) << drawn.page;
            ++given_up;
        }
    EXPECT_GE(given_up, 1);
    EXPECT_LE(given_up, 2);
}

TEST_F(PageStripTest, ShowsWhereThePlanCuts) {
    strip.set_file(QStringLiteral("a.pdf"), "", 6);
    const SplitPlan plan = make_split_plan(PlanOptions{PlanKind::At, "3,5", std::nullopt}, 6, "a");
    strip.set_plan(plan.parts, {Bookmark{1, "Chapter", 3}});
    wait_for_pages_in_view(1, 5);
    const QRgb cut = QColor("#e74c3c").rgb();
    EXPECT_EQ(pixel_at(strip.gap_rect(3).center()), cut);
    EXPECT_EQ(pixel_at(strip.gap_rect(5).center()), cut);
    EXPECT_NE(pixel_at(strip.gap_rect(2).center()), cut);
    EXPECT_NE(pixel_at(strip.gap_rect(4).center()), cut);

    // Pages that no part holds are dimmed.
    const SplitPlan gaps = make_split_plan(PlanOptions{PlanKind::Ranges, "1-2,4-z", std::nullopt}, 6, "a");
    strip.set_plan(gaps.parts, {});
    const QRgb held = pixel_at(strip.page_rect(2).center());
    const QRgb left_out = pixel_at(strip.page_rect(3).center());
    EXPECT_EQ(held, FakePages::colour_of(QStringLiteral("a.pdf")));
    EXPECT_NE(left_out, held);
}

// A blank page left out wears a grey label, a page where a text was found a
// yellow tag with that text; other pages neither.
TEST_F(PageStripTest, MarksBlankPagesAndTextsFound) {
    strip.set_file(QStringLiteral("a.pdf"), "", 6);
    const SplitPlan plan = make_split_plan(PlanOptions{PlanKind::AtBlank, "", std::nullopt}, 6, "a", {}, {3});
    PageMarks marks;
    marks.blank = plan.blank_pages;
    marks.found = {{4, QStringLiteral("1001")}};
    strip.set_plan(plan.parts, {}, marks);
    wait_for_pages_in_view(1, 5);
    const auto label_colour = [this](int page) {
        const QRect mark = strip.mark_rect(page);
        return mark.isEmpty() ? QRgb(0) : pixel_at(QPoint(mark.left() + 3, mark.center().y()));
    };
    EXPECT_EQ(strip.mark_text(3), "blank");
    EXPECT_EQ(label_colour(3), QColor("#bdc3c7").rgb());
    EXPECT_EQ(strip.mark_text(4), "1001");
    EXPECT_EQ(label_colour(4), QColor("#f7dc6f").rgb());
    for (int page : {1, 2, 5}) {
        EXPECT_EQ(strip.mark_text(page), "") << page;
        EXPECT_TRUE(strip.mark_rect(page).isEmpty()) << page;
    }
    // A new plan without them takes them away.
    strip.set_plan(plan.parts, {});
    EXPECT_EQ(strip.mark_text(3), "");
    EXPECT_NE(pixel_at(strip.page_rect(3).center()), QColor("#bdc3c7").rgb());
}

// A page that took too long, as on a busy machine, is tried again once the
// strip has nothing else to draw, and shows its picture when a try succeeds;
// one that is always too slow is tried a few times in all, and showing it
// again does not start over. One worker, so pages are drawn in the order
// they are handed out.
TEST(PageStripSlowPages, AreTriedAgainWhenIdleAFewTimesInAll) {
    FakePages pages;
    pages.slow(2, 1);
    pages.slow(3, 1000);
    PageStrip strip(pages.renderers(), 1);
    strip.resize(600, strip.sizeHint().height());
    strip.show();
    QSignalSpy shown(&strip, &PageStrip::thumbnail_shown);
    const auto reports = [&](int page) {
        const auto of_page = [page](const QList<QVariant>& args) { return args[0].toInt() == page; };
        return static_cast<int>(std::count_if(shown.begin(), shown.end(), of_page));
    };
    strip.set_file(QStringLiteral("a.pdf"), "", 60);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return strip.has_thumbnail(2) && reports(3) == ThumbnailLoader::kSlowTries; }, 10000));
    EXPECT_EQ(pages.tries(2), 2);
    EXPECT_TRUE(strip.has_placeholder(3));

    // New pages come into view while page 3 is still wanted: they are drawn
    // after any try of page 3 handed out before them.
    const auto drawn = [&](int page) {
        return QTest::qWaitFor([&] { return strip.has_thumbnail(page); }, 10000);
    };
    ASSERT_FALSE(strip.has_thumbnail(13));
    strip.scroll_to_page(13);
    ASSERT_GE(strip.page_rect(3).right(), -strip.viewport()->width());  // within a screen of the view
    ASSERT_TRUE(drawn(13));
    EXPECT_EQ(pages.tries(3), ThumbnailLoader::kSlowTries);
    // Shown again, it is not tried again.
    strip.scroll_to_page(60);
    ASSERT_TRUE(drawn(60));
    strip.scroll_to_page(1);
    strip.scroll_to_page(30);
    ASSERT_TRUE(drawn(30));
    EXPECT_EQ(pages.tries(3), ThumbnailLoader::kSlowTries);
    EXPECT_EQ(pages.tries(2), 2);
}

// The real renderer, through MuPDF, on a small file.
TEST(PageStripMupdf, DrawsThePagesOfAFile) {
    test::TempDir dir;
    const std::string path = dir.file("doc.pdf");
    test::write_simple_pdf(path, 3);
    PageStrip strip;
    strip.resize(500, strip.sizeHint().height());
    strip.show();
    QSignalSpy shown(&strip, &PageStrip::thumbnail_shown);
    strip.set_file(QString::fromStdString(path), "", 3);
    for (int page = 1; page <= 3; ++page)
        while (!strip.has_thumbnail(page)) {
            ASSERT_FALSE(strip.has_placeholder(page));
            ASSERT_TRUE(shown.wait(10000));
        }
}

// The strip's page N is the split's page N where the page tree's /Count is
// wrong: the root counts 2 pages and the node under it 1, while the tree
// holds a red page, a green one (under the node) and a blue one.
TEST(PageStripMupdf, ShowsThePagesTheSplitWritesWhereTheCountIsWrong) {
    test::TempDir dir;
    const std::string path = dir.file("miscounted.pdf");
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int node = pdf.reserve();
    const auto page = [&](int parent, const char* colour) {
        return pdf.add("<< /Type /Page /Parent " + test::ref(parent) + " /MediaBox [0 0 100 100] /Contents " +
                       test::ref(pdf.add_stream(std::string(colour) + " rg 0 0 100 100 re f")) + " >>");
    };
    const int red = page(node, "1 0 0");
    const int green = page(node, "0 1 0");
    const int blue = page(tree, "0 0 1");
    pdf.set(node, "<< /Type /Pages /Parent " + test::ref(tree) + " /Kids [" + test::ref(red) + " " +
                      test::ref(green) + "] /Count 1 >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + test::ref(node) + " " + test::ref(blue) + "] /Count 2 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
    pdf.write(path, catalog);
    ASSERT_EQ(count_pdf_pages(path), 3);

    PageStrip strip;
    strip.resize(500, strip.sizeHint().height());
    strip.show();
    QSignalSpy shown(&strip, &PageStrip::thumbnail_shown);
    strip.set_file(QString::fromStdString(path), "", 3);
    for (int page = 1; page <= 3; ++page)
        while (!strip.has_thumbnail(page)) {
            ASSERT_FALSE(strip.has_placeholder(page)) << page;
            ASSERT_TRUE(shown.wait(10000));
        }
    const QImage shot = strip.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(strip.page_rect(1).center()), 0xffff0000u);
    EXPECT_EQ(shot.pixel(strip.page_rect(2).center()), 0xff00ff00u);
    EXPECT_EQ(shot.pixel(strip.page_rect(3).center()), 0xff0000ffu);
}

}  // namespace
}  // namespace quirewell
