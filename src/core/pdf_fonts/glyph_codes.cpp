/*
 * Finds the glyphs a page shows by replaying a scanned list of its text operators instead of
 * running MuPDF's interpreter over the content. count_page() gathers the page's streams,
 * scan_stream() or a joined read turns them into operators, and a GlyphWalk follows these with a
 * font state of its own, coming back to scan_stream() for forms, patterns and soft masks. Whatever
 * the walk can't follow surely makes it return false, and the page then ends as a doubt with
 * `usage` untouched. Scans and font load results outlive a page, while the decode budget and the
 * too-large flag start afresh with each one.
 */
#include "pdf_fonts/glyph_codes.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/guard.h"

namespace quirewell::internal {

namespace {

constexpr size_t kChunk = 64 * 1024;

// What decoding a stream gave.
enum class Decoded { Ok, Failed, TooLarge };

// Appends the decoded stream `num` to `out`, as long as `out` stays within
// `limit` bytes.
Decoded decode_stream(fz_context* ctx, pdf_document* doc, int num, std::string* out, size_t limit) {
    // Only SplitError becomes Failed; std::bad_alloc from the append passes through to the caller.
    // After Failed or TooLarge, `out` keeps the bytes read so far.
    fz_stream* stream = nullptr;
    try {
        guarded(ctx, [&] { stream = pdf_open_stream_number(ctx, doc, num); });
    } catch (const SplitError&) {
        return Decoded::Failed;
    }
    // Releases the stream on each way out of the loop, an exception from the append included.
    struct Drop {
        fz_context* ctx;
        fz_stream* stream;
        ~Drop() { fz_drop_stream(ctx, stream); }
    } drop{ctx, stream};
    unsigned char chunk[kChunk];
    for (;;) {
        // Tested before each read, so `out` can pass `limit` by up to one chunk before the answer
        // is TooLarge. A stream that ends exactly at the limit is still Ok: the next read gives 0
        // bytes. Bytes that were in `out` before the call count too.
        if (out->size() > limit) return Decoded::TooLarge;
        size_t n = 0;
        try {
            guarded(ctx, [&] { n = fz_read(ctx, stream, chunk, kChunk); });
        } catch (const SplitError&) {
            return Decoded::Failed;
        }
        if (n == 0) return Decoded::Ok;
        out->append(reinterpret_cast<const char*>(chunk), n);
    }
}

}  // namespace

// One page's walk through its content and what it draws.
class GlyphWalk {
public:
    // Keeps a reference to `fonts`, not a copy: the map and its font descriptions must outlive the
    // walk.
    GlyphWalk(GlyphCounter* counter, fz_context* ctx, pdf_document* doc,
              const std::map<int, pdf_font_desc*>& fonts)
        : counter_(counter), ctx_(ctx), doc_(doc), fonts_(fonts) {}

    // Walks the content `scan` with the resources `resources`; false on a doubt.
    bool walk(const fonts::ContentText& scan, pdf_obj* resources) {
        size_t local = 0;  // states saved by this content: a reader restores no more, and the rest at its end
        for (const fonts::TextOp& op : scan.ops) {
            switch (op.kind) {
                case fonts::TextOp::Save:
                    // The limit covers all nested content together, because follow() pushes its
                    // states on the same stack.
                    if (saved_.size() >= size_t(budgets::kGlyphSavedStates)) return false;
                    saved_.push_back(font_);
                    ++local;
                    break;
                case fonts::TextOp::Restore:
                    if (local > 0) {
                        font_ = saved_.back();
                        saved_.pop_back();
                        --local;
                    }
                    break;
                case fonts::TextOp::Font:
                    // The name is copied into a string because resource() hands MuPDF a
                    // null-terminated one.
                    if (!select_font(resources, std::string(scan.text_of(op)))) return false;
                    break;
                case fonts::TextOp::Show:
                    if (!show(scan.text_of(op))) return false;
                    break;
                case fonts::TextOp::Draw:
                    if (!draw(resources, std::string(scan.text_of(op)))) return false;
                    break;
                case fonts::TextOp::Paint:
                    if (!paint(resources, std::string(scan.text_of(op)))) return false;
                    break;
                case fonts::TextOp::State:
                    if (!state(resources, std::string(scan.text_of(op)))) return false;
                    break;
            }
        }
        // Undoes saves the content left open, so that follow() finds its own state on top of the
        // stack. Content that saves twice and restores once leaves `local` at 1, and one state is
        // popped here. The early returns above skip this, since a walk that returned false is
        // given up as a whole.
        for (; local > 0; --local) {
            font_ = saved_.back();
            saved_.pop_back();
        }
        return true;
    }

