// Pages set in fonts the file does not embed are drawn with the system's
// fonts, as viewers draw them, while a split of the same file still writes
// them not embedded and never loads a system font.
#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/guard.h"
#include "corpus.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/page_render.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "render/system_fonts.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using test::PdfBuilder;
using test::ref;

// Pixels darker than this count as ink, in the drawing and in poppler's: any
// but near-white, as the thin strokes of small type are light grey.
constexpr int kInk = 240;

// Pixels with ink in the rectangle [x0, x1) x [y0, y1) of `image`.
int ink(const PageImage& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                               static_cast<size_t>(x)) *
                              3;
            const int grey = (image.rgb[at] + image.rgb[at + 1] + image.rgb[at + 2]) / 3;
            if (grey < kInk) ++count;
        }
    return count;
}

// A page 400 x 100 points whose only content is "Quirewell draws" in 30 pt
// at (20, 40), in the font `font` (a dictionary's body) as /F1.
void write_text_page(const std::string& path, const std::string& font) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int font_obj = pdf.add(font);
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 400 100] /Resources " +
                             "<< /Font << /F1 " + ref(font_obj) + " >> >> /Contents " +
                             ref(pdf.add_stream("BT /F1 30 Tf 20 40 Td (Quirewell draws) Tj ET")) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.write(path, catalog);
}

// A simple font named `name` that the file does not embed, with a font
// descriptor (flags: 32 nonsymbolic, +2 serif, +1 fixed pitch) or without.
std::string font_not_embedded(const std::string& subtype, const std::string& name, int flags) {
    std::string font = "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name +
                       " /Encoding /WinAnsiEncoding";
    if (flags > 0) {
        font += " /FirstChar 32 /LastChar 126 /Widths [";
        for (int c = 32; c <= 126; ++c) font += " 600";
        font += "] /FontDescriptor << /Type /FontDescriptor /FontName /" + name + " /Flags " +
                std::to_string(flags) +
                " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV "
                "80 >>";
    }
    return font + " >>";
}

// Whether any object of the PDF at `path` is a font program (a font
// descriptor's /FontFile, /FontFile2 or /FontFile3).
bool holds_font_program(const std::string& path) {
    internal::Context context;
    fz_context* ctx = context.get();
    bool found = false;
    pdf_document* doc = nullptr;
    internal::guarded(ctx, [&] {
        doc = pdf_open_document(ctx, path.c_str());
        const int count = pdf_xref_len(ctx, doc);
        for (int num = 1; num < count && !found; ++num) {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            if (pdf_is_dict(ctx, obj) &&
                (pdf_dict_get(ctx, obj, PDF_NAME(FontFile)) || pdf_dict_get(ctx, obj, PDF_NAME(FontFile2)) ||
                 pdf_dict_get(ctx, obj, PDF_NAME(FontFile3))))
                found = true;
            pdf_drop_obj(ctx, obj);
        }
    });
    internal::guarded(ctx, [&] { pdf_drop_document(ctx, doc); });
    return found;
}

struct FontCase {
    const char* what;
    std::string font;
};

// Each font, drawn 200 pixels wide (the text fills about 100 x 12 of it),
// shows ink where the text is; the split writes the page with the font
// still not embedded.
TEST(SystemFonts, TextInFontsTheFileDoesNotEmbedIsDrawn) {
    const std::vector<FontCase> cases = {
        {"Helvetica without a descriptor", font_not_embedded("Type1", "Helvetica", 0)},
        {"Times-Bold without a descriptor", font_not_embedded("Type1", "Times-Bold", 0)},
        {"Courier without a descriptor", font_not_embedded("Type1", "Courier", 0)},
        {"Arial with a descriptor", font_not_embedded("TrueType", "Arial", 32)},
        {"TimesNewRoman,Bold with a descriptor", font_not_embedded("TrueType", "TimesNewRoman,Bold", 34)},
        {"CourierNewPSMT with a descriptor", font_not_embedded("TrueType", "CourierNewPSMT", 33)},
        {"a family no system has, serif", font_not_embedded("TrueType", "QuirewellNoSuchFace", 34)},
        {"a family no system has, without a descriptor",
         font_not_embedded("Type1", "QuirewellNoSuchFace", 0)},
    };
    for (const FontCase& font : cases) {
        SCOPED_TRACE(font.what);
        test::TempDir dir;
        const std::string path = dir.file("text.pdf");
        write_text_page(path, font.font);
        PageRenderer renderer;
        const PageImage image = renderer.render(path, "", 0, 200, 200);
        ASSERT_EQ(image.width, 200);
        ASSERT_EQ(image.height, 50);
        // The text spans x 10..~110, y 15..~35 (from the top); nothing else.
        EXPECT_GT(ink(image, 5, 10, 130, 40), 60);
        EXPECT_EQ(ink(image, 0, 0, 200, 8), 0);

        const SplitResult split = split_pdf_file(path, dir.file("out"));
        ASSERT_EQ(split.created_files.size(), 1u);
        EXPECT_FALSE(holds_font_program(split.created_files[0]));
    }
}

