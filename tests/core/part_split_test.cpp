// Splits into parts of several pages: each part holds its pages as the
// source draws them, the objects they share once, fonts cut to the glyphs of
// all its pages, the links and bookmarks that lead to its own pages, and the
// size rule of a split under a limit.
#include <gtest/gtest.h>

#include <chrono>

#include <mupdf/fitz.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quirewell {
namespace {

using test::ref;

// The book embeds this font, so it has to be installed at this path: read_bytes gives an empty
// string for a file it cannot open, and write_book would then embed an empty font program.
const char kTrueType[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard fixes the output of mt19937 for a given seed, so each run builds the same bytes and
// file sizes stay comparable between runs.
std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// Six pages sharing one resource dictionary (an embedded TrueType font and an
// image), each drawing other letters. Page 1 links to page 2, to page 3
// through the named destination "chap3", and to page 5. The outline:
//   Part A (open) -> 1:  A.1 -> 2,  A.2 -> chap3
//   Part B (closed) -> 4:  B.1 (open) -> 5:  B.1.a -> 6
//   Web (a URI)
void write_book(const std::string& path) {
    // Objects that point at each other need their numbers before their contents are known. The
    // tree, the pages and the outline entries are therefore reserved first and filled in with
    // set() once their targets have numbers; the font, the image and the resources point only
    // backwards and are added at once.
    test::PdfBuilder pdf;
    const std::string ttf = read_bytes(kTrueType);
    const int file = pdf.add_stream(ttf, "/Length1 " + std::to_string(ttf.size()));
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
        ref(file) + " >>");
    const int font = pdf.add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
        "/Encoding /WinAnsiEncoding /FontDescriptor " +
        ref(descriptor) + " >>");
    const int image = pdf.add_stream(random_bytes(8 * 8 * 3, 1),
                                     "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                     "/ColorSpace /DeviceRGB /BitsPerComponent 8");
    // All six pages refer to this one object. That is what lets the tests tell a part that stores
    // shared objects once from one that copies them for each page.
    const int resources = pdf.add("<< /Font << /F1 " + ref(font) + " >> /XObject << /Im1 " + ref(image) +
                                  " >> >>");
    const int tree = pdf.reserve();
    int pages[6];
    for (int& page : pages) page = pdf.reserve();
    const char* const texts[] = {"ABC", "XYZ", "klm", "0123", "qrs", "!?#"};
    for (int i = 0; i < 6; ++i) {
        // The text differs from page to page and the image moves 10 points to the right each time,
        // from x = 20 on page 1 to x = 70 on page 6. No two pages look alike, so a part holding
        // the wrong page shows up when the pixels are compared.
        const int content = pdf.add_stream("BT /F1 30 Tf 20 120 Td (" + std::string(texts[i]) + ") Tj ET q " +
                                           std::to_string(20 + 10 * i) + " 0 0 20 40 20 cm /Im1 Do Q");
        std::string annots;
        if (i == 0) {
            // The three links cover the cases a part has to tell apart: a direct destination, a
            // named one reached through an action, and one to page 5, which falls outside a first
            // part of three pages.
            annots = " /Annots [" +
                     ref(pdf.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + ref(pages[1]) +
                                 " /Fit] >>")) +
                     " " +
                     ref(pdf.add(
                         "<< /Type /Annot /Subtype /Link /Rect [10 0 20 10] /A << /S /GoTo /D (chap3) "
                         ">> >>")) +
                     " " +
                     ref(pdf.add("<< /Type /Annot /Subtype /Link /Rect [20 0 30 10] /Dest [" + ref(pages[4]) +
                                 " /Fit] >>")) +
                     "]";
        }
        pdf.set(pages[i], "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 200] /Resources " +
                              ref(resources) + " /Contents " + ref(content) + annots + " >>");
    }
    std::string kids;
    for (int page : pages) kids += ref(page) + " ";
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>");

    const int outlines = pdf.reserve();
    const int a = pdf.reserve(), a1 = pdf.reserve(), a2 = pdf.reserve();
    const int b = pdf.reserve(), b1 = pdf.reserve(), b1a = pdf.reserve(), web = pdf.reserve();
    // Takes the page number counted from 1, as the outline drawn above the function does, and
    // turns it into the index into pages.
    const auto dest = [&](int page) { return " /Dest [" + ref(pages[page - 1]) + " /XYZ 0 200 0]"; };
    pdf.set(outlines, "<< /Type /Outlines /First " + ref(a) + " /Last " + ref(web) + " /Count 4 >>");
    pdf.set(a, "<< /Title (Part A) /Parent " + ref(outlines) + " /Next " + ref(b) + " /First " + ref(a1) +
                   " /Last " + ref(a2) + " /Count 2" + dest(1) + " >>");
    pdf.set(a1, "<< /Title (A.1) /Parent " + ref(a) + " /Next " + ref(a2) + dest(2) + " >>");
    pdf.set(a2,
            "<< /Title (A.2) /Parent " + ref(a) + " /Prev " + ref(a1) + " /A << /S /GoTo /D (chap3) >> >>");
    // A negative /Count marks a closed entry, and its size is the number of entries that opening
    // it would show: B.1 and, because B.1 is itself open, B.1.a, hence -2.
    pdf.set(b, "<< /Title (Part B) /Parent " + ref(outlines) + " /Prev " + ref(a) + " /Next " + ref(web) +
                   " /First " + ref(b1) + " /Last " + ref(b1) + " /Count -2" + dest(4) + " >>");
    pdf.set(b1, "<< /Title (B.1) /Parent " + ref(b) + " /First " + ref(b1a) + " /Last " + ref(b1a) +
                    " /Count 1" + dest(5) + " >>");
    pdf.set(b1a, "<< /Title (B.1.a) /Parent " + ref(b1) + dest(6) + " >>");
    pdf.set(web, "<< /Title (Web) /Parent " + ref(outlines) + " /Prev " + ref(b) +
                     " /A << /S /URI /URI (https://example.org/) >> >>");
    // The name tree hangs from the catalog, not from a page. A part that copied only its pages
    // would leave "chap3" unresolved, so link 2 and bookmark A.2 test that the name is replaced by
    // its target.
    const int names = pdf.add("<< /Dests << /Names [(chap3) [" + ref(pages[2]) + " /XYZ 0 150 0]] >> >>");
    const int root = pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " /Outlines " + ref(outlines) +
                             " /Names " + ref(names) + " >>");
    pdf.write(path, root);
}

