// The page pipeline and the split loop around it: how far the producer runs
// ahead, what a stop leaves built, and when progress is reported.
#include "run/page_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "pdf_builder.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

PageFile page_of_size(int index) {
    PageFile file;
    file.size = static_cast<size_t>(index);
    return file;
}

// Builders that record which thread built each page.
std::vector<PagePipeline::BuildPage> counting_builders(size_t n, std::atomic<int>* built,
                                                       std::vector<std::atomic<int>>* built_by) {
    std::vector<PagePipeline::BuildPage> builders;
    for (size_t w = 0; w < n; ++w)
        builders.emplace_back([=](int index) {
            ++*built;
            ++(*built_by)[w];
            return page_of_size(index);
        });
    return builders;
}

// Pages come out in order whether one builder or two build them, each is
// built once, and after the caller takes k pages and stops, each producer
// has built at most the pages in its ring and the one in hand: not the
// document.
TEST(PagePipeline, PagesComeInOrderAndAStopLeavesOnlyTheRingsBuilt) {
    for (const size_t producers : {1u, 2u}) {
        for (const int k : {0, 1, 5, 40}) {
            SCOPED_TRACE(testing::Message() << producers << " producers, stop after " << k);
            std::atomic<int> built{0};
            std::vector<std::atomic<int>> built_by(producers);
            {
                PagePipeline pipeline(10000, counting_builders(producers, &built, &built_by));
                for (int i = 0; i < k; ++i) EXPECT_EQ(pipeline.next().size, static_cast<size_t>(i));
            }
            EXPECT_LE(built.load(), k + static_cast<int>(producers * (PagePipeline::kAhead + 1)));
            if (producers == 2 && k == 40) {
                EXPECT_GE(built_by[1].load(), 20) << "the second builder built its half";
            }
        }
    }
    std::atomic<int> built{0};
    std::vector<std::atomic<int>> built_by(2);
    PagePipeline pipeline(7, counting_builders(2, &built, &built_by));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pipeline.next().size, static_cast<size_t>(i));
    EXPECT_EQ(built.load(), 7);
    EXPECT_EQ(built_by[0].load(), 4);
    EXPECT_EQ(built_by[1].load(), 3);
}

// A producer whose ready pages are large stops after one: pages of scans do
// not pile up in memory.
TEST(PagePipeline, LargePagesAreBuiltAtMostOneAhead) {
    std::atomic<int> built{0};
    {
        PagePipeline pipeline(100, [&](int index) {
            ++built;
            PageFile file;
            file.size = PagePipeline::kAheadBytes + static_cast<size_t>(index);
            return file;
        });
        EXPECT_EQ(pipeline.next().size, PagePipeline::kAheadBytes);
        EXPECT_EQ(pipeline.next().size, PagePipeline::kAheadBytes + 1);
    }
    EXPECT_LE(built.load(), 4);  // the two taken, one ready and one in hand
}

// A page that fails to build comes in its own place: the pages before it are
// handed over first, and its builder builds nothing after it.
TEST(PagePipeline, AFailureTakesThePlaceOfItsPage) {
    for (const size_t producers : {1u, 2u}) {
        SCOPED_TRACE(producers);
        std::atomic<int> after_failure{0};
        std::vector<PagePipeline::BuildPage> builders;
        for (size_t w = 0; w < producers; ++w)
            builders.emplace_back([&](int index) {
                if (index == 3) throw std::runtime_error("page 4 is broken");
                if (index > 3 && (index - 3) % static_cast<int>(producers) == 0) ++after_failure;
                return page_of_size(index);
            });
        PagePipeline pipeline(100, std::move(builders));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pipeline.next().size, static_cast<size_t>(i));
        EXPECT_THROW(pipeline.next(), std::runtime_error);
        EXPECT_EQ(after_failure.load(), 0);
    }
}

// The callback for page n runs before page n + 1 is written, and a stop asked
// for in it is honoured before the next page.
TEST(SplitLoop, ProgressComesBeforeTheNextPageIsWrittenAndAStopEndsTheRunThere) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 6);
    const std::string out = tmp.file("out");
    int calls = 0;
    bool stop = false;
    SplitOptions options;
    options.stop_requested = [&] { return stop; };
    try {
        split_pdf_file(
            input, out,
            [&](int) {
                ++calls;
                size_t files = 0;
                for (auto it = std::filesystem::directory_iterator(out);
                     it != std::filesystem::directory_iterator(); ++it)
                    ++files;
                EXPECT_EQ(files, static_cast<size_t>(calls)) << "page files on disk at callback " << calls;
                stop = calls == 4;
            },
            options);
        FAIL() << "expected the split to stop";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Stopped);
        EXPECT_STREQ(e.what(), "Stopped after 4 of 6 pages.");
        EXPECT_EQ(e.pages_written(), 4);
        EXPECT_EQ(e.total_pages(), 6);
    }
    EXPECT_EQ(calls, 4);
}

}  // namespace
}  // namespace quirewell
