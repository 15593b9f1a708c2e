// Reading what pages say, and splitting where a text appears.

#include <gtest/gtest.h>
#include <mupdf/pdf.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/guard.h"
#include "content/page_text.h"
#include "content/text_maps.h"
#include "pdf_builder.h"
#include "plan/text_pattern.h"
#include "quirewell/output_naming.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "source/source_document.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

using internal::PageText;

// Each document that write_text_pages makes embeds this font file, even when its pages use only
// /F1, so the tests that build PDFs depend on it being readable at this path.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The fonts a test page may use: /F1 is Helvetica, not embedded; /F2 is
// DejaVu Sans Mono embedded as a CID font whose two-byte codes are its glyph
// numbers, not its characters: only its /ToUnicode map says what they are
// (code c - 29 shows ASCII c, code 0x0200 the ligature "fi").
std::string fonts(PdfBuilder& pdf) {
    const std::string ttf = read_file(kDejaVu);
    // /Length1 is the byte length of the TrueType program before any stream filter, so it is taken
    // from the file's own bytes.
    const int program = pdf.add_stream(ttf, "/Length1 " + std::to_string(ttf.size()));
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
        ref(program) + " >>");
    // With /Identity-H in the parent font and an identity /CIDToGIDMap, a two-byte code goes
    // unchanged through CID to glyph number. One default width, /DW 602, is enough because the
    // face is monospaced, so no /W array is written.
    const int cid = pdf.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        ref(descriptor) + " /CIDToGIDMap /Identity /DW 602 >>");
    // The range maps 0x0003-0x0061 onto U+0020-U+007E, an offset of 29. For example, 'I' is 0x49
    // and is written as code 0x2C; 0x2C - 0x03 + 0x20 gives 0x49 again. The offset must agree with
    // the subtraction in coded().
    const int to_unicode = pdf.add_stream(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Test-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 beginbfrange <0003> <0061> <0020> endbfrange\n"
        "1 beginbfchar <0200> <FB01> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const int type0 = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
                              "/DescendantFonts [" +
                              ref(cid) + "] /ToUnicode " + ref(to_unicode) + " >>");
    const int helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // This is an entry for the inside of a /Resources dictionary, not an object of its own, so all
    // pages of a document can repeat it and share the same font objects.
    return "/Font << /F1 " + ref(helvetica) + " /F2 " + ref(type0) + " >>";
}

// `text` in the codes of /F2, as a hex string; '~' stands for the ligature.
std::string coded(const std::string& text) {
    std::string hex = "<";
    char buf[8];
    for (const char c : text) {
        // 'A' (65) becomes 0024. The text must be printable ASCII: a character below 29 would give
        // a negative number, which prints as more than the four digits a code has. A '~' cannot be
        // shown as itself, as it is taken for the ligature.
        std::snprintf(buf, sizeof buf, "%04X", c == '~' ? 0x200 : static_cast<unsigned char>(c) - 29);
        hex += buf;
    }
    return hex + ">";
}

// A line of text at the top of the page, in /F1 (ASCII) or /F2.
std::string line(const std::string& text, bool embedded = false) {
    // In /F1 the text goes into a literal PDF string unescaped, so a backslash or an unbalanced
    // parenthesis in it would change the content stream. The hex string for /F2 has no such limit.
    return "BT /" + std::string(embedded ? "F2" : "F1") + " 14 Tf 72 700 Td " +
           (embedded ? coded(text) : "(" + text + ")") + " Tj ET\n";
}

// Writes a document of pages with the contents `pages` at `path`.
void write_text_pages(const std::string& path, const std::vector<std::string>& pages) {
    PdfBuilder pdf;
    const std::string font_resources = fonts(pdf);
    // The page tree's number is reserved before the pages are built because each page names it as
    // /Parent, while its own /Kids and /Count are known only after the loop.
    const int pages_obj = pdf.reserve();
    std::string kids;
    for (const std::string& content : pages) {
        const int stream = pdf.add_stream(content);
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(pages_obj) + " /MediaBox [0 0 612 792] /Contents " +
                            ref(stream) + " /Resources << " + font_resources + " >> >>")) +
                " ";
    }
    pdf.set(pages_obj, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(pages_obj) + " >>"));
}

