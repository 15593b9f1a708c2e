#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quirewell/split_plan.h"

// Cuts between pages, as a person clicks them on page thumbnails: a cut
// before page P means a part starts at P. Clicks and a typed page-ranges list
// meet here: a click turns the plan's parts into a ranges list with one cut
// more or less, and that list gives the same parts again through
// make_split_plan() with PlanKind::Ranges.
namespace quirewell {

// The cuts that a click can remove: each page P (2 to the last page) where a
// part starts right after the part that ends on page P-1. Empty when the parts
// overlap or are not in page order. Parts that are empty (a size plan not yet
// measured) stand for the whole document in one part.
std::vector<int> plan_cuts(const std::vector<PlanPart>& parts, int total_pages);

// The page-ranges list of `parts` with the cut before `page` added when the
// part holding `page` starts before it, or removed when `page` starts a part
// that follows the previous one without a gap (the two parts become one).
// Pages that no part holds stay out of every part. Returns nothing when there
// is nothing to toggle there: `page` outside 2..total_pages, a page no part
// holds or the first page after a gap, or parts that overlap or are not in
// page order (a typed list such as "5-6,1-4").
std::optional<std::string> toggle_cut(const std::vector<PlanPart>& parts, int total_pages, int page);

// The shortest page-ranges list that gives exactly `spans` (in page order,
// none overlapping): "3" for a part of one page, "1-4" for longer ones,
// "12-z" for one that ends on the last page, and "5-z/1" or "1-40/10" for a
// run of parts that follow one another with the same number of pages (the
// last may have fewer). A plan clicked part by part on a book of 15,000
// pages is then a few items long, however many parts it has.
std::string ranges_text(const std::vector<PageSpan>& spans, int total_pages);

}  // namespace quirewell
