#include "quirewell/plan_cuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quirewell/split_plan.h"

namespace quirewell {
namespace {

std::vector<PlanPart> ranges(const std::string& list, int total_pages) {
    return make_split_plan(PlanOptions{PlanKind::Ranges, list, std::nullopt}, total_pages, "doc").parts;
}

// The parts' pages as "1-4,5,6-9".
std::string spans(const std::vector<PlanPart>& parts) {
    std::string text;
    for (const PlanPart& part : parts) {
        if (!text.empty()) text += ',';
        text += std::to_string(part.first);
        if (part.last != part.first) text += '-' + std::to_string(part.last);
    }
    return text;
}

struct ToggleCase {
    PlanKind kind;
    std::string value;
    int total_pages;
    int page;
    std::optional<std::string> expected;  // none: nothing to toggle there
};

TEST(PlanCuts, ToggleGivesTheRangesThatMakeTheNewPlan) {
    const std::vector<ToggleCase> cases = {
        // Adding a cut inside a part, removing one between two parts.
        {PlanKind::Pages, "", 5, 3, "1,2-3,4,5"},
        {PlanKind::Pages, "", 2, 2, "1-z"},
        {PlanKind::Every, "4", 12, 3, "1-4/2,5-z/4"},
        {PlanKind::Pages, "", 15000, 2, "1-2,3-z/1"},
        {PlanKind::Pages, "", 15000, 7500, "1-7498/1,7499-7500,7501-z/1"},
        {PlanKind::Every, "4", 12, 5, "1-8,9-z"},
        {PlanKind::Every, "4", 12, 9, "1-4,5-z"},
        {PlanKind::At, "5", 10, 10, "1-4,5-9,10"},
        {PlanKind::At, "5", 10, 2, "1,2-4,5-z"},
        {PlanKind::Ranges, "1-z", 15000, 15000, "1-14999,15000"},
        // Gaps between parts stay out of every part.
        {PlanKind::Ranges, "1-3,7,10-z", 12, 11, "1-3,7,10,11-z"},
        {PlanKind::Ranges, "1-3,7,10-z", 12, 2, "1,2-3,7,10-z"},
        // Nothing to toggle: outside the pages, in or at the edge of a gap,
        // a part's first page after a gap, overlapping or unordered parts.
        {PlanKind::Pages, "", 5, 1, std::nullopt},
        {PlanKind::Pages, "", 5, 6, std::nullopt},
        {PlanKind::Ranges, "1-3,7,10-z", 12, 5, std::nullopt},
        {PlanKind::Ranges, "1-3,7,10-z", 12, 4, std::nullopt},
        {PlanKind::Ranges, "1-3,7,10-z", 12, 7, std::nullopt},
        {PlanKind::Ranges, "1-3,7,10-z", 12, 8, std::nullopt},
        {PlanKind::Ranges, "1-6,5-9", 9, 3, std::nullopt},
        {PlanKind::Ranges, "5-6,1-4", 9, 2, std::nullopt},
    };
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.value + " over " + std::to_string(c.total_pages) + ", page " + std::to_string(c.page));
        const SplitPlan plan = make_split_plan(PlanOptions{c.kind, c.value, std::nullopt}, c.total_pages, "doc");
        const std::optional<std::string> text = toggle_cut(plan.parts, c.total_pages, c.page);
        EXPECT_EQ(text, c.expected);
        if (!text) continue;
        // The text is what the window puts in its ranges field: it must make
        // the plan with the cut toggled, and toggling again gives the old parts.
        const std::vector<PlanPart> toggled = ranges(*text, c.total_pages);
        const std::optional<std::string> back = toggle_cut(toggled, c.total_pages, c.page);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(spans(ranges(*back, c.total_pages)), spans(plan.parts));
    }
}

TEST(PlanCuts, RangesTextIsShortAndGivesExactlyTheParts) {
    struct TextCase {
        std::vector<PageSpan> spans;
        int total_pages;
        std::string expected;
    };
    const std::vector<TextCase> cases = {
        {{{1, 10}, {11, 20}, {21, 25}}, 25, "1-z/10"},
        {{{1, 4}, {5, 6}, {7, 8}, {9, 9}}, 9, "1-4,5-z/2"},
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {11, 11}, {12, 12}, {13, 13}, {14, 14}}, 20, "1-4/1,11-14/1"},
        {{{1, 8}, {9, 12}}, 12, "1-8,9-z"},  // one part of 8 and a shorter one: no run
        {{{2, 3}, {4, 5}, {6, 6}}, 7, "2-6/2"},
        {{{1, 1}, {2, 2}}, 2, "1,2"},  // as short as "1-z/1", and plainer
        {{{5, 5}, {7, 9}}, 9, "5,7-z"},
        {{}, 3, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ranges_text(c.spans, c.total_pages), c.expected);
    }

    // Any parts in page order, with or without gaps, come back exactly.
    unsigned seed = 7;
    const auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(below));
    };
    for (int round = 0; round < 300; ++round) {
        const int total = 1 + next(60);
        std::vector<PageSpan> spans;
        const int size = 1 + next(4);
        for (int page = 1; page <= total;) {
            const int pages = next(3) == 0 ? 1 + next(5) : size;  // mostly runs of equal parts
            const int last = std::min(total, page + pages - 1);
            if (next(6) != 0) spans.push_back(PageSpan{page, last, 0});  // else a gap
            page = last + 1;
        }
        if (spans.empty()) continue;
        const std::string text = ranges_text(spans, total);
        SCOPED_TRACE(text + " over " + std::to_string(total));
        const std::vector<PlanPart> parts = ranges(text, total);
        ASSERT_EQ(parts.size(), spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(parts[i].first, spans[i].first);
            EXPECT_EQ(parts[i].last, spans[i].last);
        }
    }
}

TEST(PlanCuts, PlanWithoutPartsIsTheWholeDocument) {
    // A size plan has no parts until the split measured them.
    const SplitPlan plan = make_split_plan(PlanOptions{PlanKind::MaxSize, "10M", std::nullopt}, 8, "doc");
    ASSERT_TRUE(plan.parts.empty());
    EXPECT_EQ(toggle_cut(plan.parts, 8, 4), "1-3,4-z");
    EXPECT_EQ(toggle_cut({}, 0, 1), std::nullopt);
}

TEST(PlanCuts, CutsAreWherePartsMeet) {
    EXPECT_EQ(plan_cuts(ranges("1-4,5-11,12-z", 20), 20), (std::vector<int>{5, 12}));
    EXPECT_EQ(plan_cuts(ranges("1-3,7,8-z", 12), 12), (std::vector<int>{8}));
    EXPECT_EQ(plan_cuts(ranges("5-6,1-4", 9), 9), std::vector<int>{});
    EXPECT_EQ(plan_cuts({}, 9), std::vector<int>{});
}

}  // namespace
}  // namespace quirewell
