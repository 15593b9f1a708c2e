#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The parts a split writes, planned before any file is touched: which pages go
// into which file, and what each file is called. Building a plan reads no file
// and takes about a microsecond a part (15,000 parts in a hundredth of a
// second), so the window can rebuild it on every keystroke.
namespace quirewell {

// How a document is cut into parts.
enum class PlanKind {
    Pages,      // one page per part: the plain split
    Every,      // parts of N pages, the last one may be shorter
    At,         // a new part starts at each listed page
    Ranges,     // each listed page or range is one part, in the order given
    Bookmarks,  // a new part starts at the page of each bookmark of level 1 to LEVEL
    MaxSize,    // consecutive pages, each part as large as fits under a size as written
    AtBlank,    // parts separated by blank pages, which are left out (a scanned batch)
    AtText,     // a new part starts at each page whose text matches a pattern (invoices)
};

// What the user asked for, as typed. Page lists take page numbers counted from
// 1, `z` for the last page and `rN` for the N-th page from the end (`r1` is
// the last), separated by commas; spaces around items and around `-` are
// ignored. A range list may also cut a range into equal parts: `A-B/N` is
// the parts of N pages from A to B, the last one shorter when N does not
// divide the range (`3-z/1`: pages 3 to the last, one part per page).
struct PlanOptions {
    PlanKind kind = PlanKind::Pages;
    // Every: N. At: pages ("5,12,30"). Ranges: pages and ranges ("1-3,7,10-z/2").
    // Bookmarks: the deepest level split at (empty: 1). MaxSize: a size as
    // parse_size() reads it. AtText: the pattern, a regular expression as RE2
    // reads it, searched in each page's text. Pages, AtBlank: unused.
    std::string value;
    // The file name of each part without ".pdf", from the fields {base}, {n},
    // {first}, {last}, {title} and {match}. None: the kind's default names.
    std::optional<std::string> name_template;
};

// A bookmark of the source, as the engine reads the outline: in document
// order, each with its depth and the page it leads to.
struct Bookmark {
    int level = 1;            // 1 for a top-level entry, 2 for its children, ...
    std::string title;        // UTF-8
    std::optional<int> page;  // counted from 1; none when it leads nowhere or into another file
};

// A page whose text matches the pattern of a PlanKind::AtText plan.
struct TextMatch {
    int page = 0;       // counted from 1
    std::string match;  // what {match} gives: the first capture group, or the whole match without one
};

// Pages first to last (counted from 1, both included).
struct PageSpan {
    int first = 0;
    int last = 0;
    std::uint64_t size = 0;  // the part's size in bytes as written, when measured
};

// The title of the part that holds the pages before a document's first
// bookmark.
inline constexpr const char* kFrontMatter = "Front matter";

struct PlanPart {
    int first = 0;          // the part's first page, counted from 1
    int last = 0;           // its last page; the part holds first..last in order
    std::string title;      // the title of the bookmark it starts at; empty otherwise
    std::string file_name;  // a safe file name, unique within the plan, ending in ".pdf"
    std::uint64_t size = 0;  // MaxSize: the part's size in bytes as measured; 0 otherwise
    // AtText: what the pattern matched on the part's first page (see
    // TextMatch); empty for the pages before the first match.
    std::string match = {};

    int page_count() const { return last - first + 1; }
};

struct SplitPlan {
    PlanKind kind = PlanKind::Pages;
    int total_pages = 0;         // the source's page count
    std::uint64_t max_size = 0;  // MaxSize: the limit in bytes; 0 otherwise
    // The parts in the order they are written. MaxSize: empty until the
    // engine has measured them and called set_plan_parts().
    std::vector<PlanPart> parts;
    // What the names are made from, kept for set_plan_parts().
    std::string base;
    std::optional<std::string> name_template;
    // AtBlank: the blank pages, left out of the parts (counted from 1, in
    // order); empty otherwise.
    std::vector<int> blank_pages;
    // AtText: the pages whose text matches, in order; empty otherwise.
    std::vector<TextMatch> matches;
    // AtBlank, AtText: what a person should know of how the pages were
    // judged, one sentence each without a final stop (a page that could not
    // be read is taken as not blank, and as matching nothing; pages with no
    // text at all are counted).
    std::vector<std::string> warnings;
};

// The error of a plan that cannot be made. what() says what is wrong and quotes
// the item at fault ("\"0\" names page 0: pages count from 1"); it does not
// name the option, which the caller knows. The console reports it as a usage
// error.
class PlanError : public std::invalid_argument {
public:
    enum class Kind {
        BadValue,        // the option's value is malformed, names page 0, a reversed range, ...
        BadTemplate,     // the name template can give no file name
        PageOutOfRange,  // a listed page lies outside the document
        NoBookmarks,     // the document has no bookmark to split at
        AllBlank,        // AtBlank: every page of the document is blank
        NoMatch,         // AtText: no page's text matches the pattern
    };

