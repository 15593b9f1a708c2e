/*
 * Turns a typed split option into the page parts of a document. The option text is parsed and
 * checked on its own first, so check_plan_options can refuse a bad value before a document is
 * open; make_split_plan parses it the same way, resolves page references against the page count
 * and builds parts according to the kind. Both make_split_plan and set_plan_parts finish with
 * name_parts, once the parts are in place. Option errors are thrown as PlanError, whose kind
 * separates a bad value from a page out of range or a document with nothing to split at.
 */
#include "quirewell/split_plan.h"

#include "plan/part_names.h"
#include "plan/plan_text.h"
#include "plan/text_pattern.h"

#include <algorithm>
#include <climits>

namespace quirewell {

using internal::fold_case;
using internal::kWhiteSpace;
using internal::quoted;
using internal::trim;

namespace {

// Since this does not return, the code after a failed check can take the value as good without a
// return of its own.
[[noreturn]] void bad_value(const std::string& message) {
    throw PlanError(PlanError::Kind::BadValue, message);
}

// Empty text counts as no number, so callers need no check of their own for it. Signs, spaces and
// decimal points fail too, which leaves saturated_number nothing but digits to read.
bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a string of digits, held at INT_MAX when larger: no document
// has that many pages, so a huge page number is simply past the end, and a
// huge count or level takes everything.
int saturated_number(const std::string& digits) {
    // Clamping after each digit keeps value * 10 + 9 well inside a long long however long the text
    // is: 99999999999 ends at 2147483647 instead of wrapping.
    long long value = 0;
    for (const char c : digits) {
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// Page lists

// One page of a list: counted from the start (7) or from the end (z, r2).
struct PageRef {
    bool from_end = false;
    int number = 0;  // from the start: the page; from the end: 1 for the last
};

// One item of a list as typed, with its pages.
struct ListItem {
    // Trimmed but with its /N, for error messages to quote.
    std::string text;
    // A single page has the same reference at both ends.
    PageRef first;
    PageRef last;
    bool is_range = false;
    int part_pages = 0;  // A-B/N: the range cut into parts of N pages; 0: the item is one part
};

// The page a reference names in a document of `total` pages; below 1 when an
// rN reaches before the first page.
long long resolve(const PageRef& ref, int total) {
    // In a document of 10 pages z gives 10, r10 gives 1 and r12 gives -1, which page_in_document
    // reports as before the first page.
    return ref.from_end ? static_cast<long long>(total) - ref.number + 1 : ref.number;
}

// `text` is one end of a range or a single page, and `item` is the whole entry around it, so that
// an error about the x in 3-x quotes 3-x. The letter z is stored as r1, which leaves two forms to
// resolve.
PageRef parse_page(const std::string& text, const std::string& item, const char* examples) {
    if (text == "z") return PageRef{true, 1};
    const bool from_end = !text.empty() && text[0] == 'r';
    const std::string digits = from_end ? text.substr(1) : text;
    // A lone r leaves no digits behind and is refused here.
    if (!all_digits(digits)) {
        bad_value(quoted(item) + " is not a page (such as " + examples + ")");
    }
    const int number = saturated_number(digits);
    // Zero has to stop here: resolve would turn r0 into total + 1, and the message would then
    // speak of a page past the end.
    if (number == 0) {
        bad_value(quoted(item) +
                  (from_end ? " names page r0: r1 is the last page" : " names page 0: pages count from 1"));
    }
    return PageRef{from_end, number};
}

// Reads a comma-separated list. Empty items ("1,,3", a trailing comma) are
// passed over; a list with no item at all is an error.
std::vector<ListItem> parse_list(const std::string& value, bool ranges_allowed) {
    const char* examples = ranges_allowed ? "7, 1-3, 10-z, 3-z/1 or r2" : "7, z or r2";
    std::vector<ListItem> items;
    std::size_t start = 0;
    // The test includes size() itself because an empty value or a trailing comma leaves one last
    // empty item there, which is a valid substr position. After the last item start becomes size()
    // + 1 and the loop ends.
    while (start <= value.size()) {
        auto comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        const std::string text = trim(value.substr(start, comma - start), " \t");
        start = comma + 1;
        if (text.empty()) continue;

        ListItem item;
        item.text = text;
        // "A-B/N": the range cut into parts of N pages, the last one shorter
        // when N does not divide it; a run of clicked cuts reads this way.
        std::string pages = text;
        const auto slash = text.find('/');
        // Without ranges the slash stays in the text, so 3/1 fails in parse_page as not being a
        // page. A second slash ends up in the count and fails the digits test.
        if (ranges_allowed && slash != std::string::npos) {
            const std::string count = trim(text.substr(slash + 1), " \t");
            pages = trim(text.substr(0, slash), " \t");
            if (!all_digits(count)) {
                bad_value(quoted(text) + " does not end in a number of pages per part (such as 3-z/1)");
            }
            item.part_pages = saturated_number(count);
            if (item.part_pages == 0)
                bad_value(quoted(text) + " cuts parts of 0 pages: a part has at least 1 page");
            // A single page with /N is refused before its page is parsed, so past this block an
            // item without a dash has no slash cut off and `pages` equals `text`.
            if (pages.find('-') == std::string::npos) {
                bad_value(quoted(text) + " cuts one page into parts: /N follows a range (such as 3-z/1)");
            }
        }
        const auto dash = pages.find('-');
        if (dash == std::string::npos) {
            item.first = item.last = parse_page(text, text, examples);
        } else if (!ranges_allowed) {
            bad_value(quoted(text) + " is a range: a part starts at one page (such as " + examples + ")");
        } else {
            const std::string from = trim(pages.substr(0, dash), " \t");
            const std::string to = trim(pages.substr(dash + 1), " \t");
            // The cut is at the first dash, so 1-2-3 leaves a second one in `to`. An open end such
            // as 3- is refused, not read as running to the last page.
            if (from.empty() || to.empty() || to.find('-') != std::string::npos) {
                bad_value(quoted(text) + " is not a page or a range of pages (such as " + examples + ")");
            }
            item.first = parse_page(from, text, examples);
            item.last = parse_page(to, text, examples);
            item.is_range = true;
            // Two ends counted the same way are reversed whatever the page count.
            if (item.first.from_end == item.last.from_end &&
                (item.first.from_end ? item.first.number < item.last.number
                                     : item.first.number > item.last.number)) {
                bad_value(quoted(text) + " is a reversed range: its first page comes after its last");
            }
        }
        items.push_back(item);
    }
    if (items.empty()) bad_value(quoted(value) + " names no page");
    return items;
}

std::string pages_phrase(int total) { return std::to_string(total) + (total == 1 ? " page" : " pages"); }

// The page `ref` of `item` names, checked against the document.
int page_in_document(const PageRef& ref, const std::string& item, int total) {
    const long long page = resolve(ref, total);
    if (page < 1) {
        throw PlanError(PlanError::Kind::PageOutOfRange,
                        quoted(item) + " is before the first page: the document has " + pages_phrase(total));
    }
    if (page > total) {
        throw PlanError(PlanError::Kind::PageOutOfRange,
                        quoted(item) + " is past the end: the document has " + pages_phrase(total));
    }
    // The value now lies between 1 and total, so narrowing it to int loses nothing.
    return static_cast<int>(page);
}

// ---------------------------------------------------------------------------
// Options

// The options read once; what every plan is built from.
struct ParsedOptions {
    // Stays 1 for PlanKind::Pages, which lets make_split_plan use one loop for both that kind and
    // Every.
    int every = 1;
    std::vector<ListItem> items;
    // The deepest level to split at; level 2 takes levels 1 and 2.
    int level = 1;
    std::uint64_t max_size = 0;
    bool captures = false;  // AtText: the pattern has a capture group
};

// Looks at the options alone, with no page count, so it can show that a value is well formed but
// not that its pages exist. Throws PlanError at the first fault.
ParsedOptions parse_options(const PlanOptions& options) {
    ParsedOptions parsed;
    const std::string value = trim(options.value, " \t");
    switch (options.kind) {
        case PlanKind::Pages:
        // These kinds take no value; text given with them is passed over.
        case PlanKind::AtBlank:
            break;
        case PlanKind::Every:
            if (!all_digits(value)) bad_value(quoted(value) + " is not a number of pages");
            parsed.every = saturated_number(value);
            if (parsed.every == 0) bad_value(quoted(value) + " pages per part: a part has at least 1 page");
            break;
        case PlanKind::At:
        case PlanKind::Ranges:
            // A list for At names the pages where parts start, so ranges are allowed for the
            // Ranges kind alone.
            parsed.items = parse_list(value, options.kind == PlanKind::Ranges);
            break;
        case PlanKind::Bookmarks:
            // No value means the default, level 1.
            if (value.empty()) break;
            if (!all_digits(value))
                bad_value(quoted(value) + " is not a bookmark level (1 is the top level)");
            parsed.level = saturated_number(value);
            if (parsed.level == 0) bad_value(quoted(value) + " is not a bookmark level: 1 is the top level");
            break;
        case PlanKind::MaxSize:
            parsed.max_size = parse_size(value);
            break;
        case PlanKind::AtText:
            // As typed: a space may be part of what is looked for.
            parsed.captures = internal::TextPattern(options.value).captures();
            break;
    }
    // Checked for each kind, after the value, so a bad value is reported before a bad template.
    if (options.name_template) internal::check_name_template(*options.name_template);
    return parsed;
}

// With level 1 bookmarks on pages 3 and 7 of 10, the parts are 1-2 as front matter, then 3-6 and
// 7-10.
std::vector<PlanPart> bookmark_parts(const std::vector<Bookmark>& bookmarks, int level, int total) {
    if (bookmarks.empty()) throw PlanError(PlanError::Kind::NoBookmarks, "the document has no bookmarks");
    // Pointers into `bookmarks`, which stays unchanged while they are in use; sorting them leaves
    // the outline's own order alone.
    std::vector<const Bookmark*> usable;
    for (const Bookmark& bookmark : bookmarks) {
        // A bookmark without a page, or with one outside the document, is passed over; it is an
        // error only when no usable one remains. The test for a page must come before the reads of
        // its value.
        if (bookmark.level >= 1 && bookmark.level <= level && bookmark.page && *bookmark.page >= 1 &&
            *bookmark.page <= total) {
            usable.push_back(&bookmark);
        }
    }
    if (usable.empty()) {
        const std::string levels = level == 1 ? "level 1" : "levels 1 to " + std::to_string(level);
        throw PlanError(PlanError::Kind::NoBookmarks,
                        "none of the document's bookmarks of " + levels + " leads to one of its pages");
    }
    // An outline need not follow the pages: parts go in page order, and of
    // the bookmarks on one page the first in the outline names the part.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const Bookmark* a, const Bookmark* b) { return *a->page < *b->page; });
    // unique compares neighbours only, so it depends on the sort above.
    usable.erase(std::unique(usable.begin(), usable.end(),
                             [](const Bookmark* a, const Bookmark* b) { return *a->page == *b->page; }),
                 usable.end());
    std::vector<PlanPart> parts;
    // The pages before the first bookmark (a cover, a title page, a table of
    // contents) are a part of their own, named as books name them.
    if (*usable.front()->page > 1) parts.push_back(PlanPart{1, *usable.front()->page - 1, kFrontMatter, ""});
    for (std::size_t i = 0; i < usable.size(); ++i) {
        // The starts are distinct and ascending by now, so the next start minus 1 is never before
        // this start.
        const int last = i + 1 < usable.size() ? *usable[i + 1]->page - 1 : total;
        parts.push_back(PlanPart{*usable[i]->page, last, usable[i]->title, ""});
    }
    return parts;
}

// The runs of pages between the blank ones.
std::vector<PlanPart> parts_between_blanks(std::vector<int> blank_pages, int total) {
    // The list was taken by value, so this sorts a copy. With blanks 1, 4 and 5 in 8 pages, the
    // parts come out as 2-3 and 6-8; the blank pages belong to no part.
    std::sort(blank_pages.begin(), blank_pages.end());
    std::vector<PlanPart> parts;
    int first = 1;  // the first page of the run being gathered
    auto blank = blank_pages.begin();
    for (int page = 1; page <= total; ++page) {
        while (blank != blank_pages.end() && *blank < page) ++blank;
        // The loop above has moved past smaller entries, which also disposes of duplicates and of
        // numbers below 1.
        if (blank == blank_pages.end() || *blank != page) continue;
        // Nothing is added when the run is empty, as at a blank first page or the second of two
        // blanks in a row.
        if (page > first) parts.push_back(PlanPart{first, page - 1, "", ""});
        first = page + 1;
    }
    if (first <= total) parts.push_back(PlanPart{first, total, "", ""});
    // A document of 0 pages gives an empty list without an error.
    if (parts.empty() && total > 0)
        throw PlanError(PlanError::Kind::AllBlank,
                        "every page of the document is blank: there is no part to write");
    return parts;
}

// A part at each page that matches; with a capture group, a page that
// captures what the part in progress captured goes on with it.
std::vector<PlanPart> parts_at_matches(std::vector<TextMatch> matches, bool captures, int total) {
    // The sort is stable so that, of several matches on one page, the first one given decides; the
    // loop skips the others.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const TextMatch& a, const TextMatch& b) { return a.page < b.page; });
    std::vector<PlanPart> parts;
    bool matched = false;  // parts.back() starts at a match
    int page = 0;          // the last page looked at
    for (const TextMatch& found : matches) {
        // As `page` starts at 0, this drops page numbers below 1 together with repeats of a page.
        if (found.page <= page || found.page > total) continue;
        page = found.page;
        // Captures A, A, B on pages 1, 2, 3 of 4 give parts 1-2 and 3-4. The comparison is with
        // the part in progress alone, so A, B, A makes three parts.
        if (captures && matched && parts.back().match == found.match) continue;
        // Pages before the first match become a part of their own, with no match set.
        if (parts.empty() && page > 1) parts.push_back(PlanPart{1, page - 1, "", ""});
        if (!parts.empty()) parts.back().last = page - 1;
        // The part runs to the end of the document for now; the next match that starts a part
        // shortens it.
        parts.push_back(PlanPart{page, total, "", ""});
        parts.back().match = found.match;
        matched = true;
    }
    // Matches that all lie outside the document end here too.
    if (!matched) throw PlanError(PlanError::Kind::NoMatch, "no page's text matches the pattern");
    return parts;
}

}  // namespace

// Throws the PlanError that make_split_plan would throw for the same option text; the parsed
// result is dropped.
void check_plan_options(const PlanOptions& options) { parse_options(options); }

// The bookmarks, blank pages and matches each serve one kind, so a caller can leave the other
// lists empty. The matches must come from the pattern in `options`, because its capture group
// decides how they are joined into parts.
SplitPlan make_split_plan(const PlanOptions& options, int total_pages, const std::string& base,
                          const std::vector<Bookmark>& bookmarks, const std::vector<int>& blank_pages,
                          const std::vector<TextMatch>& matches) {
    const ParsedOptions parsed = parse_options(options);
    SplitPlan plan;
    plan.kind = options.kind;
    plan.total_pages = total_pages;
    plan.base = base;
    plan.name_template = options.name_template;
    auto& parts = plan.parts;
    switch (options.kind) {
        case PlanKind::Pages:
        case PlanKind::Every:
            // Held as long long because `every` can be INT_MAX, and adding that to a page number
            // would overflow an int. Ten pages by 4 give 1-4, 5-8 and 9-10.
            for (long long first = 1; first <= total_pages; first += parsed.every) {
                const long long last = std::min<long long>(first + parsed.every - 1, total_pages);
                parts.push_back(PlanPart{static_cast<int>(first), static_cast<int>(last), "", ""});
            }
            break;
        case PlanKind::At: {
            // Page 1 is a start whatever was typed, so no leading pages are lost: 4,8 in 10 pages
            // gives 1-3, 4-7 and 8-10. Typing 1 as well changes nothing, as duplicates are removed
            // below.
            std::vector<int> starts{1};
            for (const ListItem& item : parsed.items) {
                starts.push_back(page_in_document(item.first, item.text, total_pages));
            }
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            for (std::size_t i = 0; i < starts.size(); ++i) {
                const int last = i + 1 < starts.size() ? starts[i + 1] - 1 : total_pages;
                parts.push_back(PlanPart{starts[i], last, "", ""});
            }
            break;
        }
        case PlanKind::Ranges:
            // Parts keep the order typed, and ranges may overlap or repeat; nothing is sorted
            // here.
            for (const ListItem& item : parsed.items) {
                const int first = page_in_document(item.first, item.text, total_pages);
                const int last = page_in_document(item.last, item.text, total_pages);
                // Catches ranges whose ends are counted differently: 5-r3 is 5 to 8 in a document
                // of 10 pages, but 5 back to 4 in one of 6.
                if (first > last) {
                    bad_value(quoted(item.text) + " is a reversed range: it runs from page " +
                              std::to_string(first) + " back to page " + std::to_string(last));
                }
                if (item.part_pages == 0) {
                    parts.push_back(PlanPart{first, last, "", ""});
                    continue;
                }
                // The range 3-10/3 gives 3-5, 6-8 and 9-10. A huge N makes one part of the range,
                // and long long keeps the step from overflowing.
                for (long long start = first; start <= last; start += item.part_pages) {
                    const long long end = std::min<long long>(start + item.part_pages - 1, last);
                    parts.push_back(PlanPart{static_cast<int>(start), static_cast<int>(end), "", ""});
                }
            }
            break;
        case PlanKind::Bookmarks:
            parts = bookmark_parts(bookmarks, parsed.level, total_pages);
            break;
        case PlanKind::MaxSize:
            // The limit is recorded but no parts are made; set_plan_parts can put them in once
            // their spans are known.
            plan.max_size = parsed.max_size;
            break;
        case PlanKind::AtBlank:
            parts = parts_between_blanks(blank_pages, total_pages);
            // parts_between_blanks tidied its own copy, so the plan's list is filtered, sorted and
            // freed of duplicates separately.
            for (const int page : blank_pages)
                if (page >= 1 && page <= total_pages) plan.blank_pages.push_back(page);
            std::sort(plan.blank_pages.begin(), plan.blank_pages.end());
            plan.blank_pages.erase(std::unique(plan.blank_pages.begin(), plan.blank_pages.end()),
                                   plan.blank_pages.end());
            break;
        case PlanKind::AtText:
            parts = parts_at_matches(matches, parsed.captures, total_pages);
            // Keeps the matches that started no part as well, including several on one page.
            for (const TextMatch& found : matches)
                if (found.page >= 1 && found.page <= total_pages) plan.matches.push_back(found);
            std::stable_sort(plan.matches.begin(), plan.matches.end(),
                             [](const TextMatch& a, const TextMatch& b) { return a.page < b.page; });
            break;
    }
    internal::name_parts(plan);
    return plan;
}

// Replaces the parts with spans worked out elsewhere. Each span is checked against the page count,
// but not against its neighbours for order or overlap. A bad one throws std::out_of_range, not
// PlanError, and by then the old parts are gone and name_parts has not run.
void set_plan_parts(SplitPlan& plan, const std::vector<PageSpan>& spans) {
    plan.parts.clear();
    for (const PageSpan& span : spans) {
        if (span.first < 1 || span.first > span.last || span.last > plan.total_pages) {
            throw std::out_of_range("pages " + std::to_string(span.first) + "-" + std::to_string(span.last) +
                                    " are not a part of a document of " + pages_phrase(plan.total_pages));
        }
        plan.parts.push_back(PlanPart{span.first, span.last, "", "", span.size});
    }
    internal::name_parts(plan);
}

// Reads 10M as 10485760 bytes, 10MB as 10000000 and a bare 512 as 512 bytes. The result is at
// least 1.
std::uint64_t parse_size(const std::string& text) {
    const std::string value = trim(text, " \t");
    std::size_t digits_end = 0;
    while (digits_end < value.size() && value[digits_end] >= '0' && value[digits_end] <= '9') ++digits_end;
    if (digits_end == 0) {
        bad_value(quoted(value) + " is not a size: give bytes, or a number with K, M, G or T (such as 10M)");
    }
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < digits_end; ++i) {
        const unsigned digit = static_cast<unsigned>(value[i] - '0');
        // Tested before the multiplication, since unsigned arithmetic would wrap silently: number
        // * 10 + digit fits exactly when number is no larger than this quotient.
        if (number > (UINT64_MAX - digit) / 10) bad_value(quoted(value) + " is too large a size");
        number = number * 10 + digit;
    }
    // Caught ahead of the unit lookup, so that 1.5M gets advice about a smaller unit and not a
    // complaint about the unit ".5M".
    if (digits_end < value.size() && (value[digits_end] == '.' || value[digits_end] == ',')) {
        bad_value(quoted(value) + " is not a whole number: give a smaller unit (1536K, not 1.5M)");
    }
    const std::string unit = fold_case(value.substr(digits_end));
    static const std::pair<const char*, std::uint64_t> kUnits[] = {
        {"", 1},
        {"b", 1},
        {"k", 1ull << 10},
        {"kib", 1ull << 10},
        {"kb", 1000ull},
        {"m", 1ull << 20},
        {"mib", 1ull << 20},
        {"mb", 1000ull * 1000},
        {"g", 1ull << 30},
        {"gib", 1ull << 30},
        {"gb", 1000ull * 1000 * 1000},
        {"t", 1ull << 40},
        {"tib", 1ull << 40},
        {"tb", 1000ull * 1000 * 1000 * 1000},
    };
    const auto known = std::find_if(std::begin(kUnits), std::end(kUnits),
                                    [&](const auto& entry) { return unit == entry.first; });
    if (known == std::end(kUnits)) {
        bad_value(
            quoted(value) + " has an unknown unit, " + quoted(value.substr(digits_end)) +
            ": use K, M, G or T (powers of 1024), KB, MB, GB or TB (powers of 1000), or none for bytes");
    }
    if (number == 0) bad_value(quoted(value) + " is not a size a part can have: it must be 1 byte or more");
    // Dividing avoids the overflow being tested for, and no unit is 0. 16777215T still fits;
    // 16777216T would be 2^64 and is refused.
    if (number > UINT64_MAX / known->second) bad_value(quoted(value) + " is too large a size");
    return number * known->second;
}

std::string describe_pages(const PlanPart& part) {
    if (part.first == part.last) return "page " + std::to_string(part.first);
    return "pages " + std::to_string(part.first) + "-" + std::to_string(part.last);
}

// Pages 1, 2, 3, 7, 9, 10 become "1-3, 7, 9-10". The list should be ascending without repeats, as
// a plan's blank pages are; a repeated page would start a new run.
std::string page_runs(const std::vector<int>& pages) {
    std::string text;
    for (size_t i = 0; i < pages.size();) {
        size_t end = i;
        while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1) ++end;
        if (!text.empty()) text += ", ";
        text += std::to_string(pages[i]);
        if (end > i) text += "-" + std::to_string(pages[end]);
        i = end + 1;
    }
    return text;
}

}  // namespace quirewell
