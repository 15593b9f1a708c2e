// The glyph count that reads content streams itself (GlyphCounter) against
// MuPDF's interpreter (record_glyph_usage), which decides what a renderer
// draws: on every page of the corpus where the reader is sure, the two must
// find the same glyphs, and where it is not, it must say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "corpus.h"
#include "fonts/content_text.h"
#include "pdf_fonts/font_usage.h"
#include "pdf_fonts/glyph_codes.h"
#include "base/guard.h"

namespace quirewell {
namespace {

using fonts::ContentText;
using fonts::TextOp;

// The ops of `content` as text: "F:name", "S:bytes", "D:name", "P:name",
// "G:name", "q", "Q".
std::string ops_of(const std::string& content, std::vector<size_t> breaks = {}) {
    ContentText scan;
    if (!fonts::scan_content_text(reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                  breaks, &scan))
        return "doubt";
    std::string out;
    for (const TextOp& op : scan.ops) {
        if (!out.empty()) out += ' ';
        static const char* const kinds[] = {"q", "Q", "F:", "S:", "D:", "P:", "G:"};
        out += kinds[op.kind];
        out += scan.text_of(op);
    }
    return out;
}

TEST(ContentText, ReadsWhatDecidesGlyphs) {
    const struct {
        std::string content;
        std::string ops;
    } cases[] = {
        {"BT /F1 12 Tf (Hi) Tj ET", "F:F1 S:Hi"},
        {"q BT/F2 9.5 Tf[(A)-250(B)]TJ ET Q", "q F:F2 S:A S:B Q"},
        {"1 0 0 rg /Fm0 Do /GS1 gs /Pattern cs /P0 scn 0.5 /P1 SCN 1 0 0 sc", "D:Fm0 G:GS1 P:P0 P:P1"},
        {"(a\\(b\\)c\\101\\0618\\\nd\\x) Tj", "S:a(b)cA18dx"},
        {"<41 42 4>Tj 1 2 (q) \" (r)'", "S:AB@ S:q S:r"},
        {"% comment (Tj\n/F1 1 Tf ((nested)) Tj", "F:F1 S:(nested)"},
        {"/Span <</MCID 0 /Alt (x) /A [1 2 R]>> BDC EMC", ""},
        {"() Tj [] TJ", ""},
        // Doubts: what the reader cannot be sure renderers read as it does.
        {"BI /W 1 /H 1 ID x EI", "doubt"},
        {"/F1 12 Tf (a) Tj foo", "doubt"},
        {"(a\rb) Tj", "doubt"},
        {"/F#31 12 Tf", "doubt"},
        {"/F1 Tf", "doubt"},
        {"(a) (b) Tj", "doubt"},
        {"[(a) /x] TJ", "doubt"},
        {"[(a) [(b)]] TJ", "doubt"},
        {"(a Tj", "doubt"},
        {"<4g> Tj", "doubt"},
        {"[(a) Tj", "doubt"},
        {"(a) ] Tj", "doubt"},
        {"{ } Tj", "doubt"},
        {"1.2.3 w", "doubt"},
        {"/P0 1 scn", "doubt"},
        {"/F1 12 Tf (a) Tw", "F:F1"},  // operands of other operators do not matter
        {std::string(40, '[') + std::string(40, ']') + " d", "doubt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ops_of(c.content), c.ops) << c.content;
    // More operands than MuPDF's stack holds.
    std::string many;
    for (int i = 0; i < 33; ++i) many += "1 ";
    EXPECT_EQ(ops_of(many + "re"), "doubt");
    EXPECT_EQ(ops_of(many.substr(2) + "re"), "");
}

TEST(ContentText, AStringAcrossTwoStreamsIsADoubt) {
    // Two content streams joined at offset 3: "(ab" and "c) Tj".
    EXPECT_EQ(ops_of("(ab\nc) Tj", {3}), "doubt");
    EXPECT_EQ(ops_of("/F1\n12 Tf (x) Tj", {3}), "F:F1 S:x");
}

using test::CorpusFile;

// The corpus files that open without a password.
std::vector<CorpusFile> corpus_files() {
    std::vector<CorpusFile> files;
    for (CorpusFile& file : test::load_corpus())
        if (file.password.empty()) files.push_back(std::move(file));
    return files;
}

class CorpusGlyphCount : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusGlyphCount, AgreesWithMuPDFsInterpreter) {
    const std::string path = test::corpus_path(GetParam());
    internal::Context context;
    fz_context* ctx = context.get();
    pdf_document* doc = nullptr;
    int pages = 0;
    try {
        internal::guarded(ctx, [&] {
            doc = pdf_open_document(ctx, path.c_str());
            pages = pdf_count_pages(ctx, doc);
        });
    } catch (const SplitError&) {
        GTEST_SKIP() << "MuPDF cannot open it";
    }
    // Every embedded font of the file, loaded and held, by object number.
    std::map<int, pdf_font_desc*> fonts;
    int objects = 0;
    internal::guarded(ctx, [&] { objects = pdf_xref_len(ctx, doc); });
    for (int num = 1; num < objects; ++num) {
        pdf_font_desc* font = nullptr;
        try {
            internal::guarded(ctx, [&] {
                pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
                fz_try(ctx) {
                    pdf_obj* obj = pdf_resolve_indirect(ctx, ref);
                    if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Font)) &&
                        !pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Type3)) &&
                        !pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)),
                                     PDF_NAME(CIDFontType0)) &&
                        !pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(CIDFontType2)))
                        font = pdf_load_font(ctx, doc, NULL, ref);
                }
                fz_always(ctx) { pdf_drop_obj(ctx, ref); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            });
        } catch (const SplitError&) {
            continue;
        }
        if (!font) continue;
        if (font->is_embedded && font->font) {
            fonts.emplace(num, font);
        } else {
            internal::guarded(ctx, [&] { pdf_drop_font(ctx, font); });
        }
    }
    std::map<const fz_font*, int> num_of;
    for (const auto& [num, font] : fonts) num_of.emplace(font->font, num);

    internal::GlyphCounter counter;
    // One that keeps no scan: every stream read empties its cache, also in
    // the middle of a walk through forms.
    internal::GlyphCounter forgetful(1);
    int sure = 0;
    int doubted = 0;
    for (int i = 0; i < pages; ++i) {
        pdf_obj* page = nullptr;
        try {
            internal::guarded(ctx, [&] { page = pdf_lookup_page_obj(ctx, doc, i); });
        } catch (const SplitError&) {
            continue;
        }
        internal::GlyphUsage reference;
        try {
            internal::record_glyph_usage(ctx, doc, page, &reference);
        } catch (const SplitError&) {
            reference.complete = false;
        }
        internal::GlyphUsage usage;
        using Counted = internal::GlyphCounter::Counted;
        const bool counted = counter.count_page(ctx, doc, page, fonts, &usage) == Counted::Glyphs;
        internal::GlyphUsage again;
        EXPECT_EQ(forgetful.count_page(ctx, doc, page, fonts, &again) == Counted::Glyphs, counted)
            << "page " << i + 1;
        EXPECT_EQ(again.glyphs, usage.glyphs) << "page " << i + 1;
        if (!counted) {
            ++doubted;
            EXPECT_TRUE(usage.glyphs.empty()) << "page " << i + 1;
            continue;
        }
        ++sure;
        for (const auto& [font, glyphs] : reference.glyphs) {
            if (!num_of.count(font)) continue;  // not an embedded font the file names
            const auto found = usage.glyphs.find(font);
            const std::set<unsigned> none;
            const std::set<unsigned>& ours = found == usage.glyphs.end() ? none : found->second;
            if (reference.complete) {
                EXPECT_EQ(ours, glyphs) << "page " << i + 1 << ", font " << num_of[font];
            } else {
                // MuPDF stopped somewhere: what it counted must be counted.
                for (unsigned g : glyphs)
                    EXPECT_TRUE(ours.count(g))
                        << "page " << i + 1 << ", font " << num_of[font] << ", glyph " << g;
            }
        }
        for (const auto& [font, glyphs] : usage.glyphs) {
            if (reference.complete && !glyphs.empty()) {
                EXPECT_TRUE(reference.glyphs.count(font)) << "page " << i + 1;
            }
        }
    }
    std::cout << GetParam().name << ": " << sure << " pages counted from the content, " << doubted
              << " left to MuPDF\n";
    for (auto& [num, font] : fonts) internal::guarded(ctx, [&] { pdf_drop_font(ctx, font); });
    internal::guarded(ctx, [&] { pdf_drop_document(ctx, doc); });
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusGlyphCount, testing::ValuesIn(corpus_files()), test::corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusGlyphCount);

}  // namespace
}  // namespace quirewell
