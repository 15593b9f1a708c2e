// Writes the seeds of fuzz_page_classifier (fuzz/seeds/fuzz_page_classifier/):
// small documents of the shapes the page classifier and the text reader
// meet, each written once for every pass the target's first byte picks:
//   build-fuzz/fuzz/classifier_seeds fuzz/seeds
// Inputs the fuzzer found are kept beside these as they were found, named
// found-<what>-<hash>; this program leaves them alone.
#include <openjpeg.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_builder.h"

namespace {

namespace test = quirewell::test;
using test::ref;

// A JPEG 2000 file being written, in memory.
struct Sink {
    std::string bytes;
    size_t at = 0;
};

OPJ_SIZE_T sink_write(void* data, OPJ_SIZE_T count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    if (sink->bytes.size() < sink->at + count) sink->bytes.resize(sink->at + count);
    sink->bytes.replace(sink->at, count, static_cast<const char*>(data), count);
    sink->at += count;
    return count;
}
OPJ_OFF_T sink_skip(OPJ_OFF_T count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    sink->at += static_cast<size_t>(count);
    if (sink->bytes.size() < sink->at) sink->bytes.resize(sink->at);
    return count;
}
OPJ_BOOL sink_seek(OPJ_OFF_T at, void* user) {
    static_cast<Sink*>(user)->at = static_cast<size_t>(at);
    return OPJ_TRUE;
}

// `samples` (`components` bytes a pixel) as a lossless JPEG 2000 file in
// five resolution levels.
std::string jpx(const std::vector<unsigned char>& samples, int width, int height, int components) {
    std::vector<opj_image_cmptparm_t> parameters(static_cast<size_t>(components));
    for (opj_image_cmptparm_t& p : parameters) {
        p = opj_image_cmptparm_t{};
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(width);
        p.h = static_cast<OPJ_UINT32>(height);
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(),
                                          components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    for (size_t i = 0; i < samples.size(); ++i)
        image->comps[i % static_cast<size_t>(components)].data[i / static_cast<size_t>(components)] =
            samples[i];
    opj_cparameters_t coding;
    opj_set_default_encoder_parameters(&coding);
    coding.tcp_numlayers = 1;
    coding.tcp_rates[0] = 0;
    coding.cp_disto_alloc = 1;
    coding.numresolution = 5;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &coding, image);
    Sink sink;
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, sink_write);
    opj_stream_set_skip_function(stream, sink_skip);
    opj_stream_set_seek_function(stream, sink_seek);
    if (!opj_start_compress(codec, image, stream) || !opj_encode(codec, stream) ||
        !opj_end_compress(codec, stream))
        std::cerr << "classifier_seeds: a JPEG 2000 image was not written\n";
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return sink.bytes;
}

// Paper of `width` x `height` in `components` components, a little grey,
// with a stroke of ink across it when `inked`.
std::vector<unsigned char> paper(int width, int height, int components, bool inked) {
    std::vector<unsigned char> samples(static_cast<size_t>(width) * height * components, 236);
    if (inked)
        for (int x = width / 4; x < 3 * width / 4; ++x)
            for (int y = height / 2; y < height / 2 + 3; ++y)
                for (int c = 0; c < components; ++c)
                    samples[(static_cast<size_t>(y) * width + x) * components + c] = 20;
    return samples;
}

// A 1-bit image of `side` x `side`, packed, with a block of ink set.
std::string ink_bits(int side) {
    const size_t row = (static_cast<size_t>(side) + 7) / 8;
    std::string bits(row * side, '\0');
    for (int y = side / 3; y < side / 3 + 8; ++y)
        for (size_t b = row / 4; b < row / 2; ++b) bits[static_cast<size_t>(y) * row + b] = '\xff';
    return bits;
}

struct Page {
    std::string content;
    std::string resources;  // the body of /Resources
    std::string extra;      // more entries of the page
};

