/*
 * Draws a page into a pixmap and looks, before each drawing operation, at whether a stop request
 * or the deadline ends the work. draw_page() puts a forwarding device in front of MuPDF's draw
 * device and runs the page through it; the callbacks go through pass_on(), which asks should_end()
 * and returns the real device. The Watch and the cookie are shared by these steps and must outlive
 * the drawing. After an early end draw_page() returns normally, and the flags in the Watch tell
 * the caller.
 */
#include "render/watched_drawing.h"

namespace quirewell::internal {

namespace {

// Called from inside MuPDF: must neither throw nor hold anything with a
// destructor across a MuPDF call.
bool should_end(Watch* watch) noexcept {
    // stop is optional and is asked before the clock, so when both apply at one look, stopped is
    // set and too_slow is not. It must not throw, since noexcept would turn that into
    // std::terminate.
    if (watch->limits->stop && watch->limits->stop())
        watch->stopped = true;
    else if (std::chrono::steady_clock::now() >= watch->deadline)
        watch->too_slow = true;
    // Neither flag is cleared here, so once one is set every later look answers true, even if stop
    // then returns false.
    return watch->stopped || watch->too_slow;
}

// A device that hands every operation on to MuPDF's draw device, and first
// asks the watch whether to go on. When not, it sets the cookie's abort
// flag, which MuPDF's interpreter reads before each operator, so the page
// ends early without an error; the operation at hand is still passed on, so
// clips and groups stay balanced. Everything happens on the drawing thread:
// nothing here is shared with another.
struct WatchedDevice {
    // Must stay the first member: MuPDF handles the device as an fz_device, and pass_on() casts
    // that pointer back to the whole struct. The other pointers are borrowed; dropping this device
    // does not drop target.
    fz_device super;
    fz_device* target;
    fz_cookie* cookie;
    Watch* watch;
};

// Every function below may longjmp (through MuPDF's device calls); they hold
// nothing with a destructor.
fz_device* pass_on(fz_device* dev) {
    WatchedDevice* watched = reinterpret_cast<WatchedDevice*>(dev);
    // The watchdog may set the flag at the same time, from its thread.
    if (should_end(watched->watch)) __atomic_store_n(&watched->cookie->abort, 1, __ATOMIC_RELAXED);
    return watched->target;
}

// The callbacks use MuPDF's public fz_ functions rather than target's function pointers, so an
// operation the target does not implement is skipped instead of calling null. pass_on() runs as an
// argument, so the look comes before the operation.
void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_fill_path(ctx, pass_on(dev), path, even_odd, ctm, cs, color, alpha, params);
}
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_stroke_path(ctx, pass_on(dev), path, stroke, ctm, cs, color, alpha, params);
}
void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_rect scissor) {
    fz_clip_path(ctx, pass_on(dev), path, even_odd, ctm, scissor);
}
void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_path(ctx, pass_on(dev), path, stroke, ctm, scissor);
}
void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
    fz_fill_text(ctx, pass_on(dev), text, ctm, cs, color, alpha, params);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_stroke_text(ctx, pass_on(dev), text, stroke, ctm, cs, color, alpha, params);
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    fz_clip_text(ctx, pass_on(dev), text, ctm, scissor);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_text(ctx, pass_on(dev), text, stroke, ctm, scissor);
}
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_ignore_text(ctx, pass_on(dev), text, ctm);
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                fz_color_params params) {
    fz_fill_shade(ctx, pass_on(dev), shade, ctm, alpha, params);
}
void fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                fz_color_params params) {
    fz_fill_image(ctx, pass_on(dev), image, ctm, alpha, params);
}
void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params) {
    fz_fill_image_mask(ctx, pass_on(dev), image, ctm, cs, color, alpha, params);
}
void clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    fz_clip_image_mask(ctx, pass_on(dev), image, ctm, scissor);
}
void pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, pass_on(dev)); }
void begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                const float* backdrop, fz_color_params params) {
    fz_begin_mask(ctx, pass_on(dev), area, luminosity, cs, backdrop, params);
}
void end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, pass_on(dev)); }
void begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                 int blendmode, float alpha) {
    fz_begin_group(ctx, pass_on(dev), area, cs, isolated, knockout, blendmode, alpha);
}
void end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, pass_on(dev)); }
// The result must go back to the interpreter: nonzero means the target has this tile cached, and
// the tile's contents need not be run again.
int begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
               fz_matrix ctm, int id) {
    return fz_begin_tile_id(ctx, pass_on(dev), area, view, xstep, ystep, ctm, id);
}
void end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, pass_on(dev)); }
void render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, pass_on(dev), set, clear);
}
void set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* colorspaces) {
    fz_set_default_colorspaces(ctx, pass_on(dev), colorspaces);
}
void begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
    fz_begin_layer(ctx, pass_on(dev), name);
}
void end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, pass_on(dev)); }

