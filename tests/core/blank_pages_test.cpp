// Which pages are blank, and splitting a scanned batch at them.

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "content/page_ink.h"
#include "content/reduced_images.h"
#include "pdf_builder.h"
#include "quirewell/output_naming.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "source/source_document.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

using internal::PageInk;

// A scan of a letter page at 100 dpi, in grey: paper a little darker than
// white with the noise of a scanner's sensor, and a few specks of dust.
constexpr int kScanWidth = 850;
// 850 by 1100 pixels has the same proportions as the 612 by 792 point pages below, so a scan fills
// a page without being stretched.
constexpr int kScanHeight = 1100;

// A picture held row by row, one byte a pixel, 0 black and 255 white. A new Scan is all zeros,
// hence solid black, so whoever makes one has to fill it first.
struct Scan {
    std::vector<unsigned char> grey = std::vector<unsigned char>(size_t{kScanWidth} * kScanHeight);
    // Does no bounds check; callers keep x and y inside the scan, as dot() does by clipping.
    unsigned char& at(int x, int y) { return grey[size_t(y) * kScanWidth + size_t(x)]; }
    // Fills a disc and drops whatever falls outside the scan. Radius 1 gives a plus of 5 pixels,
    // radius 3 gives 29 pixels in a disc 7 wide.
    void dot(int cx, int cy, int radius, unsigned char level) {
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if (x >= 0 && y >= 0 && x < kScanWidth && y < kScanHeight &&
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    at(x, y) = level;
    }
};

// The fixed seed gives the same paper on every run, so a verdict can't change by chance. With a
// mean of 232 and a deviation of 6, nearly all pixels lie between 214 and 250. Values are clamped
// before the cast, which would otherwise wrap 256 round to 0, a black dot.
Scan paper(unsigned seed = 7) {
    Scan scan;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(232.0, 6.0);
    for (unsigned char& pixel : scan.grey)
        pixel = static_cast<unsigned char>(std::clamp(std::lround(noise(random)), 0L, 255L));
    // Dust: dark specks under a millimetre across (7 pixels at 100 dpi), 40
    // of them, far apart: together more ink than a blank page may have.
    for (int i = 0; i < 40; ++i) scan.dot(60 + (i % 8) * 100, 80 + (i / 8) * 200, 3, 20);
    return scan;
}

// A rubber stamp: a ring 2 cm across, in mid-dark ink.
Scan stamped() {
    Scan scan = paper();
    for (int y = 0; y < kScanHeight; ++y)
        for (int x = 0; x < kScanWidth; ++x) {
            // Distance from the ring's centre. Radii 35 to 40 make a band about 5 pixels thick and
            // 80 across, which is 0.8 inch or 20 mm at 100 dpi.
            const double r = std::hypot(x - 600.0, y - 850.0);
            if (r >= 35 && r <= 40) scan.at(x, y) = 90;
        }
    return scan;
}

// A signature: one wavy stroke of a pen, 3 pixels (0.8 mm) wide.
Scan signed_page() {
    Scan scan = paper();
    // Overlapping dots form the stroke: 200 columns, swinging 12 pixels either side of row 950.
    // One wave takes about 57 columns, so some three and a half waves are drawn.
    for (int x = 500; x < 700; ++x) scan.dot(x, 950 + int(12 * std::sin(x / 9.0)), 1, 30);
    return scan;
}

// The dictionary entries for a whole scan of kScanWidth by kScanHeight grey bytes. They name
// FlateDecode, so the stream stored with them has to go through flate() first.
std::string image_object() {
    return std::string("/Type /XObject /Subtype /Image /Width ") + std::to_string(kScanWidth) + " /Height " +
           std::to_string(kScanHeight) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
}

// What one page holds: its content, its resources and its annotations.
struct PageSpec {
    // Page operators as plain text, stored without compression; empty for a page that draws
    // nothing.
    std::string content;
    std::string resources;  // the body of /Resources
    std::string annots;     // the body of /Annots, or empty
};

// An image is drawn in a unit square, which this matrix stretches to 612 by 792 points, the whole
// page. The page's resources must name the image /Im0.
const char* const kShowScan = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";

// Writes a document of the pages `pages` at `path`. `images` are the scans
// the pages name as /Im0, by index (-1: none).
void write_pages(const std::string& path, const std::vector<PageSpec>& pages,
                 const std::vector<const Scan*>& scans = {}) {
    PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The page tree's number is reserved first because each page names it as /Parent, while its
    // own /Kids list is known only after all pages are added.
    const int pages_obj = pdf.reserve();
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageSpec& page = pages[i];
        std::string resources = "/Font << /F1 " + ref(font) + " >> " + page.resources;
        // A null entry, or a list shorter than the pages, means that the page has no scan, so
        // callers without scans can leave the argument out.
        if (i < scans.size() && scans[i]) {
            const Scan& scan = *scans[i];
            const int image = pdf.add_stream(flate(std::string(scan.grey.begin(), scan.grey.end())),
                                             image_object());
            // This adds a second key to the same dictionary, so a page given a scan must not bring
            // an /XObject entry in its own resources.
            resources += " /XObject << /Im0 " + ref(image) + " >>";
        }
        const int content = pdf.add_stream(page.content);
        std::string body = "<< /Type /Page /Parent " + ref(pages_obj) +
                           " /MediaBox [0 0 612 792] /Contents " + ref(content) + " /Resources << " +
                           resources + " >>";
        if (!page.annots.empty()) body += " /Annots [" + page.annots + "]";
        kids += ref(pdf.add(body + " >>")) + " ";
    }
    // Fills the reserved object now that the kids are known; their order in the string is the page
    // order.
    pdf.set(pages_obj, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(pages_obj) + " >>"));
}

