// Each protective budget of the engine at its edge: a file just inside it is
// read as any other, one just past it is limited the way the budget says.
// The cases name the budget, so a change of its value moves them with it.
#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/guard.h"
#include "crafted_fonts.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_bookmarks.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "source/xref_extent.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

namespace budgets = internal::budgets;
using test::PdfBuilder;
using test::ref;

std::string simple_page(PdfBuilder& pdf) {
    return ref(pdf.add("<< /Type /Page /MediaBox [0 0 10 10] /Contents " +
                       ref(pdf.add_stream("0 0 5 5 re f\n")) + " >>"));
}

// An outline nested `depth` levels deep, one bookmark a level, each leading
// to the file's only page.
void write_deep_outline(const std::string& path, int depth) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int outlines = pdf.reserve();
    const int tree = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 10 10] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    std::vector<int> items;
    for (int level = 1; level <= depth; ++level) items.push_back(pdf.reserve());
    for (int level = 1; level <= depth; ++level) {
        const int item = items[static_cast<size_t>(level - 1)];
        const int parent = level == 1 ? outlines : items[static_cast<size_t>(level - 2)];
        std::string body = "<< /Title (L" + std::to_string(level) + ") /Parent " + ref(parent) + " /Dest [" +
                           ref(page) + " /Fit]";
        if (level < depth) {
            const int below = items[static_cast<size_t>(level)];
            body += " /First " + ref(below) + " /Last " + ref(below) + " /Count 1";
        }
        pdf.set(item, body + " >>");
    }
    pdf.set(outlines, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.front()) +
                          " /Count " + std::to_string(depth) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " /Outlines " + ref(outlines) + " >>");
    pdf.write(path, catalog);
}

// Bookmarks down to budgets::kMaxOutlineLevel are read, each at its level;
// deeper ones are taken for a loop through direct objects and left out,
// while the levels above them stay.
TEST(BudgetEdge, OutlineLevel) {
    for (const int depth : {budgets::kMaxOutlineLevel, budgets::kMaxOutlineLevel + 1}) {
        SCOPED_TRACE(depth);
        test::TempDir tmp;
        const std::string input = tmp.file("outline.pdf");
        write_deep_outline(input, depth);
        const std::vector<Bookmark> marks = read_pdf_bookmarks(input);
        ASSERT_EQ(marks.size(), static_cast<size_t>(budgets::kMaxOutlineLevel));
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].level, static_cast<int>(i) + 1);
            EXPECT_EQ(marks[i].title, "L" + std::to_string(i + 1));
            EXPECT_EQ(marks[i].page, 1);
        }
    }
}

// A page tree with `nodes` /Pages nodes in a chain below its root, and one
// page at the bottom of the chain; the root also holds a page of its own.
void write_deep_tree(const std::string& path, int nodes) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    std::string below = ref(pdf.add("<< /Type /Pages /Kids [" + simple_page(pdf) + "] /Count 1 >>"));
    for (int level = 1; level < nodes; ++level)
        below = ref(pdf.add("<< /Type /Pages /Kids [" + below + "] /Count 1 >>"));
    const int root = pdf.add("<< /Type /Pages /Kids [" + simple_page(pdf) + " " + below + "] /Count 2 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
    pdf.write(path, catalog);
}

