/*
 * The way MuPDF's font lookups (src/mupdf_stubs/no_builtin_fonts.c) reach the
 * system's fonts. Plain C: the lookups are C, linked ahead of MuPDF.
 *
 * The program leaves MuPDF's built-in fonts out. Drawing a page still needs
 * a font for text set in a font the file does not embed; the drawing code
 * installs a finder here (system_fonts.cpp) that answers
 * with fonts found through fontconfig, for the contexts it draws with only.
 * For any other context the finder answers "no such font", as the lookups
 * always did, so a split never loads a system font.
 *
 * Each function returns the font file's data, which stays alive for the
 * rest of the process, and sets *len (and *index, the font's number inside a
 * collection file); or returns NULL with *len set to 0. They neither throw
 * nor longjmp, and may be called from several threads at once.
 */
#ifndef QUIREWELL_RENDER_FONT_FINDER_H
#define QUIREWELL_RENDER_FONT_FINDER_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

struct quirewell_font_finder {
    /* A font standing in for the font `name` (a Base 14 name such as
     * "Helvetica-Bold", or a family such as "Dingbats"), in the given style. */
    const unsigned char* (*by_name)(fz_context* ctx, const char* name, int bold, int italic, int* len,
                                    int* index);
    /* A font for the CJK character collection `ordering` (FZ_ADOBE_CNS ...). */
    const unsigned char* (*cjk)(fz_context* ctx, int ordering, int* len, int* index);
};

/* Installs `finder` for the whole process; NULL removes it. */
void quirewell_set_font_finder(const struct quirewell_font_finder* finder);
/* The finder installed; NULL when none is. */
const struct quirewell_font_finder* quirewell_installed_font_finder(void);

#ifdef __cplusplus
}
#endif

#endif
