#include "pdf_fonts/page_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf_fonts/font_programs.h"
#include "pdf_fonts/font_scan.h"
#include "pdf_fonts/font_usage.h"
#include "fonts/font_subset.h"
#include "base/guard.h"

namespace quirewell::internal {

namespace {

// Loads the font of object `num` as the content's interpreter does (MuPDF
// keeps it in its store under the same object). May longjmp; call only
// inside guarded().
pdf_font_desc* load_font(fz_context* ctx, pdf_document* doc, int num) {
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    pdf_font_desc* font = NULL;
    fz_try(ctx) { font = pdf_load_font(ctx, doc, NULL, ref); }
    fz_always(ctx) { pdf_drop_obj(ctx, ref); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return font;
}

// Replaces the data of the stream `num` with `size` bytes at `data`, which
// are Flate-compressed when `flate` (otherwise stored without a filter, and
// the save compresses them), and sets the lengths the program's kind
// declares: all three for Type 1, /Length1 for TrueType (FontFile2), none for
// the FontFile3 kinds. May longjmp; call only inside guarded().
void replace_program(fz_context* ctx, pdf_document* doc, int num, const unsigned char* data, size_t size,
                     int flate, const size_t lengths[3], Program kind) {
    pdf_obj* ref = NULL;
    fz_buffer* buf = NULL;
    fz_var(ref);
    fz_var(buf);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        buf = fz_new_buffer_from_copied_data(ctx, data, size);
        pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
        if (flate) {
            pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
        }
        pdf_update_stream(ctx, doc, ref, buf, flate);
        if (kind == Program::Type1 || kind == Program::TrueType)
            pdf_dict_put_int(ctx, dict, PDF_NAME(Length1), (int64_t)lengths[0]);
        else
            pdf_dict_del(ctx, dict, PDF_NAME(Length1));
        if (kind == Program::Type1) {
            pdf_dict_put_int(ctx, dict, PDF_NAME(Length2), (int64_t)lengths[1]);
            pdf_dict_put_int(ctx, dict, PDF_NAME(Length3), (int64_t)lengths[2]);
        } else {
            pdf_dict_del(ctx, dict, PDF_NAME(Length2));
            pdf_dict_del(ctx, dict, PDF_NAME(Length3));
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// The dictionary of object `num`, borrowed from the document.
pdf_obj* object(fz_context* ctx, pdf_document* doc, int num) {
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    pdf_obj* obj = pdf_resolve_indirect(ctx, ref);
    pdf_drop_obj(ctx, ref);
    return obj;
}

// The names a font goes by: its descriptor's /FontName, its /BaseFont, and a
// Type0's own /BaseFont. Borrowed from the document.
struct FontNames {
    const char* font_name = "";
    const char* base_font = "";   // of the simple font or the CIDFont
    const char* type0_name = "";  // of a Type0 font
};

pdf_obj* descendant_of(fz_context* ctx, pdf_obj* font) {
    return pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
}

// May longjmp; call only inside guarded().
FontNames font_names(fz_context* ctx, pdf_document* doc, const FontChain& chain) {
    FontNames names;
    pdf_obj* font = object(ctx, doc, chain.dict);
    pdf_obj* base = font;
    if (pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts))) {
        names.type0_name = pdf_dict_get_name(ctx, font, PDF_NAME(BaseFont));
        base = descendant_of(ctx, font);
    }
    names.base_font = pdf_dict_get_name(ctx, base, PDF_NAME(BaseFont));
    names.font_name = pdf_dict_get_name(ctx, pdf_dict_get(ctx, base, PDF_NAME(FontDescriptor)),
                                        PDF_NAME(FontName));
    return names;
}

// Gives the font of `chain` the subset name `name` (and a Type0 font
// `type0_name`). May longjmp; call only inside guarded().
void rename_font(fz_context* ctx, pdf_document* doc, const FontChain& chain, const char* name,
                 const char* type0_name) {
    pdf_obj* font = object(ctx, doc, chain.dict);
    pdf_obj* base = font;
    if (pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts))) {
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), type0_name);
        base = descendant_of(ctx, font);
    }
    pdf_dict_put_name(ctx, base, PDF_NAME(BaseFont), name);
    pdf_obj* descriptor = pdf_dict_get(ctx, base, PDF_NAME(FontDescriptor));
    if (pdf_is_dict(ctx, descriptor)) pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), name);
}

