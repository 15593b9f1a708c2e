/*
 * MuPDF's loader of a font's text mapping (its /ToUnicode CMap, or the
 * Unicode values of its encoding), replaced by one that loads nothing.
 *
 * MuPDF loads that mapping with every font, and for a CID font it expands
 * the whole CMap into a table: about a tenth of the work of loading a font,
 * and fonts are loaded once per split to count the glyphs each page draws.
 * The mapping only serves text extraction and search, which the program
 * never does; glyphs are chosen through the encoding and the CID-to-glyph
 * map, which MuPDF loads elsewhere. The /ToUnicode streams themselves are
 * copied into the page files like any other object.
 *
 * The font keeps no mapping, as for a font that declares none: MuPDF then
 * reports U+FFFD for each character it would extract.
 */
#include <mupdf/pdf.h>

void pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                         char* collection, pdf_obj* cmapstm) {
    (void)ctx, (void)doc, (void)font, (void)strings, (void)collection, (void)cmapstm;
}
