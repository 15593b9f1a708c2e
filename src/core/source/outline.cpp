#include "source/outline.h"

#include <algorithm>

#include "base/budgets.h"
#include "base/guard.h"
#include "source/destinations.h"

namespace quirewell::internal {

namespace {

// Deeper outlines than this are taken for loops through direct objects.
constexpr int kMaxLevel = budgets::kMaxOutlineLevel;

// A bookmark still to be read: its reference, and where it hangs.
struct Pending {
    pdf_obj* ref;
    int parent;
    int level;
};

// What MuPDF tells of one bookmark; plain data, filled inside guarded().
struct ItemFields {
    const char* title = nullptr;
    int count = 0;
    int page_num = 0;  // the object number of the page it leads to, 0 for none
    pdf_obj* first = nullptr;
    pdf_obj* next = nullptr;
};

}  // namespace

Outline Outline::read(fz_context* ctx, pdf_document* doc, pdf_obj* pages) {
    Outline outline;
    int len = 0;
    int page_count = 0;
    pdf_obj* top = nullptr;
    guarded(ctx, [&] {
        len = pdf_xref_len(ctx, doc);
        page_count = pdf_array_len(ctx, pages);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        top = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Outlines)), PDF_NAME(First));
    });
    if (!top) return outline;
    // The page each page object stands for (its first listing), and for
    // each page that listing.
    std::vector<int> page_of(static_cast<size_t>(len), -1);
    outline.first_listing_.resize(static_cast<size_t>(page_count));
    for (int i = 0; i < page_count; ++i) {
        int num = 0;
        guarded(ctx, [&] {
            pdf_obj* page = pdf_array_get(ctx, pages, i);
            num = pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
        });
        if (num > 0 && num < len && page_of[num] < 0) page_of[num] = i;
        outline.first_listing_[static_cast<size_t>(i)] = num > 0 && num < len ? page_of[num] : i;
    }
    std::vector<char> seen(static_cast<size_t>(len), 0);
    std::vector<Pending> pending{{top, -1, 1}};
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        int num = 0;
        guarded(ctx, [&] { num = pdf_is_indirect(ctx, at.ref) ? pdf_to_num(ctx, at.ref) : 0; });
        if (num <= 0 || num >= len || seen[num]) continue;
        seen[num] = 1;
        ItemFields fields;
        guarded(ctx, [&] {
            pdf_obj* item = pdf_resolve_indirect(ctx, at.ref);
            if (!pdf_is_dict(ctx, item)) return;
            fields.title = pdf_dict_get_text_string(ctx, item, PDF_NAME(Title));
            fields.count = pdf_dict_get_int(ctx, item, PDF_NAME(Count));
            fields.first = pdf_dict_get(ctx, item, PDF_NAME(First));
            fields.next = pdf_dict_get(ctx, item, PDF_NAME(Next));
            pdf_obj* page = pdf_array_get(ctx, bookmark_destination(ctx, doc, item), 0);
            if (pdf_is_indirect(ctx, page)) fields.page_num = pdf_to_num(ctx, page);
        });
        OutlineEntry entry;
        entry.num = num;
        entry.parent = at.parent;
        entry.level = at.level;
        entry.open = fields.count > 0;
        if (fields.title) entry.title = fields.title;
        if (fields.page_num > 0 && fields.page_num < len) entry.page = page_of[fields.page_num];
        const int index = static_cast<int>(outline.entries_.size());
        outline.entries_.push_back(std::move(entry));
        // The entries below come before the next one: document order.
        if (fields.next) pending.push_back({fields.next, at.parent, at.level});
        if (fields.first && at.level < kMaxLevel) pending.push_back({fields.first, index, at.level + 1});
    }
    // Entries by page, counted and then placed (a counting sort).
    outline.page_start_.assign(static_cast<size_t>(page_count) + 1, 0);
    for (const OutlineEntry& entry : outline.entries_)
        if (entry.page >= 0) ++outline.page_start_[static_cast<size_t>(entry.page) + 1];
    for (size_t i = 1; i < outline.page_start_.size(); ++i)
        outline.page_start_[i] += outline.page_start_[i - 1];
    outline.by_page_.resize(static_cast<size_t>(outline.page_start_.back()));
    std::vector<int> filled(outline.page_start_.begin(), outline.page_start_.end() - 1);
    for (size_t e = 0; e < outline.entries_.size(); ++e) {
        const int page = outline.entries_[e].page;
        if (page >= 0)
            outline.by_page_[static_cast<size_t>(filled[static_cast<size_t>(page)]++)] = static_cast<int>(e);
    }
    return outline;
}

