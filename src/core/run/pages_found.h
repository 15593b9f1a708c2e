#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quirewell/pdf_splitter.h"
#include "quirewell/split_plan.h"
#include "run/pdf_source.h"

// Looking at every page before a plan is made: which pages are blank, and
// where a text appears.
namespace quirewell {

// Documents shorter than this are split, and looked through, by one reader.
constexpr int kPagesForTwoReaders = 16;

// What looking at every page found: the blank ones, or those whose text
// matches (from 1), and what a person should know of the pages that could
// not be judged.
struct PagesFound {
    std::vector<int> blank;
    std::vector<TextMatch> matches;
    std::vector<std::string> warnings;
};

// Judges every page of `source` for blankness, on this thread and, when
// given, on a second one with `second`, a reader of the same file; asks
// `stop` between pages and reports the percent of pages judged to
// `progress`. `name` names the file in warnings. Throws SplitError (Stopped,
// or what a reader threw).
PagesFound find_blank_pages(PdfSource& source, PdfSource* second, const std::string& name,
                            const std::function<bool()>& stop, const ProgressCallback& progress);

// Reads every page's text with readers of text of their own, two when the
// document is long enough, and finds `pattern` in it; asks `stop` and
// reports `progress` as find_blank_pages() does. A file whose tables are too
// large to hold twice is read by `source` alone, which finds no font the
// file does not embed. Throws PlanError (a pattern that does not compile),
// SplitError.
PagesFound find_text_pages(PdfSource& source, const std::string& name, const std::string& pattern,
                           const std::function<bool()>& stop, const ProgressCallback& progress);

}  // namespace quirewell
