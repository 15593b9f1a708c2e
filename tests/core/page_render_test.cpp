#include "quirewell/page_render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "pdf_builder.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using test::PdfBuilder;
using test::ref;

// The colour of pixel (x, y) as 0xRRGGBB.
unsigned pixel(const PageImage& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
    return (unsigned{image.rgb[at]} << 16) | (unsigned{image.rgb[at + 1]} << 8) | image.rgb[at + 2];
}

// Three pages: a wide one, 400 x 200 points with a blue square in its lower
// left corner; a 200 x 100 page turned a quarter (/Rotate 90) with a red bar
// along its bottom edge; and a third that the page tree counts but does not
// hold, as in a file whose tree lost a page.
void write_three_pages(const std::string& path) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int wide = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 400 200] /Contents " +
                             ref(pdf.add_stream("0 0 1 rg 0 0 100 100 re f")) + " >>");
    const int turned = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 100] /Rotate 90 " +
                               "/Contents " + ref(pdf.add_stream("1 0 0 rg 0 0 200 20 re f")) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(wide) + " " + ref(turned) + "] /Count 3 >>");
    pdf.write(path, catalog);
}

TEST(PageRender, FitsThePageIntoTheBoxAsItIsShown) {
    test::TempDir dir;
    const std::string path = dir.file("three.pdf");
    write_three_pages(path);
    PageRenderer renderer;

    const PageImage wide = renderer.render(path, "", 0, 100, 100);
    ASSERT_EQ(wide.width, 100);
    ASSERT_EQ(wide.height, 50);
    ASSERT_EQ(wide.rgb.size(), 100u * 50u * 3u);
    EXPECT_EQ(pixel(wide, 5, 45), 0x0000ffu);   // the square, lower left
    EXPECT_EQ(pixel(wide, 95, 5), 0xffffffu);   // white paper elsewhere
    EXPECT_EQ(pixel(wide, 30, 5), 0xffffffu);

    // Turned a quarter clockwise: 100 wide, 200 high, the bar on the left.
    const PageImage turned = renderer.render(path, "", 1, 100, 100);
    ASSERT_EQ(turned.width, 50);
    ASSERT_EQ(turned.height, 100);
    EXPECT_EQ(pixel(turned, 3, 50), 0xff0000u);
    EXPECT_EQ(pixel(turned, 40, 50), 0xffffffu);
}

TEST(PageRender, PagesThatCannotBeDrawnSayWhy) {
    test::TempDir dir;
    const std::string path = dir.file("three.pdf");
    write_three_pages(path);
    PageRenderer renderer;

    struct Case {
        int index;
        RenderLimits limits;
        RenderError::Kind expected;
    };
    const Case cases[] = {
        {2, RenderLimits(), RenderError::Kind::Page},  // counted but lost
        {3, RenderLimits(), RenderError::Kind::Page},  // past the end
        {0, RenderLimits{std::chrono::milliseconds(0), {}}, RenderError::Kind::TooSlow},
        {0, RenderLimits{std::chrono::milliseconds(1000), [] { return true; }}, RenderError::Kind::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        try {
            renderer.render(path, "", c.index, 50, 50, c.limits);
            ADD_FAILURE() << "drawn";
        } catch (const RenderError& error) {
            EXPECT_EQ(error.kind(), c.expected) << error.what();
        }
    }
    // None of that stops the next page.
    EXPECT_EQ(renderer.render(path, "", 1, 50, 50).height, 50);
}

TEST(PageRender, StoppingEndsThePageAtTheNextOperation) {
    test::TempDir dir;
    const std::string path = dir.file("busy.pdf");
    std::string content;
    for (int i = 0; i < 1000; ++i) content += "0 0 1 1 re f\n";
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] /Contents " +
                             ref(pdf.add_stream(content)) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.write(path, catalog);

    // stop() is asked before each of the 1,000 fills; from the fifth on it
    // says stop, and MuPDF goes no further.
    std::atomic<int> asked{0};
    RenderLimits limits;
    limits.stop = [&asked] { return ++asked >= 5; };
    PageRenderer renderer;
    EXPECT_THROW(renderer.render(path, "", 0, 50, 50, limits), RenderError);
    EXPECT_GE(asked, 5);
    EXPECT_LT(asked, 10);
}