PartOutline Outline::for_part(int first, int last, std::vector<unsigned>* marks, unsigned* round) const {
    PartOutline part;
    if (entries_.empty()) return part;
    ++*round;
    // Marks after the entries' stand for pages: a page the tree lists twice
    // has its bookmarks under its first listing, looked at once per part.
    const int pages = static_cast<int>(page_start_.size()) - 1;
    if (marks->size() != entries_.size() + static_cast<size_t>(pages)) {
        marks->assign(entries_.size() + static_cast<size_t>(pages), 0);
        *round = 1;
    }
    std::vector<int> kept;
    for (int listed = std::max(first, 0); listed <= last && listed < pages; ++listed) {
        const int page = first_listing_[static_cast<size_t>(listed)];
        unsigned& page_mark = (*marks)[entries_.size() + static_cast<size_t>(page)];
        if (page_mark == *round) continue;
        page_mark = *round;
        for (int at = page_start_[static_cast<size_t>(page)]; at < page_start_[static_cast<size_t>(page) + 1];
             ++at) {
            for (int e = by_page_[static_cast<size_t>(at)];
                 e >= 0 && (*marks)[static_cast<size_t>(e)] != *round;
                 e = entries_[static_cast<size_t>(e)].parent) {
                (*marks)[static_cast<size_t>(e)] = *round;
                kept.push_back(e);
            }
        }
    }
    if (kept.empty()) return part;
    std::sort(kept.begin(), kept.end());
    const size_t n = kept.size();
    part.src_num.resize(n);
    part.parent.assign(n, -1);
    part.first.assign(n, -1);
    part.last.assign(n, -1);
    part.prev.assign(n, -1);
    part.next.assign(n, -1);
    part.count.assign(n, 0);
    // Document order puts every entry after the one above it, which is kept
    // too: its place is found among the entries before.
    for (size_t i = 0; i < n; ++i) {
        const OutlineEntry& entry = entries_[static_cast<size_t>(kept[i])];
        part.src_num[i] = entry.num;
        if (entry.parent >= 0) {
            const auto above = std::lower_bound(kept.begin(), kept.begin() + static_cast<long>(i),
                                                entry.parent);
            part.parent[i] = static_cast<int>(above - kept.begin());
        }
        int& last_below = part.parent[i] >= 0 ? part.last[static_cast<size_t>(part.parent[i])]
                                              : part.top_last;
        int& first_below = part.parent[i] >= 0 ? part.first[static_cast<size_t>(part.parent[i])]
                                               : part.top_first;
        if (last_below >= 0) {
            part.next[static_cast<size_t>(last_below)] = static_cast<int>(i);
            part.prev[i] = last_below;
        } else {
            first_below = static_cast<int>(i);
        }
        last_below = static_cast<int>(i);
    }
    // The entries shown below each one, from the deepest up: an entry counts
    // itself, and what is shown below it when it is open.
    std::vector<int> shown(n, 0);
    for (size_t i = n; i-- > 0;) {
        const bool open = entries_[static_cast<size_t>(kept[i])].open;
        if (shown[i] > 0) part.count[i] = open ? shown[i] : -shown[i];
        const int adds = 1 + (open ? shown[i] : 0);
        if (part.parent[i] >= 0)
            shown[static_cast<size_t>(part.parent[i])] += adds;
        else
            part.top_count += adds;
    }
    return part;
}

}  // namespace quirewell::internal
