// Real numbers in page files: each is written with the fewest digits that
// read back as the same float and, among those, the nearest to it, so a
// number the source wrote at a float's precision comes out as it went in.
#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "pdf_builder.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace {

using quirewell::test::PdfBuilder;

// How MuPDF writes a real number into a PDF.
std::string written(float value) {
    char text[64];
    fz_snprintf(text, sizeof text, "%g", value);
    return text;
}

TEST(WrittenNumbers, AreTheShortestDigitsNearestToTheValue) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {841.92004F, "841.92004"},  // MuPDF's own digits were 841.92007
        {595.32001F, "595.32"},     // the same float as 595.32
        {0.1F, ".1"},
        {-12.5F, "-12.5"},
        {1e-6F, ".000001"},
        {123456792.F, "123456790"},
        {3.4028235e38F, "340282350000000000000000000000000000000"},
        {1.4e-45F, ".000000000000000000000000000000000000000000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value;
}

TEST(WrittenNumbers, EveryFloatReadsBackAsItself) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> bits(0, 0x7f7fffff);  // positive, finite
    for (int i = 0; i < 200000; ++i) {
        const uint32_t b = bits(random) | (i % 2 ? 0x80000000U : 0);
        float value;
        std::memcpy(&value, &b, sizeof value);
        if (value == 0) continue;
        const std::string text = written(value);
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
}

TEST(WrittenNumbers, APageBoxIsWrittenAsTheSourceWroteIt) {
    quirewell::test::TempDir tmp;
    PdfBuilder pdf;
    const int pages = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + quirewell::test::ref(pages) +
                             " /MediaBox [0 0 595.32 841.92004] /Resources << >> >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + quirewell::test::ref(page) + "] /Count 1 >>");
    pdf.write(tmp.file("box.pdf"),
              pdf.add("<< /Type /Catalog /Pages " + quirewell::test::ref(pages) + " >>"));

    const quirewell::SplitResult result = quirewell::split_pdf_file(tmp.file("box.pdf"));
    const std::string bytes = quirewell::test::read_file(result.created_files.at(0));
    EXPECT_NE(bytes.find("/MediaBox[0 0 595.32 841.92004]"), std::string::npos) << bytes;
}

}  // namespace
