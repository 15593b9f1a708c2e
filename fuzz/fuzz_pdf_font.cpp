// A one-page PDF whose one font embeds the fuzzed bytes, split with font
// subsetting as the program does it. The first byte picks how the font is
// embedded: Type 1 (/FontFile), TrueType (/FontFile2), Type1C, CIDFontType0C
// or OpenType (/FontFile3); the rest is the program.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf_builder.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"

namespace {

using quirewell::test::PdfBuilder;
using quirewell::test::ref;

// Made once per process, on the first call, and kept until exit: later inputs reuse the same
// folder, while fuzzers running side by side each get their own. mkdtemp writes the final name
// over the X's, so it needs the string's own buffer.
const std::string& work_dir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quirewell-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

// The Length entries of a Type 1 program: the clear text up to "eexec" and
// the white space after it, then the rest.
std::string type1_lengths(const std::string& program) {
    size_t length1 = program.find("eexec");
    // Without "eexec" the program is cut in half, so both parts still get bytes. For "ab
    // eexec\nXYZ" the word is at 3, length1 becomes 8, then 9 past the newline, and Length2 is 3.
    length1 = length1 == std::string::npos ? program.size() / 2 : length1 + 5;
    while (length1 < program.size() && (program[length1] == '\r' || program[length1] == '\n')) ++length1;
    return " /Length1 " + std::to_string(length1) + " /Length2 " + std::to_string(program.size() - length1) +
           " /Length3 0";
}

// Objects are built from the inside out, since each names the number of one added before it:
// program, descriptor, font, content, page, catalog.
void write_pdf(const std::string& path, unsigned kind, const std::string& program) {
    PdfBuilder pdf;
    std::string file_key;
    std::string stream_extra;
    bool cid = false;
    // The remainder lets any byte value choose a kind: 7 embeds Type1C, as 2 does.
    switch (kind % 5) {
        case 0:
            file_key = "/FontFile";
            stream_extra = type1_lengths(program);
            break;
        case 1:
            file_key = "/FontFile2";
            stream_extra = " /Length1 " + std::to_string(program.size());
            break;
        case 2:
            file_key = "/FontFile3";
            stream_extra = " /Subtype /Type1C";
            break;
        case 3:
            file_key = "/FontFile3";
            stream_extra = " /Subtype /CIDFontType0C";
            cid = true;
            break;
        default:
            file_key = "/FontFile3";
            stream_extra = " /Subtype /OpenType";
            break;
    }
    const int stream = pdf.add_stream(program, stream_extra);
    const int descriptor = pdf.add("<< /Type /FontDescriptor /FontName /Fuzz /Flags 4 /FontBBox [0 0 1000 1000]"
                                   " /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 " +
                                   file_key + " " + ref(stream) + " >>");
    int font = 0;
    std::string text;
    // A CID-keyed program needs two font objects, a Type0 font over a CIDFontType0 descendant.
    // Identity-H reads the text two bytes at a time, so the hex string shows CIDs 1, 2, 3, 36, 68
    // and 255.
    if (cid) {
        const int cid_font = pdf.add(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Fuzz /CIDSystemInfo << /Registry (Adobe)"
            " /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            ref(descriptor) + " /DW 500 >>");
        font = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /Fuzz /Encoding /Identity-H /DescendantFonts [" +
                       ref(cid_font) + "] >>");
        text = "<0001000200030024004400ff> Tj";
    } else {
        const char* subtype = kind % 5 == 1 || kind % 5 == 4 ? "/TrueType" : "/Type1";
        font = pdf.add(std::string("<< /Type /Font /Subtype ") + subtype +
                       " /BaseFont /Fuzz /FirstChar 32 /LastChar 126 /FontDescriptor " + ref(descriptor) + " >>");
        // The PDF string holds the octal escape \351, code 233, which lies past /LastChar 126.
        text = "(ABC abc 123 \\351) Tj";
    }
    const int content = pdf.add_stream("BT /F1 12 Tf 10 10 Td " + text + " ET");
    // Page and page tree name each other, so the tree's number is reserved first and its body set
    // once the page has a number.
    const int pages = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 200 200] /Resources"
                             " << /Font << /F1 " + ref(font) + " >> >> /Contents " + ref(content) + " >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    const int catalog = pdf.add("<< /Type /Catalog /Pages " + ref(pages) + " >>");
    pdf.write(path, catalog);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte must exist; an input of that byte alone embeds an empty program.
    if (size < 1) return 0;
    const std::string input = work_dir() + "/in.pdf";
    const std::string output = work_dir() + "/out";
    write_pdf(input, data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    // An exception of another type leaves the function and ends the run as a crash.
    try {
        (void)quirewell::split_pdf_file(input, output);
    } catch (const quirewell::SplitError&) {
        // A font MuPDF refuses may fail the page; the fuzzer looks for crashes.
    }
    // The next input starts without this one's pages; in.pdf stays and is written over. The
    // error_code overload reports a failed removal without throwing.
    std::error_code ignored;
    std::filesystem::remove_all(output, ignored);
    return 0;
}
