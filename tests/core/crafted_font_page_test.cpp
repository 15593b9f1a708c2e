// Font programs written byte by byte, embedded in a one-page PDF and split
// with subsetting: the lengths a stream declares are taken from the file
// only when they can be right, and each kind of program gets the lengths its
// kind declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "crafted_fonts.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using test::ref;

test::Type1Font crafted_type1() {
    test::Type1Layout layout;
    layout.subrs = {{11}, {11}, {11}, {11}, {139, 139, 21, 11}};
    layout.glyphs = {
        {".notdef", test::t1_square()}, {"A", test::t1_square(10, 10)}, {"B", test::t1_square(5, 5)}};
    return test::build_type1(layout);
}

std::string as_string(const test::FontBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A one-page document drawing "A" with a simple font whose program is
// `program`, embedded under `file_key` with `stream_extra` in its dictionary.
void write_document(const std::string& path, const std::string& program, const std::string& file_key,
                    const std::string& stream_extra) {
    test::PdfBuilder pdf;
    const int file = pdf.add_stream(program, stream_extra);
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
        " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 " +
        file_key + " " + ref(file) + " >>");
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Test /FontDescriptor " +
                             ref(descriptor) + " >>");
    const int content = pdf.add_stream("BT /F1 24 Tf 10 10 Td (A) Tj ET");
    const int tree = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) +
                             " /MediaBox [0 0 100 100] /Resources << /Font << /F1 " + ref(font) +
                             " >> >> /Contents " + ref(content) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));
}

struct LengthCase {
    const char* name;
    std::string program;
    const char* file_key;
    std::string stream_extra;
    bool subset;                    // whether the page file's program is cut down
    std::vector<const char*> keys;  // the lengths the page file's program declares
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

std::string type1_lengths(const std::string& length1, const std::string& length2,
                          const std::string& length3) {
    return "/Length1 " + length1 + " /Length2 " + length2 + " /Length3 " + length3;
}

std::vector<LengthCase> length_cases() {
    const test::Type1Font t1 = crafted_type1();
    const std::string l1 = std::to_string(t1.length1), l2 = std::to_string(t1.length2),
                      l3 = std::to_string(t1.length3);
    test::CffLayout cff;
    cff.charstrings.assign(40, test::cff_square());
    const std::string type1c = as_string(test::build_cff(cff));
    return {
        {"type1",
         as_string(t1.data),
         "/FontFile",
         type1_lengths(l1, l2, l3),
         true,
         {"/Length1", "/Length2", "/Length3"}},
        // A negative length was cast to a huge size_t.
        {"type1-negative-length1",
         as_string(t1.data),
         "/FontFile",
         type1_lengths("-5", l2, l3),
         false,
         {"/Length1", "/Length2", "/Length3"}},
        // /Length3 was never checked, and written back as it came.
        {"type1-negative-length3",
         as_string(t1.data),
         "/FontFile",
         type1_lengths(l1, l2, "-1"),
         false,
         {"/Length1", "/Length2", "/Length3"}},
        {"type1-length2-past-the-end",
         as_string(t1.data),
         "/FontFile",
         type1_lengths(l1, "99999999", l3),
         false,
         {"/Length1", "/Length2", "/Length3"}},
        // /Length1 was written onto FontFile3 streams, which have none.
        {"type1c-with-a-stray-length1", type1c, "/FontFile3", "/Subtype /Type1C /Length1 77", true, {}},
    };
}

class CraftedFontLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(CraftedFontLengths, AreTakenOnlyWhenTheyCanBeRight) {
    const LengthCase& c = GetParam();
    test::TempDir dir;
    const std::string input = (dir.path() / "in.pdf").string();
    write_document(input, c.program, c.file_key, c.stream_extra);
    const SplitResult result = split_pdf_file(input, (dir.path() / "out").string());
    ASSERT_EQ(result.created_files.size(), 1u);

    const test::PdfJson page_file(result.created_files[0]);
    const auto page = page_file.pages().at(0);
    const auto& font = page_file.resolve(page_file.resolve(page["/Resources"])["/Font"]["/F1"]);
    const auto& descriptor = page_file.resolve(font["/FontDescriptor"]);
    const std::string program_ref = descriptor[c.file_key];
    const auto& stream = page_file.resolve(program_ref);
    for (const char* key : {"/Length1", "/Length2", "/Length3"}) {
        const bool wanted = std::find(c.keys.begin(), c.keys.end(), std::string(key)) != c.keys.end();
        EXPECT_EQ(stream.contains(key), wanted) << key;
    }
    std::string program;
    test::run_command({"qpdf", "--show-object=" + program_ref.substr(0, program_ref.find(' ')),
                       "--filtered-stream-data", result.created_files[0]},
                      &program);
    if (c.subset) {
        EXPECT_LT(program.size(), c.program.size());
    } else {
        EXPECT_EQ(program, c.program);
    }
    if (c.subset && c.keys.size() == 3) {
        const size_t total = size_t(stream["/Length1"]) + size_t(stream["/Length2"]) +
                             size_t(stream["/Length3"]);
        EXPECT_EQ(total, program.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CraftedFontLengths, testing::ValuesIn(length_cases()));

// A page whose content decodes to more than a page's glyph count may read
// keeps its fonts whole, without MuPDF's interpreter reading it all instead
// (a few hundred kilobytes of compressed content took seconds a page).
TEST(CraftedFontPage, ContentTooLargeToCountKeepsItsFontsWhole) {
    const test::Type1Font font = crafted_type1();
    test::PdfBuilder pdf;
    const int file = pdf.add_stream(as_string(font.data), "/Length1 " + std::to_string(font.length1) +
                                                              " /Length2 " + std::to_string(font.length2) +
                                                              " /Length3 " + std::to_string(font.length3));
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
        " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile " +
        ref(file) + " >>");
    const int font_dict = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Test /FontDescriptor " +
                                  ref(descriptor) + " >>");
    // 65 MiB of comment after the text, deflated.
    std::string content = "BT /F1 24 Tf 10 10 Td (A) Tj ET\n%";
    content.append(size_t{65} << 20, 'x');
    content += '\n';
    const int contents = pdf.add_stream(test::flate(content), "/Filter /FlateDecode");
    const int tree = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) +
                             " /MediaBox [0 0 100 100] /Resources << /Font << /F1 " + ref(font_dict) +
                             " >> >> /Contents " + ref(contents) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    test::TempDir tmp;
    const std::string input = tmp.file("large.pdf");
    pdf.write(input, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));

    SplitOptions whole;
    whole.subset_fonts = false;
    const SplitResult subset_split = split_pdf_file(input, tmp.file("subset"));
    const SplitResult whole_split = split_pdf_file(input, tmp.file("whole"), ProgressCallback(), whole);
    ASSERT_EQ(subset_split.created_files.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(subset_split.created_files[0]),
              std::filesystem::file_size(whole_split.created_files[0]))
        << "the font was subset";
}

}  // namespace
}  // namespace quirewell
