#pragma once

#include <mupdf/pdf.h>

#include <functional>
#include <string>
#include <vector>

#include "base/guard.h"
#include "quirewell/page_render.h"
#include "render/system_fonts.h"
#include "source/source_document.h"

namespace quirewell::internal {

// One PDF open for drawing its pages, with its own MuPDF context. Page N is
// the page a split writes as page N: the pages are found by the split's own
// reader (SourceDocument), whatever the page tree's /Count says. Not for use
// by two threads at once.
class DrawingDocument {
public:
    // Opens the PDF at `path`, with `password` when it needs one. Throws
    // SplitError: FileNotFound, FileSystem, NotPdf, PasswordProtected,
    // WrongPassword or Damaged.
    DrawingDocument(const std::string& path, const std::string& password);
    ~DrawingDocument();
    DrawingDocument(const DrawingDocument&) = delete;
    DrawingDocument& operator=(const DrawingDocument&) = delete;

    // False when the file changed since it was opened.
    bool unchanged() const { return source_.unchanged(); }

    // Draws page `index` (from 0) fitted into `box_width` x `box_height`
    // pixels, finding the pages first (read_page_tree()) when they were not
    // found yet. Throws RenderError: Page, Stopped or TooSlow.
    PageImage draw(int index, int box_width, int box_height, const RenderLimits& limits);

    // Finds the pages (see PageRenderer::read_ahead()): in a large file, the
    // page tree is read ahead first in steps that `stop` may end. Returns
    // false when `stop` ended it first. Throws RenderError (Page) when the
    // pages cannot be found.
    bool read_page_tree(const std::function<bool()>& stop);

private:
    // Loads the objects of the page tree, a few dozen between looks at
    // `stop`; false when `stop` ended it. Throws SplitError.
    bool read_ahead(const std::function<bool()>& stop);
    // Has MuPDF find page N through the split's list of pages. Throws SplitError.
    void use_split_pages();

    std::string name_;
    SourceDocument source_;
    SystemFontUse system_fonts_;     // fonts the file does not embed, drawn with the system's
    int counted_pages_ = 0;          // as the page tree's /Count says: how much to read ahead
    bool tree_read_ = false;         // every node and page of the page tree is loaded
    bool indexed_ = false;           // the pages are found and MuPDF finds them by the same list
    std::string index_failure_;      // why the pages could not be found; empty when they could
    std::vector<int> page_objects_;  // each page's object number; 0 for one that cannot be read
};

}  // namespace quirewell::internal
