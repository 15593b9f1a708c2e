// Writes the fuzz targets' seed inputs (fuzz/seeds/<target>/) from crafted
// programs and from small subsets of the machine's fonts (DejaVu, URW base35):
//   build-fuzz/fuzz/make_seeds fuzz/seeds
#include <hb-subset.h>
#include <hb.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "crafted_fonts.h"
#include "fonts/font_subset.h"

namespace {

using quirewell::fonts::Bytes;
namespace test = quirewell::test;

// A file that cannot be opened gives empty bytes, not an error.
Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The byte `first` goes before the program because the harnesses read their first byte as a
// selector. Missing target folders are made on the way.
void write(const std::filesystem::path& path, unsigned char first, const Bytes& bytes, bool prefix = true) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    if (prefix) out.put(char(first));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A few glyphs of a font, renumbered, through HarfBuzz.
Bytes small_subset(const Bytes& font, std::initializer_list<unsigned> glyphs) {
    // The blob borrows the font's memory instead of copying it, so `font` must outlive both the
    // blob and the face made from it.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data()), unsigned(font.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    // These are glyph indexes of the source font, not character codes.
    for (unsigned g : glyphs) hb_set_add(hb_subset_input_glyph_set(input), g);
    hb_face_t* result = hb_subset_or_fail(face, input);
    hb_blob_t* out = hb_face_reference_blob(result);
    unsigned length = 0;
    const char* data = hb_blob_get_data(out, &length);
    // The bytes are copied before the blob is released, since `data` points into it.
    Bytes bytes(data, data + length);
    hb_blob_destroy(out);
    hb_face_destroy(result);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return bytes;
}

// Reads n bytes as a big-endian number: 01 02 gives 258. The offsets are not checked against the
// size, and n may be at most 4 for the result to fit.
unsigned be(const Bytes& b, size_t at, int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

Bytes cff_table(const Bytes& otf) {
    for (unsigned i = 0; i < be(otf, 4, 2); ++i) {
        // An sfnt file has a 12-byte header, then 16-byte table records with the tag at 0, the
        // offset at 8 and the length at 12. The third record (i = 2) starts at 44. A font without
        // a CFF table yields empty bytes.
        const size_t entry = 12 + 16 * i;
        if (std::string(otf.begin() + long(entry), otf.begin() + long(entry) + 4) == "CFF ")
            return Bytes(otf.begin() + be(otf, entry + 8, 4),
                         otf.begin() + be(otf, entry + 8, 4) + be(otf, entry + 12, 4));
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds SEED_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];

    test::CffLayout plain;
    plain.charstrings = {test::cff_square(), test::cff_square(10, 10), test::cff_square(20, 20)};
    plain.local_subrs = {{139, 139, 21, 11}};
    plain.global_subrs = {{139, 139, 5, 11}};
    // The last byte comes off so that the subroutine call can stand before the closing 14
    // (endchar).
    plain.charstrings[2].pop_back();
    // Type 2 charstrings add a bias to the subroutine number, 107 when there are fewer than 1240
    // subroutines, so -107 calls subroutine 0.
    for (unsigned char b : test::cff_int(-107)) plain.charstrings[2].push_back(b);
    plain.charstrings[2].push_back(10);  // callsubr 0
    plain.charstrings[2].push_back(14);
    const Bytes cff = test::build_cff(plain);
    // Copied after the call was added, so the CID-keyed font has the same three charstrings and
    // the same call.
    test::CffLayout cid = plain;
    cid.cid = true;
    cid.fdselect = {3, 0, 1, 0, 0, 0, 0, 3};
    const Bytes cid_cff = test::build_cff(cid);

    test::Type1Layout layout;
    // Type 1 keeps Subrs 0 to 3 for flex and hint replacement, so the font's own subroutine is
    // number 4. Type 1 has no bias: the glyph "a" pushes a plain 4 before callsubr (10).
    layout.subrs = {{11}, {11}, {11}, {11}, {139, 139, 21, 11}};
    layout.glyphs = {
        {".notdef", test::t1_square()}, {"A", test::t1_square(10, 10)}, {"a", test::t1_square(5, 5)}};
    layout.glyphs[2].second.pop_back();
    for (unsigned char b : test::t1_int(4)) layout.glyphs[2].second.push_back(b);
    layout.glyphs[2].second.push_back(10);
    layout.glyphs[2].second.push_back(14);
    const test::Type1Font type1 = test::build_type1(layout);

    // Both fonts must be installed at these paths.
    const Bytes ttf = small_subset(read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), {0, 36, 68});
    const Bytes otf = small_subset(read("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
                                   {0, 34, 66});

    write(dir / "fuzz_cff/crafted", 0, cff);
    write(dir / "fuzz_cff/crafted-cid", 0, cid_cff);
    write(dir / "fuzz_cff/nimbus", 0, cff_table(otf));
    write(dir / "fuzz_sfnt/dejavu", 0, ttf);
    write(dir / "fuzz_sfnt/nimbus", 0, otf);
    // An even first byte makes fuzz_type1 take the program as it stands.
    write(dir / "fuzz_type1/crafted", 0, type1.data);
    // The same font with its private part in the clear (lenIV -1 keeps the
    // charstrings clear too), for the harness to encrypt.
    layout.len_iv = -1;
    // Decryption of the eexec part drops its first four bytes, so four filler bytes go before the
    // private text.
    const std::string text = "qwrt" + test::type1_private_text(layout);
    const test::Type1Font clear = test::build_type1(layout);
    // The clear head and the trailer are kept, and only the encrypted middle gives way to the
    // text. Its length may differ, because the harness finds "eexec" and the zeros itself.
    Bytes clear_program(clear.data.begin(), clear.data.begin() + long(clear.length1));
    clear_program.insert(clear_program.end(), text.begin(), text.end());
    clear_program.insert(clear_program.end(), clear.data.begin() + long(clear.length1 + clear.length2),
                         clear.data.end());
    // An odd first byte makes the harness encrypt the private part.
    write(dir / "fuzz_type1/crafted-clear", 1, clear_program);
    // The first bytes 0 to 4 match the cases of write_pdf in fuzz_pdf_font, so each way of
    // embedding has a seed.
    write(dir / "fuzz_pdf_font/type1", 0, type1.data);
    write(dir / "fuzz_pdf_font/truetype", 1, ttf);
    write(dir / "fuzz_pdf_font/type1c", 2, cff);
    write(dir / "fuzz_pdf_font/cid", 3, cid_cff);
    write(dir / "fuzz_pdf_font/opentype", 4, otf);
    return 0;
}