    // Holds the full set of glyphs only once the outermost walk() has returned true.
    std::map<const fz_font*, std::set<unsigned>>& glyphs() { return glyphs_; }

private:
    // The font in the graphics state: none, one that is not counted, or a
    // counted one.
    struct Font {
        enum { None, Other, Counted } kind = None;
        pdf_font_desc* desc = nullptr;
    };

    // Looks `name` up in the `category` dictionary of `resources`; nullptr
    // when either is missing. Throws SplitError.
    pdf_obj* resource(pdf_obj* resources, pdf_obj* category, const std::string& name) {
        pdf_obj* found = nullptr;
        guarded(ctx_, [&] { found = pdf_dict_gets(ctx_, pdf_dict_get(ctx_, resources, category), name.c_str()); });
        return found;
    }

    // A name missing from the resources gives a null reference, which use_font() turns down as it
    // is not indirect.
    bool select_font(pdf_obj* resources, const std::string& name) {
        try {
            return use_font(resource(resources, PDF_NAME(Font), name));
        } catch (const SplitError&) {
            return false;
        }
    }

    // Makes the font dictionary `ref` the current font. Throws SplitError.
    bool use_font(pdf_obj* ref) {
        int num = 0;
        bool dict = false;
        guarded(ctx_, [&] {
            // A font of its own object, not reached through another reference.
            if (pdf_is_indirect(ctx_, ref)) {
                pdf_obj* obj = pdf_resolve_indirect(ctx_, ref);
                dict = pdf_is_dict(ctx_, obj);
                num = pdf_to_num(ctx_, ref);
                // The number must be that of the dictionary itself, as `fonts_` and the load
                // results are looked up by it. If object 7 is just a reference to object 9, the
                // parent number is not 7, so `num` becomes 0 and the font is a doubt.
                if (pdf_obj_parent_num(ctx_, obj) != num) num = 0;
            }
        });
        if (!dict || num <= 0) return false;
        // Asked before the lookup in `fonts_`, so a font that isn't counted must load cleanly too:
        // one that fails would make MuPDF stop there and hide the text after it.
        if (!counter_->font_loads(ctx_, doc_, num)) return false;
        const auto found = fonts_.find(num);
        font_ = found == fonts_.end() ? Font{Font::Other, nullptr} : Font{Font::Counted, found->second};
        return true;
    }

    bool show(std::string_view bytes) {
        if (font_.kind == Font::None) return false;  // the renderer warns and draws nothing
        if (font_.kind == Font::Other) return true;
        pdf_font_desc* font = font_.desc;
        if (!font->encoding || !font->font) return false;
        // Makes an entry for the font even when the string is empty or yields no glyph.
        std::set<unsigned>& glyphs = glyphs_[font->font];
        // Kept per font description, not per program as the glyphs are, because what a code means
        // depends on the description's encoding.
        std::vector<bool>& seen = seen_[font];  // codes below 65536 decoded already on this page
        unsigned char* at = (unsigned char*)bytes.data();
        unsigned char* end = at + bytes.size();
        while (at < end) {
            unsigned int code = 0;
            at += pdf_decode_cmap(font->encoding, at, end, &code);
            if (code < 65536) {
                // Skipping is sound because a code marked here was either resolved already or
                // ended the walk. In a one-byte font, "AAB" gives 65, 65, 66 and the second 65
                // goes no further. Codes from 65536 up are looked up each time.
                if (code < seen.size() && seen[code]) continue;
                // Grows in two steps to keep one-byte fonts small: code 65 makes 256 flags, a
                // later code 300 makes 65536 and keeps those already set.
                if (code >= seen.size()) seen.resize(code < 256 ? 256 : 65536);
                seen[code] = true;
            }
            const int cid = pdf_lookup_cmap(font->encoding, code);
            // A code without a CID is a doubt, just as show_string() in the interpreter's count
            // marks it lost.
            if (cid < 0) return false;
            int gid = -1;
            try {
                guarded(ctx_, [&] { gid = pdf_font_cid_to_gid(ctx_, font, cid); });
            } catch (const SplitError&) {
                return false;
            }
            if (gid >= 0) glyphs.insert(static_cast<unsigned>(gid));
        }
        return true;
    }

