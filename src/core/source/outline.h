#pragma once

#include <mupdf/pdf.h>

#include <string>
#include <vector>


// The source's bookmarks: read once per split, then asked which of them lead
// into a part's pages, with the entries above them (written by
// copy/outline_write.h).

namespace quirewell::internal {

struct OutlineEntry {
    int num = 0;        // the bookmark's object in the source
    int parent = -1;    // the entry above it, -1 at the top level
    int level = 1;      // 1 at the top level
    int page = -1;      // the page it leads to (from 0); -1 for nowhere or another file
    bool open = false;  // its entries below are shown (a positive /Count)
    std::string title;  // UTF-8
};

// The entries of one part's outline, in document order, and how they hang
// together: indexes into the part's own list, -1 for none.
struct PartOutline {
    std::vector<int> src_num;
    std::vector<int> parent;
    std::vector<int> first;  // first entry below
    std::vector<int> last;   // last entry below
    std::vector<int> prev;
    std::vector<int> next;
    std::vector<int> count;  // /Count: the entries shown below it, negative when closed; 0: none below
    int top_first = -1;
    int top_last = -1;
    int top_count = 0;         // entries shown in all
    std::vector<int> dst_num;  // filled by write_outline()
};

class Outline {
public:
    // Reads the outline of `doc`, whose pages are listed in `pages` (our own
    // walk of the page tree), in linear time. A bookmark met twice (a loop)
    // is passed over, and so is one nested deeper than 256 levels. Throws
    // SplitError when MuPDF fails.
    static Outline read(fz_context* ctx, pdf_document* doc, pdf_obj* pages);

    const std::vector<OutlineEntry>& entries() const { return entries_; }

    // The outline of a part of pages `first` to `last` (from 0): the
    // bookmarks that lead to one of them (a page the tree lists twice, at
    // any of its listings) and the entries above those, as they hang
    // together in the source. `marks` (reused between calls, one
    // per reader) spares clearing a table for every part. Takes time in
    // proportion to the part's pages and bookmarks.
    PartOutline for_part(int first, int last, std::vector<unsigned>* marks, unsigned* round) const;

private:
    std::vector<OutlineEntry> entries_;  // in document order
    std::vector<int> page_start_;        // by page: where its entries start in by_page_
    std::vector<int> by_page_;           // entries by the page they lead to
    std::vector<int> first_listing_;     // by page: the page of the tree's first listing of its object
};

}  // namespace quirewell::internal
