#pragma once

#include <mupdf/pdf.h>

#include <vector>

#include "base/object_tables.h"
#include "pdf_fonts/font_programs.h"

namespace quirewell::internal {

// The pages that a page file (or a part file) was copied from.
struct FontSource {
    pdf_document* doc = nullptr;
    pdf_obj* const* pages = nullptr;             // the source's page objects, in order
    int page_count = 0;
    const SourceNumbers* copied_from = nullptr;  // of the page file's objects
    FontPrograms* programs = nullptr;            // compresses the subsets
    std::vector<int>* replaced = nullptr;        // gets the program streams given new data, when set
};

// Rewrites each embedded font program of the document `doc` (a page or part
// file being built) to hold only the glyphs its pages draw together, as found
// by record_glyph_usage() on the source pages. Glyph ids, character codes, /Widths, /Encoding and the
// content streams stay as they are; the program's font gets a new subset tag
// in /BaseFont and /FontName.
//
// A font stays whole when its glyphs cannot all be known: it is not embedded
// or MuPDF cannot load it, it is reached from the page's annotations or form
// fields (whose appearance a viewer may draw anew in any glyph) or from a
// Type 3 font's glyph procedures, it is referred to from anywhere else than
// the font dictionaries that use it, or MuPDF stepped over an error in a
// page's content. Every font of the file stays whole when the content of one
// of its pages cannot be run. A subset that fails leaves its font as it was; only std::bad_alloc
// is thrown.
void subset_page_fonts(fz_context* ctx, pdf_document* doc, const FontSource& source);

}  // namespace quirewell::internal
