#include "pdf_fonts/font_usage.h"

#include <new>

#include <cstring>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/guard.h"

namespace quirewell::internal {

namespace {

void count_warning(void* user, const char*) { ++*static_cast<int*>(user); }

// Follows the content as MuPDF's renderer does, but only as far as glyphs go:
// the font of each graphics state, the strings shown, and the forms,
// patterns and soft masks whose content may show more. Images, paths and
// colours are left to the interpreter, which skips what no callback takes.
// A tiling pattern's and a soft mask's content is followed when it is
// chosen, whether or not anything is painted with it.
constexpr int kMaxStates = budgets::kGlyphSavedStates;  // saved graphics states followed
constexpr int kMaxNesting = budgets::kGlyphNesting;     // forms, patterns and soft masks within each other

struct GlyphRecorder {
    pdf_processor super;
    pdf_document* doc;
    GlyphUsage* usage;
    fz_cookie* cookie;
    pdf_font_desc* font;               // the current font, a reference of ours
    pdf_font_desc* saved[kMaxStates];  // the fonts of the saved states, references of ours
    int depth;                         // saved states in use
    int overflow;                      // saved states past kMaxStates
    int nesting;
    int lost;  // something was not followed: the count is incomplete
};

GlyphRecorder* recorder(pdf_processor* proc) { return reinterpret_cast<GlyphRecorder*>(proc); }

// Records glyph `gid` of `font`. Called from inside MuPDF: nothing may leave
// it by exception.
void record(GlyphRecorder* r, const fz_font* font, int gid) noexcept {
    if (gid < 0) return;
    try {
        r->usage->glyphs[font].insert(static_cast<unsigned>(gid));
    } catch (const std::bad_alloc&) {  // called from MuPDF's C code: nothing may pass through it
        r->lost = 1;
    }
}

// Decodes a shown string as the renderer does: character codes through the
// font's encoding CMap to CIDs, CIDs to glyphs. May longjmp; call only inside
// guarded().
void show_string(fz_context* ctx, GlyphRecorder* r, const char* str, size_t len) {
    pdf_font_desc* font = r->font;
    if (!font || !font->encoding) {
        r->lost = 1;  // the renderer warns and draws nothing, which may hide glyphs
        return;
    }
    unsigned char* at = (unsigned char*)str;
    unsigned char* end = at + len;
    while (at < end) {
        unsigned int code = 0;
        at += pdf_decode_cmap(font->encoding, at, end, &code);
        const int cid = pdf_lookup_cmap(font->encoding, code);
        if (cid < 0) {
            r->lost = 1;
            continue;
        }
        record(r, font->font, pdf_font_cid_to_gid(ctx, font, cid));
    }
}

void op_Tf(fz_context* ctx, pdf_processor* proc, const char*, pdf_font_desc* font, float) {
    GlyphRecorder* r = recorder(proc);
    pdf_drop_font(ctx, r->font);
    r->font = pdf_keep_font(ctx, font);
}

void op_Tj(fz_context* ctx, pdf_processor* proc, char* str, size_t len) {
    show_string(ctx, recorder(proc), str, len);
}

void op_dquote(fz_context* ctx, pdf_processor* proc, float, float, char* str, size_t len) {
    show_string(ctx, recorder(proc), str, len);
}

void op_TJ(fz_context* ctx, pdf_processor* proc, pdf_obj* array) {
    const int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(ctx, array, i);
        if (pdf_is_string(ctx, item))
            show_string(ctx, recorder(proc), pdf_to_str_buf(ctx, item), pdf_to_str_len(ctx, item));
    }
}

void op_q(fz_context* ctx, pdf_processor* proc) {
    GlyphRecorder* r = recorder(proc);
    if (r->depth == kMaxStates) {
        ++r->overflow;
        r->lost = 1;
        return;
    }
    r->saved[r->depth++] = pdf_keep_font(ctx, r->font);
}

void op_Q(fz_context* ctx, pdf_processor* proc) {
    GlyphRecorder* r = recorder(proc);
    if (r->overflow > 0) {
        --r->overflow;
        return;
    }
    if (r->depth == 0) return;  // more restores than saves: the renderer ignores them too
    pdf_drop_font(ctx, r->font);
    r->font = r->saved[--r->depth];
}

// Follows the content stream `content` with `resources` in a graphics state
// of its own, which starts with the current font when `inherit_font` (a form
// is drawn in the state it is called in) and with none otherwise (a pattern
// or soft mask may be drawn in another state: text before its own Tf is
// then not followed). May longjmp; call only inside guarded().
void follow(fz_context* ctx, GlyphRecorder* r, pdf_obj* content, pdf_obj* resources, bool inherit_font) {
    if (!pdf_is_stream(ctx, content)) return;
    if (r->nesting >= kMaxNesting || pdf_mark_obj(ctx, content)) {
        r->lost = 1;  // too deep, or drawing itself: the renderer gives up there
        return;
    }
    ++r->nesting;
    fz_try(ctx) {
        op_q(ctx, &r->super);
        if (!inherit_font) {
            pdf_drop_font(ctx, r->font);
            r->font = NULL;
        }
        pdf_process_contents(ctx, &r->super, r->doc, resources, content, r->cookie);
        op_Q(ctx, &r->super);
    }
    fz_always(ctx) {
        --r->nesting;
        pdf_unmark_obj(ctx, content);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

pdf_obj* resources_of(fz_context* ctx, pdf_obj* xobject, pdf_obj* page_resources) {
    pdf_obj* resources = pdf_xobject_resources(ctx, xobject);
    return resources ? resources : page_resources;
}

void op_Do_form(fz_context* ctx, pdf_processor* proc, const char*, pdf_obj* form, pdf_obj* page_resources) {
    follow(ctx, recorder(proc), form, resources_of(ctx, form, page_resources), true);
}

void op_sc_pattern(fz_context* ctx, pdf_processor* proc, const char*, pdf_pattern* pattern, int, float*) {
    if (pattern) follow(ctx, recorder(proc), pattern->contents, pattern->resources, false);
}

// MuPDF hands over the soft mask's form (its /G), or null for /None.
void op_gs_SMask(fz_context* ctx, pdf_processor* proc, pdf_obj* form, pdf_obj* page_resources, float*, int) {
    follow(ctx, recorder(proc), form, resources_of(ctx, form, page_resources), false);
}

void drop_recorder(fz_context* ctx, pdf_processor* proc) {
    GlyphRecorder* r = recorder(proc);
    pdf_drop_font(ctx, r->font);
    r->font = NULL;
    while (r->depth > 0) pdf_drop_font(ctx, r->saved[--r->depth]);
}

// A TrueType program of one empty glyph. MuPDF's own fonts are left out of
// the program, so a font that the PDF does not embed could not be loaded, and
// MuPDF would give up on the rest of the content there; this stands in for
// every such font while glyphs are counted. Which glyphs of it are drawn does
// not matter: only embedded fonts are subset.
const std::vector<unsigned char>& blank_font() {
    static const std::vector<unsigned char> font = [] {
        auto u16 = [](std::string& s, unsigned v) {
            s += char(v >> 8);
            s += char(v & 0xff);
        };
        auto u32 = [&](std::string& s, unsigned v) {
            u16(s, v >> 16);
            u16(s, v & 0xffff);
        };
        std::string cmap;
        std::string head;
        std::string hhea;
        std::string maxp;
        std::string post;
        // One (3,1) subtable of format 4 that maps no character.
        u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, 1), u32(cmap, 12);
        for (unsigned v : {4U, 24U, 0U, 2U, 2U, 0U, 0U, 0xffffU, 0U, 0xffffU, 1U, 0U}) u16(cmap, v);
        u32(head, 0x10000), u32(head, 0x10000), u32(head, 0), u32(head, 0x5F0F3CF5), u16(head, 0),
            u16(head, 1000);
        head.append(16, '\0');                     // created, modified
        for (int i = 0; i < 4; ++i) u16(head, 0);  // bounding box
        u16(head, 0), u16(head, 8), u16(head, 2), u16(head, 0), u16(head, 0);
        u32(hhea, 0x10000), u16(hhea, 800), u16(hhea, 0x10000 - 200), u16(hhea, 0), u16(hhea, 500);
        for (int i = 0; i < 12; ++i) u16(hhea, i == 4 ? 1 : 0);  // ..., caretSlopeRise 1, ..., reserved
        u16(hhea, 1);                                            // numberOfHMetrics
        u32(maxp, 0x10000), u16(maxp, 1);
        for (int i = 0; i < 13; ++i) u16(maxp, i == 4 ? 2 : 0);  // maxZones 2
        u32(post, 0x30000);
        post.append(28, '\0');
        const std::vector<std::pair<const char*, std::string>> tables = {
            {"cmap", cmap},
            {"glyf", std::string(4, '\0')},
            {"head", head},
            {"hhea", hhea},
            {"hmtx", std::string("\x01\xf4\0\0", 4)},
            {"loca", std::string(4, '\0')},
            {"maxp", maxp},
            {"name", std::string("\0\0\0\0\0\x06", 6)},
            {"post", post},
        };
        std::string out;
        u32(out, 0x10000), u16(out, unsigned(tables.size())), u16(out, 128), u16(out, 3), u16(out, 16);
        size_t offset = 12 + 16 * tables.size();
        std::string data;
        for (const auto& [tag, table] : tables) {
            out += tag;
            u32(out, 0), u32(out, unsigned(offset + data.size())), u32(out, unsigned(table.size()));
            data += table;
            data.append((4 - data.size() % 4) % 4, '\0');
        }
        out += data;
        return std::vector<unsigned char>(out.begin(), out.end());
    }();
    return font;
}

fz_font* load_blank_font(fz_context* ctx, const char* name, int, int, int) {
    const std::vector<unsigned char>& data = blank_font();
    return fz_new_font_from_memory(ctx, name, data.data(), int(data.size()), 0, 0);
}

fz_font* load_blank_cjk_font(fz_context* ctx, const char* name, int, int) {
    return load_blank_font(ctx, name, 0, 0, 0);
}

// Follows the content of `page_obj` and returns whether every glyph it may
// show was recorded. May longjmp; call only inside guarded().
int run_page(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, GlyphUsage* usage) {
    GlyphRecorder* r = NULL;
    fz_cookie cookie;
    memset(&cookie, 0, sizeof cookie);
    int complete = 0;
    fz_var(r);
    fz_var(complete);
    fz_try(ctx) {
        r = (GlyphRecorder*)pdf_new_processor(ctx, sizeof(GlyphRecorder));
        r->super.drop_processor = drop_recorder;
        r->super.op_Tf = op_Tf;
        r->super.op_Tj = op_Tj;
        r->super.op_TJ = op_TJ;
        r->super.op_squote = op_Tj;  // ' shows its string as Tj does
        r->super.op_dquote = op_dquote;
        r->super.op_q = op_q;
        r->super.op_Q = op_Q;
        r->super.op_Do_form = op_Do_form;
        r->super.op_sc_pattern = op_sc_pattern;
        r->super.op_SC_pattern = op_sc_pattern;
        r->super.op_gs_SMask = op_gs_SMask;
        // No usage: MuPDF then treats every optional-content group as visible.
        r->super.usage = NULL;
        r->doc = doc;
        r->usage = usage;
        r->cookie = &cookie;
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
        pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        pdf_process_contents(ctx, &r->super, doc, resources, contents, &cookie);
        pdf_close_processor(ctx, &r->super);
        complete = !r->lost && cookie.errors == 0 && cookie.incomplete == 0;
    }
    fz_always(ctx) { pdf_drop_processor(ctx, r ? &r->super : NULL); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return complete;
}

// Loads the font dictionary `num`, for load_font_cleanly(). May longjmp;
// call only inside guarded().
void load_and_drop(fz_context* ctx, pdf_document* doc, int num) {
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    pdf_font_desc* font = NULL;
    fz_var(font);
    fz_try(ctx) { font = pdf_load_font(ctx, doc, NULL, ref); }
    fz_always(ctx) {
        pdf_drop_font(ctx, font);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// While it lives, MuPDF's warnings on `ctx` are counted instead of printed,
// and fonts that are not embedded load as a blank font (the glyphs MuPDF
// would take from elsewhere are not the program's). Both are put back as
// they were when it goes, whatever happened meanwhile.
class WarningCount {
public:
    explicit WarningCount(fz_context* ctx) : ctx_(ctx) {
        fz_flush_warnings(ctx_);
        old_callback_ = fz_warning_callback(ctx_, &old_user_);
        fz_set_warning_callback(ctx_, count_warning, &count_);
        blank_font();
        fz_install_load_system_font_funcs(ctx_, load_blank_font, load_blank_cjk_font, nullptr);
    }
    ~WarningCount() {
        fz_install_load_system_font_funcs(ctx_, nullptr, nullptr, nullptr);
        fz_set_warning_callback(ctx_, old_callback_, old_user_);
    }
    WarningCount(const WarningCount&) = delete;
    WarningCount& operator=(const WarningCount&) = delete;

    // The warnings so far, repeated ones that MuPDF holds back included.
    int finish() {
        fz_flush_warnings(ctx_);
        return count_;
    }

private:
    fz_context* ctx_;
    int count_ = 0;
    void* old_user_ = nullptr;
    fz_warning_cb* old_callback_ = nullptr;
};

}  // namespace

bool load_font_cleanly(fz_context* ctx, pdf_document* doc, int num) {
    WarningCount warnings(ctx);
    bool loaded = true;
    try {
        guarded(ctx, [&] { load_and_drop(ctx, doc, num); });
    } catch (const SplitError&) {
        loaded = false;
    }
    return warnings.finish() == 0 && loaded;
}

void record_glyph_usage(fz_context* ctx, pdf_document* doc, pdf_obj* page, GlyphUsage* usage) {
    // MuPDF warns of what it steps over in the content (a font it cannot load,
    // an operator it cannot carry out); any of them may hide glyphs.
    WarningCount warnings(ctx);
    int complete = 0;
    try {
        guarded(ctx, [&] { complete = run_page(ctx, doc, page, usage); });
    } catch (...) {
        usage->complete = false;
        throw;
    }
    if (warnings.finish() > 0 || !complete) usage->complete = false;
}

}  // namespace quirewell::internal