    PlanError(Kind kind, const std::string& message) : std::invalid_argument(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Checks everything about `options` that does not depend on the document:
// the value's syntax, page 0, ranges reversed whatever the page count, zero
// counts and sizes, unknown units, a pattern that does not compile and the
// name template. Throws PlanError (BadValue or BadTemplate).
void check_plan_options(const PlanOptions& options);

// Builds the plan for a document of `total_pages` pages whose file's base name
// is `base` (see base_name()); `bookmarks` is read for PlanKind::Bookmarks
// only, `blank_pages` (counted from 1) for PlanKind::AtBlank only: the parts
// are the runs of pages between blank pages, a run of blank pages being one
// separator, and blank pages at the start or the end make no part; without
// blank pages the document is one part; `matches` for PlanKind::AtText only:
// a part starts at each matching page, except that when the pattern has a
// capture group, a page that captures what the part in progress captured
// (the second page of invoice 1001) goes on with that part; the
// pages before the first match are a part without a match. Throws
// PlanError: everything check_plan_options() throws, then PageOutOfRange
// when a listed page is not in the document, AllBlank when every page is
// blank, NoMatch when no page matches, BadValue for a range
// that is reversed once `z` and `rN` are known, NoBookmarks when no
// bookmark of the levels asked for leads to a page. A MaxSize plan comes back
// with its limit and no parts.
//
// Default names: "{base}_page_{first}" for a part of one page (the plain
// split's names), "{base}_pages_{first}-{last}" for longer parts;
// "{base}_{match}" for a part that starts at a match (its default name is
// the positional one when the match is empty);
// "{base}_{n}_{title}" for bookmark parts ("{base}_{n} - {title}" when the
// title starts with a digit), "{base}_{n}" for a part without a title; the
// pages before the first bookmark are a part titled kFrontMatter. {n} has as
// many digits as the number of the last part. In every name, {base} is kept
// as it is; elsewhere (in {title} and {match} too) control characters and
// / \ : * ? " < > | become '_',
// spaces and dots are trimmed at both ends,
// an empty name becomes the part's pages ("pages_3-5"), and parts whose names
// would be equal (letter case aside, as Unicode simple case folding has it)
// get " (2)", " (3)", ... in page order. A name longer than 255 bytes of
// UTF-8 with its ".pdf" loses the end of its {base} first, by as much in
// every part (as page_file_base() cuts the plain split's), then the end of
// its {title}, then of its {match}, always at a character's end; the numbers and the template's
// own text are cut only when they alone are too long.
SplitPlan make_split_plan(const PlanOptions& options, int total_pages, const std::string& base,
                          const std::vector<Bookmark>& bookmarks = {},
                          const std::vector<int>& blank_pages = {},
                          const std::vector<TextMatch>& matches = {});

// Gives a MaxSize plan the parts the engine measured, in order, and names them
// as make_split_plan() names parts. Throws std::out_of_range for a span that is
// empty or outside the document.
void set_plan_parts(SplitPlan& plan, const std::vector<PageSpan>& spans);

// Reads a size in bytes: a whole number with an optional unit, K, M, G or T
// (also KiB, MiB, ...) for powers of 1024 and KB, MB, GB or TB for powers of
// 1000, letters in any case, B alone for bytes. Throws PlanError (BadValue)
// for a size of 0, an unknown unit or a size past 2^64 bytes.
std::uint64_t parse_size(const std::string& text);

// The pages of a part for people: "page 5" or "pages 1-4".
std::string describe_pages(const PlanPart& part);

// Pages (in order) for people, runs of neighbours joined: "2, 5-6, 9".
std::string page_runs(const std::vector<int>& pages);

}  // namespace quirewell
