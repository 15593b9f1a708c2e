#include "content/page_ink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "content/reduced_images.h"
#include "render/watched_drawing.h"

namespace quirewell::internal {

namespace {

// While it lives, MuPDF's warnings on `ctx` are kept instead of printed: a
// drawing that passed over an image it could not decode says so only by a
// warning. The context's own handler is put back when it goes.
class Warnings {
public:
    explicit Warnings(fz_context* ctx) : ctx_(ctx) {
        fz_flush_warnings(ctx_);
        old_callback_ = fz_warning_callback(ctx_, &old_user_);
        fz_set_warning_callback(ctx_, keep, this);
    }
    ~Warnings() {
        fz_flush_warnings(ctx_);
        fz_set_warning_callback(ctx_, old_callback_, old_user_);
    }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;

    // The first warning since, repeated ones that MuPDF holds back included;
    // empty when there was none.
    const std::string& first() {
        fz_flush_warnings(ctx_);
        return first_;
    }

private:
    static void keep(void* user, const char* message) {
        Warnings* self = static_cast<Warnings*>(user);
        if (self->first_.empty() && message) self->first_ = *message ? message : "a warning";
    }

    fz_context* ctx_;
    std::string first_;
    void* old_user_ = nullptr;
    fz_warning_cb* old_callback_ = nullptr;
};

// What the run of one page found. Plain data: MuPDF's callbacks write it.
struct Marks {
    fz_rect page;             // the page's area on the device
    float background = 1.0f;  // the page's own colour, as grey from 0 to 1
    int mask_depth = 0;       // inside a soft mask's content, which shows nothing itself
    int ink = 0;              // something visible was drawn: the page is marked
    int images = 0;           // images on the page, to be measured by drawing it
    // Images decoded at the drawing's size; set when one is drawn larger, so
    // the page is drawn with its images whole.
    const ReducedImages* reduced = nullptr;
    int reduced_too_small = 0;
    fz_cookie* cookie = nullptr;
    // Text: the render mode as the content sets it, saved and restored with
    // the graphics state; MuPDF's own handlers of q, Q and forms run after ours.
    std::vector<int>* modes = nullptr;
    int mode = 0;
    void (*run_q)(fz_context*, pdf_processor*) = nullptr;
    void (*run_Q)(fz_context*, pdf_processor*) = nullptr;
    void (*run_Tr)(fz_context*, pdf_processor*, int) = nullptr;
    void (*run_Do_form)(fz_context*, pdf_processor*, const char*, pdf_obj*, pdf_obj*) = nullptr;
};

// The page being run on this thread, for the text operators, which MuPDF
// calls on its run processor with no room for our own state.
thread_local Marks* running = nullptr;

void mark(Marks* marks) {
    marks->ink = 1;
    // Decided: the interpreter stops at the next operator.
    __atomic_store_n(&marks->cookie->abort, 1, __ATOMIC_RELAXED);
}

// Every function below is called from inside MuPDF and may longjmp; they
// hold nothing with a destructor.

// Text shows when it is not drawn invisibly (render mode 3, OCR text over a
// scan, or 7, a clip only) and not in hidden optional content. Its font is
// never loaded: the run processor is given no Tf handler.
void show_text(fz_context*, pdf_processor* proc, bool has_glyphs) {
    Marks* marks = running;
    if (!marks || !has_glyphs || proc->hidden || marks->mask_depth > 0) return;
    if (marks->mode == 3 || marks->mode == 7) return;
    mark(marks);
}
void op_Tj(fz_context* ctx, pdf_processor* proc, char*, size_t len) { show_text(ctx, proc, len > 0); }
void op_dquote(fz_context* ctx, pdf_processor* proc, float, float, char*, size_t len) {
    show_text(ctx, proc, len > 0);
}
void op_TJ(fz_context* ctx, pdf_processor* proc, pdf_obj* array) {
    bool glyphs = false;
    const int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n && !glyphs; ++i) {
        pdf_obj* item = pdf_array_get(ctx, array, i);
        glyphs = pdf_is_string(ctx, item) && pdf_to_str_len(ctx, item) > 0;
    }
    show_text(ctx, proc, glyphs);
}
void op_Tr(fz_context* ctx, pdf_processor* proc, int render) {
    if (running) running->mode = render;
    if (running && running->run_Tr) running->run_Tr(ctx, proc, render);
}
void op_q(fz_context* ctx, pdf_processor* proc) {
    if (running) running->modes->push_back(running->mode);
    if (running && running->run_q) running->run_q(ctx, proc);
}
void op_Q(fz_context* ctx, pdf_processor* proc) {
    if (running && !running->modes->empty()) {
        running->mode = running->modes->back();
        running->modes->pop_back();
    }
    if (running && running->run_Q) running->run_Q(ctx, proc);
}
void op_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* resources) {
    const int mode = running ? running->mode : 0;
    if (running && running->run_Do_form) running->run_Do_form(ctx, proc, name, form, resources);
    if (running) running->mode = mode;
}

