#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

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
// which takes the file over. May longjmp; call only inside guarded().
pdf_document* open_document(fz_context* ctx, int fd);

// Rebuilds the cross-reference table of `doc` from the objects in the file,
// as MuPDF does when it opens a file whose table is broken. May longjmp;
// call only inside guarded().
void repair_xref(fz_context* ctx, pdf_document* doc);

}  // namespace quirewell::internal
