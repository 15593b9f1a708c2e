#pragma once

#include <mupdf/pdf.h>

#include "copy_job.h"

namespace quirewell::internal {

// Builds page `src_page` of job->src as the only page of job->dst: the page
// dictionary with what it inherits, its resources (trimmed when shared), its
// annotations with the links that stay on the page, the form fields of its
// widgets, and the catalog entries that apply to it (optional content,
// language, the document's Info). May longjmp; call only inside guarded().
void copy_page(CopyJob* job, pdf_obj* src_page);

}  // namespace quirewell::internal