// The device that notes what the content draws.
struct MarkDevice {
    fz_device super;
    Marks* marks;
};

Marks* marks_of(fz_device* dev) { return reinterpret_cast<MarkDevice*>(dev)->marks; }

// The part of `area` on the page; empty when none of it is.
fz_rect on_page(const Marks* marks, fz_rect area) { return fz_intersect_rect(area, marks->page); }

double area_of(fz_rect r) { return fz_is_empty_rect(r) ? 0.0 : double(r.x1 - r.x0) * double(r.y1 - r.y0); }

// A fill or stroke over `area` in `color`: paint unless it is invisible,
// off the page, or in the page's background colour; a fill over (nearly)
// the whole page before anything else was drawn sets that colour.
void paint(fz_context* ctx, Marks* marks, fz_rect area, fz_colorspace* cs, const float* color, float alpha,
           fz_color_params params, bool may_be_background) {
    if (marks->mask_depth > 0 || alpha < blank_limits::kMinAlpha) return;
    const fz_rect shown = on_page(marks, area);
    if (fz_is_empty_rect(shown)) return;
    if (!cs || !color) {
        mark(marks);
        return;
    }
    float grey = 0;
    fz_convert_color(ctx, cs, color, fz_device_gray(ctx), &grey, NULL, params);
    if (may_be_background && marks->images == 0 &&
        area_of(shown) >= blank_limits::kBackgroundCover * area_of(marks->page)) {
        marks->background = grey;
        return;
    }
    if (std::fabs(grey - marks->background) <= blank_limits::kPaintContrast) return;
    mark(marks);
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
    paint(ctx, marks_of(dev), fz_bound_path(ctx, path, NULL, ctm), cs, color, alpha, params, true);
}
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    paint(ctx, marks_of(dev), fz_bound_path(ctx, path, stroke, ctm), cs, color, alpha, params, false);
}
// Text reaches the device only from inside Type 3 glyphs and such; shown
// text was settled by the operators.
void fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*, const float*,
               float alpha, fz_color_params) {
    Marks* marks = marks_of(dev);
    if (marks->mask_depth == 0 && alpha >= blank_limits::kMinAlpha && text->head) mark(marks);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fill_text(ctx, dev, text, ctm, cs, color, alpha, params);
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                fz_color_params) {
    Marks* marks = marks_of(dev);
    if (marks->mask_depth > 0 || alpha < blank_limits::kMinAlpha) return;
    if (!fz_is_empty_rect(on_page(marks, fz_bound_shade(ctx, shade, ctm)))) mark(marks);
}
void note_image(Marks* marks, fz_matrix ctm, float alpha) {
    if (marks->mask_depth > 0 || alpha < blank_limits::kMinAlpha) return;
    if (!fz_is_empty_rect(on_page(marks, fz_transform_rect(fz_unit_rect, ctm)))) ++marks->images;
}
void fill_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params) {
    Marks* marks = marks_of(dev);
    if (marks->reduced && marks->reduced->too_small(image, ctm)) marks->reduced_too_small = 1;
    note_image(marks, ctm, alpha);
}
void fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*,
                     float alpha, fz_color_params) {
    note_image(marks_of(dev), ctm, alpha);
}
void begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    ++marks_of(dev)->mask_depth;
}
void end_mask(fz_context*, fz_device* dev) {
    Marks* marks = marks_of(dev);
    if (marks->mask_depth > 0) --marks->mask_depth;
}

