// Page files with their fonts subset must draw exactly what the same page
// files with whole fonts draw: every fixture is split both ways and rendered
// with MuPDF at 150 dpi, pixel for pixel. The fixtures embed real fonts of
// the machine (DejaVu, URW base35) as each kind of PDF font.
#include <gtest/gtest.h>

#include <mupdf/fitz.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "font_compare.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using test::ref;

// Builds documents around fonts installed on the machine, splits each with subsetting on and off,
// and compares the pages drawn and the file sizes. A Fixture's writer gets its font from one of
// the builder functions and lays out the pages with write_pages; the parameterized test then runs
// split_both_ways and render, and the fixture's `subset` flag decides which relation of sizes is
// expected. Two more tests use the same helpers to look for single glyphs in an embedded program
// and to split a font that has been damaged. Where the font file a test needs is absent, the test
// is skipped.
const char kTrueType[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kOpenType[] = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char kType1[] = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";

// A file that cannot be opened gives an empty string, not an error, so the tests check that the
// font exists before anything reads it.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The casts keep a byte of 0x80 or more from being sign-extended where char is signed: the bytes
// 01 F4 give 500. Nothing checks the range, so `at + 1` must lie inside the string.
unsigned be16(const std::string& s, size_t at) {
    return (unsigned(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}
unsigned be32(const std::string& s, size_t at) { return (be16(s, at) << 16) | be16(s, at + 2); }
// PFB segment lengths are stored low byte first, so the loop starts at the last byte: 34 12 00 00
// gives 0x1234.
unsigned le32(const std::string& s, size_t at) {
    unsigned v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The bare CFF program inside an OpenType font.
std::string cff_table(const std::string& otf) {
    // The table count is at offset 4 and the directory starts at 12, with 16 bytes an entry: tag,
    // checksum, offset, length. The third entry (i = 2) thus starts at 44, with its offset at 52
    // and its length at 56.
    const unsigned tables = be16(otf, 4);
    for (unsigned i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * i;
        if (otf.compare(entry, 4, "CFF ") == 0)
            return otf.substr(be32(otf, entry + 8), be32(otf, entry + 12));
    }
    // Reached when the directory lists no such table, as in a font with TrueType outlines.
    return "";
}

// A PFB file as the three parts of a PDF Type 1 program.
struct Type1Parts {
    std::string data;
    size_t lengths[3] = {0, 0, 0};
};
Type1Parts pfb_parts(const std::string& pfb) {
    Type1Parts parts;
    size_t at = 0;
    int part = 0;
    // A segment starts with six bytes: 0x80, its type and its length. Type 3 marks the end and has
    // no length, so the loop must stop before reading one.
    while (at + 6 <= pfb.size() && static_cast<unsigned char>(pfb[at]) == 0x80 && pfb[at + 1] != 3) {
        const unsigned size = le32(pfb, at + 2);
        // Segments: clear text, binary, then the clear-text trailer.
        if (pfb[at + 1] == 2)
            part = 1;
        else if (part == 1)
            part = 2;
        parts.data += pfb.substr(at + 6, size);
        // Segments of types 1, 2, 1 fill lengths 0, 1 and 2. Neighbouring segments of the same
        // type belong to one part, so their sizes add up.
        parts.lengths[part] += size;
        at += 6 + size;
    }
    return parts;
}

// The glyph ids of `text` in the TrueType font, from its cmap.
std::string cid_text_and_map(const std::string& text, std::string* map) {
    const std::string ttf = read_bytes(kTrueType);
    test::FreeTypeFace face(std::vector<unsigned char>(ttf.begin(), ttf.end()));
    std::string hex;
    // Two bytes for each CID from 0 up, so "Wave" needs 10. CID 0 stays zero and leads to glyph 0.
    map->assign(2 * (text.size() + 1), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // CID i+1 draws the glyph of text[i]: the map, not the ids, decides.
        const unsigned gid = FT_Get_Char_Index(face.get(), static_cast<unsigned char>(text[i]));
        (*map)[2 * (i + 1)] = char(gid >> 8);
        (*map)[2 * (i + 1) + 1] = char(gid & 0xff);
        char buf[8];
        // Four hex digits make the two-byte code that Identity-H reads; "Wave" becomes
        // <0001000200030004>. The buffer has room for the digits and the closing null.
        snprintf(buf, sizeof buf, "%04X", unsigned(i + 1));
        hex += buf;
    }
    return "<" + hex + ">";
}

// A fixture: a document of one or two pages drawing text with the font under
// test.
struct Fixture {
    const char* name;
    const char* needs;  // the font file it embeds
    bool subset;        // whether the split makes the page files smaller
    // Reads the font file when called, not when the fixture is listed, so it must run only after
    // `needs` has been found to exist.
    std::function<void(const std::string& path)> write;
};

// GoogleTest finds this by argument-dependent lookup and shows the fixture's name; without it, it
// would print the raw bytes of the struct.
void PrintTo(const Fixture& fixture, std::ostream* os) { *os << fixture.name; }

// Writes pages that draw `texts` (one page each) with the font `font` as /F1
// (which may add more fonts after it), then `extra_ops`.
void write_pages(const std::string& path, test::PdfBuilder& pdf, const std::string& font,
                 const std::vector<std::string>& texts, const std::string& resources_extra = "",
                 const std::string& page_extra = "", const std::string& catalog_extra = "",
                 const std::string& extra_ops = "") {
    // The font objects are already in `pdf` by now, since `font` is the finished text of a
    // reference. The tree's number has to be known before the pages that name it as their parent.
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::string kids;
    for (const auto& text : texts) {
        // `extra_ops` runs after ET, on each page. The font and size set by Tf outlive the text
        // object, so later operators start with /F1 at 36 unless they set another font.
        const int contents = pdf.add_stream("BT /F1 36 Tf 10 60 Td " + text + " Tj ET " + extra_ops);
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) +
                            " /MediaBox [0 0 300 120] /Resources << /Font << /F1 " + font + " >> " +
                            resources_extra + " >> /Contents " + ref(contents) + " " + page_extra + " >>")) +
                " ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " " + catalog_extra + " >>");
    pdf.write(path, catalog);
}

// Helvetica, not embedded.
std::string helvetica(test::PdfBuilder& pdf) {
    // With no descriptor there is no program to cut down; the font only stands beside the one
    // under test.
    return ref(pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
}

// A simple TrueType font embedding `ttf` (DejaVu Sans unless given).
std::string simple_truetype(test::PdfBuilder& pdf, const std::string& ttf = read_bytes(kTrueType)) {
    // The stream is stored without a filter, so /Length1 is simply its size. A caller can pass
    // altered bytes as `ttf` and still get the same dictionaries around them.
    const int file = pdf.add_stream(ttf, "/Length1 " + std::to_string(ttf.size()));
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
        ref(file) + " >>");
    return ref(
        pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
                "/FontDescriptor " +
                ref(descriptor) + " >>"));
}

// Embeds either the whole OpenType file or only its CFF table. The stream's /Subtype tells a
// reader which of the two it holds, so the bytes and the subtype must be chosen together.
std::string simple_cff(test::PdfBuilder& pdf, bool open_type) {
    const std::string otf = read_bytes(kOpenType);
    const std::string program = open_type ? otf : cff_table(otf);
    const int file = pdf.add_stream(program, open_type ? "/Subtype /OpenType" : "/Subtype /Type1C");
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 "
        "/FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 750 /Descent -250 "
        "/CapHeight 700 /StemV 80 /FontFile3 " +
        ref(file) + " >>");
    return ref(
        pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding /WinAnsiEncoding "
                "/FontDescriptor " +
                ref(descriptor) + " >>"));
}