// The glyph names of a Type 1 font's glyphs `ids`, from FreeType; false when
// one has no name.
bool glyph_names(fz_context* ctx, fz_font* font, const std::set<unsigned>& ids,
                 std::set<std::string>* names) {
    FT_Face face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (!face || !FT_HAS_GLYPH_NAMES(face)) return false;
    char name[128];
    for (unsigned id : ids) {
        if (FT_Get_Glyph_Name(face, id, name, sizeof name) != 0 || !name[0]) return false;
        names->insert(name);
    }
    return true;
}

// The source object that object `num` of the page file was copied from, or 0.
int source_number(const FontSource& source, int num) {
    return num > 0 && num < source.copied_from->len ? source.copied_from->nums[num] : 0;
}

// The fonts that share one program, and the glyphs they draw together.
struct ProgramUse {
    Program kind = Program::None;
    bool keep_whole = false;
    std::vector<int> fonts;  // object numbers of the font dictionaries
    std::set<unsigned> ids;
    std::set<std::string> names;   // Type 1
    fz_buffer* decoded = nullptr;  // the program's bytes, of a font MuPDF loaded
};

// Subsets the program `source_num` of the source for `use`, and compresses
// the subset. Throws fonts::KeptWhole when the program stays whole.
FontPrograms::Subset make_subset(fz_context* ctx, int source_num, const ProgramUse& use, const FontSource& source,
                                 fonts::WorkBudget* page_work) {
    // The program's bytes are MuPDF's, read in place while `program` holds them.
    const std::optional<FontProgram> program = FontPrograms::read(ctx, source.doc, source_num, use.decoded);
    if (!program) throw fonts::KeptWhole(fonts::Reason::BadHeader);
    fonts::OriginalCount* original = source.programs->original_count(source_num);
    const fonts::ByteView bytes = program->bytes();
    FontPrograms::Subset made;
    size_t* lengths = made.lengths;
    for (int i = 0; i < 3; ++i) lengths[i] = program->lengths[i];
    fonts::Bytes subset;
    switch (use.kind) {
        case Program::TrueType:
        case Program::OpenType:
            subset = fonts::subset_sfnt(bytes, use.ids, page_work, original);
            lengths[0] = subset.size();
            break;
        case Program::Cff:
            subset = fonts::subset_cff(bytes, use.ids, page_work, original);
            break;
        case Program::Type1: {
            fonts::Type1Program result = fonts::subset_type1({bytes, lengths[0], lengths[1], lengths[2]},
                                                             use.names, page_work, original);
            subset = std::move(result.data);
            lengths[0] = result.length1;
            lengths[1] = result.length2;
            lengths[2] = result.length3;
            break;
        }
        case Program::None:
            throw fonts::KeptWhole(fonts::Reason::Unsupported);
    }
    made.flate = source.programs->compress(subset, &made.data);
    if (!made.flate) made.data = std::move(subset);
    return made;
}

// Puts `subset` in place of program `num` of the page file, adds `num` to
// `replaced` (when given) and renames the fonts of `use`. Throws SplitError
// when MuPDF fails.
void replace_and_rename(fz_context* ctx, pdf_document* doc, int num, const ProgramUse& use,
                        const FontScan& scan, const FontPrograms::Subset& subset,
                        std::vector<int>* replaced) {
    // The names, read before anything changes.
    std::vector<std::pair<std::string, std::string>> new_names;
    for (int font : use.fonts) {
        FontNames names;
        guarded(ctx, [&] { names = font_names(ctx, doc, scan.objects[font].font); });
        const std::string base = names.font_name[0] ? names.font_name : names.base_font;
        std::string name = use.kind == Program::Type1 ? fonts::subset_font_name(base, use.names)
                                                      : fonts::subset_font_name(base, use.ids);
        // A Type0 font's name is its CIDFont's, often with the CMap's name after it.
        std::string type0 = name;
        const std::string old_base = names.base_font;
        const std::string old_type0 = names.type0_name;
        if (!old_base.empty() && old_type0.compare(0, old_base.size(), old_base) == 0)
            type0 = name + old_type0.substr(old_base.size());
        new_names.emplace_back(std::move(name), std::move(type0));
    }
    const fonts::Bytes& data = subset.data;
    guarded(ctx, [&] {
        replace_program(ctx, doc, num, data.data(), data.size(), subset.flate ? 1 : 0, subset.lengths, use.kind);
    });
    if (replaced) replaced->push_back(num);
    for (size_t i = 0; i < use.fonts.size(); ++i) {
        const FontChain& chain = scan.objects[use.fonts[i]].font;
        guarded(ctx, [&] {
            rename_font(ctx, doc, chain, new_names[i].first.c_str(), new_names[i].second.c_str());
        });
    }
}