// May longjmp; call only inside guarded().
fz_device* new_mark_device(fz_context* ctx, Marks* marks) {
    MarkDevice* dev = fz_new_derived_device(ctx, MarkDevice);
    dev->marks = marks;
    dev->super.fill_path = fill_path;
    dev->super.stroke_path = stroke_path;
    dev->super.fill_text = fill_text;
    dev->super.stroke_text = stroke_text;
    dev->super.fill_shade = fill_shade;
    dev->super.fill_image = fill_image;
    dev->super.fill_image_mask = fill_image_mask;
    dev->super.begin_mask = begin_mask;
    dev->super.end_mask = end_mask;
    return &dev->super;
}

// Runs the content of `page_obj` onto `dev` with `ctm`, in the graphics
// state a viewer shows ("View" optional content), with text settled by the
// operators above into `marks`. May longjmp; call only inside guarded().
void run_content(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, fz_device* dev, fz_matrix ctm,
                 Marks* marks) {
    pdf_processor* proc = NULL;
    fz_default_colorspaces* default_cs = NULL;
    fz_var(proc);
    fz_var(default_cs);
    marks->modes->clear();
    marks->mode = 0;
    fz_try(ctx) {
        default_cs = fz_new_default_colorspaces(ctx);
        proc = pdf_new_run_processor(ctx, dev, ctm, "View", NULL, default_cs, marks->cookie);
        marks->run_q = proc->op_q;
        marks->run_Q = proc->op_Q;
        marks->run_Tr = proc->op_Tr;
        marks->run_Do_form = proc->op_Do_form;
        proc->op_Tf = NULL;  // no font is loaded
        proc->op_Tj = op_Tj;
        proc->op_squote = op_Tj;
        proc->op_dquote = op_dquote;
        proc->op_TJ = op_TJ;
        proc->op_Tr = op_Tr;
        proc->op_q = op_q;
        proc->op_Q = op_Q;
        proc->op_Do_form = op_Do_form;
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
        pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        pdf_process_contents(ctx, proc, doc, resources, contents, marks->cookie);
        pdf_close_processor(ctx, proc);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// Whether the page has an annotation a viewer shows: any but a link or a
// pop-up (which shows only when opened), unless flagged hidden or not to
// be viewed. May longjmp; call only inside guarded().
int shows_annotation(fz_context* ctx, pdf_obj* page_obj) {
    pdf_obj* annots = pdf_dict_get(ctx, page_obj, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* annot = pdf_array_get(ctx, annots, i);
        if (!pdf_is_dict(ctx, annot)) continue;
        pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Link)) || pdf_name_eq(ctx, subtype, PDF_NAME(Popup))) continue;
        const int flags = pdf_dict_get_int(ctx, annot, PDF_NAME(F));
        if (flags & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW)) continue;
        return 1;
    }
    return 0;
}

// Page space to the drawing's pixels at `scale`, the top left of `box` at 0,0.
fz_matrix drawing_matrix(fz_rect box, float scale) {
    return fz_make_matrix(scale, 0, 0, -scale, -box.x0 * scale, box.y1 * scale);
}

// The page's visible area in its own space: its crop box within its media
// box, as a viewer shows it. May longjmp; call only inside guarded().
fz_rect page_box(fz_context* ctx, pdf_obj* page_obj) {
    fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(MediaBox)));
    if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
    pdf_obj* crop_obj = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(CropBox));
    if (!crop_obj) return media;
    const fz_rect crop = fz_intersect_rect(pdf_to_rect(ctx, crop_obj), media);
    return fz_is_empty_rect(crop) ? media : crop;
}

}  // namespace

// The verdict on a page whose content ran (and which was drawn when only
// images marked it): too slow, unreadable (`failure` when set, or the
// cookie's errors), marked, or blank.
static void give_verdict(PageInk* result, bool too_slow, std::chrono::milliseconds time_limit,
                  const std::string* failure, const fz_cookie& cookie, const Marks& marks,
                  const fz_pixmap* pixmap) {
    if (too_slow) {
        result->verdict = PageInk::Verdict::TooSlow;
        result->detail = "deciding whether it is blank took longer than " +
                         std::to_string(time_limit.count()) + " ms";
    } else if (failure || cookie.errors > 0 || cookie.incomplete > 0) {
        result->verdict = PageInk::Verdict::Unreadable;
        result->detail = failure ? *failure : "part of its content cannot be read";
    } else if (marks.ink) {
        result->verdict = PageInk::Verdict::Marked;
    } else if (pixmap) {
        result->verdict = drawn_page_is_blank(pixmap->samples, pixmap->w, pixmap->h,
                                              static_cast<int>(pixmap->stride))
                              ? PageInk::Verdict::Blank
                              : PageInk::Verdict::Marked;
    } else {
        result->verdict = PageInk::Verdict::Blank;
    }
}

