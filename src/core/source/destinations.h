#pragma once

#include <mupdf/pdf.h>

namespace quirewell::internal {

// The explicit destination array `dest` stands for: itself, the array of a
// named destination (looked up in the name tree and in the older /Dests
// dictionary), or a destination dictionary's /D. NULL when there is none.
// May longjmp; call only inside guarded().
pdf_obj* resolve_destination(fz_context* ctx, pdf_document* src, pdf_obj* dest);

// The destination array of bookmark `item`, from /Dest or a GoTo action
// (not GoToR: that leads into another file), resolved as above. May
// longjmp; call only inside guarded().
pdf_obj* bookmark_destination(fz_context* ctx, pdf_document* doc, pdf_obj* item);

}  // namespace quirewell::internal