    // Follows the content stream `content` (a form, pattern or soft mask)
    // with `resources`, from the current font when `inherit_font`.
    bool follow(pdf_obj* content, pdf_obj* resources, bool inherit_font) {
        int num = 0;
        try {
            guarded(ctx_, [&] {
                if (pdf_is_stream(ctx_, content)) num = pdf_to_num(ctx_, content);
            });
        } catch (const SplitError&) {
            return false;
        }
        // Zero means either no stream at all or a stream without an object number; the second
        // question tells them apart.
        if (num == 0) {
            bool stream = true;
            try {
                guarded(ctx_, [&] { stream = pdf_is_stream(ctx_, content); });
            } catch (const SplitError&) {
                return false;
            }
            return !stream;  // not a stream: draws nothing; a direct stream: a doubt
        }
        if (following_.size() >= size_t(budgets::kGlyphNesting)) return false;
        // `following_` holds just the streams now being followed, so drawing form 12 twice in a
        // row is fine, while form 12 drawing itself, directly or through another form, is a doubt.
        for (int n : following_)
            if (n == num) return false;  // draws itself
        if (saved_.size() >= size_t(budgets::kGlyphSavedStates)) return false;
        // The shared pointer must be held during the walk: a nested scan_stream() may empty the
        // cache, and the operators being read would go with it.
        const std::shared_ptr<const GlyphCounter::Scan> scan = counter_->scan_stream(ctx_, doc_, num, true);
        if (!scan->complete) return false;
        // Saved whatever `inherit_font` says, so that a font chosen inside the content doesn't
        // leak into what follows it.
        saved_.push_back(font_);
        if (!inherit_font) font_ = Font{};
        following_.push_back(num);
        const bool ok = walk(scan->content, resources);
        following_.pop_back();
        if (!ok) return false;
        font_ = saved_.back();
        saved_.pop_back();
        return true;
    }

    // The resources a form draws with: its own, or else the caller's.
    pdf_obj* form_resources(pdf_obj* form, pdf_obj* resources) {
        // May longjmp, so it is called only from inside guarded().
        pdf_obj* own = pdf_dict_get(ctx_, form, PDF_NAME(Resources));
        return own ? own : resources;
    }

    bool draw(pdf_obj* resources, const std::string& name) {
        pdf_obj* xobject = nullptr;
        pdf_obj* own = nullptr;
        int kind = 0;  // 0 a doubt, 1 a form, 2 an image
        try {
            xobject = resource(resources, PDF_NAME(XObject), name);
            if (!xobject) return false;
            guarded(ctx_, [&] {
                pdf_obj* subtype = pdf_dict_get(ctx_, xobject, PDF_NAME(Subtype));
                // Leaves `kind` at 0, so an XObject with this key is a doubt whatever its Subtype
                // says.
                if (pdf_dict_get(ctx_, xobject, PDF_NAME(Subtype2))) return;
                if (pdf_name_eq(ctx_, subtype, PDF_NAME(Form))) kind = 1;
                if (pdf_name_eq(ctx_, subtype, PDF_NAME(Image))) kind = 2;
                own = form_resources(xobject, resources);
            });
        } catch (const SplitError&) {
            return false;
        }
        if (kind == 0) return false;
        if (kind == 2) return true;
        return follow(xobject, own, true);
    }