// Opens the document afresh for each call, so a second reading of a page gains nothing from what
// an earlier one loaded. The time-limit test relies on this.
PageText text_of(const std::string& path, int index,
                 std::chrono::milliseconds limit = internal::text_limits::kPageTime) {
    internal::SourceDocument source(path, "");
    internal::TextReader reader(source);
    return reader.page_text(index, limit);
}

TEST(PageText, IsWhatAPersonReadsOnThePage) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    // Case i becomes page i of one document, read by one reader. Render mode 3 neither fills nor
    // strokes, yet its text must be found. The reading-order case draws y 600 before y 700 and
    // expects the upper line first. An empty page counts as read, with empty text, which is
    // different from a page that failed.
    const std::vector<Case> cases = {
        {"a font that is not embedded", line("Invoice No. 1001"), "Invoice No. 1001\n"},
        {"codes that only the ToUnicode map explains", line("Invoice No. 4711", true), "Invoice No. 4711\n"},
        {"a ligature, expanded", line("Of~ce 12", true), "Office 12\n"},
        {"invisible text over a scan", "BT 3 Tr /F1 12 Tf 72 700 Td (Order 55) Tj ET\n", "Order 55\n"},
        {"lines in reading order",
         "BT /F1 12 Tf 72 600 Td (second) Tj ET BT /F1 12 Tf 72 700 Td (first) Tj ET\n", "first\nsecond\n"},
        {"nothing", "", ""},
    };
    TempDir dir;
    std::vector<std::string> pages;
    for (const Case& c : cases) pages.push_back(c.content);
    const std::string path = dir.file("text.pdf");
    write_text_pages(path, pages);
    internal::SourceDocument source(path, "");
    internal::TextReader reader(source);
    for (size_t i = 0; i < cases.size(); ++i) {
        const PageText page = reader.page_text(static_cast<int>(i));
        EXPECT_TRUE(page.read()) << cases[i].name << ": " << page.detail;
        EXPECT_EQ(page.text, cases[i].expected) << cases[i].name;
    }
}

TEST(PageText, FontsLoadTheirTextMapsOnlyWhereTextIsRead) {
    TempDir dir;
    const std::string path = dir.file("text.pdf");
    write_text_pages(path, {line("Invoice No. 4711", true)});
    // A split's reader: its fonts have no Unicode values, and would give
    // U+FFFD for each character.
    for (const bool reads_text : {false, true}) {
        // A new document, and with it a new context, for each round: the setting is made on the
        // context, and a font loaded in the first round must not be met again in the second.
        internal::SourceDocument source(path, "");
        fz_context* ctx = source.context();
        // Must come before pdf_load_font, since loading is when a font gets its to_unicode map or
        // goes without.
        if (reads_text) quirewell_load_text_maps(ctx);
        pdf_font_desc* font = nullptr;
        internal::guarded(ctx, [&] {
            pdf_obj* page = pdf_lookup_page_obj(ctx, source.document(), 0);
            pdf_obj* f2 = pdf_dict_getp(ctx, page, "Resources/Font/F2");
            font = pdf_load_font(ctx, source.document(), nullptr, f2);
        });
        EXPECT_EQ(font->to_unicode != nullptr, reads_text);
        // pdf_load_font hands over a reference, which is given back here while the context of
        // `source` still exists.
        internal::guarded(ctx, [&] { pdf_drop_font(ctx, font); });
    }
}

TEST(PageText, APageThatCannotBeReadInTimeMatchesNothingAndSaysWhy) {
    TempDir dir;
    // 100,000 text objects: read whole within the page's budget, and
    // stopped when the budget is a millisecond.
    std::string many;
    // Each object shows a single x, at positions cycling through 0 to 499, so a full reading gives
    // at least 100,000 characters; line breaks may add more, hence the lower bound below.
    for (int i = 0; i < 100000; ++i) many += "BT /F1 1 Tf " + std::to_string(i % 500) + " 10 Td (x) Tj ET\n";
    const std::string path = dir.file("many.pdf");
    write_text_pages(path, {many, "q 1 0 0 1 0 0 cm /Missing Do Q\n"});
    const PageText whole = text_of(path, 0);
    ASSERT_TRUE(whole.read()) << whole.detail;
    EXPECT_GE(whole.text.size(), 100000u);

    // A page stopped midway must give no text at all, not the part read so far: a match in half a
    // page could split at the wrong place.
    const PageText cut = text_of(path, 0, std::chrono::milliseconds(1));
    EXPECT_EQ(cut.verdict, PageText::Verdict::TooSlow);
    EXPECT_TRUE(cut.text.empty());
    EXPECT_NE(cut.detail.find("took longer than 1 ms"), std::string::npos) << cut.detail;
}

