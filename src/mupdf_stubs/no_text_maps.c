/*
 * MuPDF's loader of a font's text mapping (its /ToUnicode CMap, or the
 * Unicode values of its encoding), replaced by one that loads it only for a
 * context that reads text (src/core/content/text_maps.h).
 *
 * MuPDF loads that mapping with every font, and for a CID font it expands
 * the whole CMap into a table: about a tenth of the work of loading a font,
 * and fonts are loaded once per split to count the glyphs each page draws.
 * The mapping only serves text extraction and search, which a split at a
 * text alone does; glyphs are chosen through the encoding and the
 * CID-to-glyph map, which MuPDF loads elsewhere. The /ToUnicode streams
 * themselves are copied into the page files like any other object.
 *
 * Elsewhere the font keeps no mapping, as for a font that declares none:
 * MuPDF then reports U+FFFD for each character it would extract. Where text
 * is read, MuPDF's own loader runs: its object, taken from libmupdf.a with
 * the function renamed (cmake/MuPDFStubs.cmake), is linked in.
 */
#include <mupdf/pdf.h>

#include "content/text_maps.h"

void quirewell_mupdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font,
                                     const char** strings, char* collection, pdf_obj* cmapstm);

/* A context that loads text mappings points its user data here; the
 * program gives no context user data of its own. */
static const char text_maps_wanted = 1;

void quirewell_load_text_maps(fz_context* ctx) { fz_set_user_context(ctx, (void*)&text_maps_wanted); }

int quirewell_loads_text_maps(fz_context* ctx) { return fz_user_context(ctx) == &text_maps_wanted; }

void pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                         char* collection, pdf_obj* cmapstm) {
    if (quirewell_loads_text_maps(ctx))
        quirewell_mupdf_load_to_unicode(ctx, doc, font, strings, collection, cmapstm);
}
