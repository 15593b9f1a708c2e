#include "content/page_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "content/text_maps.h"
#include "render/watched_drawing.h"

namespace quirewell::internal {

namespace {

// The page's area as a viewer shows it (its media box, or a letter page
// when it has none), and the matrix that puts its top left at 0,0: lines
// are found top to bottom as they read. May longjmp; call only inside
// guarded().
fz_matrix page_matrix(fz_context* ctx, pdf_obj* page_obj, fz_rect* area) {
    fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(MediaBox)));
    if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
    const fz_matrix ctm = fz_make_matrix(1, 0, 0, -1, -media.x0, media.y1);
    *area = fz_transform_rect(media, ctm);
    return ctm;
}

// Runs the content of `page_obj` onto `dev` as a viewer shows it ("View"
// optional content). May longjmp; call only inside guarded().
void run_content(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, fz_device* dev, fz_matrix ctm,
                 fz_cookie* cookie) {
    pdf_processor* proc = NULL;
    fz_default_colorspaces* default_cs = NULL;
    fz_var(proc);
    fz_var(default_cs);
    fz_try(ctx) {
        default_cs = fz_new_default_colorspaces(ctx);
        proc = pdf_new_run_processor(ctx, dev, ctm, "View", NULL, default_cs, cookie);
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
        pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        pdf_process_contents(ctx, proc, doc, resources, contents, cookie);
        pdf_close_processor(ctx, proc);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void append_utf8(std::string& out, int c) {
    char bytes[FZ_UTFMAX];
    const int n = fz_runetochar(bytes, c);
    out.append(bytes, static_cast<size_t>(n));
}

// The text blocks of `page` in reading order: top to bottom, left to right
// for blocks that start on one line (within kLineStep points), whatever
// order the content draws them in.
std::vector<const fz_stext_block*> reading_order(const fz_stext_page* page) {
    constexpr float kLineStep = 4;
    std::vector<const fz_stext_block*> blocks;
    for (const fz_stext_block* block = page->first_block; block; block = block->next)
        if (block->type == FZ_STEXT_BLOCK_TEXT) blocks.push_back(block);
    auto line_of = [](const fz_stext_block* block) {
        const float top = block->bbox.y0 / kLineStep;
        return std::isfinite(top) ? static_cast<long long>(std::floor(std::clamp(top, -1e15f, 1e15f))) : 0LL;
    };
    std::stable_sort(blocks.begin(), blocks.end(), [&](const fz_stext_block* a, const fz_stext_block* b) {
        const long long la = line_of(a), lb = line_of(b);
        if (la != lb) return la < lb;
        return a->bbox.x0 < b->bbox.x0;
    });
    return blocks;
}

// The text of `page`, line by line, up to text_limits::kPageBytes.
std::string text_of(const fz_stext_page* page) {
    std::string text;
    for (const fz_stext_block* block : reading_order(page)) {
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) append_utf8(text, ch->c);
            text += '\n';
            if (text.size() >= text_limits::kPageBytes) return text.substr(0, text_limits::kPageBytes);
        }
    }
    return text;
}

}  // namespace

PageText page_text(SourceDocument& source, int index, std::chrono::milliseconds time_limit) {
    fz_context* ctx = source.context();
    pdf_document* doc = source.document();
    quirewell_load_text_maps(ctx);
    PageText result;
    pdf_obj* page_obj = nullptr;
    try {
        page_obj = source.page_object(index);
    } catch (const SplitError& e) {
        result.verdict = PageText::Verdict::Unreadable;
        result.detail = e.what();
        return result;
    }
    fz_cookie cookie;
    std::memset(&cookie, 0, sizeof cookie);
    RenderLimits limits;
    limits.time_limit = time_limit;
    // Ends the run at its deadline, even between operators that show nothing.
    Watchdog deadline(&cookie, limits, std::chrono::steady_clock::now() + time_limit);
    fz_stext_page* page = nullptr;
    fz_device* dev = nullptr;
    try {
        guarded(ctx, [&] {
            fz_rect area;
            const fz_matrix ctm = page_matrix(ctx, page_obj, &area);
            page = fz_new_stext_page(ctx, area);
            fz_stext_options options;
            std::memset(&options, 0, sizeof options);  // ligatures expanded, white space as spaces
            dev = fz_new_stext_device(ctx, page, &options);
            run_content(ctx, doc, page_obj, dev, ctm, &cookie);
        });
        result.text = text_of(page);
    } catch (const SplitError& e) {
        result.verdict = PageText::Verdict::Unreadable;
        result.detail = e.what();
    }
    deadline.finish();
    if (deadline.too_slow()) {
        result.verdict = PageText::Verdict::TooSlow;
        result.detail = "reading its text took longer than " + std::to_string(time_limit.count()) + " ms";
    }
    if (!result.read()) result.text.clear();
    guarded(ctx, [&] {
        fz_drop_device(ctx, dev);
        fz_drop_stext_page(ctx, page);
    });
    return result;
}

TextReader::TextReader(const SourceDocument& source)
    : document_(source, SourceDocument::SameFile{}), fonts_(document_.context()) {
    quirewell_load_text_maps(document_.context());
}

}  // namespace quirewell::internal