// Form fields whose appearance the viewer must make: a text widget with a
// value but no /AP, its text in /Helv from the form's resources (not
// embedded), in a form that says /NeedAppearances and in one that does not.
TEST(SystemFonts, FieldsWithoutAnAppearanceAreDrawn) {
    for (const bool need_appearances : {true, false}) {
        SCOPED_TRACE(need_appearances ? "/NeedAppearances true" : "no /NeedAppearances");
        test::TempDir dir;
        const std::string path = dir.file("form.pdf");
        PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int tree = pdf.reserve();
        const int page = pdf.reserve();
        const int helv = pdf.add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        const int field = pdf.add(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Quirewell draws) /P " + ref(page) +
            " /Rect [10 20 390 80] /F 4 /DA (/Helv 30 Tf 0 g) >>");
        pdf.set(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 400 100] /Annots [" +
                          ref(field) + "] >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " /AcroForm << /Fields [" + ref(field) +
                             "]" + (need_appearances ? " /NeedAppearances true" : "") +
                             " /DR << /Font << /Helv " + ref(helv) + " >> >> /DA (/Helv 0 Tf 0 g) >> >>");
        pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
        pdf.write(path, catalog);

        PageRenderer renderer;
        const PageImage image = renderer.render(path, "", 0, 200, 200);
        ASSERT_EQ(image.width, 200);
        EXPECT_GT(ink(image, 5, 10, 195, 45), 60);

        const SplitResult split = split_pdf_file(path, dir.file("out"));
        ASSERT_EQ(split.created_files.size(), 1u);
        EXPECT_FALSE(holds_font_program(split.created_files[0]));
    }
}

// Only a context drawing pages finds the system's fonts: any other (a
// split's) finds none, before, while and after one draws.
TEST(SystemFonts, OnlyDrawingContextsFindThem) {
    internal::Context split;
    internal::Context drawing;
    const auto base14 = [](const internal::Context& context) {
        int len = -1;
        const unsigned char* data = fz_lookup_base14_font(context.get(), "Helvetica", &len);
        return data ? len : 0;
    };
    // A CJK font: one for the language when installed, another otherwise.
    const auto cjk = [](const internal::Context& context) {
        int len = -1;
        int index = -1;
        const unsigned char* data = fz_lookup_cjk_font(context.get(), FZ_ADOBE_JAPAN, &len, &index);
        EXPECT_GE(index, 0);
        return data ? len : 0;
    };
    EXPECT_EQ(base14(drawing), 0);
    EXPECT_EQ(cjk(drawing), 0);
    {
        internal::SystemFontUse use(drawing.get());
        EXPECT_GT(base14(drawing), 10000);
        EXPECT_GT(cjk(drawing), 10000);
        EXPECT_EQ(base14(split), 0);
        EXPECT_EQ(cjk(split), 0);
        fz_font* font = fz_load_system_font(split.get(), "Arial", 0, 0, 0);
        EXPECT_EQ(font, nullptr);
        fz_drop_font(split.get(), font);
    }
    EXPECT_EQ(base14(drawing), 0);
    EXPECT_EQ(cjk(drawing), 0);
}

