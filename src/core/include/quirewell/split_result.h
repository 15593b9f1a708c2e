#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quirewell/split_plan.h"

namespace quirewell {

// A part of a split under a size limit that is over the limit: one page
// that alone is larger.
struct OversizedPart {
    std::string path;
    int page = 0;  // counted from 1
    std::uint64_t size = 0;
};

// What one successful split did. Returned by value; the caller owns it.
struct SplitResult {
    std::string input_path;                  // the input path exactly as passed in
    std::string output_dir;                  // the folder actually used
    int total_pages = 0;                     // page count of the source document
    std::vector<std::string> created_files;  // one path per page (per part), in the order written
    // What a person should know of a split that wrote its pages but had to
    // recover them from a damaged file, one sentence each, to be shown after
    // "Warning: " (e.g. "the page tree of report.pdf is damaged; 30 pages
    // were recovered from the page objects in the file"). Empty for a clean
    // split.
    std::vector<std::string> warnings;
    // The base the page files are named after ("<page_base>_page_<n>.pdf"):
    // the input's base name, or its start when the whole name would be too
    // long for the file system (page_file_base()).
    std::string page_base;
    // Page files that were already in the folder under the same names and
    // have been replaced.
    int replaced_files = 0;
    // The files are parts chosen by SplitOptions::parts, not one file per
    // page as the plain split (or parts of one page each) writes them.
    bool parts = false;
    std::vector<OversizedPart> oversized;  // of a split under a size limit
    // The pages of the source that are in at least one of the files written,
    // each counted once: total_pages for a split into pages, fewer when the
    // parts leave pages out (ranges "1-3" of a 249-page book: 3).
    int pages_written = 0;
    // A split at blank pages: the blank pages left out of the parts,
    // counted from 1, in order.
    std::vector<int> blank_pages = {};
    // A split at a text: the pages whose text matches, in order.
    std::vector<TextMatch> matches = {};
};

}  // namespace quirewell
