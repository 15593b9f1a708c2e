#pragma once

#include <mupdf/pdf.h>

#include "copy_job.h"

namespace quirewell::internal {

// Lists the document's pages into `pages` in document order, and marks what a
// page copy must never bring along: every page, every page-tree node, the
// catalog and the structure tree root. Also counts how many pages use each
// resource dictionary. `len` is the size of the tables.
// May longjmp; call only inside guarded().
void index_document(fz_context* ctx, pdf_document* doc, pdf_obj* pages, unsigned char* never_copy,
                    int* resource_users, int len);

}  // namespace quirewell::internal
