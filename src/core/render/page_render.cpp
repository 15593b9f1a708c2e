/*
 * Keeps one PDF open between calls, so that pages of the same file are drawn or read ahead without
 * loading it again: render() and read_ahead() first go through open(), which reuses, replaces or
 * refuses the document, and then hand it the work.
 */
#include "quirewell/page_render.h"

#include "render/drawing_document.h"
#include "quirewell/split_error.h"

namespace quirewell {

PageRenderer::PageRenderer() = default;

PageRenderer::~PageRenderer() = default;

void PageRenderer::close() {
    document_.reset();
    path_.clear();
    password_.clear();
    open_failure_.clear();
}

void PageRenderer::open(const std::string& path, const std::string& password) {
    const bool same_file = path == path_ && password == password_;
    // A failed open is remembered for its path and password and thrown again without touching the
    // file; another path or password, or close(), ends that.
    if (same_file && !open_failure_.empty()) throw RenderError(RenderError::Kind::Unreadable, open_failure_);
    if (!same_file || !document_ || !document_->unchanged()) {
        close();
        path_ = path;
        password_ = password;
        try {
            document_ = std::make_unique<internal::DrawingDocument>(path, password);
        } catch (const SplitError& error) {
            open_failure_ = error.what();
            throw RenderError(RenderError::Kind::Unreadable, open_failure_);
        }
    }
}

PageImage PageRenderer::render(const std::string& path, const std::string& password, int index, int box_width,
                               int box_height, const RenderLimits& limits) {
    open(path, password);
    return document_->draw(index, box_width, box_height, limits);
}

bool PageRenderer::read_ahead(const std::string& path, const std::string& password,
                              const std::function<bool()>& stop) {
    open(path, password);
    return document_->read_page_tree(stop);
}

}  // namespace quirewell
