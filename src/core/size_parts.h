#pragma once

#include <cstdint>
#include <vector>

#include "page_file.h"
#include "pdf_source.h"
#include "pdf_splitter.h"
#include "split_plan.h"

namespace quirewell {

// Measures the parts of a split of `total` pages under `limit` bytes: from
// each part's first page, the part takes as many pages as fit, which is
// known when it fits and one page more does not. The search starts around
// the page count of the part before and is narrowed by next_candidates();
// sizes are taken to grow with the pages. A page that alone is over the
// limit is a part of its own. `kept`, when given, receives the bytes of the
// parts as measured, as far as kMeasuredBytesKept allows.
std::vector<PageSpan> measure_parts(PdfSource& source, PdfSource* second, const PageOptions& options, int total,
                                    std::uint64_t limit, std::vector<PageFile>* kept,
                                    const ProgressCallback& progress_callback);

}  // namespace quirewell
