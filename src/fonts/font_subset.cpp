#include "fonts/font_subset.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fonts/subsetters.h"

namespace quirewell::fonts {
namespace {

// Owners for HarfBuzz objects, so every early return releases them.
struct BlobFree {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceFree {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct InputFree {
    void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobFree>;
using Face = std::unique_ptr<hb_face_t, FaceFree>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, InputFree>;

constexpr hb_tag_t tag(const char (&t)[5]) { return HB_TAG(t[0], t[1], t[2], t[3]); }

// HarfBuzz takes sizes as unsigned int.
unsigned hb_size(size_t size) {
    if (size > kMaxProgramSize || size > UINT_MAX) throw KeptWhole(Reason::TooLarge);
    return static_cast<unsigned>(size);
}

// A read-only blob over `bytes`, which must outlive it.
Blob blob_of(ByteView bytes) {
    return Blob(hb_blob_create(reinterpret_cast<const char*>(bytes.data()), hb_size(bytes.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr));
}

Bytes bytes_of(hb_blob_t* blob) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    if (!data) return {};
    return {data, data + length};
}

// The bytes of `blob`, which must outlive the view.
ByteView view_of(hb_blob_t* blob) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    return data ? ByteView(reinterpret_cast<const unsigned char*>(data), length) : ByteView();
}

// Whether `a` and `b` hold the same bytes for `table` (or both lack it).
bool same_table(hb_face_t* a, hb_face_t* b, hb_tag_t table) {
    Blob blob_a(hb_face_reference_table(a, table));
    Blob blob_b(hb_face_reference_table(b, table));
    unsigned length_a = 0;
    unsigned length_b = 0;
    const char* data_a = hb_blob_get_data(blob_a.get(), &length_a);
    const char* data_b = hb_blob_get_data(blob_b.get(), &length_b);
    return length_a == length_b && (length_a == 0 || std::memcmp(data_a, data_b, length_a) == 0);
}

bool has_table(hb_face_t* face, hb_tag_t table) {
    Blob blob(hb_face_reference_table(face, table));
    return hb_blob_get_length(blob.get()) > 0;
}

uint32_t read_u32(ByteView b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Tables a PDF viewer reads that must reach the subset exactly as they were.
// cmap: a viewer maps character codes through it, and a subsetter rebuilding
// it from Unicode values loses format 0, symbol and damaged subtables. post:
// viewers find glyphs by name through it. The hinting programs stay because
// the instructions of kept glyphs may call any function of fpgm.
constexpr hb_tag_t kept_as_is[] = {
    tag("cmap"), tag("post"), tag("OS/2"), tag("cvt "), tag("fpgm"), tag("prep"), tag("gasp"),
};

// Tables no PDF viewer needs: glyph positioning is the content stream's, the
// device metrics (hdmx, VDMX, LTSH) only round hinted advances and line
// heights, which the PDF's own widths replace, and bitmaps and signatures do
// not survive a subset anyway. hdmx alone can outweigh the kept outlines.
constexpr hb_tag_t dropped[] = {
    tag("hdmx"), tag("VDMX"), tag("LTSH"), tag("GSUB"), tag("GPOS"), tag("GDEF"), tag("BASE"),
    tag("JSTF"), tag("MATH"), tag("kern"), tag("kerx"), tag("morx"), tag("mort"), tag("feat"),
    tag("DSIG"), tag("EBDT"), tag("EBLC"), tag("EBSC"), tag("SVG "), tag("PCLT"), tag("Silf"),
    tag("Glat"), tag("Gloc"), tag("Feat"), tag("Sill"),
};

Bytes subset_truetype(ByteView font, const std::set<unsigned>& glyph_ids) {
    Blob blob = blob_of(font);
    Face face(hb_face_create(blob.get(), 0));
    const unsigned glyph_count = hb_face_get_glyph_count(face.get());
    if (glyph_count == 0) throw KeptWhole(Reason::BadHeader);
    if (!has_table(face.get(), tag("glyf"))) throw KeptWhole(Reason::Unsupported);

    SubsetInput input(hb_subset_input_create_or_fail());
    if (!input) throw std::bad_alloc();
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
    hb_set_add(glyphs, 0);
    // The last glyph keeps the glyph count unchanged, so the tables kept as
    // they were (post, cmap) still agree with maxp.
    hb_set_add(glyphs, glyph_count - 1);
    for (unsigned id : glyph_ids)
        if (id < glyph_count) hb_set_add(glyphs, id);
    hb_set_t* as_is = hb_subset_input_set(input.get(), HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG);
    for (hb_tag_t t : kept_as_is) hb_set_add(as_is, t);
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    hb_set_clear(drop);
    for (hb_tag_t t : dropped) hb_set_add(drop, t);
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                               HB_SUBSET_FLAGS_GLYPH_NAMES | HB_SUBSET_FLAGS_NAME_LEGACY |
                                               HB_SUBSET_FLAGS_NO_PRUNE_UNICODE_RANGES |
                                               HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED);

    Face result(hb_subset_or_fail(face.get(), input.get()));
    if (!result) throw KeptWhole(Reason::SubsetFailed);
    if (hb_face_get_glyph_count(result.get()) != glyph_count) throw KeptWhole(Reason::GlyphCountChanged);
    for (hb_tag_t t : kept_as_is)
        if (!same_table(result.get(), face.get(), t)) throw KeptWhole(Reason::TablesChanged);
    Blob out(hb_face_reference_blob(result.get()));
    Bytes subset = bytes_of(out.get());
    if (subset.empty()) throw KeptWhole(Reason::SubsetFailed);
    return subset;
}

// An OpenType font with CFF outlines: its CFF table subset, the layout
// tables dropped, and the other tables as they were (the glyph count does
// not change, so hmtx and the rest still agree).
Bytes subset_opentype_cff(ByteView font, const std::set<unsigned>& glyph_ids, WorkBudget* page) {
    Blob blob = blob_of(font);
    Face face(hb_face_create(blob.get(), 0));
    const Blob cff_table(hb_face_reference_table(face.get(), tag("CFF ")));
    const Bytes cff = subset_cff_table(view_of(cff_table.get()), glyph_ids, page);
    Face builder(hb_face_builder_create());
    hb_tag_t tags[64];
    unsigned count = 64;
    hb_face_get_table_tags(face.get(), 0, &count, tags);
    if (count == 64) throw KeptWhole(Reason::Unsupported);
    for (unsigned i = 0; i < count; ++i) {
        if (std::find(std::begin(dropped), std::end(dropped), tags[i]) != std::end(dropped)) continue;
        Blob table(tags[i] == tag("CFF ") ? hb_blob_create(reinterpret_cast<const char*>(cff.data()),
                                                           hb_size(cff.size()), HB_MEMORY_MODE_DUPLICATE,
                                                           nullptr, nullptr)
                                          : hb_face_reference_table(face.get(), tags[i]));
        if (!hb_face_builder_add_table(builder.get(), tags[i], table.get()))
            throw KeptWhole(Reason::SubsetFailed);
    }
    Blob out(hb_face_reference_blob(builder.get()));
    Bytes subset = bytes_of(out.get());
    if (subset.empty()) throw KeptWhole(Reason::SubsetFailed);
    return subset;
}

// One FreeType library per thread, made on first use.
class FreeType {
public:
    FreeType() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    ~FreeType() {
        if (library_) FT_Done_FreeType(library_);
    }
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

// The glyph count FreeType finds in `program`; NotLoadable when it cannot
// load it.
long freetype_glyph_count(ByteView program) {
    thread_local FreeType freetype;
    if (!freetype.get()) throw std::bad_alloc();
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(freetype.get(), program.data(), FT_Long(program.size()), 0, &face) != 0)
        throw KeptWhole(Reason::NotLoadable);
    const long count = face->num_glyphs;
    FT_Done_Face(face);
    return count;
}

// The glyph count FreeType finds in the original `program`, from `known`
// when it holds it (and into it when it does not).
long original_glyph_count(ByteView program, OriginalCount* known) {
    if (!known) return freetype_glyph_count(program);
    if (known->not_loadable) throw KeptWhole(Reason::NotLoadable);
    if (known->glyphs < 0) {
        try {
            known->glyphs = freetype_glyph_count(program);
        } catch (const KeptWhole&) {
            known->not_loadable = true;
            throw;
        }
    }
    return known->glyphs;
}

// The safety net under every subsetter: FreeType, which renders the fonts
// in most viewers and in MuPDF, must load the subset and count `after`
// glyphs in it, and `before` in the original.
void check_with_freetype(ByteView original, long before, ByteView subset, long after, OriginalCount* known) {
    if (original_glyph_count(original, known) != before) throw KeptWhole(Reason::GlyphCountChanged);
    if (freetype_glyph_count(subset) != after) throw KeptWhole(Reason::GlyphCountChanged);
}

// FNV-1a, for tags that only depend on their input.
struct Fnv {
    uint64_t h = 1469598103934665603ULL;
    void add(const void* data, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    }
};

bool has_subset_tag(const std::string& name) {
    if (name.size() < 7 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string tagged_name(const std::string& base_font, Fnv hash) {
    const std::string old_tag = has_subset_tag(base_font) ? base_font.substr(0, 6) : "";
    const std::string name = old_tag.empty() ? base_font : base_font.substr(7);
    hash.add(name.data(), name.size());
    for (;;) {
        std::string new_tag;
        uint64_t h = hash.h;
        for (int i = 0; i < 6; ++i, h /= 26) new_tag += char('A' + h % 26);
        if (new_tag != old_tag) return new_tag.append("+").append(name);
        hash.add("+", 1);
    }
}

}  // namespace

const char* describe(Reason reason) {
    switch (reason) {
        case Reason::Truncated: return "an item runs past its end";
        case Reason::BadHeader: return "unreadable header";
        case Reason::BadIndex: return "bad INDEX";
        case Reason::BadDict: return "bad DICT";
        case Reason::DuplicateOperator: return "an operator given twice";
        case Reason::BadCharset: return "bad charset";
        case Reason::BadEncoding: return "bad Encoding";
        case Reason::BadFdSelect: return "bad FDSelect";
        case Reason::BadCharstring: return "a charstring that cannot be followed";
        case Reason::BadSubrCall: return "a subroutine call out of range";
        case Reason::BadSeac: return "an accented glyph without its parts";
        case Reason::TooDeep: return "subroutines nested too deeply";
        case Reason::Unsupported: return "not supported";
        case Reason::BadType1: return "a Type 1 structure FreeType could read otherwise";
        case Reason::BadLenIV: return "bad /lenIV";
        case Reason::TooLarge: return "too large";
        case Reason::TooMuchWork: return "too much work";
        case Reason::NotSmaller: return "the subset is not smaller";
        case Reason::SubsetFailed: return "HarfBuzz could not subset it";
        case Reason::TablesChanged: return "a table kept as it was changed";
        case Reason::NotLoadable: return "FreeType cannot load it";
        case Reason::GlyphCountChanged: return "FreeType counts other glyphs";
    }
    return "kept whole";
}

Bytes subset_sfnt(ByteView font, const std::set<unsigned>& glyph_ids, WorkBudget* page,
                  OriginalCount* original) {
    if (font.size() < 12) throw KeptWhole(Reason::Truncated);
    if (font.size() > kMaxProgramSize) throw KeptWhole(Reason::TooLarge);
    Work work(page);
    work.spend_bytes(font.size());
    Bytes subset = read_u32(font, 0) == tag("OTTO") ? subset_opentype_cff(font, glyph_ids, page)
                                                    : subset_truetype(font, glyph_ids);
    if (subset.size() >= font.size()) throw KeptWhole(Reason::NotSmaller);
    work.spend_bytes(subset.size());
    const long glyphs = original_glyph_count(font, original);
    check_with_freetype(font, glyphs, subset, glyphs, original);
    return subset;
}

Bytes subset_cff(ByteView cff, const std::set<unsigned>& glyph_ids, WorkBudget* page,
                 OriginalCount* original) {
    Bytes subset = subset_bare_cff(cff, glyph_ids, page);
    const long glyphs = original_glyph_count(cff, original);
    check_with_freetype(cff, glyphs, subset, glyphs, original);
    return subset;
}

Type1Program subset_type1(const Type1Source& program, const std::set<std::string>& glyph_names,
                          WorkBudget* page, OriginalCount* original) {
    Type1Subset subset = subset_type1_program(program, glyph_names, page, original);
    check_with_freetype(program.data, long(subset.glyphs_before), subset.program.data,
                        long(subset.glyphs_after), original);
    return std::move(subset.program);
}

std::string subset_font_name(const std::string& base_font, const std::set<unsigned>& glyph_ids) {
    Fnv hash;
    for (unsigned id : glyph_ids) {
        const unsigned char b[4] = {static_cast<unsigned char>(id >> 24),
                                    static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 8),
                                    static_cast<unsigned char>(id)};
        hash.add(b, 4);
    }
    return tagged_name(base_font, hash);
}

std::string subset_font_name(const std::string& base_font, const std::set<std::string>& glyph_names) {
    Fnv hash;
    for (const std::string& name : glyph_names) hash.add(name.c_str(), name.size() + 1);
    return tagged_name(base_font, hash);
}

}  // namespace quirewell::fonts