// The pixels of page `index` of `path` at 72 dpi, as MuPDF draws them ("" when
// it cannot).
std::string render(const std::string& path, int index) {
    // MuPDF reports errors by a long jump, so a local changed inside fz_try has to be registered
    // with fz_var, or its value may be lost by the time the clean-up reads it. The pixels are
    // copied into the string only after the try block, where no jump can skip a C++ destructor.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    std::string pixels;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.c_str());
        pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_identity, fz_device_rgb(ctx), 0);
    }
    // Runs on success and on failure alike. The pixmap holds its own samples and stays valid after
    // the document is dropped; the context must go last, as the other drops need it.
    fz_always(ctx) { fz_drop_document(ctx, doc); }
    fz_catch(ctx) { pix = nullptr; }
    if (pix) {
        // The stride is the length of a row in bytes. A page of 200 x 200 points at 72 dpi in RGB
        // without alpha gives 600 bytes a row and 120,000 in all.
        pixels.assign(reinterpret_cast<const char*>(fz_pixmap_samples(ctx, pix)),
                      size_t(fz_pixmap_stride(ctx, pix)) * size_t(fz_pixmap_height(ctx, pix)));
        fz_drop_pixmap(ctx, pix);
    }
    fz_drop_context(ctx);
    return pixels;
}

// The value is text in the syntax of its kind, such as "3,6" for At or "40K" for MaxSize. It is
// only stored here; a bad value comes to light when the split or the plan is made.
SplitOptions parts(PlanKind kind, const std::string& value) {
    SplitOptions options;
    options.parts.kind = kind;
    options.parts.value = value;
    return options;
}

// Takes the options by value, so it can wrap a call of parts() and leave the caller's own options
// unchanged.
SplitOptions named(SplitOptions options, const std::string& name_template) {
    options.parts.name_template = name_template;
    return options;
}

// The page refs of a file, in order.
std::vector<std::string> page_refs(const test::PdfJson& json) {
    // Reads only the /Kids of the root node, so it relies on the written files having a flat page
    // tree: a nested node would be counted as a single page.
    std::vector<std::string> refs;
    for (const auto& kid : json.resolve(json.root()["/Pages"])["/Kids"])
        refs.push_back(kid.get<std::string>());
    return refs;
}

// The page (from 1) of the file that destination `dest` leads to, 0 for none.
int dest_page(const test::PdfJson& json, const nlohmann::json& dest) {
    // A destination is an array whose first element refers to the page object, so the page number
    // comes from finding that reference among the file's pages. A destination that is still a name
    // resolves to a string, is no array and gives 0, as does a page that the file does not hold.
    const nlohmann::json& array = json.resolve(dest);
    if (!array.is_array() || array.empty()) return 0;
    const auto refs = page_refs(json);
    for (size_t i = 0; i < refs.size(); ++i)
        if (array[0] == refs[i]) return static_cast<int>(i) + 1;
    return 0;
}

// The outline of a file in one line: each entry's title, its /Count when it
// has one, "->" and the page it leads to ("-" for none), the entries below in
// brackets; the root's count first.
std::string outline_of(const test::PdfJson& json) {
    // resolve() hands back what it is given when that is no reference, so
    // the entry must outlive the reference taken to it.
    const nlohmann::json outlines_entry = json.root().value("/Outlines", nlohmann::json());
    const nlohmann::json& outlines = json.resolve(outlines_entry);
    if (!outlines.is_object()) return "none";
    // A lambda cannot call itself by name, so it is held in a std::function that it captures by
    // reference. Each call walks one level along /Next and calls itself for /First.
    std::function<std::string(const nlohmann::json&, const std::string&)> entries =
        [&](const nlohmann::json& first, const std::string& parent) {
            std::string text;
            for (nlohmann::json at = first; !at.is_null();) {
                const nlohmann::json& item = json.resolve(at);
                if (!text.empty()) text += " ";
                // Skips the two-character mark that the JSON form puts before a string, so "u:Part
                // A" reads "Part A".
                text += item["/Title"].get<std::string>().substr(2);
                if (item.contains("/Count")) text += "(" + std::to_string(item["/Count"].get<int>()) + ")";
                const int page = item.contains("/Dest") ? dest_page(json, item["/Dest"]) : 0;
                text += "->" + (page ? std::to_string(page) : std::string("-"));
                // The parent is handed down as the reference through which this level was reached.
                // Comparing it here checks the upward links of the whole outline as a side effect
                // of printing it.
                EXPECT_EQ(item["/Parent"], parent) << "the parent of " << item["/Title"];
                if (item.contains("/First"))
                    text += " [" + entries(item["/First"], at.get<std::string>()) + "]";
                at = item.value("/Next", nlohmann::json());
            }
            return text;
        };
    // The entries at the top name the outline root as their parent, so the reference itself is
    // needed here and not the object it resolves to.
    const std::string root_ref = json.root()["/Outlines"].get<std::string>();
    return std::to_string(outlines.value("/Count", 0)) + ": " + entries(outlines["/First"], root_ref);
}