// Opens the document afresh on each call, so the time and memory measured around it by the budget
// tests include the opening. index counts from 0.
PageInk ink_of(const std::string& path, int index,
               std::chrono::milliseconds limit = internal::blank_limits::kPageTime) {
    internal::SourceDocument source(path, "");
    return internal::page_ink(source, index, limit);
}

// Turns a verdict into words so that a failed comparison reads "marked" against "blank" instead of
// numbers.
const char* verdict_name(PageInk::Verdict verdict) {
    switch (verdict) {
        case PageInk::Verdict::Blank:
            return "blank";
        case PageInk::Verdict::Marked:
            return "marked";
        case PageInk::Verdict::Unreadable:
            return "unreadable";
        case PageInk::Verdict::TooSlow:
            return "too slow";
    }
    // Reached only by a value outside the enumerators; every case above returns.
    return "?";
}

// Made once, on first use, and kept until the program ends, so the case tables and scan lists can
// hold its address.
const Scan& blank_scan() {
    static const Scan scan = paper();
    return scan;
}

// Puts all cases into one document, page i for case i, and judges them through one SourceDocument.
// The pairs matter: the same paper is blank with dust but marked with a stamp, and an annotation
// counts only if it shows something, which a link without a border does not.
TEST(BlankPages, AreThoseOnWhichAPersonSeesNothing) {
    static const Scan stamp = stamped();
    static const Scan signature = signed_page();
    struct Case {
        const char* what;
        PageSpec page;
        const Scan* scan;
        PageInk::Verdict expected;
    };
    const std::string text = "BT /F1 12 Tf 72 720 Td (Dear Sir,) Tj ET\n";
    // The box off the page starts at 700, 900 on a page that ends at 612, 792, so none of it is
    // visible. The OCR case uses text mode 3, which neither fills nor strokes the letters.
    const std::vector<Case> cases = {
        {"an empty page", {"", "", ""}, nullptr, PageInk::Verdict::Blank},
        {"a white rectangle over the page",
         {"1 1 1 rg 0 0 612 792 re f 1 g 100 100 50 50 re f\n", "", ""},
         nullptr,
         PageInk::Verdict::Blank},
        {"a line of text", {text, "", ""}, nullptr, PageInk::Verdict::Marked},
        {"white text (counted: text is ink whatever its colour)",
         {"1 g " + text, "", ""},
         nullptr,
         PageInk::Verdict::Marked},
        {"a thin grey rule",
         {"0.5 G 0.5 w 72 400 m 540 400 l S\n", "", ""},
         nullptr,
         PageInk::Verdict::Marked},
        {"a black box off the page", {"0 g 700 900 50 50 re f\n", "", ""}, nullptr, PageInk::Verdict::Blank},
        {"scanned paper with noise and dust", {kShowScan, "", ""}, &blank_scan(), PageInk::Verdict::Blank},
        {"invisible OCR text over blank paper",
         {std::string(kShowScan) + "BT 3 Tr /F1 12 Tf 72 720 Td (Dear Sir,) Tj ET\n", "", ""},
         &blank_scan(),
         PageInk::Verdict::Blank},
        {"scanned paper with a small stamp", {kShowScan, "", ""}, &stamp, PageInk::Verdict::Marked},
        {"scanned paper with a signature", {kShowScan, "", ""}, &signature, PageInk::Verdict::Marked},
        {"only an annotation",
         {"", "", "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >>"},
         nullptr,
         PageInk::Verdict::Marked},
        {"only a link",
         {"", "", "<< /Type /Annot /Subtype /Link /Rect [100 100 200 200] /Border [0 0 0] >>"},
         nullptr,
         PageInk::Verdict::Blank},
    };
    TempDir dir;
    std::vector<PageSpec> pages;
    std::vector<const Scan*> scans;
    for (const Case& c : cases) {
        // Pages and scans must grow together, null scans included, since write_pages matches them
        // by index.
        pages.push_back(c.page);
        scans.push_back(c.scan);
    }
    const std::string path = dir.file("cases.pdf");
    write_pages(path, pages, scans);
    internal::SourceDocument source(path, "");
    for (size_t i = 0; i < cases.size(); ++i) {
        const PageInk ink = internal::page_ink(source, static_cast<int>(i));
        // One side is made a std::string so that the texts are compared; two char pointers would
        // be compared by address.
        EXPECT_EQ(verdict_name(ink.verdict), std::string(verdict_name(cases[i].expected)))
            << cases[i].what << ": " << ink.detail;
    }
}

