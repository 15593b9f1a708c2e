#pragma once

#include <mupdf/pdf.h>

#include "copy/copy_job.h"

// Copying objects of the source into the new one-page document.
//
// A deep copy of a page would pull in the whole document: annotations point
// back to their page (/P), the page to its parent (/Parent), and from there
// every other page. The copier therefore maps references by object number:
// the source page maps to the new page, and every other page, page-tree node,
// the catalog and the structure tree are left out.
//
// Every function here may longjmp; call only inside guarded().

namespace quirewell::internal {

// Returns a new reference in job->dst for the indirect `ref`, copying its
// object on first use, or NULL when the object is left out.
pdf_obj* copy_ref(CopyJob* job, pdf_obj* ref);

// Whether `obj` is a cross-reference or object stream, which MuPDF's writer
// leaves out of every file it writes: such an object is never copied, and a
// page that draws with one has lost it.
bool is_left_out_on_write(fz_context* ctx, pdf_obj* obj);

// Puts a copy of `val` under `key`; a value that is left out leaves the key out.
void put_copy(CopyJob* job, pdf_obj* dict, pdf_obj* key, pdf_obj* val);

// Appends a copy of `val`; a reference that is left out becomes null, so that
// positions in arrays such as destinations keep their meaning. Inside the
// optional-content properties, left-out groups are dropped instead.
void push_copy(CopyJob* job, pdf_obj* array, pdf_obj* val);

// Appends a copy of every element of `src_array`, as push_copy().
void fill_array(CopyJob* job, pdf_obj* dst_array, pdf_obj* src_array);

// Reads the data of the font programs the copy left empty (see
// CopyJob::later_programs), but for the `replaced_count` page-file streams in
// `replaced`, which were given new data meanwhile.
void copy_later_streams(CopyJob* job, const int* replaced, int replaced_count);

}  // namespace quirewell::internal