// Subsets one program and renames its fonts, with the subset made for an
// earlier page of the same program and glyphs when the reader keeps one.
// Throws fonts::KeptWhole when the program stays whole, SplitError when
// MuPDF fails.
void subset_program(fz_context* ctx, pdf_document* doc, int num, const ProgramUse& use, const FontScan& scan,
                    const FontSource& source, fonts::WorkBudget* page_work) {
    const int source_num = source_number(source, num);
    if (source_num <= 0) throw fonts::KeptWhole(fonts::Reason::BadHeader);  // not a copy of the source's
    const std::string key = FontPrograms::subset_key(source_num, use.ids, use.names);
    const FontPrograms::Subset* kept = source.programs->find_subset(key);
    FontPrograms::Subset made;
    if (!kept) {
        made = make_subset(ctx, source_num, use, source, page_work);
        source.programs->keep_subset(key, made);
        kept = &made;
    }
    replace_and_rename(ctx, doc, num, use, scan, *kept, source.replaced);
}

// The source fonts of a page file's candidate fonts, each loaded by MuPDF
// and held until the subsetting ends. Holding them keeps each the same
// object in MuPDF's store; a font that was put out of the store and loaded
// again during the run would come back as another one.
struct HeldFonts {
    fz_context* ctx;
    std::vector<std::pair<int, pdf_font_desc*>> fonts;  // by the page file's font object
    ~HeldFonts() {
        for (auto& entry : fonts) pdf_drop_font(ctx, entry.second);
    }
};

void load_source_fonts(fz_context* ctx, const FontSource& source, const std::vector<int>& candidates,
                       HeldFonts* held) {
    for (int num : candidates) {
        const int source_num = source_number(source, num);
        if (source_num == 0) continue;  // not a copy of a source font: stays whole
        pdf_font_desc* font = nullptr;
        try {
            guarded(ctx, [&] { font = load_font(ctx, source.doc, source_num); });
        } catch (const SplitError&) {
            continue;  // not loadable: stays whole
        }
        held->fonts.emplace_back(num, font);
    }
}

// Counts the glyphs the source pages draw with the held fonts into `usage`:
// each page from its content streams, and by MuPDF's interpreter where that
// count has a doubt. Throws SplitError when MuPDF fails.
void count_source_glyphs(fz_context* ctx, const FontSource& source, const HeldFonts& held, GlyphUsage* usage) {
    int repaired = 0;
    guarded(ctx, [&] { repaired = pdf_was_repaired(ctx, source.doc); });
    std::map<int, pdf_font_desc*> counted;
    for (auto& [font_num, font] : held.fonts) counted.emplace(source_number(source, font_num), font);
    for (int i = 0; i < source.page_count && usage->complete; ++i) {
        const GlyphCounter::Counted found =
            source.programs->glyph_counter().count_page(ctx, source.doc, source.pages[i], counted, usage);
        if (found == GlyphCounter::Counted::TooLarge) usage->complete = false;
        if (found == GlyphCounter::Counted::Doubt) record_glyph_usage(ctx, source.doc, source.pages[i], usage);
    }
    // A repair during the run may have changed what the source's objects hold.
    guarded(ctx, [&] { usage->complete = usage->complete && pdf_was_repaired(ctx, source.doc) == repaired; });
}