// The names PDFs give fonts they do not embed, and the families drawn for
// them: the standard 14 with URW's metric-compatible fonts, Arial, Times New
// Roman and Courier New with Liberation's.
TEST(SystemFonts, NamesFindTheirMetricCompatibleFamilies) {
    struct Case {
        const char* name;
        const char* family;
        bool bold;
        bool italic;
    };
    const std::vector<Case> cases = {
        {"Helvetica", "Nimbus Sans", false, false},
        {"Helvetica-BoldOblique", "Nimbus Sans", true, true},
        {"Times-Roman", "Nimbus Roman", false, false},
        {"Times-Italic", "Nimbus Roman", false, true},
        {"Courier-Bold", "Nimbus Mono PS", true, false},
        {"Symbol", "Standard Symbols PS", false, false},
        {"ZapfDingbats", "D050000L", false, false},
        {"ABCDEF+Arial,Bold", "Liberation Sans", true, false},
        {"ArialMT", "Liberation Sans", false, false},
        {"TimesNewRomanPS-BoldItalicMT", "Liberation Serif", true, true},
        {"CourierNew,Italic", "Liberation Mono", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const internal::FontWish wish = internal::font_wish(c.name, false, false);
        EXPECT_EQ(wish.bold, c.bold);
        EXPECT_EQ(wish.italic, c.italic);
        const internal::SystemFont font = internal::find_system_font(wish, true);
        ASSERT_NE(font.data, nullptr);
        EXPECT_EQ(font.family, c.family);
    }
    // A family that is not installed: found only when any font will do.
    const internal::FontWish missing = internal::font_wish("QuirewellNoSuchFace-Bold", false, false);
    EXPECT_TRUE(missing.bold);
    EXPECT_EQ(internal::find_system_font(missing, true).data, nullptr);
    EXPECT_NE(internal::find_system_font(missing, false).data, nullptr);
}

// The real-world files of the shared corpus: no page that poppler's
// pdftoppm draws with ink is drawn blank. The first pages of each file.
class CorpusInk : public testing::TestWithParam<test::CorpusFile> {};

// A PGM (P5, 8-bit) read into an image with grey in all three channels;
// empty when it cannot be read.
PageImage read_pgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    PageImage image;
    if (!(in >> magic >> width >> height >> max) || magic != "P5" || max != 255 || width < 1 || height < 1)
        return image;
    in.get();
    std::vector<char> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!in.read(grey.data(), static_cast<std::streamsize>(grey.size()))) return image;
    image.width = width;
    image.height = height;
    for (const char g : grey) image.rgb.insert(image.rgb.end(), 3, static_cast<std::uint8_t>(g));
    return image;
}

constexpr int kCorpusPages = 3;

// Pages poppler draws ink on and the engine does not, for reasons other
// than fonts, each with the reason.
const std::set<std::pair<std::string, int>> kDrawnBlankByMuPdf = {
    // A fuzzed file whose page 3 content stream is damaged (qpdf cannot
    // inflate it): poppler draws a few marks from what it reads, MuPDF none.
    {"pdfjs-poppler-90-0-fuzzed.pdf", 3},
};
// A page shows ink in poppler's drawing with at least this many pixels of
// it: fewer are specks of small type that either drawing may smooth away.
constexpr int kLeastInk = 4;

TEST_P(CorpusInk, NoPageWithInkIsDrawnBlank) {
    const test::CorpusFile& file = GetParam();
    if (test::run_command({"sh", "-c", "command -v pdftoppm >/dev/null"}) != 0)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    test::TempDir dir;
    // The pages the split finds, which are the pages the strip shows.
    int split_pages = 0;
    try {
        split_pages = count_pdf_pages(test::corpus_path(file), file.password);
    } catch (const SplitError&) {
        GTEST_SKIP() << "the split finds no pages";
    }
    const int pages = std::min(split_pages, kCorpusPages);
    std::vector<std::string> args{"pdftoppm", "-r", "20", "-gray", "-f", "1", "-l", std::to_string(pages)};
    if (!file.password.empty()) args.insert(args.end(), {"-upw", file.password});
    args.insert(args.end(), {test::corpus_path(file), dir.file("p")});
    test::run_command(args);
    PageRenderer renderer;
    RenderLimits limits;
    limits.time_limit = std::chrono::milliseconds(20000);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // pdftoppm numbers its files with as many digits as the document's
        // page count has, as poppler counts them.
        std::string number = std::to_string(page);
        while (number.size() < 6 && !std::filesystem::exists(dir.file("p-" + number + ".pgm")))
            number = "0" + number;
        const PageImage poppler = read_pgm(dir.file("p-" + number + ".pgm"));
        if (poppler.width == 0) {
            ADD_FAILURE() << "pdftoppm drew no picture of the page";
            continue;
        }
        if (ink(poppler, 0, 0, poppler.width, poppler.height) < kLeastInk) continue;
        if (kDrawnBlankByMuPdf.count({file.name, page}) != 0) continue;
        PageImage drawn;
        try {
            drawn = renderer.render(test::corpus_path(file), file.password, page - 1, poppler.width,
                                    poppler.height, limits);
        } catch (const RenderError& error) {
            ADD_FAILURE() << "poppler draws ink, the page is not drawn: " << error.what();
            continue;
        }
        EXPECT_GT(ink(drawn, 0, 0, drawn.width, drawn.height), 0) << "poppler draws ink; the page is blank";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusInk, testing::ValuesIn(test::load_corpus()), test::corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusInk);

}  // namespace
}  // namespace quirewell
