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

// True when an entry of the page's resources refers to an object that is
// missing or unreadable. May longjmp; call only inside guarded().
int has_lost_resource(CopyJob* job, pdf_obj* src_page);

// What of the page's own objects is missing or unreadable, in words: its
// content streams, its resource dictionary, or a resource its content names
// (job->used_names; when that is not set, any lost resource counts). NULL
// when the page is whole. May longjmp; call only inside guarded().
const char* missing_page_part(CopyJob* job, pdf_obj* src_page);

}  // namespace quirewell::internal