// A chain of budgets::kMaxTreeDepth nodes below the root is walked to its
// page; one node more is taken for a loop through direct objects: that
// branch is passed over with a warning and the root's own page is split.
TEST(BudgetEdge, PageTreeDepth) {
    struct Case {
        int nodes;
        int pages;
        bool warns;
    };
    const Case cases[] = {
        {budgets::kMaxTreeDepth, 2, false},
        {budgets::kMaxTreeDepth + 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        test::TempDir tmp;
        const std::string input = tmp.file("tree.pdf");
        write_deep_tree(input, c.nodes);
        EXPECT_EQ(count_pdf_pages(input), c.pages);
        const SplitResult result = split_pdf_file(input, tmp.file("out"));
        EXPECT_EQ(result.total_pages, c.pages);
        EXPECT_EQ(result.created_files.size(), static_cast<size_t>(c.pages));
        if (c.warns) {
            ASSERT_EQ(result.warnings.size(), 1u);
            EXPECT_NE(result.warnings.front().find("1 branch loops back into it and was passed over"),
                      std::string::npos)
                << result.warnings.front();
        } else {
            EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
        }
    }
}

// A file of `pages` pages updated in place until it has `sections`
// cross-reference sections: each update lists the catalog again.
void write_updated_file(const std::string& path, int pages, int sections) {
    test::write_simple_pdf(path, pages);
    std::string data = test::read_file(path);
    const size_t mark = data.rfind("startxref");
    std::string prev = data.substr(mark + 10, data.find('\n', mark + 10) - (mark + 10));
    const size_t trailer = data.rfind("trailer");
    const std::string dict = data.substr(trailer, data.find(">>", trailer) - trailer);
    const std::string size = dict.substr(dict.find("/Size"), dict.find("/Root") - dict.find("/Size"));
    const std::string root = dict.substr(dict.find("/Root"));
    const std::string catalog_num = root.substr(6, root.find(' ', 6) - 6);
    const size_t catalog_at = data.find("\n" + catalog_num + " 0 obj") + 1;
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", catalog_at);
    for (int s = 1; s < sections; ++s) {
        const std::string at = std::to_string(data.size());
        data += "xref\n" + catalog_num + " 1\n" + entry + "trailer\n<< " + size + root + " /Prev " + prev +
                " >>\nstartxref\n" + at + "\n%%EOF\n";
        prev = at;
    }
    std::ofstream(path, std::ios::binary) << data;
}

internal::XrefExtent extent_of(const std::string& path) {
    internal::Context context;
    fz_context* ctx = context.get();
    internal::XrefExtent extent;
    fz_stream* stm = nullptr;
    internal::guarded(ctx, [&] { stm = fz_open_file(ctx, path.c_str()); });
    internal::guarded(ctx, [&] { extent = internal::read_xref_extent(ctx, stm); });
    internal::guarded(ctx, [&] { fz_drop_stream(ctx, stm); });
    return extent;
}

// A file updated in place budgets::kMaxXrefSections times over has its
// sections read; one more section and the chain is taken for a trap, so the
// file's objects are counted instead, as MuPDF's rebuilt table holds them.
// Either way every page is found and split, without a warning.
TEST(BudgetEdge, CrossReferenceSections) {
    constexpr int kPages = 3;
    for (const int sections : {budgets::kMaxXrefSections, budgets::kMaxXrefSections + 1}) {
        SCOPED_TRACE(sections);
        test::TempDir tmp;
        const std::string input = tmp.file("updated.pdf");
        write_updated_file(input, kPages, sections);
        const internal::XrefExtent extent = extent_of(input);
        EXPECT_EQ(extent.read, sections <= budgets::kMaxXrefSections);
        if (extent.read) {
            EXPECT_EQ(extent.sections, sections);
        }
        EXPECT_EQ(count_pdf_pages(input), kPages);
        const SplitResult result = split_pdf_file(input, tmp.file("out"));
        EXPECT_EQ(result.created_files.size(), static_cast<size_t>(kPages));
        for (const std::string& warning : result.warnings) ADD_FAILURE() << warning;
    }
}

// A page with a link whose action has `length` more actions after it, each
// the /Next of the one before and an object of its own.
void write_action_chain(const std::string& path, int length) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    int next = pdf.add("<< /S /URI /URI (https://example.org/) >>");
    for (int i = 0; i < length; ++i)
        next = pdf.add("<< /S /URI /URI (https://example.org/) /Next " + ref(next) + " >>");
    const int content = pdf.add_stream("0 0 5 5 re f");
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 10 10] /Contents " +
                             ref(content) + " /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A " +
                             ref(next) + " >>] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.write(path, catalog);
}

// The copy of a page's objects goes budgets::kMaxCopyDepth levels deep: the
// link annotation takes one, its first action another, and each action
// after it one more. A chain that fills the budget is copied whole; one
// action more fails the split as a damaged file rather than overflow the
// stack.
TEST(BudgetEdge, CopyDepth) {
    constexpr int kAboveChain = 2;  // the link, its first action
    for (const int length :
         {budgets::kMaxCopyDepth - kAboveChain, budgets::kMaxCopyDepth - kAboveChain + 1}) {
        SCOPED_TRACE(length);
        test::TempDir tmp;
        const std::string input = tmp.file("chain.pdf");
        write_action_chain(input, length);
        const bool fits = length <= budgets::kMaxCopyDepth - kAboveChain;
        try {
            const SplitResult result = split_pdf_file(input, tmp.file("out"));
            EXPECT_TRUE(fits) << "copied past the budget";
            ASSERT_EQ(result.created_files.size(), 1u);
            const std::string written = test::read_uncompressed(result.created_files[0]);
            int actions = 0;
            for (size_t at = written.find("/Next"); at != std::string::npos;
                 at = written.find("/Next", at + 1))
                ++actions;
            EXPECT_EQ(actions, length);
        } catch (const SplitError& e) {
            EXPECT_FALSE(fits) << e.what();
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
        }
    }
}

