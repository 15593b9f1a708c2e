/*
 * MuPDF's font lookups, answering from the system's fonts for drawing and
 * "no such font" for everything else.
 *
 * MuPDF compiles about 40 MB of font programs (the Base 14 replacements, Noto
 * for every script, CJK, emoji, math, music and symbols) into its static
 * library, reachable only through the functions below. Splitting copies
 * objects from one PDF into another and never draws text, so the program
 * defines these functions itself: the linker then takes them from here
 * instead of from MuPDF, and leaves the font data out of the executable.
 *
 * Drawing a page needs a font for text set in a font the file does not
 * embed. For the contexts the drawing code uses, the Base 14, named and CJK
 * lookups answer with a font file found through fontconfig (see
 * src/core/render/font_finder.h); the font data stays alive for the process, as MuPDF
 * expects of a built-in font.
 *
 * For every other context, and for the Noto lookups (which only lay out new
 * text), each lookup keeps MuPDF's documented contract for a font that is not
 * built in: it returns NULL and sets the length (and the subfont index) to 0.
 * MuPDF code that needs a built-in font then throws its own error, such as
 * "cannot find builtin font with name 'Helvetica'", which reaches the user as
 * a failed split rather than a page drawn with the wrong font.
 *
 * The set must stay complete: if MuPDF ever needs one lookup that is not
 * defined here, the linker pulls in MuPDF's whole font table again and the
 * size check in the build fails.
 */
#include <string.h>

#include <mupdf/fitz.h>

#include "render/font_finder.h"

const unsigned char* fz_lookup_builtin_font(fz_context* ctx, const char* name, int bold, int italic,
                                            int* len) {
    const struct quirewell_font_finder* finder = quirewell_installed_font_finder();
    int index = 0;
    *len = 0;
    /* The caller loads the data as font number 0: a font inside a
     * collection file does not do. */
    if (finder && name) {
        const unsigned char* data = finder->by_name(ctx, name, bold, italic, len, &index);
        if (data && index == 0) return data;
    }
    *len = 0;
    return NULL;
}

const unsigned char* fz_lookup_base14_font(fz_context* ctx, const char* name, int* len) {
    return fz_lookup_builtin_font(ctx, name, 0, 0, len);
}

const unsigned char* fz_lookup_cjk_font(fz_context* ctx, int ordering, int* len, int* index) {
    const struct quirewell_font_finder* finder = quirewell_installed_font_finder();
    int found_index = 0;
    const unsigned char* data = NULL;
    *len = 0;
    if (finder) data = finder->cjk(ctx, ordering, len, &found_index);
    if (!data) *len = 0, found_index = 0;
    if (index) *index = found_index;
    return data;
}

const unsigned char* fz_lookup_cjk_font_by_language(fz_context* ctx, const char* lang, int* len,
                                                    int* subfont) {
    const int ordering = lang ? fz_lookup_cjk_ordering_by_language(lang) : -1;
    if (ordering < 0) {
        *len = 0;
        if (subfont) *subfont = 0;
        return NULL;
    }
    return fz_lookup_cjk_font(ctx, ordering, len, subfont);
}

/* Not a font lookup, but it lives beside them in MuPDF; this is the same
 * mapping from a language tag to a CJK character collection, without fonts. */
int fz_lookup_cjk_ordering_by_language(const char* name) {
    if (!strcmp(name, "zh-Hant") || !strcmp(name, "zh-TW") || !strcmp(name, "zh-HK")) return FZ_ADOBE_CNS;
    if (!strcmp(name, "zh-Hans") || !strcmp(name, "zh-CN")) return FZ_ADOBE_GB;
    if (!strcmp(name, "ja")) return FZ_ADOBE_JAPAN;
    if (!strcmp(name, "ko")) return FZ_ADOBE_KOREA;
    return -1;
}

const unsigned char* fz_lookup_noto_font(fz_context* ctx, int script, int lang, int* len, int* subfont) {
    (void)ctx, (void)script, (void)lang;
    *len = 0;
    if (subfont) *subfont = 0;
    return NULL;
}

const unsigned char* fz_lookup_noto_math_font(fz_context* ctx, int* len) {
    (void)ctx;
    *len = 0;
    return NULL;
}

const unsigned char* fz_lookup_noto_music_font(fz_context* ctx, int* len) {
    (void)ctx;
    *len = 0;
    return NULL;
}

const unsigned char* fz_lookup_noto_symbol1_font(fz_context* ctx, int* len) {
    (void)ctx;
    *len = 0;
    return NULL;
}

const unsigned char* fz_lookup_noto_symbol2_font(fz_context* ctx, int* len) {
    (void)ctx;
    *len = 0;
    return NULL;
}

const unsigned char* fz_lookup_noto_emoji_font(fz_context* ctx, int* len) {
    (void)ctx;
    *len = 0;
    return NULL;
}