// The segment headers of the PFB file have no place in a PDF stream; pfb_parts removes them, and
// the three lengths then tell where the clear text, the binary part and the trailer end.
std::string simple_type1(test::PdfBuilder& pdf) {
    const Type1Parts parts = pfb_parts(read_bytes(kType1));
    const int file = pdf.add_stream(parts.data, "/Length1 " + std::to_string(parts.lengths[0]) +
                                                    " /Length2 " + std::to_string(parts.lengths[1]) +
                                                    " /Length3 " + std::to_string(parts.lengths[2]));
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 "
        "/FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 750 /Descent -250 "
        "/CapHeight 700 /StemV 80 /FontFile " +
        ref(file) + " >>");
    return ref(
        pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding /WinAnsiEncoding "
                "/FontDescriptor " +
                ref(descriptor) + " >>"));
}

// The list is built once and returned by reference. Only the writers touch the font files, so
// registering the cases works on a machine that has none of them.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"truetype", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             write_pages(path, pdf, simple_truetype(pdf), {"(Hello, Quire!)"});
         }},
        {"cid-truetype-with-cidtogidmap", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             std::string map;
             const std::string text = cid_text_and_map("Wave", &map);
             const std::string ttf = read_bytes(kTrueType);
             const int file = pdf.add_stream(ttf, "/Length1 " + std::to_string(ttf.size()));
             const int cid_map = pdf.add_stream(map);
             const int descriptor = pdf.add(
                 "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 "
                 "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 "
                 "/Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
                 ref(file) + " >>");
             // Without a /W array every glyph advances by /DW, so spacing does not depend on the
             // real widths and is the same in both versions.
             const int cid_font = pdf.add(
                 "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans "
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                 "/DW 700 /CIDToGIDMap " +
                 ref(cid_map) + " /FontDescriptor " + ref(descriptor) + " >>");
             // Identity-H takes each two-byte code as the CID. Code 0001 is CID 1, whose entry in
             // the map, bytes 2 and 3, holds the glyph of "W"; a subset must agree with that map.
             const int font = pdf.add(
                 "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans-Identity-H "
                 "/Encoding /Identity-H /DescendantFonts [" +
                 ref(cid_font) + "] >>");
             write_pages(path, pdf, ref(font), {text});
         }},
        {"type1c", kOpenType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             write_pages(path, pdf, simple_cff(pdf, false), {"(Hello, Quire!)"});
         }},
        {"opentype", kOpenType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             write_pages(path, pdf, simple_cff(pdf, true), {"(Hello, Quire!)"});
         }},
        {"type1", kType1, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             write_pages(path, pdf, simple_type1(pdf), {"(Hello, Quire!)"});
         }},
        {"shared-by-two-pages", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             // The pages have no letter in common, so each page file needs other glyphs of the one
             // shared program.
             write_pages(path, pdf, simple_truetype(pdf), {"(abc)", "(XYZ)"});
         }},
        // A reader keeps the subsets it made for the pages after: the same
        // glyphs again reuse one, other glyphs of the same program do not.
        {"same-glyphs-again-truetype", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             // "(cab)" needs the same glyphs as "(abc)" in another order, "(abcd)" needs one more,
             // and the last page comes back to the first set after others were used.
             write_pages(path, pdf, simple_truetype(pdf), {"(abc)", "(XYZ)", "(cab)", "(abcd)", "(abc)"});
         }},
        {"same-glyphs-again-type1", kType1, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             write_pages(path, pdf, simple_type1(pdf), {"(abc)", "(XYZ)", "(cab)", "(abcd)", "(abc)"});
         }},
        {"beside-a-font-not-embedded", kTrueType, true,
         [](const std::string& path) {
             // Counting glyphs must not stop at a font that is not embedded.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             // Most letters of "after" occur only behind the text in /F2, so a count that ended
             // there would lose them and the drawing would change.
             write_pages(path, pdf, font + " /F2 " + helvetica(pdf), {"(Hi)"}, "", "", "",
                         "BT /F2 20 Tf 10 10 Td (plain) Tj ET BT /F1 20 Tf 150 10 Td (after) Tj ET");
         }},
        {"hidden-layer", kTrueType, true,
         [](const std::string& path) {
             // The second word is in a layer that is off; a viewer can turn it on.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             const int layer = pdf.add("<< /Type /OCG /Name (Hidden) >>");
             // The layer is off by default, so comparing pixels cannot show whether the glyphs of
             // "Kept" survived; a test further down looks for one in the program itself.
             write_pages(path, pdf, font, {"(Shown)"}, "/Properties << /L1 " + ref(layer) + " >>", "",
                         "/OCProperties << /OCGs [" + ref(layer) + "] /D << /OFF [" + ref(layer) + "] >> >>",
                         "/OC /L1 BDC BT /F1 36 Tf 10 20 Td (Kept) Tj ET EMC");
         }},
        {"inside-a-form", kTrueType, true,
         [](const std::string& path) {
             // One form brings its own resources, the other uses the page's.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             const int own = pdf.add_stream("BT /F1 20 Tf 0 0 Td (Form) Tj ET",
                                            "/Type /XObject /Subtype /Form /BBox [0 0 300 120] "
                                            "/Resources << /Font << /F1 " +
                                                font + " >> >>");
             const int bare = pdf.add_stream("BT /F1 20 Tf 0 0 Td (Bare) Tj ET",
                                             "/Type /XObject /Subtype /Form /BBox [0 0 300 120]");
             // "Form" and "Bare" use letters that "(Hi)" lacks, so the glyphs are right only if
             // both forms are followed, the second with /F1 looked up in the page's resources.
             write_pages(path, pdf, font, {"(Hi)"},
                         "/XObject << /X1 " + ref(own) + " /X2 " + ref(bare) + " >>", "", "",
                         "q 1 0 0 1 150 10 cm /X1 Do Q q 1 0 0 1 10 10 cm /X2 Do Q");
         }},
        {"inside-a-tiling-pattern", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             const int pattern = pdf.add_stream("BT /F1 10 Tf 0 2 Td (Tile) Tj ET",
                                                "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                                "/BBox [0 0 40 14] /XStep 40 /YStep 14 "
                                                "/Resources << /Font << /F1 " +
                                                    font + " >> >>");
             // The pattern is reached through the colour operator scn, not through Do, so its
             // letters are found only if patterns set as a colour are followed too.
             write_pages(path, pdf, font, {"(Hi)"}, "/Pattern << /P1 " + ref(pattern) + " >>", "", "",
                         "/Pattern cs /P1 scn 150 10 120 40 re f");
         }},
        {"inside-a-soft-mask", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             const int mask = pdf.add_stream("1 g BT /F1 30 Tf 150 20 Td (Mask) Tj ET",
                                             "/Type /XObject /Subtype /Form /BBox [0 0 300 120] "
                                             "/Group << /S /Transparency /CS /DeviceGray >> "
                                             "/Resources << /Font << /F1 " +
                                                 font + " >> >>");
             // The blue rectangle shows only where the mask is bright, which is where the white
             // letters of "Mask" are. A glyph missing from the subset would leave a gap in the
             // blue.
             write_pages(path, pdf, font, {"(Hi)"},
                         "/ExtGState << /G1 << /SMask << /S /Luminosity /G " + ref(mask) + " >> >> >>", "",
                         "", "q /G1 gs 0 0 1 rg 140 10 150 50 re f Q");
         }},
        {"font-restored-by-Q", kTrueType, true,
         [](const std::string& path) {
             // After Q the text is in /F1 again, with no Tf of its own.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             // Q brings back /F1 as write_pages left it. If "after" were counted for /F2, its
             // glyphs would be missing from the subset of /F1.
             write_pages(path, pdf, font + " /F2 " + helvetica(pdf), {"(Hi)"}, "", "", "",
                         "q BT /F2 20 Tf 10 10 Td (plain) Tj ET Q BT 150 10 Td (after) Tj ET");
         }},
        {"font-through-a-reference-chain", kTrueType, false,
         [](const std::string& path) {
             // /F1 names an object whose whole body is a reference to the
             // font: MuPDF loads it under that name, so its glyphs are not
             // known under the font's own; it stays whole.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             write_pages(path, pdf, ref(pdf.add(font)), {"(Hello, Quire!)"});
         }},
        {"type3-without-resources-draws-with-the-page-font", kTrueType, false,
         [](const std::string& path) {
             // Its glyph draws "W" with the page's /F1, which must stay whole.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             const int proc = pdf.add_stream("1000 0 d0 BT /F1 800 Tf 0 0 Td (W) Tj ET 0 0 100 100 re f");
             const int type3 = pdf.add(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                 "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
                 ref(proc) +
                 " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>");
             // Code 97, "a", picks the glyph procedure, and the "W" it draws is in no string that
             // the page itself shows with /F1.
             write_pages(path, pdf, font + " /F3 " + ref(type3), {"(Ok)"}, "", "", "",
                         "BT /F3 36 Tf 200 60 Td (a) Tj ET");
         }},
        {"font-set-by-extgstate", kTrueType, true,
         [](const std::string& path) {
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             // /F1 is Helvetica here. The font under test is never named by Tf; it comes with its
             // size from the /Font entry of the graphics state, and its glyphs must be counted all
             // the same.
             write_pages(path, pdf, helvetica(pdf), {"(plain)"},
                         "/ExtGState << /G1 << /Font [" + font + " 24] >> >>", "", "",
                         "q /G1 gs BT 150 10 Td (Gstate) Tj ET Q");
         }},
        {"type3-glyph-draws-with-the-font", kTrueType, false,
         [](const std::string& path) {
             // The Type 3 glyph draws "W" with the TrueType font, which must stay whole.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             // Unlike the case without resources, the procedure names the font /T, from the Type 3
             // font's own /Resources, so the same program is used under two names.
             const int proc = pdf.add_stream("1000 0 d0 BT /T 800 Tf 0 0 Td (W) Tj ET 0 0 100 100 re f");
             const int type3 = pdf.add(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                 "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
                 ref(proc) +
                 " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                 "/Widths [1000] /Resources << /Font << /T " +
                 font + " >> >> >>");
             write_pages(path, pdf, font + " /F3 " + ref(type3), {"(Ok)"}, "", "", "",
                         "BT /F3 36 Tf 200 60 Td (a) Tj ET");
         }},
        {"form-field-font", kTrueType, false,
         [](const std::string& path) {
             // The field types with the page's font: a viewer may need any glyph.
             test::PdfBuilder pdf;
             const std::string font = simple_truetype(pdf);
             const int ap = pdf.add_stream(
                 "/Tx BMC BT /F1 12 Tf 2 4 Td (Typed) Tj ET EMC",
                 "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 " + font +
                     " >> >>");
             const int field = pdf.add(
                 "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Typed) "
                 "/DA (/F1 12 Tf 0 g) /Rect [150 10 250 30] /AP << /N " +
                 ref(ap) + " >> >>");
             // The font is reachable from the page, from the field's appearance and from the
             // form's /DR. The expected result is equal sizes, so cutting it down for the page's
             // text alone would fail the test.
             write_pages(path, pdf, font, {"(Name:)"}, "", "/Annots [" + ref(field) + "]",
                         "/AcroForm << /Fields [" + ref(field) +
                             "] /DA (/F1 12 Tf 0 g) /DR << /Font << /F1 " + font + " >> >> >>");
         }},
    };
    return all;
}

