#pragma once

#include <mupdf/pdf.h>

#include "copy/copy_job.h"

// Shared resources. Many producers give every page one resource dictionary
// that holds the fonts and images of the whole document; copied as it is, it
// would put all of them into every page file. For such pages only the
// resources that the page's content names are copied.

namespace quirewell::internal {

// True when `src_page` draws with a resource dictionary that other pages use
// too (or inherits one): then only the resources its content names need
// copying, given as job->used_names. May longjmp; call only inside guarded().
int shares_resources(CopyJob* job, pdf_obj* src_page);

// Copies the resources of `src_page` into the new `page`: those named in
// job->used_names when it is set (and nothing draws with the page's resources
// without naming them), else all of them. May longjmp; call only inside
// guarded().
void copy_resources(CopyJob* job, pdf_obj* page, pdf_obj* src_page);

}  // namespace quirewell::internal