// MuPDF passes over what it cannot decode with only a warning: such a page
// may have shown something, so it is not called blank.
TEST(BlankPages, APageWithAnImageOrContentThatCannotBeDecodedIsNotBlankAndSaysWhy) {
    TempDir dir;
    PdfBuilder pdf;
    // The dictionary promises deflated grey samples, but the bytes don't even begin with a valid
    // zlib header, so the image fails at once.
    const int image = pdf.add_stream("this is not a deflate stream at all, nor an image",
                                     "/Type /XObject /Subtype /Image /Width 850 /Height 1100 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode");
    const int content = pdf.add_stream(kShowScan);
    // Here the first two bytes are a valid zlib header and the data after them is not, so the
    // failure comes inside the stream. This time the page's content is damaged, not an image.
    const int garbled = pdf.add_stream("x\x9c this is no deflate stream", "/Filter /FlateDecode");
    const int pages = pdf.reserve();
    const int bad_image = pdf.add("<< /Type /Page /Parent " + ref(pages) +
                                  " /MediaBox [0 0 612 792] /Contents " + ref(content) +
                                  " /Resources << /XObject << /Im0 " + ref(image) + " >> >> >>");
    const int bad_content = pdf.add("<< /Type /Page /Parent " + ref(pages) +
                                    " /MediaBox [0 0 612 792] /Contents " + ref(garbled) + " >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + ref(bad_image) + " " + ref(bad_content) + "] /Count 2 >>");
    const std::string path = dir.file("damaged.pdf");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(pages) + " >>"));
    // The two pages take the two ways to fail, image first and content second. Each must give a
    // reason in detail as well as the verdict.
    for (const int index : {0, 1}) {
        const PageInk ink = ink_of(path, index);
        EXPECT_EQ(verdict_name(ink.verdict), std::string("unreadable")) << "page " << index + 1;
        EXPECT_FALSE(ink.detail.empty());
    }
}

// The plain text pages of a letter and the scanned blank sheets between
// the letters of a batch.
std::vector<PageSpec> batch(const std::string& layout, std::vector<const Scan*>& scans) {
    std::vector<PageSpec> pages;
    // 'L' gives a letter page and any other character a blank scanned sheet. One entry is added to
    // scans for every page, so the caller has to pass an empty vector for the indexes to agree.
    for (const char c : layout) {
        if (c == 'L') {
            pages.push_back({"BT /F1 12 Tf 72 720 Td (Letter) Tj ET\n", "", ""});
            scans.push_back(nullptr);
        } else {
            pages.push_back({kShowScan, "", ""});
            scans.push_back(&blank_scan());
        }
    }
    return pages;
}

// In LBLLBBL the sheets are pages 2, 5 and 6, which leaves 1, 3-4 and 7 as parts. The two sheets
// side by side make one cut and no empty part between them.
TEST(AtBlankPages, ABatchSplitsIntoItsLettersAndNamesTheBlankPagesLeftOut) {
    TempDir dir;
    std::vector<const Scan*> scans;
    const std::string path = dir.file("batch.pdf");
    // batch() fills scans while the arguments are evaluated. write_pages takes the vector by
    // reference, so it sees the filled list whichever argument is evaluated first; a by-value
    // parameter could copy it while still empty.
    write_pages(path, batch("LBLLBBL", scans), scans);
    SplitOptions options;
    options.parts.kind = PlanKind::AtBlank;

    const SplitPlan plan = plan_pdf_split(path, options);
    ASSERT_EQ(plan.parts.size(), 3u);
    EXPECT_EQ(plan.parts[0].file_name, "batch_page_1.pdf");
    EXPECT_EQ(plan.parts[1].file_name, "batch_pages_3-4.pdf");
    EXPECT_EQ(plan.parts[2].file_name, "batch_page_7.pdf");
    EXPECT_EQ(plan.blank_pages, (std::vector<int>{2, 5, 6}));

    // The split repeats the planning with the same options, so its files and blank pages have to
    // agree with the plan checked above.
    const SplitResult result = split_pdf_file(path, dir.file("out"), ProgressCallback(), options);
    ASSERT_EQ(result.created_files.size(), 3u);
    EXPECT_EQ(file_name(result.created_files[1]), "batch_pages_3-4.pdf");
    // Seven pages less three blank ones: parts of 1, 2 and 1 pages.
    EXPECT_EQ(result.pages_written, 4);
    EXPECT_EQ(result.total_pages, 7);
    EXPECT_EQ(result.blank_pages, (std::vector<int>{2, 5, 6}));
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(count_pdf_pages(result.created_files[1]), 2);
}