// In a large file the page tree is read ahead, in steps that stop() can end;
// what was read stays read.
TEST(PageRender, ReadsALargeFileAheadUntilStopped) {
    test::TempDir dir;
    const std::string path = dir.file("large.pdf");
    test::write_simple_pdf(path, 2500);
    PageRenderer renderer;
    int asked = 0;
    EXPECT_FALSE(renderer.read_ahead(path, "", [&asked] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);
    // A far page reads ahead too, and gives way in the same way.
    RenderLimits stopped;
    stopped.stop = [] { return true; };
    try {
        renderer.render(path, "", 2400, 40, 40, stopped);
        ADD_FAILURE() << "drawn";
    } catch (const RenderError& error) {
        EXPECT_EQ(error.kind(), RenderError::Kind::Stopped);
    }
    EXPECT_TRUE(renderer.read_ahead(path, "", {}));
    EXPECT_TRUE(renderer.read_ahead(path, "", [] { return true; }));  // nothing left to read
    EXPECT_EQ(renderer.render(path, "", 2499, 40, 40).width, 40);
}

// A cross-reference table that leaves out the page tree: MuPDF counts no
// page until the table is rebuilt from the objects in the file, as the split
// does.
TEST(PageRender, FindsThePagesOfAFileWhoseTableHidesThem) {
    test::TempDir dir;
    const std::string path = dir.file("hidden.pdf");
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int contents = pdf.add_stream("0 0 1 rg 0 0 100 100 re f");
    const int page = pdf.reserve();
    const int tree = pdf.reserve();  // the last object, left out of the table
    pdf.set(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] /Contents " + ref(contents) +
                      " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.damage_xref(0, tree);
    pdf.write(path, catalog);

    PageRenderer renderer;
    const PageImage image = renderer.render(path, "", 0, 20, 20);
    EXPECT_EQ(pixel(image, 10, 10), 0x0000ffu);
}

// Page N drawn is the page the split writes as page N, even where the page
// tree's /Count is wrong: here the root says 2 and a node under it 1, while
// the tree holds three pages (tall and red, wide and green, square and
// blue). MuPDF's own lookup by /Count would take page 2 for the square one.
TEST(PageRender, DrawsThePagesTheSplitWrites) {
    test::TempDir dir;
    const std::string path = dir.file("miscounted.pdf");
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int node = pdf.reserve();
    const auto page = [&](int parent, const char* box, const char* colour) {
        return pdf.add("<< /Type /Page /Parent " + ref(parent) + " /MediaBox [" + box + "] /Contents " +
                       ref(pdf.add_stream(std::string(colour) + " rg 0 0 400 400 re f")) + " >>");
    };
    const int tall = page(node, "0 0 100 200", "1 0 0");
    const int wide = page(node, "0 0 200 100", "0 1 0");
    const int square = page(tree, "0 0 100 100", "0 0 1");
    pdf.set(node, "<< /Type /Pages /Parent " + ref(tree) + " /Kids [" + ref(tall) + " " + ref(wide) +
                      "] /Count 1 >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(node) + " " + ref(square) + "] /Count 2 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.write(path, catalog);

    const SplitResult split = split_pdf_file(path, dir.file("out"));
    ASSERT_EQ(split.created_files.size(), 3u);
    PageRenderer renderer;
    PageRenderer split_pages;
    const unsigned colours[] = {0xff0000u, 0x00ff00u, 0x0000ffu};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index + 1);
        const PageImage drawn = renderer.render(path, "", index, 40, 40);
        const std::string& page_file = split.created_files[static_cast<size_t>(index)];
        const PageImage written = split_pages.render(page_file, "", 0, 40, 40);
        EXPECT_EQ(drawn.width, written.width);
        EXPECT_EQ(drawn.height, written.height);
        EXPECT_EQ(pixel(drawn, drawn.width / 2, drawn.height / 2), colours[index]);
        EXPECT_EQ(pixel(written, written.width / 2, written.height / 2), colours[index]);
    }
    EXPECT_THROW(renderer.render(path, "", 3, 40, 40), RenderError);
}

TEST(PageRender, FilesThatCannotBeOpenedAreUnreadable) {
    test::TempDir dir;
    const std::string text = dir.file("notes.pdf");
    std::ofstream(text) << "plain text, not a PDF\n";
    PageRenderer renderer;
    for (const std::string& path : {dir.file("missing.pdf"), text}) {
        try {
            renderer.render(path, "", 0, 50, 50);
            ADD_FAILURE() << path << " drawn";
        } catch (const RenderError& error) {
            EXPECT_EQ(error.kind(), RenderError::Kind::Unreadable) << error.what();
        }
    }
}

TEST(PageRender, ReopensAFileThatChanged) {
    test::TempDir dir;
    const std::string path = dir.file("doc.pdf");
    test::write_simple_pdf(path, 2);
    PageRenderer renderer;
    renderer.render(path, "", 1, 40, 40);
    EXPECT_THROW(renderer.render(path, "", 4, 40, 40), RenderError);

    test::write_simple_pdf(path, 5);
    EXPECT_EQ(renderer.render(path, "", 4, 40, 40).width, 40);
}

}  // namespace
}  // namespace quirewell
