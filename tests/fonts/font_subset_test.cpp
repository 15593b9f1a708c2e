// The font subsetters on real font programs taken from the shared corpus: a
// subset must draw every kept glyph exactly as the original did (FreeType's
// outlines and hinted bitmaps), draw nothing for the others, and map
// character codes to glyphs as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "font_compare.h"
#include "fonts/font_subset.h"
#include "pdf_json.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using fonts::Bytes;

struct CorpusFont {
    std::string file;
    int object;  // the font program's stream
};

void PrintTo(const CorpusFont& font, std::ostream* os) { *os << font.file << " " << font.object; }

std::string corpus_path(const std::string& file) { return std::string(QUIREWELL_CORPUS_DIR) + "/" + file; }

// The decoded bytes of a stream of a corpus file, or empty.
Bytes stream_data(const CorpusFont& font) {
    std::string out;
    const int status = test::run_command({"qpdf", "--show-object=" + std::to_string(font.object),
                                          "--filtered-stream-data", corpus_path(font.file)},
                                         &out);
    if (status != 0 && status != 3) return {};
    return Bytes(out.begin(), out.end());
}

#define SKIP_WITHOUT_CORPUS(file) \
    if (!std::filesystem::exists(corpus_path(file))) GTEST_SKIP() << "no corpus: " << (file)

// Every ninth glyph, the first composite glyph (so composites are exercised)
// and an id past the end of the font, which must be ignored.
std::set<unsigned> sample_glyphs(const test::FreeTypeFace& face) {
    const unsigned count = unsigned(face.get()->num_glyphs);
    std::set<unsigned> glyphs{count + 5};
    for (unsigned gid = 1; gid < count; gid += 9) glyphs.insert(gid);
    for (unsigned gid = 1; gid < count; ++gid) {
        std::set<unsigned> parts;
        face.add_components(gid, parts);
        if (!parts.empty()) {
            glyphs.insert(gid);
            break;
        }
    }
    return glyphs;
}

// The subset draws the glyphs in `drawn` as the original does, nothing for
// any other glyph, and maps codes below `code_limit` to the same glyphs.
void expect_draws_only(const test::FreeTypeFace& original, const Bytes& subset,
                       const std::set<unsigned>& drawn, unsigned code_limit) {
    test::FreeTypeFace result(subset);
    ASSERT_TRUE(result) << "the subset does not load";
    ASSERT_EQ(result.get()->num_glyphs, original.get()->num_glyphs);
    for (unsigned gid = 0; gid < unsigned(original.get()->num_glyphs); ++gid) {
        if (drawn.count(gid))
            EXPECT_EQ(result.glyph_image(gid), original.glyph_image(gid)) << "glyph " << gid;
        else
            EXPECT_TRUE(result.glyph_empty(gid)) << "glyph " << gid << " was not dropped";
    }
    EXPECT_EQ(result.char_map(code_limit), original.char_map(code_limit));
}

class TrueTypeSubset : public testing::TestWithParam<CorpusFont> {};

TEST_P(TrueTypeSubset, DrawsKeptGlyphsAsBeforeAndNothingElse) {
    SKIP_WITHOUT_CORPUS(GetParam().file);
    const Bytes font = stream_data(GetParam());
    test::FreeTypeFace original(font);
    ASSERT_TRUE(original) << "the corpus font does not load";
    const unsigned count = unsigned(original.get()->num_glyphs);
    const std::set<unsigned> kept = sample_glyphs(original);

    const Bytes subset = fonts::subset_sfnt(font, kept);
    EXPECT_LT(subset.size(), font.size());

    // .notdef and the last glyph are kept too (the last keeps the glyph count).
    std::set<unsigned> drawn{0, count - 1};
    for (unsigned gid : kept)
        if (gid < count) drawn.insert(gid);
    for (unsigned gid : std::set<unsigned>(drawn)) original.add_components(gid, drawn);
    expect_draws_only(original, subset, drawn, 0x10000);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TrueTypeSubset,
                         testing::Values(
                             // A complete font with hinting programs, composites and a signature.
                             CorpusFont{"pdfcpu-WaldenFull.pdf", 1485},
                             CorpusFont{"pdfjs-annotation-highlight.pdf", 17},
                             // Already a subset, with no cmap table at all.
                             CorpusFont{"pdfjs-issue9418.pdf", 15},
                             // Only a Macintosh cmap and a one-record name table.
                             CorpusFont{"pdfjs-tracemonkey.pdf", 90},
                             // No hinting programs at all.
                             CorpusFont{"pdfjs-issue19971.pdf", 189},
                             CorpusFont{"sf-libreoffice-form.pdf", 16}));