TEST(AtBlankPages, JudgesEveryPageOfALongBatchOnTwoReadersAlike) {
    // Enough pages for the second reader; every third sheet blank.
    std::string layout;
    // Indexes 2, 5 and so on to 38 are blank, which are pages 3, 6 and so on to 39: 13 sheets
    // among 40 pages.
    for (int i = 0; i < 40; ++i) layout += i % 3 == 2 ? 'B' : 'L';
    TempDir dir;
    std::vector<const Scan*> scans;
    const std::string path = dir.file("long.pdf");
    write_pages(path, batch(layout, scans), scans);
    SplitOptions options;
    options.parts.kind = PlanKind::AtBlank;
    const SplitPlan plan = plan_pdf_split(path, options);
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i)
        if (layout[size_t(i)] == 'B') expected.push_back(i + 1);
    // The comparison includes the order, so the blank pages must come out ascending however the
    // pages were shared between the readers.
    EXPECT_EQ(plan.blank_pages, expected);
    // Holds because no two sheets are neighbours and neither the first nor the last page is blank:
    // 13 cuts leave 14 parts, the last being page 40 alone.
    EXPECT_EQ(plan.parts.size(), expected.size() + 1);
}

// The page that can't be judged stands between two blank ones. Taking it for blank would silently
// lose it, so it must come out as a part of its own, with one warning that names it.
TEST(AtBlankPages, APageThatCannotBeJudgedIsKeptAndTheSplitWarns) {
    TempDir dir;
    PdfBuilder pdf;
    const int image = pdf.add_stream("not deflate",
                                     "/Type /XObject /Subtype /Image /Width 850 /Height 1100 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode");
    const int scan = pdf.add_stream(kShowScan);
    const int empty = pdf.add_stream("");
    // The parent is written as object 7 by hand, so the page tree must stay the seventh object
    // added: image, two contents and three pages come before it. Adding another object earlier
    // means changing the number here, in blank_body and in the catalog.
    const int broken = pdf.add("<< /Type /Page /Parent 7 0 R /MediaBox [0 0 612 792] /Contents " + ref(scan) +
                               " /Resources << /XObject << /Im0 " + ref(image) + " >> >> >>");
    const std::string blank_body = "<< /Type /Page /Parent 7 0 R /MediaBox [0 0 612 792] /Contents " +
                                   ref(empty) + " >>";
    const int before = pdf.add(blank_body);
    const int after = pdf.add(blank_body);
    // Page order follows this list and not the order of adding: the broken page was added first
    // but is page 2.
    pdf.add("<< /Type /Pages /Kids [" + ref(before) + " " + ref(broken) + " " + ref(after) + "] /Count 3 >>");
    const std::string path = dir.file("odd.pdf");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages 7 0 R >>"));
    SplitOptions options;
    options.parts.kind = PlanKind::AtBlank;
    const SplitResult result = split_pdf_file(path, dir.file("out"), ProgressCallback(), options);
    ASSERT_EQ(result.created_files.size(), 1u);
    EXPECT_EQ(file_name(result.created_files[0]), "odd_page_2.pdf");
    EXPECT_EQ(result.blank_pages, (std::vector<int>{1, 3}));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("page 2 of odd.pdf"), std::string::npos) << result.warnings[0];
}

TEST(AtBlankPages, ADocumentOfBlankPagesOnlyHasNoPartToWrite) {
    TempDir dir;
    const std::string path = dir.file("empty.pdf");
    write_pages(path, {{"", "", ""}, {"1 g 0 0 612 792 re f", "", ""}});
    SplitOptions options;
    options.parts.kind = PlanKind::AtBlank;
    // A try block is used because the kind of the error is checked too, not only its type. FAIL
    // catches a split that returns normally.
    try {
        split_pdf_file(path, dir.file("out"), ProgressCallback(), options);
        FAIL() << "split a document with no part";
    } catch (const PlanError& e) {
        EXPECT_EQ(e.kind(), PlanError::Kind::AllBlank);
    }
    // The error must come before anything is written, so not even the output directory is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

// ---------------------------------------------------------------------------
// Scans in JPEG 2000 are decoded at the size the page is drawn at, and
// judged as the same scans decoded whole.

// A JPEG 2000 file being written, in memory.
struct JpxSink {
    std::string bytes;
    // The position of the next write, kept apart from the size because the encoder can move back
    // and overwrite bytes it wrote earlier.
    size_t at = 0;
};

// Writes at the current position, over old bytes or past the end, and reports the full count,
// which tells OpenJPEG that nothing failed.
OPJ_SIZE_T jpx_write(void* data, OPJ_SIZE_T count, void* user) {
    JpxSink* sink = static_cast<JpxSink*>(user);
    // Room is made first, since replace() would otherwise reach past the end. With 10 bytes held,
    // position 8 and 5 to write, the string grows to 13.
    if (sink->bytes.size() < sink->at + count) sink->bytes.resize(sink->at + count);
    sink->bytes.replace(sink->at, count, static_cast<const char*>(data), count);
    sink->at += count;
    return count;
}
OPJ_OFF_T jpx_skip(OPJ_OFF_T count, void* user) {
    JpxSink* sink = static_cast<JpxSink*>(user);
    // A negative count also works: converted to size_t it wraps, and the addition wraps back, so
    // -4 moves four bytes towards the start.
    sink->at += static_cast<size_t>(count);
    // Skipping past the end fills the gap with zero bytes, so that the bytes always reach up to
    // the position.
    if (sink->bytes.size() < sink->at) sink->bytes.resize(sink->at);
    return count;
}
OPJ_BOOL jpx_seek(OPJ_OFF_T at, void* user) {
    // The position is absolute. The string does not grow here; the next write does that if needed.
    static_cast<JpxSink*>(user)->at = static_cast<size_t>(at);
    return OPJ_TRUE;
}

// `grey` (`width` x `height`, a byte a pixel) as a lossless JPEG 2000 file
// in six resolution levels, as a scanner writes one.
std::string jpx_of(const std::vector<unsigned char>& grey, int width, int height) {
    opj_image_cmptparm_t component{};
    // A step of 1 both ways means that the component has a sample for every pixel.
    component.dx = component.dy = 1;
    component.w = static_cast<OPJ_UINT32>(width);
    component.h = static_cast<OPJ_UINT32>(height);
    component.prec = 8;
    opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    // opj_image_create sizes the component but not the image's own area, so its right and lower
    // edges are set here; the upper left corner stays at 0, 0.
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    // Widens each byte to OpenJPEG's integer samples. grey must hold exactly width times height
    // bytes, or this loop would leave samples unset or run past them.
    for (size_t i = 0; i < grey.size(); ++i) image->comps[0].data[i] = grey[i];
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // Rate 0 for the only layer means no loss, so differences between the stored forms of a scan
    // come from how it is decoded, not from compression.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    // Six levels are the full size and five halvings. An 850 by 1100 scan can thus be decoded as
    // small as 27 by 35 without reading the finer levels.
    parameters.numresolution = 6;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &parameters, image);
    JpxSink sink;
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    // The null is the function that would free the user data; sink is a local variable, so the
    // stream must not free it.
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, jpx_write);
    opj_stream_set_skip_function(stream, jpx_skip);
    opj_stream_set_seek_function(stream, jpx_seek);
    // The three steps depend on each other in this order, and && stops at the first that fails.
    const bool written = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                         opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    // Checked only after the stream, codec and image are released, so a failure leaks nothing. The
    // check doesn't end the test, and the bytes so far are still returned.
    EXPECT_TRUE(written);
    return sink.bytes;
}