// The file names stand in the order the parts are written, and pages[i] lists what files[i] holds,
// counted from 1. The two lists must have the same length, since the test uses one index for both.
struct PlanCase {
    const char* name;
    PlanKind kind;
    const char* value;
    std::vector<std::string> files;
    std::vector<std::vector<int>> pages;  // of the source, in each part
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PartSplit : public testing::TestWithParam<PlanCase> {};

// Splits the book by each plan and compares every page of every part, pixel for pixel, with the
// source page it came from. This catches lost glyphs, missing images and pages in the wrong order
// without looking at how the part is stored.
TEST_P(PartSplit, EachPartDrawsItsPagesAsTheSourceDoes) {
    const PlanCase& c = GetParam();
    test::TempDir tmp;
    const std::string input = tmp.file("book.pdf");
    write_book(input);
    std::vector<int> progress;
    const SplitResult result = split_pdf_file(
        input, tmp.file("out"), [&](int p) { progress.push_back(p); }, parts(c.kind, c.value));

    EXPECT_EQ(result.total_pages, 6);
    EXPECT_TRUE(result.parts);
    ASSERT_EQ(result.created_files.size(), c.files.size());
    int pages_written = 0;
    for (size_t i = 0; i < c.files.size(); ++i) {
        SCOPED_TRACE(c.files[i]);
        EXPECT_EQ(result.created_files[i], tmp.file("out/" + c.files[i]));
        ASSERT_EQ(test::PdfJson(result.created_files[i]).pages().size(), c.pages[i].size());
        for (size_t k = 0; k < c.pages[i].size(); ++k) {
            const std::string drawn = render(result.created_files[i], static_cast<int>(k));
            // render() gives an empty string when it fails, and two failures would compare as
            // equal, so an empty drawing has to fail before the comparison.
            ASSERT_FALSE(drawn.empty());
            // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both pixel buffers
            // on a mismatch. Source pages count from 1 and render() counts from 0, hence the - 1.
            EXPECT_TRUE(drawn == render(input, c.pages[i][k] - 1))
                << "page " << k + 1 << " draws differently";
        }
        // Counts a page once for each part that holds it. The ranges "5-z,2,1-2" write 2 + 1 + 2 =
        // 5 pages: page 2 twice, pages 3 and 4 not at all.
        pages_written += static_cast<int>(c.pages[i].size());
    }
    // Progress goes by the pages written.
    ASSERT_EQ(progress.size(), c.files.size());
    EXPECT_EQ(progress.back(), 100);
    // The percentage is cut, not rounded: 4 of 6 pages gives 66, and for the ranges 2 of 5 gives
    // 40. The divisor is the number of pages the parts hold together, not the length of the
    // source.
    EXPECT_EQ(progress.front(), static_cast<int>(100.0 * c.pages[0].size() / pages_written));
}

// At lists the pages that begin a new part, so "3,6" cuts six pages into 1-2, 3-5 and 6, and z
// stands for the last page. An empty value for Bookmarks cuts at the top level alone, "3" at three
// levels. The Web entry leads to no page and begins no part in either case. A part of one page is
// named "page", a longer one "pages".
INSTANTIATE_TEST_SUITE_P(
    Plans, PartSplit,
    testing::Values(PlanCase{"every",
                             PlanKind::Every,
                             "4",
                             {"book_pages_1-4.pdf", "book_pages_5-6.pdf"},
                             {{1, 2, 3, 4}, {5, 6}}},
                    PlanCase{"at",
                             PlanKind::At,
                             "3,6",
                             {"book_pages_1-2.pdf", "book_pages_3-5.pdf", "book_page_6.pdf"},
                             {{1, 2}, {3, 4, 5}, {6}}},
                    PlanCase{"ranges",
                             PlanKind::Ranges,
                             "5-z,2,1-2",
                             {"book_pages_5-6.pdf", "book_page_2.pdf", "book_pages_1-2.pdf"},
                             {{5, 6}, {2}, {1, 2}}},
                    PlanCase{"bookmarks",
                             PlanKind::Bookmarks,
                             "",
                             {"book_1_Part A.pdf", "book_2_Part B.pdf"},
                             {{1, 2, 3}, {4, 5, 6}}},
                    PlanCase{"bookmark_levels",
                             PlanKind::Bookmarks,
                             "3",
                             {"book_1_Part A.pdf", "book_2_A.1.pdf", "book_3_A.2.pdf", "book_4_Part B.pdf",
                              "book_5_B.1.pdf", "book_6_B.1.a.pdf"},
                             {{1}, {2}, {3}, {4}, {5}, {6}}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// Looks at the first part, pages 1 to 3, whose page 1 carries all three links. The targets at
// pages 2 and 3 are inside the part and the one at page 5 is outside.
TEST(PartFiles, LinksLeadWithinTheirPartAndOthersLoseTheirDestination) {
    test::TempDir tmp;
    const std::string input = tmp.file("book.pdf");
    write_book(input);
    const SplitResult result = split_pdf_file(input, tmp.file("out"), {}, parts(PlanKind::Every, "3"));
    const test::PdfJson json(result.created_files[0]);
    const auto links = json.annotations(json.pages()[0]);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(dest_page(json, links[0]["/Dest"]), 2);
    // The named destination is written out, as the name tree stays behind.
    EXPECT_EQ(dest_page(json, links[1]["/A"]["/D"]), 3);
    // Page 5 is in the other part: the link stays, without its destination.
    EXPECT_EQ(links[2]["/Subtype"], "/Link");
    // The source link had a /Dest and no /A. Both are checked, so the lost destination cannot have
    // come back in the form of an action.
    EXPECT_FALSE(links[2].contains("/Dest"));
    EXPECT_FALSE(links[2].contains("/A"));
}

// Each expected line is a whole outline as outline_of prints it, so a wrong count, target, order
// or nesting changes the text.
TEST(PartFiles, KeepTheBookmarksThatLeadIntoThemWithTheEntriesAbove) {
    test::TempDir tmp;
    const std::string input = tmp.file("book.pdf");
    write_book(input);
    const SplitResult every = split_pdf_file(input, tmp.file("every"), {}, parts(PlanKind::Every, "3"));
    // The root counts the entries in view: Part A is open, so it and its two children make 3. Part
    // B and Web lead nowhere into pages 1 to 3 and are gone.
    EXPECT_EQ(outline_of(test::PdfJson(every.created_files[0])), "3: Part A(2)->1 [A.1->2 A.2->3]");
    // Part B stays closed, so it is the only entry in view and the root says 1. Source pages 4, 5
    // and 6 become pages 1, 2 and 3 of the part.
    EXPECT_EQ(outline_of(test::PdfJson(every.created_files[1])), "1: Part B(-2)->1 [B.1(1)->2 [B.1.a->3]]");

    // Page 6 alone: the entries above its bookmark stay, leading nowhere.
    const SplitResult last = split_pdf_file(input, tmp.file("last"), {}, parts(PlanKind::Ranges, "6,2-3"));
    // B.1.a is the only bookmark that leads to page 6. Part B and B.1 are kept to hold it, and
    // print "-" because their own pages 4 and 5 are elsewhere. The counts stay the same, since no
    // entry below them was dropped.
    EXPECT_EQ(outline_of(test::PdfJson(last.created_files[0])), "1: Part B(-2)->- [B.1(1)->- [B.1.a->1]]");
    EXPECT_EQ(outline_of(test::PdfJson(last.created_files[1])), "3: Part A(2)->- [A.1->1 A.2->2]");

    // A plain split's page files stay as they were: no outline.
    const SplitResult plain = split_pdf_file(input, tmp.file("plain"));
    EXPECT_EQ(outline_of(test::PdfJson(plain.created_files[0])), "none");
}

// The page tree lists page a, then b, then a again, so one page object is both page 1 and page 3.
// A bookmark names the object and not the position, so it has to be found again at whichever
// listing a part includes.
TEST(PartFiles, KeepTheBookmarksOfAPageTheTreeListsTwiceAtEitherListing) {
    test::TempDir tmp;
    const std::string input = tmp.file("twice.pdf");
    test::PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int outlines = pdf.reserve();
    const int a = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] >>");
    const int b = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] >>");
    // Reserved before the entry for page a is added, because that entry's /Next names it.
    const int to_b = pdf.reserve();
    const int to_a = pdf.add("<< /Title (A) /Parent " + ref(outlines) + " /Next " + ref(to_b) + " /Dest [" +
                             ref(a) + " /Fit] >>");
    pdf.set(to_b, "<< /Title (B) /Parent " + ref(outlines) + " /Prev " + ref(to_a) + " /Dest [" + ref(b) +
                      " /Fit] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(a) + " " + ref(b) + " " + ref(a) + "] /Count 3 >>");
    pdf.set(outlines, "<< /Type /Outlines /First " + ref(to_a) + " /Last " + ref(to_b) + " /Count 2 >>");
    pdf.write(input,
              pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " /Outlines " + ref(outlines) + " >>"));

    const SplitResult result = split_pdf_file(input, tmp.file("out"), {},
                                              parts(PlanKind::Ranges, "3,2-3,1-3"));
    EXPECT_EQ(outline_of(test::PdfJson(result.created_files[0])), "1: A->1");
    // Pages 2 to 3 are b and then a, so A leads to the second page and B to the first. The entries
    // keep the order of the source outline, not that of the pages.
    EXPECT_EQ(outline_of(test::PdfJson(result.created_files[1])), "2: A->2 B->1");
    // With both listings in the part, the bookmark leads to the first one.
    EXPECT_EQ(outline_of(test::PdfJson(result.created_files[2])), "2: A->1 B->2");
}

// Compares one part of all six pages with the six page files of a plain split. Each page file
// needs its own copy of the font and the image, which the part can share among its pages.
TEST(PartFiles, StoreWhatTheirPagesShareOnceAndAreSmallerThanTheirPageFiles) {
    test::TempDir tmp;
    const std::string input = tmp.file("book.pdf");
    write_book(input);
    const SplitResult part = split_pdf_file(input, tmp.file("part"), {}, parts(PlanKind::Ranges, "1-z"));
    const SplitResult plain = split_pdf_file(input, tmp.file("plain"));
    std::uintmax_t page_bytes = 0;
    for (const auto& file : plain.created_files) page_bytes += fs::file_size(file);
    // With one shared copy in place of six, the part has to come in under a third of the total,
    // not merely below it.
    EXPECT_LT(fs::file_size(part.created_files[0]), page_bytes / 3);
    const std::string raw = test::read_uncompressed(part.created_files[0]);
    size_t programs = 0;
    // Counts the /FontFile2 keys, one for each font descriptor that has a program. The search runs
    // on the uncompressed form because compression could hide the key, and it moves on by one
    // character after each hit so that it ends.
    for (size_t at = raw.find("/FontFile2"); at != std::string::npos; at = raw.find("/FontFile2", at + 1))
        ++programs;
    EXPECT_EQ(programs, 1u) << "the font program is stored once";
}

// One page for each part is the same request as a plain split, so the result must not count as
// parts, and the names and bytes must match those of the plain split.
TEST(PartFiles, EveryOneIsThePlainSplitByteForByte) {
    test::TempDir tmp;
    const std::string input = tmp.file("book.pdf");
    write_book(input);
    const SplitResult plain = split_pdf_file(input, tmp.file("plain"));
    const SplitResult every = split_pdf_file(input, tmp.file("every"), {}, parts(PlanKind::Every, "1"));
    EXPECT_FALSE(every.parts);
    ASSERT_EQ(every.created_files.size(), plain.created_files.size());
    for (size_t i = 0; i < plain.created_files.size(); ++i) {
        // Only the file names are compared, as the two splits write to different folders.
        EXPECT_EQ(fs::path(every.created_files[i]).filename(), fs::path(plain.created_files[i]).filename());
        EXPECT_TRUE(test::read_file(every.created_files[i]) == test::read_file(plain.created_files[i]));
    }
}

// An image of random bytes (which do not compress) of about `kib` KiB.
int add_noise_image(test::PdfBuilder& pdf, int kib, unsigned seed) {
    // A row of 16 RGB pixels takes 48 bytes, and the height is rounded down to whole rows: 1 KiB
    // gives 21 rows or 1,008 bytes, 40 KiB gives 853 rows or 40,944 bytes. The data is then
    // exactly as long as width and height promise.
    const int side = 16;
    const int height = kib * 1024 / (side * 3);
    return pdf.add_stream(random_bytes(size_t(side) * 3 * height, seed),
                          "/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                              std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8");
}

// A document of pages with images of random bytes of the given sizes in
// KiB, so that the size of a part follows its pages; with `shared_kib`, every
// page also draws one image of that size that a part stores once.
void write_sized_pages(const std::string& path, const std::vector<int>& kib, int shared_kib = 0) {
    test::PdfBuilder pdf;
    const int tree = pdf.reserve();
    // The seed 9999 lies outside the page indexes used as seeds below, so the shared image does
    // not repeat the bytes of a page's own. Zero can mean "no shared image" because no usable PDF
    // object has the number 0.
    const int shared = shared_kib > 0 ? add_noise_image(pdf, shared_kib, 9999) : 0;
    std::string kids;
    for (size_t i = 0; i < kib.size(); ++i) {
        // The page index is the seed. With one seed for all, pages of equal size would carry
        // identical images, which could be stored once, and the size would no longer follow the
        // pages.
        const int image = add_noise_image(pdf, kib[i], unsigned(i));
        const int content = pdf.add_stream(shared ? "q 100 0 0 100 0 0 cm /Im Do /Sh Do Q"
                                                  : "q 100 0 0 100 0 0 cm /Im Do Q");
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) +
                            " /MediaBox [0 0 100 100] /Resources << /XObject << /Im " + ref(image) +
                            (shared ? " /Sh " + ref(shared) : "") + " >> >> /Contents " + ref(content) +
                            " >>")) +
                " ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kib.size()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));
}