    // Unlike a form, a pattern gets no fallback to the caller's resources: without its own, a name
    // its content uses is not found and the walk ends in a doubt. A missing PatternType reads as 0
    // and is a doubt as well.
    bool paint(pdf_obj* resources, const std::string& name) {
        pdf_obj* pattern = nullptr;
        pdf_obj* own = nullptr;
        int type = 0;
        try {
            pattern = resource(resources, PDF_NAME(Pattern), name);
            if (!pattern) return false;
            guarded(ctx_, [&] {
                type = pdf_dict_get_int(ctx_, pattern, PDF_NAME(PatternType));
                own = pdf_dict_get(ctx_, pattern, PDF_NAME(Resources));
            });
        } catch (const SplitError&) {
            return false;
        }
        if (type == 2) return true;  // a shading
        if (type != 1) return false;
        return follow(pattern, own, false);
    }

    bool state(pdf_obj* resources, const std::string& name) {
        pdf_obj* font = nullptr;
        pdf_obj* mask = nullptr;
        pdf_obj* mask_resources = nullptr;
        bool odd = false;
        try {
            pdf_obj* gs = resource(resources, PDF_NAME(ExtGState), name);
            if (!gs) return false;
            guarded(ctx_, [&] {
                pdf_obj* f = pdf_dict_get(ctx_, gs, PDF_NAME(Font));
                // The entry is an array whose first element is the font; any other kind of value
                // is a doubt.
                if (pdf_is_array(ctx_, f)) font = pdf_array_get(ctx_, f, 0);
                else if (f) odd = true;
                pdf_obj* smask = pdf_dict_get(ctx_, gs, PDF_NAME(SMask));
                // A soft mask that is not a dictionary, such as the name None, has no content to
                // follow and leaves `mask` null.
                if (pdf_is_dict(ctx_, smask)) {
                    mask = pdf_dict_get(ctx_, smask, PDF_NAME(G));
                    if (!mask) odd = true;
                    else mask_resources = form_resources(mask, resources);
                }
            });
            if (odd) return false;
            if (font && !use_font(font)) return false;
            if (!font && odd) return false;
        } catch (const SplitError&) {
            return false;
        }
        // The font set above stays current afterwards: follow() starts the mask with no font and
        // puts the caller's back.
        return !mask || follow(mask, mask_resources, false);
    }

