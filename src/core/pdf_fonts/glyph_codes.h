#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "pdf_fonts/font_usage.h"
#include "fonts/content_text.h"

namespace quirewell::internal {

// Counts the glyphs a page shows without MuPDF's interpreter: the content
// streams are read by fonts::scan_content_text(), which keeps only the
// operators that decide glyphs, and the codes shown are decoded as
// record_glyph_usage() decodes them (the font's encoding CMap to CIDs, CIDs
// to glyphs), with the fonts MuPDF loaded. What it reads of each content
// stream, form, pattern and soft mask is kept for the next pages, bounded by
// bytes, and so is whether each font can be loaded. One per reader: not for
// use by two threads at once.
class GlyphCounter {
public:
    // Scans of streams are kept up to `max_cached` bytes.
    explicit GlyphCounter(size_t max_cached = kDefaultMaxCached) : max_cached_(max_cached) {}
    GlyphCounter(const GlyphCounter&) = delete;
    GlyphCounter& operator=(const GlyphCounter&) = delete;

    // What count_page() found.
    enum class Counted {
        Glyphs,    // the glyphs were added
        Doubt,     // not sure of every glyph: count the page with record_glyph_usage()
        TooLarge,  // the page's content, forms, patterns and soft masks decode to more than
                   // 64 MiB: its fonts stay whole, with no other count tried
    };

    // Adds to `usage` the glyphs that the content of the page object `page`
    // of `doc` shows in the fonts `fonts` (font dictionaries of `doc` by
    // object number, loaded by MuPDF), following forms, tiling patterns and
    // soft masks as record_glyph_usage() does. Adds nothing, and returns
    // Doubt, when it cannot be sure of every glyph: the content holds
    // anything the scan doubts, a resource it names is missing or odd, a
    // font it selects cannot be loaded or loads with a warning, a code does
    // not decode, or MuPDF fails; the caller then counts the page with
    // record_glyph_usage(), which decides as MuPDF does. Returns TooLarge
    // when what the page draws decodes to more than either count may read.
    // Throws only std::bad_alloc.
    Counted count_page(fz_context* ctx, pdf_document* doc, pdf_obj* page,
                       const std::map<int, pdf_font_desc*>& fonts, GlyphUsage* usage);

    // What the cache of scanned streams holds, in bytes.
    size_t cached_bytes() const { return bytes_; }

    static constexpr size_t kDefaultMaxCached = size_t{8} << 20;

private:
    friend class GlyphWalk;
    struct Scan {
        fonts::ContentText content;
        bool complete = false;
        bool too_large = false;  // decodes to more than a page may read
    };
    // The scan of the content stream `num`. A form, pattern or soft mask
    // (`shared`: pages share them) is kept at once; a page's own content
    // from its second read on, since a split into pages reads it once and
    // the search for parts under a size again and again. The cache may be
    // emptied by the next call, while a walk through a form still reads this
    // scan: the caller shares in it. Throws only std::bad_alloc.
    std::shared_ptr<const Scan> scan_stream(fz_context* ctx, pdf_document* doc, int num, bool shared);
    // Whether the font dictionary `num` loads without error or warning.
    bool font_loads(fz_context* ctx, pdf_document* doc, int num);

    size_t max_cached_;
    std::unordered_map<int, std::shared_ptr<const Scan>> scans_;
    std::unordered_set<int> read_once_;  // page contents read once and not kept
    std::unordered_map<int, bool> loads_;
    size_t bytes_ = 0;
    // The page being counted: the bytes decoded for it, and whether it went
    // past kMaxDecoded.
    size_t page_decoded_ = 0;
    bool too_large_ = false;
};

}  // namespace quirewell::internal