TEST(TextPattern, FindsTheFirstGroupOrTheWholeMatch) {
    struct Case {
        const char* pattern;
        const char* text;
        std::optional<std::string> found;
    };
    // An empty string and nullopt mean different things. "Credit( note)?" does match "Credit
    // memo", but its group took no part, so the result is a match with empty text; nullopt means
    // that the pattern is nowhere in the text.
    const std::vector<Case> cases = {
        {R"(Invoice No\. (\d+))", "Acme\nInvoice No. 1001\nTotal", "1001"},
        {R"(INV-\d+)", "see INV-77 and INV-78", "INV-77"},
        {R"((?i)invoice)", "INVOICE", "INVOICE"},
        {R"(Credit( note)?)", "Credit memo", ""},  // a group that took no part
        {R"(Invoice No\. (\d+))", "Order No. 5", std::nullopt},
        {R"(Überweisung (\S+))", "Überweisung Nr.1", "Nr.1"},
    };
    for (const Case& c : cases) {
        const internal::TextPattern pattern(c.pattern);
        EXPECT_EQ(pattern.find(c.text), c.found) << c.pattern;
    }
}

TEST(TextPattern, APatternThatCannotBeUsedIsABadValueThatSaysWhy) {
    // In turn: nothing, an unclosed group, a repeat whose minimum exceeds its maximum, a repeat of
    // a repeat, and a back-reference. The constructor itself must throw, so a bad pattern is known
    // before any page is read.
    for (const char* pattern : {"", "(ab", "a{2,1}", "x**", "(?<name>a)\\1"}) {
        try {
            internal::TextPattern compiled(pattern);
            ADD_FAILURE() << "compiled: " << pattern;
        } catch (const PlanError& e) {
            EXPECT_EQ(e.kind(), PlanError::Kind::BadValue);
            EXPECT_NE(std::string(e.what()).find(*pattern ? "is not a valid pattern" : "the pattern is empty"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(TextPattern, NestedRepeatsOnAMegabyteOfTextEndAtOnce) {
    // A backtracking engine takes longer than the universe's age on this.
    const internal::TextPattern pattern("(a+)+$");
    // The final b keeps `$` from holding after the run of a's, so the search has to fail, which is
    // where nested repeats cost a backtracking engine the most. The second pattern fails likewise
    // for want of a y.
    const std::string text = std::string(1 << 20, 'a') + "b";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pattern.find(text), std::nullopt);
    const internal::TextPattern groups("(x+x+)+y");
    EXPECT_EQ(groups.find(std::string(1 << 20, 'x')), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(SplitPlan, PartsStartWhereTheTextIsFoundAndAreNamedByIt) {
    struct Case {
        const char* name;
        std::string pattern;
        int pages;
        std::vector<TextMatch> matches;
        std::optional<std::string> name_template;
        std::vector<std::string> files;
    };
    // Matches are given by hand as 1-based pages with their text. In the first case pages 1-2
    // precede any match, pages 3 and 4 share 1001 and page 5 has none, so 3-5 form one part and 6
    // starts the next. Equal neighbouring matches join only when the pattern has a group;
    // "INVOICE" has none, so both its pages start parts. " .. " leaves nothing usable as a file
    // name, so that part is named by its pages, 4-8. In the template, {match} is empty for the
    // front part, which leaves two spaces.
    const std::vector<Case> cases = {
        {"a part per invoice, the front pages apart",
         R"(No\. (\d+))",
         6,
         {{3, "1001"}, {4, "1001"}, {6, "1002"}},
         std::nullopt,
         {"batch_pages_1-2.pdf", "batch_1001.pdf", "batch_1002.pdf"}},
        {"a number seen again later starts a part again, named apart",
         R"(No\. (\d+))",
         3,
         {{1, "7"}, {2, "8"}, {3, "7"}},
         std::nullopt,
         {"batch_7.pdf", "batch_8.pdf", "batch_7 (2).pdf"}},
        {"without a group every matching page starts a part",
         "INVOICE",
         2,
         {{1, "INVOICE"}, {2, "INVOICE"}},
         std::nullopt,
         {"batch_INVOICE.pdf", "batch_INVOICE (2).pdf"}},
        {"a match made safe for a file name",
         R"(Ref: (.+))",
         8,
         {{1, "A/B: 5?"}, {4, " .. "}},
         std::nullopt,
         {"batch_A_B_ 5_.pdf", "batch_pages_4-8.pdf"}},
        {"a template, and the front part without a match",
         R"(No\. (\d+))",
         6,
         {{2, "1001"}},
         std::string("Invoice {match} ({n})"),
         {"Invoice  (1).pdf", "Invoice 1001 (2).pdf"}},
    };
    for (const Case& c : cases) {
        PlanOptions options;
        options.kind = PlanKind::AtText;
        options.value = c.pattern;
        options.name_template = c.name_template;
        const SplitPlan plan = make_split_plan(options, c.pages, "batch", {}, {}, c.matches);
        std::vector<std::string> files;
        for (const PlanPart& part : plan.parts) files.push_back(part.file_name);
        EXPECT_EQ(files, c.files) << c.name;
        EXPECT_EQ(plan.matches.size(), c.matches.size()) << c.name;
    }
    PlanOptions options;
    options.kind = PlanKind::AtText;
    options.value = "x";
    try {
        // Without matches the plan is refused with its own kind of error, rather than becoming one
        // part holding the whole document.
        make_split_plan(options, 3, "batch");
        ADD_FAILURE() << "a plan without a match";
    } catch (const PlanError& e) {
        EXPECT_EQ(e.kind(), PlanError::Kind::NoMatch);
    }
}

TEST(AtText, InvoicesOverSeveralPagesBecomeOneFileEachNamedByTheirNumber) {
    // A cover letter, then 12 invoices of 1 to 3 pages, each page showing
    // its invoice's number, half of them in the embedded font that only its
    // text map explains; a scanned page without text in the middle. Enough
    // pages for two readers.
    std::vector<std::string> pages = {line("Dear customer, your invoices follow.")};
    std::vector<std::string> expected = {"batch_page_1.pdf"};
    // Invoices run 1, 2, 3, 1, 2, 3 pages and so on, 24 in all; with the cover and the scan the
    // document has 26. Odd-numbered rounds use the embedded font.
    for (int invoice = 0; invoice < 12; ++invoice) {
        const std::string number = std::to_string(2001 + invoice);
        for (int page = 0; page <= invoice % 3; ++page)
            pages.push_back(line("Invoice No. " + number + " page " + std::to_string(page + 1), invoice % 2 == 1));
        // The cover is page 1 and the first six invoices fill pages 2 to 13, so this empty page is
        // page 14, the one named in the warning. Having no match, it stays with invoice 2006.
        if (invoice == 5) pages.push_back("");
        expected.push_back("batch_" + number + ".pdf");
    }
    TempDir dir;
    const std::string path = dir.file("batch.pdf");
    write_text_pages(path, pages);
    SplitOptions options;
    options.parts.kind = PlanKind::AtText;
    options.parts.value = R"(Invoice No\. (\d+))";
    const SplitResult result = split_pdf_file(path, dir.file("out"), ProgressCallback(), options);
    std::vector<std::string> names;
    for (const std::string& file : result.created_files) names.push_back(file_name(file));
    // The order is compared too: files must be listed in page order, though the pages may have
    // been read by more than one reader.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(result.pages_written, static_cast<int>(pages.size()));
    EXPECT_EQ(count_pdf_pages(dir.file("out/batch_2006.pdf")), 4);  // 3 pages and the scan after them
    // One match per invoice page, 24 of 26: the cover has text that does not match and the scan
    // has none. Only the scan is worth a warning.
    EXPECT_EQ(result.matches.size(), pages.size() - 2);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0], "page 14 of batch.pdf has no text to search, as a scan without recognised text");

    options.parts.value = "Receipt";
    // Here the pages are really searched, unlike in the plan test above, and a text found on none
    // of them must end in the same type of error.
    EXPECT_THROW(plan_pdf_split(path, options), PlanError);
}

}  // namespace
}  // namespace quirewell::test
