/*
 * Treats a plan's parts as cuts between pages, adds or removes one cut, and writes the result as a
 * page list such as 1-3,4-z. plan_cuts and toggle_cut both need parts in page order without
 * overlap, which ordered_spans checks; otherwise they return no cuts or no text.
 */
#include "plan_cuts.h"

namespace quirewell {

namespace {

// The parts' pages, or none when they overlap, are out of page order or lie
// outside the document.
std::optional<std::vector<PageSpan>> ordered_spans(const std::vector<PlanPart>& parts, int total_pages) {
    std::vector<PageSpan> spans;
    if (parts.empty()) {
        // A plan without parts counts as one span, so a first cut has something to divide.
        if (total_pages > 0) spans.push_back(PageSpan{1, total_pages, 0});
        return spans;
    }
    spans.reserve(parts.size());
    int previous_last = 0;
    for (const PlanPart& part : parts) {
        if (part.first <= previous_last || part.last < part.first || part.last > total_pages) return std::nullopt;
        spans.push_back(PageSpan{part.first, part.last, 0});
        previous_last = part.last;
    }
    return spans;
}

}  // namespace

std::vector<int> plan_cuts(const std::vector<PlanPart>& parts, int total_pages) {
    std::vector<int> cuts;
    const std::optional<std::vector<PageSpan>> spans = ordered_spans(parts, total_pages);
    if (!spans) return cuts;
    // Parts 1-3 and 4-8 give a cut at 4; with 1-3 and 5-8 the gap is no cut.
    for (size_t i = 1; i < spans->size(); ++i)
        if ((*spans)[i].first == (*spans)[i - 1].last + 1) cuts.push_back((*spans)[i].first);
    return cuts;
}

std::optional<std::string> toggle_cut(const std::vector<PlanPart>& parts, int total_pages, int page) {
    if (page < 2 || page > total_pages) return std::nullopt;
    std::optional<std::vector<PageSpan>> found = ordered_spans(parts, total_pages);
    if (!found) return std::nullopt;
    std::vector<PageSpan>& spans = *found;
    for (size_t i = 0; i < spans.size(); ++i) {
        PageSpan& span = spans[i];
        // Cutting 1-10 at 4 leaves 1-3 and inserts 4-10 after it.
        if (span.first < page && page <= span.last) {
            const PageSpan tail{page, span.last, 0};
            span.last = page - 1;
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return ranges_text(spans, total_pages);
        }
        if (span.first == page) {
            // A part that follows a gap, or comes first, has no adjoining part to merge with.
            if (i == 0 || spans[i - 1].last != page - 1) return std::nullopt;
            spans[i - 1].last = span.last;
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
            return ranges_text(spans, total_pages);
        }
    }
    return std::nullopt;
}

std::string ranges_text(const std::vector<PageSpan>& spans, int total_pages) {
    std::string text;
    text.reserve(spans.size() * 8);
    for (const PageSpan& span : spans) {
        if (!text.empty()) text += ',';
        text += std::to_string(span.first);
        if (span.last == span.first) continue;
        text += '-';
        // The last page is written as z when it ends a range; alone it keeps its number.
        text += span.last == total_pages ? std::string("z") : std::to_string(span.last);
    }
    return text;
}

}  // namespace quirewell
