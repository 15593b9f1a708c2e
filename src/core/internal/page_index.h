#pragma once

#include <mupdf/pdf.h>

#include "copy_job.h"

namespace quirewell::internal {

// Lists the document's pages into `pages` in document order, as the tree
// really holds them (whatever its /Count says), and marks what a page copy
// must never bring along: every page, every page-tree node, the catalog and
// the structure tree root. Also counts how many pages use each resource
// dictionary. `len` is the size of the tables. A page that cannot be read is
// listed as null. May longjmp; call only inside guarded().
void index_document(fz_context* ctx, pdf_document* doc, pdf_obj* pages, unsigned char* never_copy,
                    int* resource_users, int len);

// How many objects of the document are pages (/Type /Page), found by reading
// every object. For telling an empty document from one whose page tree is
// lost. May longjmp; call only inside guarded().
int count_page_objects(fz_context* ctx, pdf_document* doc);

}  // namespace quirewell::internal
