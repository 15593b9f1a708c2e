#pragma once

#include <string>
#include <vector>

#include "quirewell/split_plan.h"

namespace quirewell {

// The bookmarks of the PDF at `path`, opened with `password` when it needs
// one, as a split at bookmarks reads them: in document order, each with its
// level and the page it leads to (none when it leads nowhere or into another
// file). Empty for a document without an outline. Reads the page tree and
// the whole outline, so a window calls it off its own thread; its own MuPDF
// context makes it safe on any thread. Throws SplitError as
// count_pdf_pages() does.
std::vector<Bookmark> read_pdf_bookmarks(const std::string& path, const std::string& password = std::string());

}  // namespace quirewell