// The members with defaults come last, so a case can leave them out of its braces. Page numbers in
// oversized count from 1, while positions in kib count from 0.
struct SizedCase {
    const char* name;
    std::vector<int> kib;        // the pages' sizes
    std::vector<int> oversized;  // the pages over the limit alone
    const char* limit = "40K";
    int shared_kib = 0;  // an image every page draws

    friend void PrintTo(const SizedCase& c, std::ostream* os) { *os << c.name; }
};

// Long documents are measured by two readers at once.
std::vector<int> long_document() {
    // The first 30 sizes cycle through 1 to 11 KiB in mixed order: 1, 8, 4, 11, 7 and so on. Index
    // 22 is page 23, which at 70 KiB is over the 40K limit alone and must interrupt the run of
    // parts. The document has 42 pages.
    std::vector<int> kib;
    for (int i = 0; i < 30; ++i) kib.push_back((i * 7) % 11 + 1);
    kib[22] = 70;
    for (int i = 0; i < 12; ++i) kib.push_back(1);  // a tail of small pages in one part
    return kib;
}

// Scans of uneven sizes under a limit too large to build two parts at once.
std::vector<int> scans() {
    // The sizes run from 150 to 299 KiB in the order 150, 217, 284, 151 and so on. Together they
    // come to about 10.4 MiB, so a limit of 9M needs more than one part. Page 31 is cut to 2 KiB,
    // far below its neighbours.
    std::vector<int> kib;
    for (int i = 0; i < 48; ++i) kib.push_back(150 + (i * 67) % 200);
    kib[30] = 2;
    return kib;
}

