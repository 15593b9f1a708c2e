#pragma once

#include <mupdf/pdf.h>

#include "copy_job.h"

// Shared resources. Many producers give every page one resource dictionary
// that holds the fonts and images of the whole document; copied as it is, it
// would put all of them into every page file. For such pages only the
// resources that the page's content names are copied.

namespace quirewell::internal {

// Copies the resources of `src_page` into the new `page`: all of them, or,
// when the dictionary is shared with other pages, those the page's content
// names. May longjmp; call only inside guarded().
void copy_resources(CopyJob* job, pdf_obj* page, pdf_obj* src_page);

}  // namespace quirewell::internal
