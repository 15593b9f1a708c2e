#include "render/drawing_document.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "quirewell/output_naming.h"
#include "render/watched_drawing.h"

namespace quirewell::internal {

DrawingDocument::DrawingDocument(const std::string& path, const std::string& password)
    : name_(file_name(path)),
      source_(path, password, SourceDocument::Use::Draw),
      system_fonts_(source_.context()) {
    fz_context* ctx = source_.context();
    pdf_document* doc = source_.document();
    // What the tree says it holds; only a guide to how far to read ahead.
    try {
        guarded(ctx, [&] { counted_pages_ = pdf_count_pages(ctx, doc); });
    } catch (const SplitError&) {
        counted_pages_ = 0;
    }
}

DrawingDocument::~DrawingDocument() {
    fz_context* ctx = source_.context();
    pdf_document* doc = source_.document();
    if (indexed_) {
        try {
            guarded(ctx, [&] { pdf_drop_page_tree(ctx, doc); });
        } catch (const SplitError&) {
        }
    }
}

void DrawingDocument::use_split_pages() {
    // MuPDF finds page N through its page map when the document has one;
    // this one is the split's list of pages, by object number, so that
    // fz_run_page and everything it looks up work on the split's page N. A
    // page kept directly in the tree gets a number of its own, in memory.
    fz_context* ctx = source_.context();
    pdf_document* doc = source_.document();
    const int count = source_.page_count();
    page_objects_.assign(static_cast<size_t>(count), 0);
    guarded(ctx, [&] {
        for (int i = 0; i < count; ++i) {
            pdf_obj* page = pdf_array_get(ctx, source_.pages(), i);
            if (pdf_is_indirect(ctx, page)) {
                page_objects_[static_cast<size_t>(i)] = pdf_to_num(ctx, page);
            } else if (pdf_is_dict(ctx, page)) {
                pdf_obj* numbered = pdf_add_object(ctx, doc, page);
                page_objects_[static_cast<size_t>(i)] = pdf_to_num(ctx, numbered);
                pdf_drop_obj(ctx, numbered);
            }
        }
    });
    guarded(ctx, [&] {
        if (doc->page_map_nesting != 0 || doc->fwd_page_map)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the page map is in use");
        int* map = fz_malloc_array(ctx, count > 0 ? count : 1, int);
        for (int i = 0; i < count; ++i) map[i] = page_objects_[static_cast<size_t>(i)];
        doc->fwd_page_map = map;
        doc->map_page_count = count;
        doc->page_map_nesting = 1;  // pdf_drop_page_tree() frees it
    });
}

namespace {

// Files with fewer pages than this find any page at once without reading ahead.
constexpr int kReadAheadFrom = 2000;

// A reference kept for as long as it is held here, so that a repair of the
// file by MuPDF meanwhile cannot free it.
struct KeptObject {
    fz_context* ctx;
    pdf_obj* obj;
    KeptObject(fz_context* c, pdf_obj* o) : ctx(c), obj(pdf_keep_obj(c, o)) {}
    KeptObject(KeptObject&& other) noexcept : ctx(other.ctx), obj(other.obj) { other.obj = nullptr; }
    KeptObject(const KeptObject&) = delete;
    KeptObject& operator=(const KeptObject&) = delete;
    KeptObject& operator=(KeptObject&&) = delete;
    ~KeptObject() { pdf_drop_obj(ctx, obj); }
};

}  // namespace

bool DrawingDocument::read_page_tree(const std::function<bool()>& stop) {
    // Finding the pages as a split does reads every page object, which in a
    // file whose tree is one flat list of 15,000 pages means loading 15,000
    // objects (0.6 s). In a large file they are loaded beforehand, a few
    // dozen at a time between looks at `stop`; the walk then finds them read.
    if (indexed_) return true;
    if (!index_failure_.empty()) throw RenderError(RenderError::Kind::Page, index_failure_);
    try {
        if (!tree_read_ && counted_pages_ >= kReadAheadFrom && !read_ahead(stop)) return false;
        tree_read_ = true;
        source_.index_pages();
        use_split_pages();
    } catch (const SplitError& error) {
        index_failure_ = error.what();
        throw RenderError(RenderError::Kind::Page, index_failure_);
    }
    indexed_ = true;
    return true;
}

bool DrawingDocument::read_ahead(const std::function<bool()>& stop) {
    fz_context* ctx = source_.context();
    pdf_document* doc = source_.document();
    pdf_obj* root = nullptr;
    guarded(ctx, [&] { root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"); });
    if (!root) return true;
    std::vector<KeptObject> nodes;
    nodes.emplace_back(ctx, root);
    // Enough for any real tree; a tree that loops ends here.
    const long limit = 4L * counted_pages_ + 1000;
    long visited = 0;
    while (!nodes.empty() && visited < limit) {
        const KeptObject node = std::move(nodes.back());
        nodes.pop_back();
        pdf_obj* found = nullptr;
        int count = 0;
        try {
            guarded(ctx, [&] {
                found = pdf_dict_get(ctx, node.obj, PDF_NAME(Kids));
                count = pdf_array_len(ctx, found);
            });
        } catch (const SplitError&) {
            continue;
        }
        const KeptObject kids(ctx, found);
        for (int i = 0; i < count && visited < limit; ++i, ++visited) {
            if (visited % 64 == 0 && stop && stop()) return false;
            pdf_obj* kid = nullptr;
            bool is_node = false;
            try {
                guarded(ctx, [&] {
                    kid = pdf_array_get(ctx, kids.obj, i);
                    is_node = pdf_name_eq(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Type)), PDF_NAME(Pages));
                });
            } catch (const SplitError&) {
                continue;
            }
            if (is_node) nodes.emplace_back(ctx, kid);
        }
    }
    return true;
}

PageImage DrawingDocument::draw(int index, int box_width, int box_height, const RenderLimits& limits) {
    const std::string page_name = "page " + std::to_string(index + 1);
    if (!read_page_tree(limits.stop))
        throw RenderError(RenderError::Kind::Stopped, "drawing " + page_name + " was stopped");
    if (index < 0 || index >= source_.page_count())
        throw RenderError(RenderError::Kind::Page, page_name + " is not in " + name_);
    if (page_objects_[static_cast<size_t>(index)] == 0)
        throw RenderError(RenderError::Kind::Page, page_name + " of " + name_ + " cannot be read");
    if (box_width < 1 || box_height < 1)
        throw RenderError(RenderError::Kind::Page, "no room to draw " + page_name);
    fz_context* ctx = source_.context();
    pdf_document* doc = source_.document();
    Watch watch{&limits, std::chrono::steady_clock::now() + limits.time_limit, false, false};
    fz_cookie cookie;
    std::memset(&cookie, 0, sizeof cookie);
    Watchdog watchdog(&cookie, limits, watch.deadline);
    fz_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    PageImage image;
    bool failed = false;
    pdf_obj* page_obj = nullptr;
    int kept_per_lookup = 0;
    int lookups = 0;  // made through the page map, the page's load included
    fz_var(page);
    fz_var(pixmap);
    fz_var(page_obj);
    fz_var(failed);
    fz_var(kept_per_lookup);
    fz_var(lookups);
    fz_try(ctx) {
        // MuPDF 1.21 hands the page object out of its page map with a
        // reference that nobody drops, so every page drawn would stay in
        // memory after the file is closed. Two lookups show whether each
        // keeps one; the references the lookups here and the page's load
        // kept are then given back.
        page_obj = pdf_lookup_page_obj(ctx, doc, index);
        const int refs_after_one = pdf_obj_refs(ctx, page_obj);
        pdf_lookup_page_obj(ctx, doc, index);
        kept_per_lookup = pdf_obj_refs(ctx, page_obj) - refs_after_one == 1 ? 1 : 0;
        lookups = 3;  // the page's load looks it up first, before anything can fail
        // Not fz_load_page(), which would hold the number to the tree's /Count.
        page = pdf_load_page_imp(ctx, &doc->super, 0, index);
        const fz_rect bounds = fz_bound_page(ctx, page);
        const float width = bounds.x1 - bounds.x0;
        const float height = bounds.y1 - bounds.y0;
        if (!(width > 0 && height > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "the page has no size");
        const float scale = std::min(box_width / width, box_height / height);
        const fz_matrix ctm = fz_scale(scale, scale);
        fz_irect area = fz_round_rect(fz_transform_rect(bounds, ctm));
        area.x1 = std::max(area.x1, area.x0 + 1);
        area.y1 = std::max(area.y1, area.y0 + 1);
        area.x1 = std::min(area.x1, area.x0 + box_width);
        area.y1 = std::min(area.y1, area.y0 + box_height);
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        draw_page(ctx, page, ctm, pixmap, &cookie, &watch);
    }
    fz_catch(ctx) { failed = true; }
    for (int i = 0; i < kept_per_lookup * lookups; ++i) pdf_drop_obj(ctx, page_obj);
    watchdog.finish();
    watch.stopped = watch.stopped || watchdog.stopped();
    watch.too_slow = !watch.stopped && (watch.too_slow || watchdog.too_slow());
    if (failed) {
        const std::string detail = fz_caught_message(ctx);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_page(ctx, page);
        throw RenderError(RenderError::Kind::Page, page_name + " cannot be drawn (" + detail + ")");
    }
    if (!watch.stopped && !watch.too_slow) {
        image.width = pixmap->w;
        image.height = pixmap->h;
        image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
        const size_t row = static_cast<size_t>(image.width) * 3;
        for (int y = 0; y < image.height; ++y)
            std::memcpy(image.rgb.data() + row * static_cast<size_t>(y),
                        pixmap->samples + static_cast<std::ptrdiff_t>(y) * pixmap->stride, row);
    }
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_page(ctx, page);
    if (watch.stopped) throw RenderError(RenderError::Kind::Stopped, "drawing " + page_name + " was stopped");
    if (watch.too_slow)
        throw RenderError(
            RenderError::Kind::TooSlow,
            page_name + " took longer than " + std::to_string(limits.time_limit.count()) + " ms to draw");
    return image;
}

}  // namespace quirewell::internal
