#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace quirewell {

// One thumbnail to draw: page `page` (counted from 1) of the PDF at `path`,
// as large as fits in `box` pixels.
struct ThumbnailRequest {
    QString path;
    std::string password;  // UTF-8
    int page = 0;
    QSize box;
};

// Draws thumbnails on a worker thread; each worker has one of its own, so it
// may keep a file open between pages. The seam between the page strip and
// MuPDF: tests give one they can hold.
class ThumbnailRenderer {
public:
    virtual ~ThumbnailRenderer() = default;

    // Returns the page's picture. `stop` is true once the picture is no longer
    // wanted (the strip shows another file); a renderer that sees it may end
    // early by throwing RenderError (Stopped). Throws RenderError of another
    // kind when the page cannot be drawn: the strip shows a placeholder.
    virtual QImage render(const ThumbnailRequest& request, const std::function<bool()>& stop) = 0;

    // Makes any page of `file` (its path and password) quick to find later,
    // when the file needs it; called while there is nothing to draw. Returns
    // false when `stop` ended it first (it is called again later). Throws
    // nothing.
    virtual bool read_ahead(const ThumbnailRequest& file, const std::function<bool()>& stop) {
        (void)file, (void)stop;
        return true;
    }

    // Lets go of the open file, if any.
    virtual void close() {}
};

using ThumbnailRendererFactory = std::function<std::unique_ptr<ThumbnailRenderer>()>;

// Renderers that draw with MuPDF (PageRenderer), giving up on a page after
// a second.
ThumbnailRendererFactory mupdf_thumbnail_renderers();

}  // namespace quirewell