// The program is built without MuPDF's own fonts: fonts that a PDF does not
// embed are drawn with DejaVu Sans here.
fz_font* load_system_font(fz_context* ctx, const char* name, int, int, int) {
    // The requested style is ignored: every font that is not embedded gets the same outlines, in
    // the subset and the whole version alike, so a difference in pixels must come from an embedded
    // font.
    return fz_new_font_from_file(ctx, name, kTrueType, 0, 0);
}

// The pixels of the only page of `path` at 150 dpi, as MuPDF draws them.
std::string render(const std::string& path) {
    // Each call has a context of its own, so no font or glyph cached for one version can be used
    // in drawing the other.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_install_load_system_font_funcs(ctx, load_system_font, nullptr, nullptr);
    std::string pixels;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    // Both are assigned inside fz_try, which leaves by longjmp on an error; without fz_var their
    // values could be lost by the time the blocks below read them.
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.c_str());
        // PDF units are 1/72 inch, so a 300 by 120 page becomes 625 by 250 pixels. With no alpha
        // channel, each pixel is three bytes.
        pix = fz_new_pixmap_from_page_number(ctx, doc, 0, fz_scale(150.0f / 72, 150.0f / 72),
                                             fz_device_rgb(ctx), 0);
    }
    fz_always(ctx) { fz_drop_document(ctx, doc); }
    // A failure ends as an empty string instead of an exception, and the caller has to check for
    // it.
    fz_catch(ctx) { pix = nullptr; }
    if (pix) {
        // The samples belong to the pixmap, so they are copied before it and the context are
        // dropped.
        pixels.assign(reinterpret_cast<const char*>(fz_pixmap_samples(ctx, pix)),
                      size_t(fz_pixmap_stride(ctx, pix)) * size_t(fz_pixmap_height(ctx, pix)));
        fz_drop_pixmap(ctx, pix);
    }
    fz_drop_context(ctx);
    return pixels;
}