// `bits` (1: set), `width` a row, packed 8 to a byte as a 1-bit image.
std::string packed_bits(const std::vector<unsigned char>& bits, int width) {
    // Each row starts on a new byte, as PDF requires: 1700 pixels take 213 bytes, the last one
    // half used.
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    const size_t height = bits.size() / static_cast<size_t>(width);
    std::string out(row * height, '\0');
    // The leftmost pixel is the highest bit. Pixel 10 of a row lands in byte 1 with mask 0x80 >>
    // 2, which is 0x20. The string starts as zeros, so only set bits are written and the padding
    // stays 0.
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < static_cast<size_t>(width); ++x)
            if (bits[y * static_cast<size_t>(width) + x])
                out[y * row + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return out;
}

// How a scan is stored in the file: the one way MuPDF decodes whole (the
// reference), and the ways that are reduced.
enum class Stored { Flate, Jpx };

// A page that shows `scan` over the whole page, stored as `stored`, with
// `extra` more entries in the image's dictionary.
struct ScanPage {
    const Scan* scan;
    Stored stored;
    std::string extra;
};

// Adds the scan and returns its object number. Size, colour space and depth are the same for both
// forms, so a pair of pages differs only in the filter and the data.
int add_scan(PdfBuilder& pdf, const Scan& scan, Stored stored, const std::string& extra) {
    const std::string size = " /Width " + std::to_string(kScanWidth) + " /Height " +
                             std::to_string(kScanHeight);
    const std::string common = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8" +
                               size;
    if (stored == Stored::Flate)
        return pdf.add_stream(flate(std::string(scan.grey.begin(), scan.grey.end())),
                              common + " /Filter /FlateDecode " + extra);
    return pdf.add_stream(jpx_of(scan.grey, kScanWidth, kScanHeight),
                          common + " /Filter /JPXDecode " + extra);
}

// Writes pages at `path` each made of the images `images` returns, shown by
// `content`.
template <typename Images>
void write_image_pages(const std::string& path, size_t count, const std::string& content, Images images) {
    PdfBuilder pdf;
    const int pages_obj = pdf.reserve();
    std::string kids;
    for (size_t i = 0; i < count; ++i) {
        // Called once for each page, in page order. The callback adds its image objects to the
        // same builder and returns the body of /XObject; its names have to match those that
        // content draws.
        const std::string xobjects = images(pdf, i);
        const int stream = pdf.add_stream(content);
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(pages_obj) +
                            " /MediaBox [0 0 612 792] /Contents " + ref(stream) +
                            " /Resources << /XObject << " + xobjects + " >> >> >>")) +
                " ";
    }
    pdf.set(pages_obj, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(pages_obj) + " >>"));
}

// How many of the images of page `index` are reduced before it is drawn.
int reduced_on(internal::SourceDocument& source, int index) {
    // Builds the reduced images only to count them, and they are gone when this returns, before
    // the test calls page_ink. The target of 240 by 311 keeps the proportions of a 612 by 792
    // page.
    pdf_obj* page = source.page_object(index);
    const internal::ReducedImages reduced(source.context(), source.document(), page, 240, 311);
    return reduced.count();
}

