#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <map>
#include <set>

namespace quirewell::internal {

// The glyphs a page draws, for each font MuPDF loaded to draw them. The ids
// are the ones MuPDF hands FreeType: glyph ids of TrueType, OpenType and bare
// CFF programs, CIDs of CID-keyed CFF, charstring indexes of Type 1.
struct GlyphUsage {
    std::map<const fz_font*, std::set<unsigned>> glyphs;
    // False when some glyph may have gone unrecorded: the content had an
    // error MuPDF stepped over (a font it could not load ends the content
    // there), or recording itself failed.
    bool complete = true;
};

// Runs the content of the page object `page` of `doc` (its content streams
// and the form XObjects, tiling patterns and soft masks they use, not its
// annotations) through MuPDF's interpreter and records every glyph its text
// operators show, in any rendering mode, with every optional-content group
// visible. Glyphs are found as MuPDF's renderer finds them: codes through the
// font's encoding CMap to CIDs, CIDs to glyphs. Throws SplitError when MuPDF
// fails; `usage` is then incomplete. MuPDF keeps the fonts it loads in its
// store, so the pages of one source share them.
void record_glyph_usage(fz_context* ctx, pdf_document* doc, pdf_obj* page, GlyphUsage* usage);

// Whether MuPDF loads the font dictionary `num` of `doc` as the interpreter
// of record_glyph_usage() does (fonts that are not embedded stand in blank),
// without an error or a warning. Throws only std::bad_alloc.
bool load_font_cleanly(fz_context* ctx, pdf_document* doc, int num);

}  // namespace quirewell::internal
