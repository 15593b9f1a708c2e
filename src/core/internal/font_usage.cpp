#include "font_usage.h"

#include <cstring>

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

void fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*, const float*, float,
               fz_color_params) {
    record(dev, text);
}

void stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix,
                 fz_colorspace*, const float*, float, fz_color_params) {
    record(dev, text);
}

void clip_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_rect) { record(dev, text); }

void clip_stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix, fz_rect) {
    record(dev, text);
}

void ignore_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix) { record(dev, text); }

void count_warning(void* user, const char*) { ++*static_cast<int*>(user); }

// Runs the page into the recording device and returns the errors MuPDF
// stepped over. May longjmp; call only inside guarded().
int run_page(fz_context* ctx, pdf_document* doc, GlyphUsage* usage) {
    pdf_page* page = NULL;
    fz_device* dev = NULL;
    fz_cookie cookie;
    memset(&cookie, 0, sizeof cookie);
    fz_var(page);
    fz_var(dev);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, 0);
        RecordingDevice* recorder = fz_new_derived_device(ctx, RecordingDevice);
        recorder->usage = usage;
        recorder->super.fill_text = fill_text;
        recorder->super.stroke_text = stroke_text;
        recorder->super.clip_text = clip_text;
        recorder->super.clip_stroke_text = clip_stroke_text;
        recorder->super.ignore_text = ignore_text;
        dev = &recorder->super;
        // No usage: MuPDF then treats every optional-content group as visible.
        pdf_run_page_contents_with_usage(ctx, page, dev, fz_identity, NULL, &cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, &page->super);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return cookie.errors + cookie.incomplete;
}

}  // namespace

void record_glyph_usage(fz_context* ctx, pdf_document* doc, GlyphUsage* usage) {
    // MuPDF warns of what it steps over in the content (a font it cannot load,
    // an operator it cannot carry out); any of them may hide glyphs.
    int warnings = 0;
    int errors = 0;
    fz_flush_warnings(ctx);
    void* old_user = nullptr;
    fz_warning_cb* old_callback = fz_warning_callback(ctx, &old_user);
    fz_set_warning_callback(ctx, count_warning, &warnings);
    try {
        guarded(ctx, [&] { errors = run_page(ctx, doc, usage); });
    } catch (...) {
        fz_set_warning_callback(ctx, old_callback, old_user);
        usage->complete = false;
        throw;
    }
    fz_flush_warnings(ctx);
    fz_set_warning_callback(ctx, old_callback, old_user);
    if (errors > 0 || warnings > 0) usage->complete = false;
}

}  // namespace quirewell::internal
