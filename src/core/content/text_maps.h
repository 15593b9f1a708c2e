/*
 * Whether MuPDF loads a font's text mapping (its /ToUnicode CMap, or the
 * Unicode values of its encoding) in a context. Plain C: the loader that
 * asks is C, linked ahead of MuPDF (src/mupdf_stubs/no_text_maps.c).
 *
 * Only reading a page's text needs the mapping, and loading it is about a
 * tenth of the work of loading a font: a context loads none unless it was
 * asked to with quirewell_load_text_maps(), before it loads its first font
 * (a font keeps what it was loaded with, for the context's life).
 */
#ifndef QUIREWELL_CONTENT_TEXT_MAPS_H
#define QUIREWELL_CONTENT_TEXT_MAPS_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, fonts loaded in `ctx` get their text mapping. */
void quirewell_load_text_maps(fz_context* ctx);

/* Whether `ctx` was asked to load text mappings. */
int quirewell_loads_text_maps(fz_context* ctx);

#ifdef __cplusplus
}
#endif

#endif