// Pages that add little to a part beside the image they share: a page alone
// says nothing of how many fit.
std::vector<int> small_beside_shared() {
    // The sizes repeat 1, 2, 3, 4 KiB. Beside a shared image of 24 KiB each page alone makes a
    // file of 25 KiB or more, yet several fit under 40K, since the image counts once for the part.
    std::vector<int> kib;
    for (int i = 0; i < 24; ++i) kib.push_back(1 + (i * 5) % 4);
    return kib;
}

class SizeLimit : public ::testing::TestWithParam<SizedCase> {};

// Checks the rule from both sides: a part of several pages is within the limit, and the same part
// with one more page is over it. Together these show that each part is as long as it can be from
// where it starts.
TEST_P(SizeLimit, EachPartTakesThePagesThatFitAndAPageOverTheLimitIsAPartAlone) {
    const SizedCase& c = GetParam();
    test::TempDir tmp;
    const std::string input = tmp.file("sized.pdf");
    write_sized_pages(input, c.kib, c.shared_kib);
    const std::uint64_t limit = parse_size(c.limit);
    const SplitOptions options = parts(PlanKind::MaxSize, c.limit);
    const SplitResult result = split_pdf_file(input, tmp.file("out"), {}, options);
    // The dry run is a separate search over the same input. Its parts must agree with the files
    // already written in number, name and exact size, so the result must not depend on timing.
    const SplitPlan plan = plan_pdf_split(input, options);

    ASSERT_EQ(plan.parts.size(), result.created_files.size());
    int next_page = 1;
    for (size_t i = 0; i < plan.parts.size(); ++i) {
        const PlanPart& part = plan.parts[i];
        SCOPED_TRACE(describe_pages(part));
        EXPECT_EQ(part.first, next_page) << "parts follow each other";
        next_page = part.last + 1;
        EXPECT_EQ(result.created_files[i], tmp.file("out/" + part.file_name));
        EXPECT_EQ(fs::file_size(result.created_files[i]), part.size)
            << "the dry run measures what is written";
        // A part of one page is left out of this check because a page over the limit still has to
        // be written. Those pages are checked through the oversized list below.
        if (part.first < part.last) {
            EXPECT_LE(part.size, limit);
        }
        // The part with its next page is over the limit.
        if (part.last < plan.total_pages) {
            // A split by ranges has no size limit, so it can write the longer part that the search
            // must have turned down. Each check gets its own folder.
            const std::string range = std::to_string(part.first) + "-" + std::to_string(part.last + 1);
            const SplitResult longer = split_pdf_file(input, tmp.file("check" + std::to_string(i)), {},
                                                      parts(PlanKind::Ranges, range));
            EXPECT_GT(fs::file_size(longer.created_files[0]), limit);
        }
    }
    // Each part began where the one before it ended, so reaching one past the page count shows
    // that no page was left out or repeated.
    EXPECT_EQ(next_page, static_cast<int>(c.kib.size()) + 1);
    ASSERT_EQ(result.oversized.size(), c.oversized.size());
    for (size_t i = 0; i < c.oversized.size(); ++i) {
        EXPECT_EQ(result.oversized[i].page, c.oversized[i]);
        EXPECT_EQ(result.oversized[i].path,
                  tmp.file("out/sized_page_" + std::to_string(c.oversized[i]) + ".pdf"));
        EXPECT_GT(result.oversized[i].size, limit);
    }
}