// Gathers, by program, the fonts of the page file that use it and the
// glyphs they draw; a program that cannot be known whole is marked to keep
// whole. Throws SplitError when MuPDF fails.
void note_program_use(fz_context* ctx, const FontSource& source, const FontScan& scan, const HeldFonts& held,
                      const GlyphUsage& usage, std::map<int, ProgramUse>* programs) {
    for (auto& [font_num, font] : held.fonts) {
        const int num = font_num;  // a structured binding cannot be captured in C++17
        pdf_font_desc* again = nullptr;
        guarded(ctx, [&] { again = load_font(ctx, source.doc, source_number(source, num)); });
        const bool same = again == font;
        pdf_drop_font(ctx, again);
        const FontChain& chain = scan.objects[num].font;
        ProgramUse& use = (*programs)[chain.program];
        if (use.kind != Program::None && use.kind != chain.kind) use.keep_whole = true;
        use.kind = chain.kind;
        use.fonts.push_back(num);
        // A program MuPDF could not load is drawn with a stand-in, whose
        // glyphs say nothing of the program's.
        if (!same || !font->is_embedded || !font->font) {
            use.keep_whole = true;
            continue;
        }
        // MuPDF hands FreeType the program's bytes as they are stored,
        // except for OpenType, of which it may keep only the CFF.
        if (chain.kind != Program::OpenType) use.decoded = font->font->buffer;
        const auto found = usage.glyphs.find(font->font);
        if (found == usage.glyphs.end()) continue;
        if (chain.kind == Program::Type1) {
            if (!glyph_names(ctx, font->font, found->second, &use.names)) use.keep_whole = true;
        }
        use.ids.insert(found->second.begin(), found->second.end());
    }
}

// A program that some font outside the candidates uses stays whole.
void keep_shared_programs_whole(const FontScan& scan, std::map<int, ProgramUse>* programs) {
    for (size_t num = 1; num < scan.objects.size(); ++num) {
        const FontChain& c = scan.objects[num].font;
        if (c.kind == Program::None) continue;
        auto found = programs->find(c.program);
        if (found == programs->end()) continue;
        bool listed = false;
        for (int font : found->second.fonts) listed = listed || font == static_cast<int>(num);
        if (!listed) found->second.keep_whole = true;
    }
}

void subset_fonts(fz_context* ctx, pdf_document* doc, const FontSource& source) {
    const FontScan scan = scan_page_file(ctx, doc);
    if (scan.doubt) return;
    const std::vector<int> candidates = closed_fonts(scan);
    if (candidates.empty()) return;

    // Glyphs are counted on the source pages, whose fonts MuPDF has loaded
    // for earlier pages already, and each font of the page file is matched
    // to the source font it was copied from.
    HeldFonts held{ctx, {}};
    load_source_fonts(ctx, source, candidates, &held);
    GlyphUsage usage;
    std::map<int, ProgramUse> programs;
    try {
        count_source_glyphs(ctx, source, held, &usage);
        note_program_use(ctx, source, scan, held, usage, &programs);
    } catch (const SplitError&) {
        usage.complete = false;
    }
    if (!usage.complete) return;
    keep_shared_programs_whole(scan, &programs);

    // All the fonts of the file share one budget of work, beside each
    // font's own.
    fonts::WorkBudget page_work(fonts::kPageWork);
    for (const auto& [num, use] : programs) {
        if (use.keep_whole) continue;
        try {
            subset_program(ctx, doc, num, use, scan, source, &page_work);
        } catch (const fonts::KeptWhole&) {
            // This program stays whole; the others go on.
        } catch (const SplitError&) {
            // As above (or, if MuPDF failed after replacing the program,
            // subset but under its old name).
        }
    }
}

}  // namespace

void subset_page_fonts(fz_context* ctx, pdf_document* doc, const FontSource& source) {
    try {
        subset_fonts(ctx, doc, source);
    } catch (const SplitError&) {
        // MuPDF could not read what the subsetting needs: whatever was not
        // subset stays whole.
    }
}

}  // namespace quirewell::internal