// Page 2i and page 2i+1 show the same scan with the same extra entries, so any difference between
// their verdicts comes from decoding at a reduced size.
TEST(BlankPages, ScansInJpeg2000AreJudgedAsTheSameScansDecodedWhole) {
    static const Scan stamp = stamped();
    static const Scan signature = signed_page();
    struct Case {
        const char* what;
        const Scan* scan;
        std::string extra;
        PageInk::Verdict expected;
        int reduced;  // images reduced on the JPEG 2000 page
    };
    // In the last case paper of 232 becomes 23 and the dust turns light. An evenly dark page with
    // specks still counts as blank, and no image is reduced.
    const std::vector<Case> cases = {
        {"paper with noise and dust", &blank_scan(), "", PageInk::Verdict::Blank, 1},
        {"a small stamp", &stamp, "", PageInk::Verdict::Marked, 1},
        {"a signature", &signature, "", PageInk::Verdict::Marked, 1},
        // Left to MuPDF: the decode array turns the paper black.
        {"paper, inverted by its decode array", &blank_scan(), "/Decode [1 0]", PageInk::Verdict::Blank, 0},
    };
    TempDir dir;
    const std::string path = dir.file("jpx.pdf");
    // Page 2i: the scan in JPEG 2000; 2i+1: the same in Flate.
    write_image_pages(path, cases.size() * 2, kShowScan, [&](PdfBuilder& pdf, size_t i) {
        const Case& c = cases[i / 2];
        return "/Im0 " + ref(add_scan(pdf, *c.scan, i % 2 ? Stored::Flate : Stored::Jpx, c.extra));
    });
    internal::SourceDocument source(path, "");
    for (size_t i = 0; i < cases.size(); ++i) {
        const int jpx = static_cast<int>(2 * i);
        // Checked first, because without a reduction the comparison below would only set one whole
        // decode against another and pass without proving anything.
        EXPECT_EQ(reduced_on(source, jpx), cases[i].reduced) << cases[i].what;
        const PageInk reduced = internal::page_ink(source, jpx);
        const PageInk whole = internal::page_ink(source, jpx + 1);
        // The whole decode is held against the expected verdict and the reduced one against the
        // whole. A failure thus shows whether the judging or the reduction went wrong.
        EXPECT_EQ(verdict_name(whole.verdict), std::string(verdict_name(cases[i].expected))) << cases[i].what;
        EXPECT_EQ(verdict_name(reduced.verdict), std::string(verdict_name(whole.verdict)))
            << cases[i].what << ": " << reduced.detail;
        EXPECT_TRUE(reduced.drawn);
    }
}

