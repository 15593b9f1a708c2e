// Page trees written to make a walk of them run away: nodes that list the
// node below them several times, and a loop that only a repair in the middle
// of the walk brings into view. Each must be read in time that follows the
// file's size. And objects that MuPDF would write back wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quirewell/page_render.h"
#include "pdf_builder.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

namespace fs = std::filesystem;

int files_in(const std::string& dir) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

std::string page(test::PdfBuilder& pdf) {
    return test::ref(pdf.add("<< /Type /Page /MediaBox [0 0 10 10] /Contents " +
                             test::ref(pdf.add_stream("0 0 5 5 re f\n")) + " >>"));
}

// Repeated branches count as often as they are listed while that stays
// within what the file's own nodes list; past it each page is split once,
// with a warning, in about the time of reading the file.
TEST(HostilePageTree, RepeatedBranchesAreBoundedByTheFile) {
    struct Case {
        const char* name;
        int depth;
        int width;
        bool empty_bottom;
        int pages;
        bool warns;
    };
    const Case cases[] = {
        {"three-by-two", 2, 3, false, 9, false},         // 9 listings of one page: legal, counted
        {"diamond-40-deep", 40, 2, false, 1, true},      // 2^40 listings
        {"empty-diamond", 40, 2, true, 0, true},         // 2^40 walks of an empty node
        {"ten-wide-eight-deep", 8, 10, false, 1, true},  // 10^8 listings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const std::string input = tmp.file("tree.pdf");
        test::PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const std::string bottom = c.empty_bottom ? std::string() : page(pdf);
        std::string below = test::ref(pdf.add("<< /Type /Pages /Kids [" + bottom + "] /Count 1 >>"));
        for (int level = 0; level < c.depth; ++level) {
            std::string kids;
            for (int k = 0; k < c.width; ++k) kids += below + " ";
            below = test::ref(pdf.add("<< /Type /Pages /Kids [" + kids + "] /Count 1 >>"));
        }
        pdf.set(catalog, "<< /Type /Catalog /Pages " + below + " >>");
        pdf.write(input, catalog);

        EXPECT_EQ(count_pdf_pages(input), c.pages);
        const SplitResult result = split_pdf_file(input, tmp.file("out"));
        EXPECT_EQ(result.total_pages, c.pages);
        EXPECT_EQ(files_in(tmp.file("out")), c.pages);
        const bool warned = !result.warnings.empty() &&
                            result.warnings.front().find("repeats its branches") != std::string::npos;
        EXPECT_EQ(warned, c.warns) << (result.warnings.empty() ? "" : result.warnings.front());
    }
}

// The first kid's cross-reference entry is wrong, so MuPDF repairs the file
// while the tree is walked; the repair brings in a node numbered past the
// table read before the walk, which lists itself twice. The loop is passed
// over as any other.
TEST(HostilePageTree, ALoopFoundByARepairDuringTheWalkIsPassedOver) {
    test::TempDir tmp;
    const std::string input = tmp.file("repaired.pdf");
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int first = pdf.add("<< /Type /Page /MediaBox [0 0 10 10] >>");
    const int looping = pdf.reserve();
    pdf.set(looping,
            "<< /Type /Pages /Kids [" + test::ref(looping) + " " + test::ref(looping) + "] /Count 2 >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + test::ref(first) + " " + test::ref(looping) + "] /Count 3 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
    pdf.damage_xref(first, looping);
    pdf.write(input, catalog);

    EXPECT_EQ(count_pdf_pages(input), 1);
    const SplitResult result = split_pdf_file(input, tmp.file("out"));
    EXPECT_EQ(result.total_pages, 1);
    EXPECT_EQ(files_in(tmp.file("out")), 1);
    ASSERT_FALSE(result.warnings.empty());
    EXPECT_NE(result.warnings.back().find("loop"), std::string::npos) << result.warnings.back();
}

