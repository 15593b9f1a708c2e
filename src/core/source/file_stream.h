#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>

#include "source/xref_extent.h"

namespace quirewell::internal {

// Returns a MuPDF stream reading the open file `fd`, which it takes over: the
// stream closes it when dropped, and so does a failure here.
//
// MuPDF's own file stream refills a 4 KiB buffer after every seek, which costs
// two system calls for nearly every object it loads; this one reads with pread
// through a larger buffer and seeks within it.
//
// May longjmp; call only inside guarded().
fz_stream* open_file_stream(fz_context* ctx, int fd);

// Opens the PDF document on the open file `fd` through open_file_stream(),
// which takes the file over. First reads the extent of its cross-reference
// sections into `extent`, or when they cannot be read, of the objects that
// rebuilding the table finds; when MuPDF's tables for them would take more
// than `xref_limit` bytes, or filling in the numbers they leave unlisted
// would copy more than budgets::kXrefFillBytes, returns NULL without
// building them. May longjmp; call
// only inside guarded().
pdf_document* open_document(fz_context* ctx, int fd, std::uint64_t xref_limit, XrefExtent* extent);

// Rebuilds the cross-reference table of `doc` from the objects in the file,
// as MuPDF does when it opens a file whose table is broken. May longjmp;
// call only inside guarded().
void repair_xref(fz_context* ctx, pdf_document* doc);

}  // namespace quirewell::internal
