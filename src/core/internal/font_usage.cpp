#include "font_usage.h"

#include <cstring>
#include <string>
#include <vector>

#include "guard.h"

namespace quirewell::internal {

namespace {

struct RecordingDevice {
    fz_device super;
    GlyphUsage* usage;
};

// Called from inside MuPDF: nothing may leave it by exception.
void record(fz_device* dev, const fz_text* text) noexcept {
    GlyphUsage* usage = reinterpret_cast<RecordingDevice*>(dev)->usage;
    try {
        for (const fz_text_span* span = text->head; span; span = span->next) {
            std::set<unsigned>& ids = usage->glyphs[span->font];
            for (int i = 0; i < span->len; ++i)
                if (span->items[i].gid >= 0) ids.insert(static_cast<unsigned>(span->items[i].gid));
        }
    } catch (...) {
        usage->complete = false;
    }
}

void fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*, const float*,
               float, fz_color_params) {
    record(dev, text);
}

void stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix,
                 fz_colorspace*, const float*, float, fz_color_params) {
    record(dev, text);
}

void clip_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_rect) { record(dev, text); }

void clip_stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix,
                      fz_rect) {
    record(dev, text);
}

void ignore_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix) { record(dev, text); }

void count_warning(void* user, const char*) { ++*static_cast<int*>(user); }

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

// Runs the content of `page_obj` into the recording device and returns the
// errors MuPDF stepped over. May longjmp; call only inside guarded().
int run_page(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, GlyphUsage* usage) {
    fz_device* dev = NULL;
    pdf_processor* proc = NULL;
    fz_cookie cookie;
    memset(&cookie, 0, sizeof cookie);
    fz_var(dev);
    fz_var(proc);
    fz_try(ctx) {
        RecordingDevice* recorder = fz_new_derived_device(ctx, RecordingDevice);
        recorder->usage = usage;
        recorder->super.fill_text = fill_text;
        recorder->super.stroke_text = stroke_text;
        recorder->super.clip_text = clip_text;
        recorder->super.clip_stroke_text = clip_stroke_text;
        recorder->super.ignore_text = ignore_text;
        dev = &recorder->super;
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
        pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        // No usage: MuPDF then treats every optional-content group as visible.
        proc = pdf_new_run_processor(ctx, dev, fz_identity, NULL, NULL, NULL, &cookie);
        // Images and shadings draw no glyphs: without these operators the
        // interpreter does not even load them.
        proc->op_Do_image = NULL;
        proc->op_sh = NULL;
        pdf_process_contents(ctx, proc, doc, resources, contents, &cookie);
        pdf_close_processor(ctx, proc);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return cookie.errors + cookie.incomplete;
}

}  // namespace

void record_glyph_usage(fz_context* ctx, pdf_document* doc, pdf_obj* page, GlyphUsage* usage) {
    // MuPDF warns of what it steps over in the content (a font it cannot load,
    // an operator it cannot carry out); any of them may hide glyphs.
    int warnings = 0;
    int errors = 0;
    fz_flush_warnings(ctx);
    void* old_user = nullptr;
    fz_warning_cb* old_callback = fz_warning_callback(ctx, &old_user);
    fz_set_warning_callback(ctx, count_warning, &warnings);
    blank_font();
    fz_install_load_system_font_funcs(ctx, load_blank_font, load_blank_cjk_font, nullptr);
    try {
        guarded(ctx, [&] { errors = run_page(ctx, doc, page, usage); });
    } catch (...) {
        fz_install_load_system_font_funcs(ctx, nullptr, nullptr, nullptr);
        fz_set_warning_callback(ctx, old_callback, old_user);
        usage->complete = false;
        throw;
    }
    fz_install_load_system_font_funcs(ctx, nullptr, nullptr, nullptr);
    fz_flush_warnings(ctx);
    fz_set_warning_callback(ctx, old_callback, old_user);
    if (errors > 0 || warnings > 0) usage->complete = false;
}

}  // namespace quirewell::internal