// Bare CFF programs; FreeType takes the ids of a CID-keyed one as CIDs, as
// the PDF's content does.
class CffSubset : public testing::TestWithParam<CorpusFont> {};

TEST_P(CffSubset, DrawsKeptGlyphsAsBeforeAndNothingElse) {
    SKIP_WITHOUT_CORPUS(GetParam().file);
    const Bytes font = stream_data(GetParam());
    test::FreeTypeFace original(font);
    ASSERT_TRUE(original) << "the corpus font does not load";
    std::set<unsigned> kept = sample_glyphs(original);

    const Bytes subset = fonts::subset_cff(font, kept);
    EXPECT_LT(subset.size(), font.size());
    kept.insert(0);
    expect_draws_only(original, subset, kept, 256);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CffSubset,
                         testing::Values(
                             // Standard encoding, local subroutines.
                             CorpusFont{"pdfjs-freeculture.pdf", 1254},
                             CorpusFont{"pdfjs-prefilled_f1040.pdf", 1767},
                             // A TeX math font with its own Encoding.
                             CorpusFont{"sf-GeoTopo-komprimiert.pdf", 1914},
                             // CID-keyed: FDSelect, FDArray and a private dictionary per font dict.
                             CorpusFont{"pdfjs-PDFJS-9279-reduced.pdf", 10},
                             CorpusFont{"pdfjs-js-buttons.pdf", 71}));

TEST(CffSubset, KeepsTheGlyphOfCodeZero) {
    // CMSY10's minus sign is code 0 of its built-in Encoding.
    const CorpusFont cmsy{"sf-GeoTopo-komprimiert.pdf", 1914};
    SKIP_WITHOUT_CORPUS(cmsy.file);
    const Bytes font = stream_data(cmsy);
    test::FreeTypeFace original(font);
    ASSERT_TRUE(original);
    ASSERT_EQ(FT_Select_Charmap(original.get(), FT_ENCODING_ADOBE_CUSTOM), 0);
    const unsigned minus = FT_Get_Char_Index(original.get(), 0);
    ASSERT_NE(minus, 0u);

    const Bytes subset = fonts::subset_cff(font, {minus + 1});
    expect_draws_only(original, subset, {0, minus, minus + 1}, 256);
}

TEST(CffSubset, SubsetsTheCffTableOfAnOpenTypeFont) {
    const std::string path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    const std::string bytes = test::read_file(path);
    const Bytes font(bytes.begin(), bytes.end());
    test::FreeTypeFace original(font);
    ASSERT_TRUE(original);
    std::set<unsigned> kept = sample_glyphs(original);

    const Bytes subset = fonts::subset_sfnt(font, kept);
    EXPECT_LT(subset.size(), font.size() / 2);
    kept.insert(0);
    expect_draws_only(original, subset, kept, 0x10000);
}

// Type 1 programs keep glyph names, not glyph numbers, so glyphs and the
// built-in encoding are compared by name.
std::string glyph_name(FT_Face face, unsigned gid) {
    char name[128];
    return FT_Get_Glyph_Name(face, gid, name, sizeof name) == 0 ? name : "";
}

class Type1Subset : public testing::TestWithParam<CorpusFont> {};

