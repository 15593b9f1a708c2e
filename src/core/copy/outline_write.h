#pragma once

#include "copy/copy_job.h"
#include "source/outline.h"

namespace quirewell::internal {

// Gives job->dst an outline of the bookmarks `outline` (from job->src),
// each with its title, colour and style; one that leads to a page of the new
// file keeps its destination (a named one written out), the others lose
// it. May longjmp; call only inside guarded().
void write_outline(CopyJob* job, PartOutline* outline);

}  // namespace quirewell::internal