// In "short" the images alone predict the cuts at 40K: 10 + 12 + 6 fits and the 50 KiB page does
// not, so pages 1-3 are a part and page 4 stands alone. Then 8 + 8 + 3 fits but 25 more does not,
// 25 + 30 is too much, and 30 + 4 ends the document: 5-7, 8, 9-10.
INSTANTIATE_TEST_SUITE_P(Documents, SizeLimit,
                         ::testing::Values(SizedCase{"short", {10, 12, 6, 50, 8, 8, 3, 25, 30, 4}, {4}},
                                           SizedCase{"long", long_document(), {23}},
                                           SizedCase{"shared", small_beside_shared(), {}, "40K", 24},
                                           SizedCase{"scans", scans(), {}, "9M"},
                                           SizedCase{"small_pages", std::vector<int>(90, 1), {}}),
                         [](const ::testing::TestParamInfo<SizedCase>& info) { return info.param.name; });

// A document of one page per bookmark, titled `titles` (PDF string syntax).
void write_titled(const std::string& path, const std::vector<std::string>& titles) {
    // Titles go into the file as given, with their own brackets, so a case can pass a literal
    // string in () or a hex string in <>. The list must not be empty, because the outline takes
    // its first and last entries from it.
    test::PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int outlines = pdf.reserve();
    std::vector<int> pages;
    std::vector<int> items;
    for (size_t i = 0; i < titles.size(); ++i) {
        pages.push_back(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] >>"));
        items.push_back(pdf.reserve());
    }
    std::string kids;
    for (size_t i = 0; i < titles.size(); ++i) {
        kids += ref(pages[i]) + " ";
        // The last entry has no /Next, which is what ends the chain.
        pdf.set(items[i], "<< /Title " + titles[i] + " /Parent " + ref(outlines) +
                              (i + 1 < titles.size() ? " /Next " + ref(items[i + 1]) : "") + " /Dest [" +
                              ref(pages[i]) + " /Fit] >>");
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(titles.size()) + " >>");
    pdf.set(outlines,
            "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " /Outlines " + ref(outlines) + " >>"));
}

TEST(BookmarkParts, HostileTitlesGiveSafeNamesInsideTheFolder) {
    test::TempDir tmp;
    const std::string input = tmp.file("t.pdf");
    // The titles hold path separators, a name far too long, only dots and spaces, UTF-16 text, and
    // two names that differ in case alone. In the fifth the C++ literal leaves two backslashes,
    // which a PDF string reads as one, so the title is a/b\c:d.
    write_titled(input, {"(../../etc/passwd)", "(" + std::string(2000, 'x') + ")", "( . . )",
                         "<FEFF00C9006C0061006E>", "(a/b\\\\c:d)", "(Same)", "(same)"});
    const SplitResult result = split_pdf_file(input, tmp.file("out"), {}, parts(PlanKind::Bookmarks, "1"));
    std::vector<std::string> names;
    for (const auto& file : result.created_files) {
        // The parent must be the output folder itself, so a title with "../" or "/" can neither
        // climb out nor make a subfolder.
        EXPECT_EQ(fs::path(file).parent_path(), fs::path(tmp.file("out")));
        EXPECT_TRUE(fs::exists(file)) << file;
        names.push_back(fs::path(file).filename().string());
    }
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], "t_1_.._.._etc_passwd.pdf");
    // 255 bytes is the longest file name common file systems take. The 2,000 letters are cut so
    // that the whole name, with its number and extension, just reaches that.
    EXPECT_EQ(names[1].size(), 255u);
    // Nothing of the dots and spaces is left, and the number alone keeps the name distinct. The
    // same number keeps "Same" and "same" apart on a file system that ignores case.
    EXPECT_EQ(names[2], "t_3_.pdf");
    EXPECT_EQ(names[3], "t_4_\xc3\x89lan.pdf");
    EXPECT_EQ(names[4], "t_5_a_b_c_d.pdf");
    EXPECT_EQ(names[5], "t_6_Same.pdf");
    EXPECT_EQ(names[6], "t_7_same.pdf");
}