TEST_P(Type1Subset, DrawsKeptGlyphsAsBeforeAndDropsTheOthers) {
    SKIP_WITHOUT_CORPUS(GetParam().file);
    const Bytes font = stream_data(GetParam());
    std::string dict;
    test::run_command(
        {"qpdf", "--show-object=" + std::to_string(GetParam().object), corpus_path(GetParam().file)}, &dict);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dict, m, std::regex("/Length1 (\\d+) /Length2 (\\d+) /Length3 (\\d+)")))
        << dict;
    test::FreeTypeFace original(font);
    ASSERT_TRUE(original);
    std::set<std::string> kept;
    for (unsigned gid = 1; gid < unsigned(original.get()->num_glyphs); gid += 4)
        kept.insert(glyph_name(original.get(), gid));

    const size_t length1 = std::stoul(m[1]), length2 = std::stoul(m[2]), length3 = std::stoul(m[3]);
    const fonts::Type1Program subset = fonts::subset_type1({font, length1, length2, length3}, kept);
    EXPECT_LT(subset.data.size(), font.size());
    EXPECT_EQ(subset.length1, length1);
    EXPECT_EQ(subset.length3, length3);
    EXPECT_EQ(subset.data.size(), length1 + subset.length2 + (font.size() - length1 - length2));
    test::FreeTypeFace result(subset.data);
    ASSERT_TRUE(result) << "the subset does not load";
    EXPECT_EQ(size_t(result.get()->num_glyphs), kept.size() + 1);  // and .notdef
    kept.insert(".notdef");
    for (const std::string& name : kept) {
        const unsigned before = FT_Get_Name_Index(original.get(), name.c_str());
        const unsigned after = FT_Get_Name_Index(result.get(), name.c_str());
        ASSERT_TRUE(after != 0 || name == ".notdef") << name << " was dropped";
        EXPECT_EQ(result.glyph_image(after), original.glyph_image(before)) << name;
    }
    for (unsigned code = 0; code < 256; ++code) {
        const std::string name = glyph_name(original.get(), FT_Get_Char_Index(original.get(), code));
        if (kept.count(name)) {
            EXPECT_EQ(glyph_name(result.get(), FT_Get_Char_Index(result.get(), code)), name) << code;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Type1Subset,
                         testing::Values(
                             // pdfTeX's document-level subsets: most of their bytes are Subrs.
                             CorpusFont{"sf-minimal-document.pdf", 8},
                             CorpusFont{"pdfcpu-ECSTR11-01.pdf", 3639},
                             CorpusFont{"sf-pdflatex-outline.pdf", 77},
                             // A complete font from another maker.
                             CorpusFont{"pdfjs-issue6127.pdf", 402}));

TEST(FontSubset, GivesUpOnProgramsItCannotRead) {
    const Bytes text{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', ' ', 'a', 't', ' ', 'a', 'l', 'l'};
    Bytes truncated_sfnt{0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 'g', 'l', 'y', 'f'};
    for (const Bytes& bad : {Bytes{}, text, truncated_sfnt}) {
        EXPECT_THROW(fonts::subset_sfnt(bad, {1, 2, 3}), fonts::KeptWhole);
        EXPECT_THROW(fonts::subset_cff(bad, {1, 2, 3}), fonts::KeptWhole);
        EXPECT_THROW(fonts::subset_type1({bad, bad.size(), 0, 0}, {"a"}), fonts::KeptWhole);
    }
}

TEST(FontSubset, NamesASubsetWithATagTheGlyphsDecide) {
    const std::regex tagged("[A-Z]{6}\\+Helvetica");
    const std::string name = fonts::subset_font_name("Helvetica", std::set<unsigned>{1, 2, 3});
    EXPECT_TRUE(std::regex_match(name, tagged)) << name;
    EXPECT_EQ(fonts::subset_font_name("Helvetica", std::set<unsigned>{1, 2, 3}), name);
    EXPECT_NE(fonts::subset_font_name("Helvetica", std::set<unsigned>{1, 2, 4}), name);

    // A name that already carries a tag gets a different one, not a second.
    const std::string retagged = fonts::subset_font_name(name, std::set<unsigned>{1, 2, 3});
    EXPECT_TRUE(std::regex_match(retagged, tagged)) << retagged;
    EXPECT_NE(retagged, name);

    const std::string by_names = fonts::subset_font_name("CMR10", std::set<std::string>{"a", "b"});
    EXPECT_TRUE(std::regex_match(by_names, std::regex("[A-Z]{6}\\+CMR10"))) << by_names;
}

}  // namespace
}  // namespace quirewell