// A scan stored as a scanner compressing for size stores it: the paper in
// JPEG 2000 at a low resolution, the ink's colour in JPEG 2000, and the
// ink's shape in a 1-bit soft mask at full resolution, which a second image
// (of one pixel) names too.
TEST(BlankPages, ScansWhoseInkIsA1BitMaskAreJudgedAsDecodedWhole) {
    static const Scan signature = signed_page();
    // The mask: set where the signature's ink is, at twice the scan's size.
    auto mask_of = [](const Scan& scan) {
        std::vector<unsigned char> bits(size_t{4} * kScanWidth * kScanHeight);
        // Each scan pixel becomes a block of 2 by 2 mask pixels. The limit of 100 lies between ink
        // and paper: the pen's 30 is set and the paper around 232 is not. The dust, at 20, is set
        // as well, so the signature's mask also holds the specks.
        for (int y = 0; y < 2 * kScanHeight; ++y)
            for (int x = 0; x < 2 * kScanWidth; ++x)
                bits[size_t(y) * 2 * kScanWidth + size_t(x)] =
                    scan.grey[size_t(y / 2) * kScanWidth + size_t(x / 2)] < 100;
        return bits;
    };
    struct Case {
        const char* what;
        const Scan* ink;  // where the mask is set
        bool inverted;    // the mask's bits stored inverted, with /Decode [1 0]
        PageInk::Verdict expected;
    };
    Scan bare;  // no ink at all
    // Without this the scan would be all zeros, below the limit of 100, and the mask would be full
    // instead of empty.
    std::fill(bare.grey.begin(), bare.grey.end(), static_cast<unsigned char>(255));
    const std::vector<Case> cases = {
        {"a mask with a signature", &signature, false, PageInk::Verdict::Marked},
        {"a mask with a signature, inverted", &signature, true, PageInk::Verdict::Marked},
        {"an empty mask", &bare, false, PageInk::Verdict::Blank},
        {"an empty mask, inverted", &bare, true, PageInk::Verdict::Blank},
    };
    // Draws three images over the whole page, the paper first and then the two that are seen only
    // through the mask.
    const std::string content = "q 612 0 0 792 0 0 cm /Bg Do /Fg Do /Dot Do Q\n";
    TempDir dir;
    const std::string path = dir.file("masked.pdf");
    // Page 2i: a 1-bit mask; 2i+1: the same mask in 8 bits, which MuPDF decodes whole.
    write_image_pages(path, cases.size() * 2, content, [&](PdfBuilder& pdf, size_t i) {
        const Case& c = cases[i / 2];
        std::vector<unsigned char> bits = mask_of(*c.ink);
        // Flipping the bits and adding /Decode [1 0] cancel out, so the inverted cases show the
        // same picture and expect the same verdict. Ignoring the decode array would turn an empty
        // mask into a full one.
        if (c.inverted)
            for (unsigned char& bit : bits) bit = !bit;
        const std::string size = " /Width " + std::to_string(2 * kScanWidth) + " /Height " +
                                 std::to_string(2 * kScanHeight);
        const std::string decode = c.inverted ? " /Decode [1 0]" : "";
        int mask;
        if (i % 2 == 0) {
            mask = pdf.add_stream(
                flate(packed_bits(bits, 2 * kScanWidth)),
                "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 1 "
                "/Filter /FlateDecode" +
                    size + decode);
        } else {
            std::string bytes(bits.size(), '\0');
            // The 8-bit mask uses only the two extremes, fully covered and fully clear, so it has
            // the same shape as the 1-bit one.
            for (size_t b = 0; b < bits.size(); ++b) bytes[b] = bits[b] ? '\xff' : '\0';
            mask = pdf.add_stream(flate(bytes),
                                  "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 /Filter /FlateDecode" +
                                      size + decode);
        }
        Scan ink_colour;
        // One flat grey of 30 over the whole image; the shape of the ink comes from the mask
        // alone.
        std::fill(ink_colour.grey.begin(), ink_colour.grey.end(), static_cast<unsigned char>(30));
        const int bg = add_scan(pdf, blank_scan(), Stored::Jpx, "");
        const int fg = add_scan(pdf, ink_colour, Stored::Jpx, "/SMask " + ref(mask));
        // Its single pixel is 0x1e, or 30, the same grey as the ink, and it uses the same mask. It
        // therefore paints the same shape again, and the verdict doesn't change as long as both
        // images find a mask that still works.
        const int dot = pdf.add_stream(
            flate(std::string(1, '\x1e')),
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /FlateDecode /SMask " +
                ref(mask));
        return "/Bg " + ref(bg) + " /Fg " + ref(fg) + " /Dot " + ref(dot);
    });
    internal::SourceDocument source(path, "");
    for (size_t i = 0; i < cases.size(); ++i) {
        const int one_bit = static_cast<int>(2 * i);
        // The paper, the ink's colour and the one pixel sharing the reduced mask.
        EXPECT_EQ(reduced_on(source, one_bit), 3) << cases[i].what;
        const PageInk reduced = internal::page_ink(source, one_bit);
        const PageInk whole = internal::page_ink(source, one_bit + 1);
        EXPECT_EQ(verdict_name(whole.verdict), std::string(verdict_name(cases[i].expected))) << cases[i].what;
        EXPECT_EQ(verdict_name(reduced.verdict), std::string(verdict_name(whole.verdict)))
            << cases[i].what << ": " << reduced.detail;
    }
}

// An image named twice in a page's resources is one image: reduced once,
// and judged as decoded whole.
TEST(BlankPages, AJpeg2000ImageNamedTwiceIsReducedOnce) {
    static const Scan signature = signed_page();
    TempDir dir;
    const std::string path = dir.file("twice.pdf");
    write_image_pages(path, 1, "q 612 0 0 792 0 0 cm /Im0 Do /Im1 Do Q\n", [&](PdfBuilder& pdf, size_t) {
        // Both names refer to one object, which is why the count below must be 1 and not 2.
        const std::string image = ref(add_scan(pdf, signature, Stored::Jpx, ""));
        return "/Im0 " + image + " /Im1 " + image;
    });
    internal::SourceDocument source(path, "");
    EXPECT_EQ(reduced_on(source, 0), 1);
    EXPECT_EQ(verdict_name(internal::page_ink(source, 0).verdict), std::string("marked"));
}

// An image reduced for the page's size but drawn much larger than the page
// (only a corner of it shows) would lose a thin line: it is decoded whole.
TEST(BlankPages, AJpeg2000ImageDrawnLargerThanThePageIsDecodedWhole) {
    constexpr int side = 2400;
    // Flat paper without noise, so that the thin line is the only thing on the page that can count
    // as ink.
    std::vector<unsigned char> grey(size_t{side} * side, 235);
    // A line one pixel wide across the corner that shows.
    for (int x = 0; x < 300; ++x) grey[size_t(150) * side + size_t(x)] = 10;
    TempDir dir;
    const std::string path = dir.file("zoomed.pdf");
    const std::string size = " /Width " + std::to_string(side) + " /Height " + std::to_string(side);
    // The image is 8 pages wide; its top left corner covers the page.
    const std::string content = "q 4896 0 0 4896 0 -4104 cm /Im0 Do Q\n";
    write_image_pages(path, 2, content, [&](PdfBuilder& pdf, size_t i) {
        const std::string common =
            "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8" + size;
        const int image = i == 0 ? pdf.add_stream(jpx_of(grey, side, side), common + " /Filter /JPXDecode")
                                 : pdf.add_stream(flate(std::string(grey.begin(), grey.end())),
                                                  common + " /Filter /FlateDecode");
        return "/Im0 " + ref(image);
    });
    internal::SourceDocument source(path, "");
    // The image does count as reduced for the page's size, so the verdict on this page depends on
    // noticing how large it is drawn.
    EXPECT_EQ(reduced_on(source, 0), 1);
    // The reference comes first: it shows that the line is visible as ink when the image is
    // decoded whole.
    EXPECT_EQ(verdict_name(internal::page_ink(source, 1).verdict), std::string("marked"));
    const PageInk ink = internal::page_ink(source, 0);
    EXPECT_EQ(verdict_name(ink.verdict), std::string("marked")) << ink.detail;
}