    GlyphCounter* counter_;
    fz_context* ctx_;
    pdf_document* doc_;
    const std::map<int, pdf_font_desc*>& fonts_;
    Font font_;
    std::vector<Font> saved_;
    std::vector<int> following_;
    std::map<const fz_font*, std::set<unsigned>> glyphs_;
    std::map<const pdf_font_desc*, std::vector<bool>> seen_;
};

std::shared_ptr<const GlyphCounter::Scan> GlyphCounter::scan_stream(fz_context* ctx, pdf_document* doc,
                                                                    int num, bool shared) {
    // The caches are keyed by object number alone, so one counter must serve one document. A hit
    // costs nothing of the page's budget, but a scan kept as too large still marks this page so.
    const auto cached = scans_.find(num);
    if (cached != scans_.end()) {
        too_large_ = too_large_ || cached->second->too_large;
        return cached->second;
    }
    auto scan = std::make_shared<Scan>();
    std::string data;
    // The min() keeps the unsigned subtraction from wrapping, since the last chunk can carry
    // `page_decoded_` past the budget. With a budget of 100 and 130 bytes decoded, the limit is 0.
    const size_t limit = budgets::kGlyphContentBytes - std::min(budgets::kGlyphContentBytes, page_decoded_);
    const Decoded decoded = decode_stream(ctx, doc, num, &data, limit);
    page_decoded_ += data.size();
    if (decoded == Decoded::Ok) {
        scan->complete = fonts::scan_content_text(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                                  {}, &scan->content);
    }
    // Too large for what is left of this page's budget; a later page may
    // have more left, so only a stream too large on its own is kept so.
    if (decoded == Decoded::TooLarge) {
        too_large_ = true;
        if (limit < budgets::kGlyphContentBytes) return scan;
        scan->too_large = true;
    }
    // Callers test `complete` before they walk, so the operators of an incomplete scan would only
    // take up room in the cache.
    if (!scan->complete) scan->content = fonts::ContentText{};
    // A page's own content is seldom worth keeping, so its first read is just noted and the second
    // one caches it. If pages 1, 2 and 3 share stream 20, pages 1 and 2 decode it and page 3 finds
    // it in the cache. Clearing the notes costs no more than extra decoding.
    if (!shared) {
        if (read_once_.size() >= budgets::kGlyphReadOnceEntries) read_once_.clear();
        if (read_once_.insert(num).second) return scan;
    }
    const size_t size = scan->content.footprint() + sizeof(Scan) + 64;
    // The cache is emptied as a whole when the new scan doesn't fit. Walks in progress hold their
    // scans by shared pointer and are not affected. A scan larger than the whole allowance is
    // still stored, alone.
    if (bytes_ + size > max_cached_) {
        scans_.clear();
        bytes_ = 0;
    }
    bytes_ += size;
    scans_.emplace(num, scan);
    return scan;
}

// Remembers failures as well as successes, so a font used on many pages is loaded for this test
// just once.
bool GlyphCounter::font_loads(fz_context* ctx, pdf_document* doc, int num) {
    const auto known = loads_.find(num);
    if (known != loads_.end()) return known->second;
    const bool loads = load_font_cleanly(ctx, doc, num);
    loads_.emplace(num, loads);
    return loads;
}

GlyphCounter::Counted GlyphCounter::count_page(fz_context* ctx, pdf_document* doc, pdf_obj* page,
                                               const std::map<int, pdf_font_desc*>& fonts,
                                               GlyphUsage* usage) {
    page_decoded_ = 0;
    too_large_ = false;
    pdf_obj* resources = nullptr;
    std::vector<int> streams;
    bool odd = false;
    try {
        guarded(ctx, [&] {
            resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
            pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
            // A page without Contents has no streams, and ends below as counted with nothing
            // added.
            const int n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : contents ? 1 : 0;
            for (int i = 0; i < n; ++i) {
                pdf_obj* stream = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, i) : contents;
                if (!pdf_is_stream(ctx, stream) || pdf_to_num(ctx, stream) <= 0) odd = true;
                else streams.push_back(pdf_to_num(ctx, stream));
            }
        });
    } catch (const SplitError&) {
        return Counted::Doubt;
    }
    if (odd) return Counted::Doubt;
    GlyphWalk walk(this, ctx, doc, fonts);
    bool ok = true;
    // A single stream goes through scan_stream() and can be cached; joined streams are decoded
    // anew for each page.
    if (streams.size() == 1) {
        const std::shared_ptr<const Scan> scan = scan_stream(ctx, doc, streams[0], false);
        ok = scan->complete && walk.walk(scan->content, resources);
    } else if (!streams.empty()) {
        // The streams are read as one, with white space between them.
        std::string data;
        std::vector<size_t> breaks;
        for (const int num : streams) {
            // Each break is the offset of the newline put between two streams: after 10 bytes, the
            // break is 10 and the next stream starts at 11. Nothing is put in front while `data`
            // is still empty.
            if (!data.empty()) {
                breaks.push_back(data.size());
                data += '\n';
            }
            // All streams append to the same string, so the limit holds for their sum, separators
            // included.
            const Decoded decoded = decode_stream(ctx, doc, num, &data, budgets::kGlyphContentBytes);
            if (decoded == Decoded::TooLarge) return Counted::TooLarge;
            if (decoded == Decoded::Failed) return Counted::Doubt;
        }
        // Charged before the walk, so that the forms and patterns it meets get only what is left
        // of the budget.
        page_decoded_ = data.size();
        fonts::ContentText content;
        ok = fonts::scan_content_text(reinterpret_cast<const unsigned char*>(data.data()), data.size(), breaks,
                                      &content) &&
             walk.walk(content, resources);
    }
    // Tested before `ok`, so that a page that ran out of budget is reported as too large rather
    // than as a doubt.
    if (too_large_) return Counted::TooLarge;
    if (!ok) return Counted::Doubt;
    // Merged only after the whole page was followed, and added to whatever glyphs `usage` already
    // has for the font.
    for (auto& [font, glyphs] : walk.glyphs()) usage->glyphs[font].insert(glyphs.begin(), glyphs.end());
    return Counted::Glyphs;
}

}  // namespace quirewell::internal