std::string document(test::PdfBuilder& pdf, const std::vector<Page>& pages) {
    const int parent = pdf.reserve();
    std::string kids;
    for (const Page& page : pages) {
        const int content = pdf.add_stream(page.content);
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 200 200] /Contents " +
                            ref(content) + " /Resources << " + page.resources + " >> " + page.extra +
                            " >>")) +
                " ";
    }
    pdf.set(parent, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    const int root = pdf.add("<< /Type /Catalog /Pages " + ref(parent) + " >>");
    const std::string path =
        (std::filesystem::temp_directory_path() / "quirewell-classifier-seed.pdf").string();
    pdf.write(path, root);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

const char* const kFull = "q 200 0 0 200 0 0 cm /Im0 Do Q\n";
const char* const kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// Text, drawn and invisible, a blank page, a white box and an annotation.
std::string text_pages() {
    test::PdfBuilder pdf;
    return document(pdf, {{"BT /F1 12 Tf 20 100 Td (Invoice 2024) Tj ET", kFont, ""},
                          {"", "", ""},
                          {"1 g 0 0 200 200 re f BT 3 Tr /F1 9 Tf 20 20 Td (Page 3) Tj ET", kFont, ""},
                          {"", "", "/Annots [<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>]"}});
}

// Scans in grey: Flate and JPEG 2000, blank and inked.
std::string grey_scans() {
    test::PdfBuilder pdf;
    const std::string grey =
        "/Type /XObject /Subtype /Image /Width 480 /Height 480 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 ";
    std::vector<Page> pages;
    for (const bool inked : {false, true}) {
        const std::vector<unsigned char> samples = paper(480, 480, 1, inked);
        const int flate = pdf.add_stream(test::flate(std::string(samples.begin(), samples.end())),
                                         grey + "/Filter /FlateDecode");
        const int j2k = pdf.add_stream(jpx(samples, 480, 480, 1), grey + "/Filter /JPXDecode");
        pages.push_back({kFull, "/XObject << /Im0 " + ref(flate) + " >>", ""});
        pages.push_back({kFull, "/XObject << /Im0 " + ref(j2k) + " >>", ""});
    }
    return document(pdf, pages);
}

// A scan compressed for size: the paper in JPEG 2000, the ink's colour in
// JPEG 2000 and its shape in a 1-bit mask, which one pixel's image names too.
std::string layered_scan() {
    test::PdfBuilder pdf;
    const int mask = pdf.add_stream(
        test::flate(ink_bits(960)),
        "/Type /XObject /Subtype /Image /Width 960 /Height 960 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode");
    const int bg = pdf.add_stream(
        jpx(paper(480, 480, 3, false), 480, 480, 3),
        "/Type /XObject /Subtype /Image /Width 480 /Height 480 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /JPXDecode");
    const int fg = pdf.add_stream(
        jpx(std::vector<unsigned char>(240 * 240 * 3, 40), 240, 240, 3),
        "/Type /XObject /Subtype /Image /Width 240 /Height 240 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /JPXDecode /SMask " +
            ref(mask));
    const int dot = pdf.add_stream(
        std::string(1, '\x28'),
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /SMask " +
            ref(mask));
    const std::string resources = "/XObject << /Bg " + ref(bg) + " /Fg " + ref(fg) + " /Dot " + ref(dot) +
                                  " >>";
    return document(pdf, {{"q 200 0 0 200 0 0 cm /Bg Do /Fg Do /Dot Do Q\n", resources, ""},
                          {"q 200 0 0 200 0 0 cm /Bg Do Q\n", resources, ""},
                          {"q 1600 0 0 1600 0 -1400 cm /Fg Do Q\n", resources, ""}});
}

void write(const std::filesystem::path& dir, const std::string& name, const std::string& pdf) {
    static const char* const kPasses[] = {"ink", "text", "at-blank", "at-text"};
    std::filesystem::create_directories(dir);
    for (int pass = 0; pass < 4; ++pass) {
        std::ofstream out(dir / (name + "-" + kPasses[pass]), std::ios::binary);
        out.put(static_cast<char>(pass));
        out << pdf;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: classifier_seeds SEED_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "fuzz_page_classifier";
    write(dir, "text", text_pages());
    write(dir, "grey-scans", grey_scans());
    write(dir, "layered-scan", layered_scan());
    return 0;
}