// Each request is wrong in a way that can be known from the plan and the source: pages beyond the
// six of the book, a count or size of zero, bookmarks from a file that has none, and a name
// template with a path separator.
TEST(PartPlans, ThatCannotBeMadeFailBeforeAnythingIsCreated) {
    test::TempDir tmp;
    const std::string book = tmp.file("book.pdf");
    write_book(book);
    const std::string plain = tmp.file("plain.pdf");
    test::write_simple_pdf(plain, 3);
    const struct {
        std::string input;
        SplitOptions options;
        PlanError::Kind kind;
    } cases[] = {
        {book, parts(PlanKind::Ranges, "2-7"), PlanError::Kind::PageOutOfRange},
        {book, parts(PlanKind::At, "r9"), PlanError::Kind::PageOutOfRange},
        {book, parts(PlanKind::Every, "0"), PlanError::Kind::BadValue},
        {book, parts(PlanKind::MaxSize, "0"), PlanError::Kind::BadValue},
        {plain, parts(PlanKind::Bookmarks, ""), PlanError::Kind::NoBookmarks},
        {book, named(parts(PlanKind::Every, "2"), "{base}/{n}"), PlanError::Kind::BadTemplate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.parts.value);
        const std::string out = tmp.file("out");
        try {
            split_pdf_file(c.input, out, {}, c.options);
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL
            // would leave the test here.
            ADD_FAILURE() << "split";
        } catch (const PlanError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        } catch (const SplitError& e) {
            ADD_FAILURE() << e.what();
        }
        // All cases share this folder name, so its absence also means that the next case starts
        // without leftovers.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(PartFiles, AFailureSaysWhichPartsWereWritten) {
    test::TempDir tmp;
    test::PdfBuilder pdf;
    const int tree = pdf.reserve();
    std::string kids;
    for (int i = 0; i < 6; ++i) {
        // The file has far fewer than 99 objects, so the contents of page 5 refer to one that does
        // not exist. With two pages to a part, the third part fails after two were finished.
        const std::string contents = i == 4 ? "99 0 R" : ref(pdf.add_stream("0 0 10 10 re f"));
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] /Contents " +
                            contents + " >>")) +
                " ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>");
    const std::string input = tmp.file("broken.pdf");
    pdf.write(input, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));
    try {
        split_pdf_file(input, tmp.file("out"), {}, parts(PlanKind::Every, "2"));
        FAIL() << "split";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_NE(std::string(e.what()).find("page 5 cannot be read"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Parts 1 to 2 of 3 were written before the error."),
                  std::string::npos)
            << e.what();
        // Counts pages, not parts: two finished parts of two pages each. The failed part adds
        // nothing, even though the fault is in its first page.
        EXPECT_EQ(e.pages_written(), 4);
    }
    EXPECT_TRUE(fs::exists(tmp.file("out/broken_pages_3-4.pdf")));
    // The part that failed leaves no file under its final name.
    EXPECT_FALSE(fs::exists(tmp.file("out/broken_pages_5-6.pdf")));
}