// May longjmp; call only inside guarded().
fz_device* new_watched_device(fz_context* ctx, fz_device* target, fz_cookie* cookie, Watch* watch) {
    // The allocation is zeroed, so a callback not assigned below stays null and MuPDF skips its
    // operation without an error. A new forwarding function also needs its line here.
    WatchedDevice* dev = fz_new_derived_device(ctx, WatchedDevice);
    dev->target = target;
    dev->cookie = cookie;
    dev->watch = watch;
    // The interpreter sees this device, not target, so it must find the draw device's hints and
    // flags here.
    dev->super.hints = target->hints;
    dev->super.flags = target->flags;
    dev->super.fill_path = fill_path;
    dev->super.stroke_path = stroke_path;
    dev->super.clip_path = clip_path;
    dev->super.clip_stroke_path = clip_stroke_path;
    dev->super.fill_text = fill_text;
    dev->super.stroke_text = stroke_text;
    dev->super.clip_text = clip_text;
    dev->super.clip_stroke_text = clip_stroke_text;
    dev->super.ignore_text = ignore_text;
    dev->super.fill_shade = fill_shade;
    dev->super.fill_image = fill_image;
    dev->super.fill_image_mask = fill_image_mask;
    dev->super.clip_image_mask = clip_image_mask;
    dev->super.pop_clip = pop_clip;
    dev->super.begin_mask = begin_mask;
    dev->super.end_mask = end_mask;
    dev->super.begin_group = begin_group;
    dev->super.end_group = end_group;
    dev->super.begin_tile = begin_tile;
    dev->super.end_tile = end_tile;
    dev->super.render_flags = render_flags;
    dev->super.set_default_colorspaces = set_default_colorspaces;
    dev->super.begin_layer = begin_layer;
    dev->super.end_layer = end_layer;
    return &dev->super;
}

}  // namespace

// Must be called inside an fz_try, as errors leave by fz_rethrow(). It paints over what pixmap
// already holds, so any background has to be there first; after an early end the pixmap may hold
// only part of the page.
void draw_page(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_pixmap* pixmap, fz_cookie* cookie,
               Watch* watch) {
    fz_device* draw = NULL;
    fz_device* watched = NULL;
    // Both are assigned after fz_try's setjmp; without fz_var their values could be lost after a
    // longjmp and the devices would leak.
    fz_var(draw);
    fz_var(watched);
    fz_try(ctx) {
        // The page transform goes to fz_run_page() alone. Given here as well it would apply twice:
        // a scale of 2 would draw at 4.
        draw = fz_new_draw_device(ctx, fz_identity, pixmap);
        watched = new_watched_device(ctx, draw, cookie, watch);
        fz_run_page(ctx, page, watched, ctm, cookie);
        // Closing watched does not close draw, as it has no close callback, so each is closed in
        // turn. An error before this point skips both closes and goes straight to the drops.
        fz_close_device(ctx, watched);
        fz_close_device(ctx, draw);
    }
    fz_always(ctx) {
        // Runs on success and on error; a device that was never created is still NULL, which
        // fz_drop_device() accepts.
        fz_drop_device(ctx, watched);
        fz_drop_device(ctx, draw);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace quirewell::internal
