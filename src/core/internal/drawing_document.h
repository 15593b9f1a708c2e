#pragma once

#include <mupdf/pdf.h>

#include <functional>
#include <string>

#include "guard.h"
#include "page_render.h"
#include "source_file.h"

namespace quirewell::internal {

// One PDF open for drawing its pages, with its own MuPDF context. Not for use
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
    bool unchanged() const { return file_.unchanged(); }

    // Draws page `index` (from 0) fitted into `box_width` x `box_height`
    // pixels. Throws RenderError: Page, Stopped or TooSlow.
    PageImage draw(int index, int box_width, int box_height, const RenderLimits& limits);

    // Reads the page tree ahead (see PageRenderer::read_ahead()). Returns
    // false when `stop` ended it first.
    bool read_page_tree(const std::function<bool()>& stop);

private:
    // Has MuPDF rebuild the cross-reference table and count the pages again,
    // once, for a file in which it found none.
    void rebuild_xref();

    std::string name_;
    SourceFile file_;
    Context context_;
    pdf_document* doc_ = nullptr;
    int page_count_ = 0;
    bool tree_read_ = false;  // every node and page of the page tree is loaded
};

}  // namespace quirewell::internal