PageInk page_ink(SourceDocument& source, int index, std::chrono::milliseconds time_limit) {
    fz_context* ctx = source.context();
    pdf_document* doc = source.document();
    PageInk result;
    pdf_obj* page_obj = nullptr;
    try {
        page_obj = source.page_object(index);
    } catch (const SplitError& e) {
        result.verdict = PageInk::Verdict::Unreadable;
        result.detail = e.what();
        return result;
    }
    fz_cookie cookie;
    std::memset(&cookie, 0, sizeof cookie);
    std::vector<int> modes;
    Marks marks;
    marks.cookie = &cookie;
    marks.modes = &modes;
    fz_device* dev = nullptr;
    fz_pixmap* pixmap = nullptr;
    int annotated = 0;
    float scale = 1;
    fz_rect box = fz_empty_rect;
    // Ends the run at its deadline, even where the content draws nothing for
    // a long time (millions of operators that only move the pen).
    RenderLimits limits;
    limits.time_limit = time_limit;
    Watchdog deadline(&cookie, limits, std::chrono::steady_clock::now() + time_limit);
    bool failed = false;
    std::string failure;
    Warnings warnings(ctx);
    Marks* const outer = running;
    running = &marks;
    std::optional<ReducedImages> reduced;
    try {
        guarded(ctx, [&] {
            annotated = shows_annotation(ctx, page_obj);
            if (annotated) return;
            box = page_box(ctx, page_obj);
            const float w = box.x1 - box.x0;
            const float h = box.y1 - box.y0;
            scale = std::min(blank_limits::kDrawWidth / w, blank_limits::kDrawMaxHeight / h);
            marks.page = fz_transform_rect(box, drawing_matrix(box, scale));
        });
        if (!annotated) {
            reduced.emplace(ctx, doc, page_obj, static_cast<int>(std::lround(marks.page.x1 - marks.page.x0)),
                            static_cast<int>(std::lround(marks.page.y1 - marks.page.y0)));
            marks.reduced = &*reduced;
            guarded(ctx, [&] {
                dev = new_mark_device(ctx, &marks);
                run_content(ctx, doc, page_obj, dev, drawing_matrix(box, scale), &marks);
            });
        }
    } catch (const SplitError& e) {
        failed = true;
        failure = e.what();
    }
    if (dev) guarded(ctx, [&] { fz_drop_device(ctx, dev); });
    dev = nullptr;
    if (annotated || marks.ink) {
        running = outer;
        return result;  // marked, whatever else went wrong
    }
    const bool errors = cookie.errors > 0 || cookie.incomplete > 0;
    if (!failed && !deadline.too_slow() && !errors && marks.images > 0) {
        // Only images: drawn small and measured.
        result.drawn = true;
        cookie.progress = 0;
        if (marks.reduced_too_small) reduced->withdraw();
        try {
            guarded(ctx, [&] {
                const fz_matrix ctm = drawing_matrix(box, scale);
                fz_irect area = fz_round_rect(fz_transform_rect(box, ctm));
                area.x1 = std::max(area.x1, area.x0 + 1);
                area.y1 = std::max(area.y1, area.y0 + 1);
                pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), area, NULL, 0);
                fz_clear_pixmap_with_value(ctx, pixmap, 255);
                dev = fz_new_draw_device(ctx, fz_identity, pixmap);
                run_content(ctx, doc, page_obj, dev, ctm, &marks);
            });
        } catch (const SplitError& e) {
            failed = true;
            failure = e.what();
        }
        if (dev) guarded(ctx, [&] { fz_drop_device(ctx, dev); });
    }
    // A content stream or an image that cannot be decoded whole is passed
    // over by MuPDF with a warning only: what was lost may have shown.
    if (!failed && !marks.ink && !warnings.first().empty()) {
        failed = true;
        failure = warnings.first();
    }
    running = outer;
    deadline.finish();
    give_verdict(&result, deadline.too_slow(), time_limit, failed ? &failure : nullptr, cookie, marks, pixmap);
    if (pixmap) guarded(ctx, [&] { fz_drop_pixmap(ctx, pixmap); });
    return result;
}

}  // namespace quirewell::internal