// A page of operators that draw nothing (192 MB of "q Q", seconds of work)
// still ends soon after its thumbnail's time limit, and so does one whose
// stop() says so: both are checked between operators, not only at drawing
// operations.
TEST(HostilePage, OperatorsThatDrawNothingEndAtTheLimit) {
    std::string content;
    content.reserve(size_t{192} << 20);
    for (int i = 0; i < 48 * 1024 * 1024; ++i) content += "q Q\n";
    const std::string packed = test::flate(content);
    std::string().swap(content);
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + test::ref(tree) +
                             " /MediaBox [0 0 100 100] /Contents " +
                             test::ref(pdf.add_stream(packed, "/Filter /FlateDecode")) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + test::ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
    test::TempDir tmp;
    const std::string input = tmp.file("idle.pdf");
    pdf.write(input, catalog);

    struct Case {
        const char* name;
        bool stop;
        RenderError::Kind kind;
    };
    for (const Case& c : {Case{"time limit", false, RenderError::Kind::TooSlow},
                          Case{"stop", true, RenderError::Kind::Stopped}}) {
        SCOPED_TRACE(c.name);
        RenderLimits limits;
        limits.time_limit = std::chrono::milliseconds(c.stop ? 60'000 : 30);
        const auto start = std::chrono::steady_clock::now();
        if (c.stop)
            limits.stop = [start] {
                return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(30);
            };
        PageRenderer renderer;
        try {
            renderer.render(input, "", 0, 50, 50, limits);
            ADD_FAILURE() << "the page was drawn to its end";
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        // Drawing the whole page takes seconds; a busy machine may be late
        // by a little.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    }
}

// A key that is an empty name means nothing, but written back as MuPDF
// writes it ("/" then the value) it runs into a value that starts with a
// letter or digit: the page's or the stream's other keys then read wrong and
// a split that reported success wrote files no reader can open.
TEST(HostileObjects, EmptyNamesDoNotSpoilTheFilesWritten) {
    test::TempDir tmp;
    const std::string input = tmp.file("empty.pdf");
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int pages = pdf.reserve();
    std::string kids;
    for (const char* odd : {"/ null", "/ 0 R", "/ true", "/ 12", "/Odd [/ 1 /]"}) {
        const int content = pdf.add_stream("0 0 5 5 re f\n", std::string(odd) + " ");
        kids += test::ref(pdf.add("<< " + std::string(odd) + " /Type /Page /Parent " + test::ref(pages) +
                                  " /MediaBox [0 0 10 10] /Contents " + test::ref(content) + " >>")) +
                " ";
    }
    pdf.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(pages) + " >>");
    pdf.write(input, catalog);
    const std::string out = tmp.file("out");
    const SplitResult result = split_pdf_file(input, out);
    ASSERT_EQ(result.created_files.size(), 5u);
    for (const std::string& file : result.created_files) {
        SCOPED_TRACE(file);
        EXPECT_NO_THROW(EXPECT_EQ(count_pdf_pages(file), 1));
        // The page still draws its content.
        PageRenderer renderer;
        EXPECT_NO_THROW(renderer.render(file, "", 0, 10, 10, RenderLimits()));
    }
}

// MuPDF leaves cross-reference and object streams out of every file it
// writes: a page that refers to one must neither keep a reference to an
// object that is not there nor pass for whole when it draws with it.
TEST(HostileObjects, StreamsNoFileWrittenCanHoldAreNotReferredTo) {
    struct Case {
        const char* name;
        const char* type;
        bool drawn;  // the page draws with it, or only refers to it
    };
    for (const Case& c : {Case{"an image that is the xref stream", "/XRef", true},
                          Case{"an image that is an object stream", "/ObjStm", true},
                          Case{"page data that is the xref stream", "/XRef", false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const std::string input = tmp.file("odd.pdf");
        test::PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int pages = pdf.reserve();
        const int odd = pdf.add_stream(std::string(64, 'x'), "/Type " + std::string(c.type) + " /Size 9");
        const std::string use = c.drawn ? "/Resources << /XObject << /Im " + test::ref(odd) + " >> >>"
                                        : "/PieceInfo << /App << /Private " + test::ref(odd) + " >> >>";
        const int content = pdf.add_stream(c.drawn ? "q 5 0 0 5 0 0 cm /Im Do Q\n" : "0 0 5 5 re f\n");
        const int page = pdf.add("<< /Type /Page /Parent " + test::ref(pages) + " /MediaBox [0 0 10 10] " + use +
                                 " /Contents " + test::ref(content) + " >>");
        pdf.set(pages, "<< /Type /Pages /Kids [" + test::ref(page) + "] /Count 1 >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(pages) + " >>");
        pdf.write(input, catalog);
        const std::string out = tmp.file("out");
        if (c.drawn) {
            try {
                split_pdf_file(input, out);
                ADD_FAILURE() << "a page that lost its image was written";
            } catch (const SplitError& e) {
                EXPECT_EQ(e.kind(), SplitError::Kind::Damaged) << e.what();
            }
        } else {
            const SplitResult result = split_pdf_file(input, out);
            ASSERT_EQ(result.created_files.size(), 1u);
            EXPECT_NO_THROW(EXPECT_EQ(count_pdf_pages(result.created_files[0]), 1));
        }
    }
}

// A stream that is also a page is copied as a page: a page whose content it
// is would be written with content that is not a stream, and the file
// written could not be read. Such a page is damaged, in a single page file
// or in a part with the page.
TEST(HostileObjects, ContentThatIsAPageFailsItsPageAsDamaged) {
    for (const PlanKind kind : {PlanKind::Pages, PlanKind::Every}) {
        test::TempDir tmp;
        const std::string input = tmp.file("odd.pdf");
        test::PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int pages = pdf.reserve();
        const int both = pdf.add_stream("0 0 5 5 re f\n", "/Type /Page /Parent " + test::ref(pages) +
                                                              " /MediaBox [0 0 10 10]");
        const int page = pdf.add("<< /Type /Page /Parent " + test::ref(pages) + " /MediaBox [0 0 10 10] /Contents [" +
                                 test::ref(both) + "] >>");
        pdf.set(pages, "<< /Type /Pages /Kids [" + test::ref(page) + " " + test::ref(both) + "] /Count 2 >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(pages) + " >>");
        pdf.write(input, catalog);
        SplitOptions options;
        options.parts.kind = kind;
        options.parts.value = "2";
        try {
            const SplitResult result = split_pdf_file(input, tmp.file("out"), ProgressCallback(), options);
            for (const std::string& file : result.created_files) EXPECT_NO_THROW(count_pdf_pages(file)) << file;
            ADD_FAILURE() << "a page whose content is a page was written";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged) << e.what();
            EXPECT_NE(std::string(e.what()).find("page 1"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace quirewell
