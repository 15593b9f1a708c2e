#include "quirewell/plan_cuts.h"

namespace quirewell {

namespace {

// The parts' pages, or none when they overlap, are out of page order or lie
// outside the document.
std::optional<std::vector<PageSpan>> ordered_spans(const std::vector<PlanPart>& parts, int total_pages) {
    std::vector<PageSpan> spans;
    if (parts.empty()) {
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
        if (span.first < page && page <= span.last) {
            const PageSpan tail{page, span.last, 0};
            span.last = page - 1;
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return ranges_text(spans, total_pages);
        }
        if (span.first == page) {
            if (i == 0 || spans[i - 1].last != page - 1) return std::nullopt;
            spans[i - 1].last = span.last;
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
            return ranges_text(spans, total_pages);
        }
    }
    return std::nullopt;
}

namespace {

std::string page_text(int page, int total_pages) {
    return page == total_pages ? std::string("z") : std::to_string(page);
}

// One part as an item of the list: "3", "1-4" or "12-z".
std::string part_text(const PageSpan& span, int total_pages) {
    if (span.first == span.last) return std::to_string(span.first);
    return std::to_string(span.first) + '-' + page_text(span.last, total_pages);
}

int pages_in(const PageSpan& span) { return span.last - span.first + 1; }

}  // namespace

std::string ranges_text(const std::vector<PageSpan>& spans, int total_pages) {
    // Each part is an item ("3", "1-4"), or a run of parts that follow one
    // another, at least two of N pages and then maybe one shorter, is one
    // item "A-B/N". Of the ways to write the list, the shortest is chosen, working
    // from the end: for each part, the best of writing it alone, as the start
    // of its longest run of equal parts, or of that run with the shorter
    // part after it. Cutting a run shorter never helps, since what follows
    // would start a run of the same parts.
    const size_t n = spans.size();
    const auto follows = [&](size_t i) { return spans[i].first == spans[i - 1].last + 1; };
    std::vector<size_t> equal_end(n + 1, 0);  // one past the last part of i's run of equal parts
    for (size_t i = n; i-- > 0;) {
        equal_end[i] = i + 1 < n && follows(i + 1) && pages_in(spans[i + 1]) == pages_in(spans[i])
                           ? equal_end[i + 1]
                           : i + 1;
    }
    const auto run_text = [&](size_t i, size_t end) {
        return std::to_string(spans[i].first) + '-' + page_text(spans[end - 1].last, total_pages) + '/' +
               std::to_string(pages_in(spans[i]));
    };
    std::vector<size_t> length(n + 1, 0);  // of the best text for parts i.. with a comma after each item
    std::vector<size_t> next(n + 1, n);    // one past the parts the first item of that text holds
    for (size_t i = n; i-- > 0;) {
        length[i] = part_text(spans[i], total_pages).size() + 1 + length[i + 1];
        next[i] = i + 1;
        size_t ends[2] = {equal_end[i], equal_end[i]};
        const size_t after = equal_end[i];
        if (after < n && follows(after) && pages_in(spans[after]) < pages_in(spans[i])) ends[1] = after + 1;
        for (const size_t end : ends) {
            if (equal_end[i] < i + 2) break;  // "1-z/8" for 1-8,9-12 is shorter but harder to read
            const size_t candidate = run_text(i, end).size() + 1 + length[end];
            if (candidate < length[i]) {
                length[i] = candidate;
                next[i] = end;
            }
        }
    }
    std::string text;
    text.reserve(n > 0 ? length[0] : 0);
    for (size_t i = 0; i < n; i = next[i]) {
        if (!text.empty()) text += ',';
        text += next[i] == i + 1 ? part_text(spans[i], total_pages) : run_text(i, next[i]);
    }
    return text;
}

}  // namespace quirewell