// The page files of `input` split with subset fonts and with whole fonts.
std::pair<SplitResult, SplitResult> split_both_ways(const std::string& input, const test::TempDir& dir) {
    SplitOptions whole_fonts;
    whole_fonts.subset_fonts = false;
    // The first split keeps the default options, so the comparison relies on subsetting being on
    // by default. Separate folders keep the two sets of page files from meeting under the same
    // names.
    return {split_pdf_file(input, dir.path().string() + "/subset"),
            split_pdf_file(input, dir.path().string() + "/whole", ProgressCallback(), whole_fonts)};
}

class PageFonts : public testing::TestWithParam<Fixture> {};

TEST_P(PageFonts, SubsetPagesDrawExactlyWhatWholeFontPagesDraw) {
    const Fixture& fixture = GetParam();
    if (!std::filesystem::exists(fixture.needs)) GTEST_SKIP() << "no " << fixture.needs;
    test::TempDir dir;
    const std::string input = dir.path().string() + "/in.pdf";
    fixture.write(input);
    const auto [subset, whole] = split_both_ways(input, dir);
    // The loop indexes both lists with one counter, so a difference in their sizes has to end the
    // test here.
    ASSERT_EQ(subset.created_files.size(), whole.created_files.size());
    for (size_t i = 0; i < subset.created_files.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const std::string drawn = render(subset.created_files[i]);
        // Two failed renderings would be equal, both being empty, so this must come before the
        // comparison.
        ASSERT_FALSE(drawn.empty()) << "MuPDF cannot draw the subset page";
        // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which are
        // hundreds of kilobytes long.
        EXPECT_TRUE(drawn == render(whole.created_files[i])) << "the subset page draws differently";
        const auto subset_size = std::filesystem::file_size(subset.created_files[i]);
        const auto whole_size = std::filesystem::file_size(whole.created_files[i]);
        // A subset must more than halve the page file, a margin that small differences elsewhere
        // cannot reach. For a font that stays whole, the two files must have exactly the same
        // size.
        if (fixture.subset)
            EXPECT_LT(subset_size * 2, whole_size) << "the font was not subset";
        else
            EXPECT_EQ(subset_size, whole_size) << "a font that must stay whole was subset";
        // qpdf returns 3 for warnings alone, so asking for 0 rules those out as well as errors.
        EXPECT_EQ(test::run_command({"qpdf", "--check", subset.created_files[i]}), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PageFonts, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "shared-by-two-pages" becomes "shared_by_two_pages". Fixture names
                             // must still differ from each other after this change.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The glyph of `code` in the embedded font of the only page of `path` has an
// outline: it was kept.
bool draws_code(const std::string& path, unsigned char code) {
    test::PdfJson pdf(path);
    const auto& font = pdf.resolve(pdf.resolve(pdf.pages().at(0).at("/Resources")).at("/Font").at("/F1"));
    // The reference is text such as "12 0 R"; the part before the first space is the object number
    // that qpdf is asked for.
    const std::string program_ref = pdf.resolve(font.at("/FontDescriptor")).at("/FontFile2");
    std::string bytes;
    test::run_command({"qpdf", "--show-object=" + program_ref.substr(0, program_ref.find(' ')),
                       "--filtered-stream-data", path},
                      &bytes);
    test::FreeTypeFace face(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    if (!face) return false;
    const unsigned gid = FT_Get_Char_Index(face.get(), code);
    // A subset can keep a glyph's number and empty its outline, so a cmap entry is not enough and
    // the points are counted. No size has been set on the face, which is why the glyph is loaded
    // unscaled.
    return gid != 0 && FT_Load_Glyph(face.get(), gid, FT_LOAD_NO_SCALE) == 0 &&
           face.get()->glyph->outline.n_points > 0;
}

TEST(PageFonts, KeepsTheGlyphsOfHiddenLayersAndDropsTheOthers) {
    if (!std::filesystem::exists(kTrueType)) GTEST_SKIP() << "no " << kTrueType;
    test::TempDir dir;
    const std::string input = dir.path().string() + "/in.pdf";
    // The fixture is found by its name, so renaming it in the list means changing it here too.
    for (const Fixture& fixture : fixtures())
        if (std::string(fixture.name) == "hidden-layer") fixture.write(input);
    const SplitResult result = split_pdf_file(input, dir.path().string() + "/out");
    EXPECT_TRUE(draws_code(result.created_files.at(0), 'S'));
    EXPECT_TRUE(draws_code(result.created_files.at(0), 'K')) << "the hidden layer's glyph was dropped";
    // draws_code also returns false for a program it cannot open; the two checks above, on the
    // same file, rule that out.
    EXPECT_FALSE(draws_code(result.created_files.at(0), 'Z')) << "a glyph the page never draws was kept";
}

// A program MuPDF cannot load (here, TrueType without its 'hhea' table) is
// drawn with a stand-in font, whose glyphs say nothing of the program's: it
// stays whole on every page, also once the stand-in is in MuPDF's store.
TEST(PageFonts, AProgramMuPDFCannotLoadStaysWholeOnEveryPage) {
    if (!std::filesystem::exists(kTrueType)) GTEST_SKIP() << "no " << kTrueType;
    std::string ttf = read_bytes(kTrueType);
    const size_t directory_end = 12 + 16 * ((size_t(uint8_t(ttf[4])) << 8) | uint8_t(ttf[5]));
    const size_t hhea = ttf.find("hhea");
    // Makes sure that the text found is the tag in the table directory and not the same four
    // letters somewhere in the font's data.
    ASSERT_LT(hhea, directory_end);
    // The tag becomes "hhex". No byte moves, so the offsets of all tables stay right and only the
    // lookup of this one fails.
    ttf[hhea + 3] = 'x';
    test::TempDir dir;
    const std::string input = dir.path().string() + "/in.pdf";
    test::PdfBuilder pdf;
    write_pages(input, pdf, simple_truetype(pdf, ttf), {"(Hello)", "(World)", "(Again)"});
    const auto [subset, whole] = split_both_ways(input, dir);
    ASSERT_EQ(subset.created_files.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::filesystem::file_size(subset.created_files[i]),
                  std::filesystem::file_size(whole.created_files[i]))
            << "page " << i + 1;
}

}  // namespace
}  // namespace quirewell
