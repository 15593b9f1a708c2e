// The page pipeline and the split loop around it: how far the producer runs
// ahead, what a stop leaves built, and when progress is reported.
#include "page_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "pdf_builder.h"
#include "pdf_splitter.h"
#include "split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

PageFile page_of_size(int index) {
    PageFile file;
    file.size = static_cast<size_t>(index);
    return file;
}

// After the caller takes k pages and stops, the producer builds at most the
// pages in the ring and the one in hand: k + kAhead + 1, not the document.
TEST(PagePipeline, StoppingAfterKPagesBuildsAtMostKPlusThree) {
    for (const int k : {0, 1, 5, 40}) {
        SCOPED_TRACE(k);
        std::atomic<int> built{0};
        {
            PagePipeline pipeline(10000, [&](int index) {
                ++built;
                return page_of_size(index);
            });
            for (int i = 0; i < k; ++i) EXPECT_EQ(pipeline.next().size, static_cast<size_t>(i));
        }
        EXPECT_LE(built.load(), k + static_cast<int>(PagePipeline::kAhead) + 1);
    }
}

// A page that fails to build comes in its own place: the pages before it are
// handed over first, and nothing after it is built.
TEST(PagePipeline, AFailureTakesThePlaceOfItsPage) {
    std::atomic<int> built{0};
    PagePipeline pipeline(100, [&](int index) {
        ++built;
        if (index == 3) throw std::runtime_error("page 4 is broken");
        return page_of_size(index);
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pipeline.next().size, static_cast<size_t>(i));
    EXPECT_THROW(pipeline.next(), std::runtime_error);
    EXPECT_EQ(built.load(), 4);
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