// ---------------------------------------------------------------------------
// Hostile pages are decided within budget.

// `raw` bytes of `byte`, deflated a megabyte at a time.
std::string deflated_run(std::uint64_t raw, unsigned char byte) {
    // The zeroed structure leaves the allocator fields null, which makes zlib use its own.
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    // One chunk is fed again and again, so making 400 MB of samples holds only a megabyte of them
    // at a time.
    const std::string chunk(1 << 20, static_cast<char>(byte));
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    for (std::uint64_t done = 0; done < raw;) {
        const std::uint64_t take = std::min<std::uint64_t>(chunk.size(), raw - done);
        done += take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(take);
        // Z_FINISH goes only with the last piece, and it is what ends the stream. For 400,000,000
        // bytes that is the 492,544 left after 381 full chunks.
        const int flush = done == raw ? Z_FINISH : Z_NO_FLUSH;
        // A full buffer may mean that more output is waiting, so deflate is called again with a
        // fresh one. Space left over means that this piece is used up and next_in may be replaced.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// The highest memory use of the whole process so far, which Linux reports in kilobytes. It never
// falls, so a difference between two calls shows only growth beyond the earlier peak.
long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(BlankPageBudgets, AnImageOf20000By20000PixelsIsDecidedSmall) {
    TempDir dir;
    PdfBuilder pdf;
    constexpr int side = 20000;
    const int image = pdf.add_stream(
        deflated_run(std::uint64_t{side} * side, 0xC0),
        "/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode");
    const int content = pdf.add_stream(kShowScan);
    // Object 4 is the page tree, added right after the image, the content and this page; the
    // number has to follow if objects are added before it.
    const int page = pdf.add("<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] /Contents " +
                             ref(content) + " /Resources << /XObject << /Im0 " + ref(image) + " >> >> >>");
    pdf.add("<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    const std::string path = dir.file("huge.pdf");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages 4 0 R >>"));
    // Taken after the file is built, so the memory used for deflating the image is not counted
    // against the page. The limit of 128 * 1024 kilobytes below is under a third of the 400 MB of
    // samples.
    const long before = peak_kb();
    const PageInk ink = ink_of(path, 0);
    EXPECT_EQ(verdict_name(ink.verdict), std::string("blank")) << ink.detail;
    EXPECT_TRUE(ink.drawn);
    // The image's 400 MB are never held at once.
    EXPECT_LT(peak_kb() - before, 128 * 1024);
}

TEST(BlankPageBudgets, AHundredThousandPathsAreDecidedAtTheFirstVisibleOne) {
    TempDir dir;
    // The very first path is a black line inside the page, so the remaining 100,000 need not be
    // looked at.
    std::string content = "0 G 1 w 72 72 m 100 100 l S\n";
    for (int i = 0; i < 100000; ++i) content += "72 72 m 100 100 l S\n";
    PdfBuilder pdf;
    const int stream = pdf.add_stream(flate(content), "/Filter /FlateDecode");
    const int page = pdf.add("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents " + ref(stream) +
                             " >>");
    pdf.add("<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    const std::string path = dir.file("paths.pdf");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages 3 0 R >>"));
    const auto start = std::chrono::steady_clock::now();
    const PageInk ink = ink_of(path, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(verdict_name(ink.verdict), std::string("marked"));
    // The verdict has to come from reading the content, without the page being drawn at all.
    EXPECT_FALSE(ink.drawn);
    EXPECT_LT(took, std::chrono::milliseconds(500));
}

TEST(BlankPageBudgets, AContentThatDrawsNothingForTooLongIsNotCalledBlank) {
    TempDir dir;
    std::string content;
    // Each round saves the state, applies a matrix that changes nothing and restores it. That
    // makes 7.6 MB of operators to read with no mark among them.
    for (int i = 0; i < 400000; ++i) content += "q 1 0 0 1 0 0 cm Q\n";
    const std::string path = dir.file("slow.pdf");
    PdfBuilder pdf;
    const int stream = pdf.add_stream(flate(content), "/Filter /FlateDecode");
    const int page = pdf.add("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents " + ref(stream) +
                             " >>");
    pdf.add("<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages 3 0 R >>"));
    // A limit of one millisecond replaces the usual one, so time runs out before the content ends.
    // The unread rest could still draw something, which is why the verdict must not be blank.
    const PageInk ink = ink_of(path, 0, std::chrono::milliseconds(1));
    EXPECT_EQ(verdict_name(ink.verdict), std::string("too slow"));
}

}  // namespace
}  // namespace quirewell::test