// A one-page document drawing "A" with an embedded Type 1 font of a hundred
// glyphs; the text sits `saved` saved graphics states deep, inside `forms`
// forms drawn one within the other, and the page holds `arrays` empty
// arrays nested one within the other.
void write_text_inside(const std::string& path, int saved, int forms, int arrays = 0) {
    test::Type1Layout layout;
    layout.glyphs = {{".notdef", test::t1_square()}, {"A", test::t1_square(10, 10)}};
    for (int g = 0; g < 98; ++g) layout.glyphs.push_back({"g" + std::to_string(g), test::t1_square(g, g)});
    const test::Type1Font font = test::build_type1(layout);
    PdfBuilder pdf;
    const int file = pdf.add_stream(std::string(font.data.begin(), font.data.end()),
                                    "/Length1 " + std::to_string(font.length1) + " /Length2 " +
                                        std::to_string(font.length2) + " /Length3 " +
                                        std::to_string(font.length3));
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
        " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile " +
        ref(file) + " >>");
    const std::string fonts = "/Font << /F1 " +
                              ref(pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Test /FontDescriptor " +
                                          ref(descriptor) + " >>")) +
                              " >>";
    std::string content;
    for (int i = 0; i < saved; ++i) content += "q\n";
    content += "BT /F1 24 Tf 10 10 Td (A) Tj ET\n";
    for (int i = 0; i < saved; ++i) content += "Q\n";
    std::string resources = "<< " + fonts + " >>";
    for (int i = 0; i < forms; ++i) {
        const int form = pdf.add_stream(
            content, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources);
        content = "/X Do\n";
        resources = "<< /XObject << /X " + ref(form) + " >> >>";
    }
    const int contents = pdf.add_stream(content);
    const std::string nested = arrays > 0 ? " /PieceInfo " + std::string(size_t(arrays), '[') +
                                                std::string(size_t(arrays), ']')
                                          : "";
    const int tree = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] /Resources " +
                             resources + " /Contents " + ref(contents) + nested + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));
}

// Fonts are subset only where the engine can follow everything that may
// use them: budgets::kGlyphSavedStates saved graphics states and
// budgets::kGlyphNesting forms within each other in the glyph count, and
// budgets::kMaxFontScanDepth levels of the page's own structure in the scan
// for fonts. A page at each edge has its font subset; one a state, a form
// or an array deeper keeps it whole.
TEST(BudgetEdge, FontSubsettingDepths) {
    struct Case {
        const char* name;
        int saved;
        int forms;
        int arrays;
        bool subset;
    };
    const Case cases[] = {
        {"saved-states-at-the-budget", budgets::kGlyphSavedStates, 0, 0, true},
        {"saved-states-past-the-budget", budgets::kGlyphSavedStates + 1, 0, 0, false},
        {"forms-at-the-budget", 0, budgets::kGlyphNesting, 0, true},
        {"forms-past-the-budget", 0, budgets::kGlyphNesting + 1, 0, false},
        {"page-structure-at-the-budget", 0, 0, budgets::kMaxFontScanDepth, true},
        {"page-structure-past-the-budget", 0, 0, budgets::kMaxFontScanDepth + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const std::string input = tmp.file("text.pdf");
        write_text_inside(input, c.saved, c.forms, c.arrays);
        SplitOptions whole;
        whole.subset_fonts = false;
        const SplitResult subset_split = split_pdf_file(input, tmp.file("subset"));
        const SplitResult whole_split = split_pdf_file(input, tmp.file("whole"), ProgressCallback(), whole);
        ASSERT_EQ(subset_split.created_files.size(), 1u);
        ASSERT_EQ(whole_split.created_files.size(), 1u);
        const auto subset_size = std::filesystem::file_size(subset_split.created_files[0]);
        const auto whole_size = std::filesystem::file_size(whole_split.created_files[0]);
        if (c.subset)
            EXPECT_LT(subset_size, whole_size) << "the font was kept whole";
        else
            EXPECT_EQ(subset_size, whole_size) << "the font was subset";
    }
}

}  // namespace
}  // namespace quirewell
