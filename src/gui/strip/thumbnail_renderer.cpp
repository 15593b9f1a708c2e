#include "strip/thumbnail_renderer.h"

#include "dialogs/path_text.h"
#include "quirewell/page_render.h"

namespace quirewell {

namespace {

class MupdfThumbnailRenderer : public ThumbnailRenderer {
public:
    QImage render(const ThumbnailRequest& request, const std::function<bool()>& stop) override {
        RenderLimits limits;
        limits.stop = stop;
        const PageImage page = renderer_.render(to_native_path(request.path), request.password,
                                                request.page - 1, request.box.width(), request.box.height(),
                                                limits);
        // A QImage that reads the buffer in place, then a copy of its own in
        // the format the window paints fastest.
        const QImage view(page.rgb.data(), page.width, page.height, page.width * 3, QImage::Format_RGB888);
        return view.convertToFormat(QImage::Format_RGB32);
    }

    bool read_ahead(const ThumbnailRequest& file, const std::function<bool()>& stop) override {
        try {
            return renderer_.read_ahead(to_native_path(file.path), file.password, stop);
        } catch (const RenderError&) {
            return true;  // nothing to prepare; render() says why
        }
    }

    void close() override { renderer_.close(); }

private:
    PageRenderer renderer_;
};

}  // namespace

ThumbnailRendererFactory mupdf_thumbnail_renderers() {
    return [] { return std::make_unique<MupdfThumbnailRenderer>(); };
}

}  // namespace quirewell