TEST(PartFiles, AStopEndsTheSplitBetweenTwoParts) {
    test::TempDir tmp;
    const std::string input = tmp.file("book.pdf");
    write_book(input);
    SplitOptions options = parts(PlanKind::Every, "2");
    int asked = 0;
    // The first question is answered no and the second yes. One finished part at the stop
    // therefore means one question before each part, with the answer honoured before the second is
    // written.
    options.stop_requested = [&] { return ++asked > 1; };
    try {
        split_pdf_file(input, tmp.file("out"), {}, options);
        FAIL() << "split";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Stopped);
        EXPECT_STREQ(e.what(), "Stopped after 1 of 3 parts.");
    }
}

// A stop that comes while one large part is being built ends that build:
// 48 MiB of scans that all fit under the limit make one candidate part,
// which takes seconds to compress, and the search would otherwise end
// without asking again.
TEST(SizeSearch, AStopEndsAPartBeingBuilt) {
    test::TempDir tmp;
    const std::string input = tmp.file("scans.pdf");
    write_sized_pages(input, std::vector<int>(48, 1024));
    SplitOptions options = parts(PlanKind::MaxSize, "1G");
    // A default time_point marks a moment that has not come yet. Both values are set once: the
    // first ask starts the 100 ms wait, and the first yes starts the time measured at the end.
    std::chrono::steady_clock::time_point first_ask{};
    std::chrono::steady_clock::time_point said_stop{};
    options.stop_requested = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (first_ask == std::chrono::steady_clock::time_point{}) first_ask = now;
        // Saying no for the first 100 ms lets the search get into its build, so the yes comes in
        // the middle of the work and not before it.
        if (now - first_ask < std::chrono::milliseconds(100)) return false;
        if (said_stop == std::chrono::steady_clock::time_point{}) said_stop = now;
        return true;
    };
    try {
        plan_pdf_split(input, options);
        FAIL() << "the search ended without a stop";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Stopped);
        EXPECT_STREQ(e.what(), "Stopped before any part was written.");
    }
    // Measured from the first yes and not from the start, so a slow machine may take longer to
    // open the file without failing the test. What is limited is the time between the answer and
    // the end of the build.
    EXPECT_LT(std::chrono::steady_clock::now() - said_stop, std::chrono::seconds(1));
}

// The search for the parts under a size limit asks whether to stop before
// each part it builds, in the dry run as in the split, and ends at the
// first yes, before any part is written.
TEST(SizeSearch, AStopEndsTheSearchBeforeItsNextBuild) {
    // First runs the dry run to its end to learn how often it asks, then repeats it with a stop at
    // each of those questions in turn, and last stops a real split.
    test::TempDir tmp;
    const std::string input = tmp.file("sized.pdf");
    write_sized_pages(input, long_document());
    SplitOptions options = parts(PlanKind::MaxSize, "40K");
    int asked = 0;
    int stop_at = 0;  // 0: never
    // Says yes to one question only. A search that ignored the answer would get a no to the next
    // one and go on, and asked would then pass stop_at. The lambda reads stop_at by reference, so
    // the loop below changes its behaviour without new options.
    options.stop_requested = [&] { return ++asked == stop_at; };
    const size_t part_count = plan_pdf_split(input, options).parts.size();
    const int asks = asked;
    EXPECT_GE(asks, static_cast<int>(part_count)) << "asked before each part at least";
    for (stop_at = 1; stop_at <= asks; ++stop_at) {
        asked = 0;
        try {
            // Returning without an error is accepted only if this run never reached question
            // number stop_at.
            plan_pdf_split(input, options);
            // A build that takes longer is also asked while it runs, so one
            // run may ask more often than another, never fewer than this.
            EXPECT_LT(asked, stop_at) << "the dry run went on after stop " << stop_at;
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::Stopped);
            EXPECT_EQ(asked, stop_at) << "no further build after the stop";
        }
    }
    // The third question still belongs to the search, so the split ends with no page written and
    // no output folder, but it already knows the 42 pages of the source.
    stop_at = 3;
    asked = 0;
    try {
        split_pdf_file(input, tmp.file("out"), {}, options);
        FAIL() << "split";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Stopped);
        EXPECT_EQ(e.pages_written(), 0);
        EXPECT_EQ(e.total_pages(), static_cast<int>(long_document().size()));
    }
    EXPECT_EQ(asked, stop_at);
    EXPECT_FALSE(fs::exists(tmp.file("out")));
}

}  // namespace
}  // namespace quirewell
