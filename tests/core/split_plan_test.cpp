/*
 * Checks how a split request becomes a plan: which pages each part covers, what its file is called
 * and which error a bad request raises. Most tests walk a table, turn each row into options, pass
 * them to make_split_plan() with a page count and a base name, then reduce the plan to page spans
 * or file names for comparison. Size plans take a second step, since their parts arrive through
 * set_plan_parts(). Each test builds its own plans and shares no state with the others, and
 * SCOPED_TRACE names the table row in a failure.
 */
#include "quirewell/split_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quirewell/output_naming.h"

namespace quirewell {
namespace {

// The parts' pages as "1-4,5,6-9".
std::string spans(const SplitPlan& plan) {
    // The comma goes in front of a part only once there is text before it, so a plan without parts
    // gives an empty string rather than a stray separator.
    std::string text;
    for (const PlanPart& part : plan.parts) {
        if (!text.empty()) text += ',';
        text += std::to_string(part.first);
        if (part.last != part.first) text += '-' + std::to_string(part.last);
    }
    return text;
}

// Keeps the order in which the parts stand in the plan, which for ranges is the order they were
// asked for and not page order. The tests on equal names depend on that difference.
std::vector<std::string> names(const SplitPlan& plan) {
    std::vector<std::string> result;
    for (const PlanPart& part : plan.parts) result.push_back(part.file_name);
    return result;
}

// Copies the whole string each time, so a multi-byte character stays intact and the result's size
// in bytes is times * text.size().
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// An absent template and an empty one are different requests: std::nullopt selects the default
// names, while an empty string is rejected as BadTemplate. That is why the default here is nullopt
// and not "".
PlanOptions options(PlanKind kind, const std::string& value = std::string(),
                    std::optional<std::string> name_template = std::nullopt) {
    return PlanOptions{kind, value, std::move(name_template)};
}

// The expected text is in the form spans() writes, so "z" or "r3" in the value has to appear there
// as a real page number.
struct PartsCase {
    PlanKind kind;
    std::string value;
    int total_pages;
    std::string expected;
};

// The kinds treat their lists differently. At sorts its pages and drops repeats and empty items,
// so "30,5, 12 ,5," cuts like "5,12,30", and a cut at page 1 adds nothing. Ranges keeps the order
// given, overlaps and repeats. Pages counted from the end resolve against the total: r3 of 10 is
// page 8. A part size far beyond the document, 99999999999999 over 7 pages, gives one part of 1-7.
TEST(SplitPlan, CutsPagesIntoParts) {
    const std::vector<PartsCase> cases = {
        {PlanKind::Pages, "", 3, "1,2,3"},
        {PlanKind::Pages, "", 0, ""},
        {PlanKind::Every, "1", 3, "1,2,3"},
        {PlanKind::Every, "10", 25, "1-10,11-20,21-25"},
        {PlanKind::Every, "5", 5, "1-5"},
        {PlanKind::Every, "99999999999999", 7, "1-7"},
        {PlanKind::Every, "3", 0, ""},
        {PlanKind::At, "5,12,30", 40, "1-4,5-11,12-29,30-40"},
        {PlanKind::At, "30,5, 12 ,5,", 40, "1-4,5-11,12-29,30-40"},
        {PlanKind::At, "1", 3, "1-3"},
        {PlanKind::At, "2,3", 3, "1,2,3"},
        {PlanKind::At, "z", 10, "1-9,10"},
        {PlanKind::At, "r3", 10, "1-7,8-10"},
        {PlanKind::Ranges, "1-3,7,10-z", 12, "1-3,7,10-12"},
        {PlanKind::Ranges, "5-6,1-6,5-6", 8, "5-6,1-6,5-6"},
        {PlanKind::Ranges, " 1 - 3 , r3-r1 ,", 10, "1-3,8-10"},
        {PlanKind::Ranges, "z,z-z,r1,3-3", 4, "4,4,4,3"},
        // A range cut into parts of N pages, the last one shorter.
        {PlanKind::Ranges, "3-z/1", 5, "3,4,5"},
        {PlanKind::Ranges, "1-10/4, 12 - r1 / 2", 15, "1-4,5-8,9-10,12-13,14-15"},
        {PlanKind::Ranges, "2-3/99999999999999,7-7/1", 8, "2-3,7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + " on " + std::to_string(c.total_pages));
        const SplitPlan plan = make_split_plan(options(c.kind, c.value), c.total_pages, "doc");
        EXPECT_EQ(spans(plan), c.expected);
        // The page count is kept even when the plan has no parts, as in the rows with 0 pages.
        EXPECT_EQ(plan.total_pages, c.total_pages);
    }
}

// Blank pages separate parts: a run of them is one separator, and those at
// either end make no part.
TEST(SplitPlan, BlankPagesSeparatePartsAndAreLeftOut) {
    struct Case {
        // May be out of order and may repeat a page: {6, 3, 3} over 7 pages still gives 1-2, 4-5
        // and 7.
        std::vector<int> blank;
        int total_pages;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, 5, "1-5"},
        {{2, 5, 6}, 7, "1,3-4,7"},
        {{1, 2, 6}, 6, "3-5"},
        {{6, 3, 3}, 7, "1-2,4-5,7"},
        {{1}, 2, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const SplitPlan plan =
            make_split_plan(options(PlanKind::AtBlank), c.total_pages, "scan", {}, c.blank);
        EXPECT_EQ(spans(plan), c.expected);
    }
    // Blank pages 2, 5 and 6 are passed in reverse here, so the check on blank_pages below proves
    // that the plan stores them in page order.
    const SplitPlan plan = make_split_plan(options(PlanKind::AtBlank), 7, "scan", {}, {6, 5, 2});
    EXPECT_EQ(names(plan),
              (std::vector<std::string>{"scan_page_1.pdf", "scan_pages_3-4.pdf", "scan_page_7.pdf"}));
    EXPECT_EQ(plan.blank_pages, (std::vector<int>{2, 5, 6}));
    // With every page blank there is nothing to write, and the plan is refused instead of coming
    // back empty. FAIL() leaves the test at once if no exception arrives; an exception of a type
    // other than PlanError is not caught here and fails the test too.
    try {
        make_split_plan(options(PlanKind::AtBlank), 3, "scan", {}, {1, 2, 3});
        FAIL() << "planned parts of blank pages only";
    } catch (const PlanError& e) {
        EXPECT_EQ(e.kind(), PlanError::Kind::AllBlank);
    }
}

// The size limit is known at once, but page counts alone cannot tell where the parts end. The plan
// therefore starts with the limit set (10M is 10 * 1024 * 1024 bytes) and no parts, and gets its
// parts and their names only when set_plan_parts() is called.
TEST(SplitPlan, MaxSizeWaitsForTheEngineToMeasureItsParts) {
    SplitPlan plan = make_split_plan(options(PlanKind::MaxSize, "10M"), 30, "book");
    EXPECT_EQ(plan.max_size, 10u << 20);
    EXPECT_TRUE(plan.parts.empty());

    set_plan_parts(plan, {{1, 12}, {13, 13}, {14, 30}});
    EXPECT_EQ(names(plan),
              (std::vector<std::string>{"book_pages_1-12.pdf", "book_page_13.pdf", "book_pages_14-30.pdf"}));
    // Measured spans must lie within the plan's 30 pages and run forwards. The three calls break
    // one bound each: a last page past the end, a last page before the first, and a first page
    // below 1.
    EXPECT_THROW(set_plan_parts(plan, {{1, 31}}), std::out_of_range);
    EXPECT_THROW(set_plan_parts(plan, {{5, 4}}), std::out_of_range);
    EXPECT_THROW(set_plan_parts(plan, {{0, 4}}), std::out_of_range);

    // The width of {n} can only come from the spans handed over, because no part count exists
    // earlier. Ten spans make it two digits, so the first part is "01" and the last "10".
    SplitPlan numbered = make_split_plan(options(PlanKind::MaxSize, "1K", "{n} of {base}"), 30, "book");
    std::vector<PageSpan> single_pages;
    for (int page = 1; page <= 10; ++page) single_pages.push_back({page, page});
    set_plan_parts(numbered, single_pages);
    EXPECT_EQ(numbered.parts.front().file_name, "01 of book.pdf");
    EXPECT_EQ(numbered.parts.back().file_name, "10 of book.pdf");
}

// Splitting into single pages must give the same file names whether it goes through a plan or
// through the page file functions of output_naming.h, so those functions supply the expected value
// here instead of literal strings.
TEST(SplitPlan, DefaultNamesKeepThePlainSplitsNamesForOnePageParts) {
    // Bases that the name rules would otherwise touch: leading dots, characters
    // a title could not keep, letters in upper case, a very long name.
    // Bases too long for the file system are cut as the page files' are.
    for (const std::string& base :
         std::vector<std::string>{"report", ".hidden", "a:b\\c", "SCAN", "..pdf", std::string(200, 'x'),
                                  std::string(250, 'x'), "x" + repeated("\xC3\x84", 125)}) {
        SCOPED_TRACE(base);
        // Both requests give one part per page, by different kinds, and must agree on the names.
        // Twelve pages take the page number from one digit to two. With "_page_12.pdf" added, the
        // base of 200 bytes reaches 212 and fits in 255, while the one of 250 would reach 262 and
        // has to be cut.
        for (const PlanOptions& asked : {options(PlanKind::Pages), options(PlanKind::Every, "1")}) {
            const SplitPlan plan = make_split_plan(asked, 12, base);
            // Fatal on purpose: the loop below indexes twelve parts and would read past the end of
            // a shorter vector.
            ASSERT_EQ(plan.parts.size(), 12u);
            for (int i = 0; i < 12; ++i) {
                // page_file_path() takes an index from 0, the same as the part's index, while the
                // page number in the name starts at 1.
                EXPECT_EQ(join_path("out", plan.parts[i].file_name),
                          page_file_path("out", page_file_base(base, 12), i));
            }
        }
    }
    // "page" or "pages" follows the length of each part, not the kind of plan, so a shorter last
    // part or a single page among ranges gets the singular form.
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Every, "2"), 3, "r")),
              (std::vector<std::string>{"r_pages_1-2.pdf", "r_page_3.pdf"}));
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Ranges, "2-4,2"), 5, "r")),
              (std::vector<std::string>{"r_pages_2-4.pdf", "r_page_2.pdf"}));
}

// Only {n} is padded, to the number of digits in the part count; {first} and {last} stay plain.
// That is why part 1 of 12 reads "r-01-1-1".
TEST(SplitPlan, TemplatesFillTheirFieldsAndPadThePartNumber) {
    const SplitPlan twelve = make_split_plan(options(PlanKind::Every, "1", "{base}-{n}-{first}-{last}"), 12,
                                             "r");
    EXPECT_EQ(twelve.parts[0].file_name, "r-01-1-1.pdf");
    EXPECT_EQ(twelve.parts[11].file_name, "r-12-12-12.pdf");
    // 17 pages in twos make 9 parts, the largest count for which one digit is enough, so the width
    // depends on the parts and not on the 17 pages.
    const SplitPlan nine = make_split_plan(options(PlanKind::Every, "2", "{n}"), 17, "r");
    EXPECT_EQ(nine.parts[0].file_name, "1.pdf");
    EXPECT_EQ(nine.parts[8].file_name, "9.pdf");
    // {title} is empty outside bookmarks; an empty name becomes the pages.
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Ranges, "3-5,4", " {title} . "), 5, "r")),
              (std::vector<std::string>{"pages_3-5.pdf", "page_4.pdf"}));
    // Braces that close no field are kept.
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Pages, "", "}{n}}"), 1, "r")),
              (std::vector<std::string>{"}1}.pdf"}));
}

// The first part in page order keeps the plain name and later ones get " (2)", " (3)" before the
// extension.
TEST(SplitPlan, EqualNamesGetNumbersInPageOrder) {
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Every, "2", "part"), 6, "r")),
              (std::vector<std::string>{"part.pdf", "part (2).pdf", "part (3).pdf"}));
    // Page order, not the order the ranges were given in.
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Ranges, "5-6,1-2,3", "{base}"), 6, "r")),
              (std::vector<std::string>{"r (3).pdf", "r.pdf", "r (2).pdf"}));
    // A copy's number never takes another part's own name; letter case does
    // not make names different (the output may be on a FAT or NTFS drive).
    const std::vector<Bookmark> outline = {{1, "a", 1}, {1, "A", 2}, {1, "a (2)", 3}};
    // "A" collides with "a" once case is ignored, so it needs a number. " (2)" would give "A (2)",
    // which equals the third part's own name "a (2)", so it moves on to " (3)". The part keeps its
    // own upper-case letter.
    EXPECT_EQ(names(make_split_plan(options(PlanKind::Bookmarks, "", "{title}"), 3, "r", outline)),
              (std::vector<std::string>{"a.pdf", "A (3).pdf", "a (2).pdf"}));
}

// Letter case is folded as exFAT, NTFS and APFS fold it, beyond ASCII:
// titles that are one name there get numbers; titles that differ in more
// than case keep their names.
TEST(SplitPlan, EqualNamesIgnoreLetterCaseInEveryScript) {
    // Folding compares letters one to one and goes no further. All three forms of sigma are one
    // letter and ẞ matches ß, but full-width ＡＢ stays apart from AB, and é from e. Of the four
    // letters i, only plain "i" and "I" match; dotted İ and dotless ı are names of their own.
    const struct {
        std::vector<std::string> titles;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Été", "été", "ÉTÉ"}, {"Été.pdf", "été (2).pdf", "ÉTÉ (3).pdf"}},
        {{"ΣΟΦΊΑ", "σοφία", "ςοφία"}, {"ΣΟΦΊΑ.pdf", "σοφία (2).pdf", "ςοφία (3).pdf"}},
        {{"Отчёт", "ОТЧЁТ"}, {"Отчёт.pdf", "ОТЧЁТ (2).pdf"}},
        {{"Ժամ", "ժամ"}, {"Ժամ.pdf", "ժամ (2).pdf"}},
        {{"Ⴀ", "ⴀ"}, {"Ⴀ.pdf", "ⴀ (2).pdf"}},
        {{"Łódź Ǆ Ǻ", "łódź ǆ ǻ"}, {"Łódź Ǆ Ǻ.pdf", "łódź ǆ ǻ (2).pdf"}},
        {{"ẞ Ạ", "ß ạ"}, {"ẞ Ạ.pdf", "ß ạ (2).pdf"}},
        {{"ＡＢ", "ａｂ", "AB"}, {"ＡＢ.pdf", "ａｂ (2).pdf", "AB.pdf"}},
        {{"İ", "i", "ı", "I"}, {"İ.pdf", "i.pdf", "ı.pdf", "I (2).pdf"}},
        {{"e", "é", "É"}, {"e.pdf", "é.pdf", "É (2).pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titles.front());
        // One level 1 bookmark per page, starting at page 1, makes exactly one part per title with
        // no front matter before it, so expected[i] belongs to titles[i].
        std::vector<Bookmark> outline;
        for (std::size_t i = 0; i < c.titles.size(); ++i)
            outline.push_back({1, c.titles[i], static_cast<int>(i) + 1});
        EXPECT_EQ(names(make_split_plan(options(PlanKind::Bookmarks, "", "{title}"),
                                        static_cast<int>(c.titles.size()), "r", outline)),
                  c.expected);
    }
}

TEST(SplitPlan, ManyEqualNamesAreNumberedInOnePass) {
    // Trying " (2)", " (3)", ... afresh for each copy takes minutes here; one
    // pass takes a tenth of a second.
    const auto start = std::chrono::steady_clock::now();
    const SplitPlan plan = make_split_plan(options(PlanKind::Pages, "", "same"), 60000, "r");
    // The bound is loose, a hundred times the tenth of a second named above, so a slow machine
    // passes while a search restarted for each of the 60,000 copies does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(plan.parts.back().file_name, "same (60000).pdf");
}

struct TitleCase {
    std::string title;
    std::string expected;  // the name from the template "{title}"
};

// Separators, reserved characters and control characters each become "_", and so does each byte
// that is not valid UTF-8, whereas U+202E is three valid bytes and gives one "_". Spaces, dots and
// line breaks at the ends are trimmed. For "../../etc/passwd" the slashes turn into "_" and the
// leading dots go, leaving "_.._etc_passwd". When nothing is left, as for "..", the name falls
// back to the pages.
TEST(SplitPlan, HostileTitlesGiveSafeNames) {
    const std::vector<TitleCase> cases = {
        {"../../etc/passwd", "_.._etc_passwd.pdf"},
        {"..", "page_1.pdf"},
        {" . Intro . ", "Intro.pdf"},
        {"a:b*c?\"d<e>f|g\\h", "a_b_c__d_e_f_g_h.pdf"},
        {"two\nlines\tand\x7f", "two_lines_and_.pdf"},
        {"\r\n Chapter 1 \n", "Chapter 1.pdf"},
        {"bad \xff\xfe bytes \xc3", "bad __ bytes _.pdf"},
        {"overlong \xc0\xaf slash", "overlong __ slash.pdf"},
        {"invoice\u202Efdp.exe", "invoice_fdp.exe.pdf"},
        {"Ünïcödé 章 ✓", "Ünïcödé 章 ✓.pdf"},
        {"\u0085next line", "_next line.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const SplitPlan plan = make_split_plan(options(PlanKind::Bookmarks, "", "{title}"), 1, "r",
                                               {{1, c.title, 1}});
        ASSERT_EQ(plan.parts.size(), 1u);
        EXPECT_EQ(plan.parts[0].file_name, c.expected);
        // Only the file name is cleaned. The part's title keeps the bookmark's bytes unchanged,
        // invalid ones included.
        EXPECT_EQ(plan.parts[0].title, c.title);
    }
}

// The limit of 255 counts bytes of the finished name, so the text must give way to the extension
// and to a copy's number, and the cut has to move back to the start of a character that would be
// split.
TEST(SplitPlan, LongNamesAreCutWholeCharactersAndKeepTheirExtension) {
    // A title of 2,000 two-byte characters.
    const std::string long_title = repeated("é", 2000);
    const SplitPlan plan = make_split_plan(options(PlanKind::Bookmarks), 1, "r", {{1, long_title, 1}});
    const std::string name = plan.parts[0].file_name;
    EXPECT_EQ(name.size(), 255u);  // the base goes first: "_1_", 124 characters, ".pdf"
    EXPECT_EQ(name, "_1_" + long_title.substr(0, 248) + ".pdf");

    // Two such titles: the copy's number needs room too.
    const SplitPlan twice = make_split_plan(options(PlanKind::Bookmarks, "", "{title}"), 2, "r",
                                            {{1, long_title, 1}, {1, long_title, 2}});
    // ".pdf" leaves 251 bytes, which would split a two-byte character, so 250 are kept. " (2).pdf"
    // leaves 247, so the second copy keeps 246. The two names thus differ in how much of the title
    // they hold as well as in the number.
    EXPECT_EQ(names(twice), (std::vector<std::string>{long_title.substr(0, 250) + ".pdf",
                                                      long_title.substr(0, 246) + " (2).pdf"}));

    // Three-byte characters cut after their first, second and third byte.
    const std::string cjk = repeated("章", 100);
    // The template here has no {base} to give up, so its own text is what gets shortened.
    for (const std::string prefix : {"", "a", "ab"}) {
        SCOPED_TRACE(prefix);
        const SplitPlan cut = make_split_plan(options(PlanKind::Pages, "", prefix + cjk), 1, "r");
        // 251 bytes remain beside ".pdf", and rounding down to a multiple of 3 drops a partial
        // character. All three prefixes keep 249 bytes, or 83 characters; the limit falls two
        // bytes into the next character with no prefix, one byte into it with "a", and exactly
        // between characters with "ab".
        const std::size_t kept = (251 - prefix.size()) / 3 * 3;
        EXPECT_EQ(cut.parts[0].file_name, prefix + cjk.substr(0, kept) + ".pdf");
    }
}

struct OutlineCase {
    std::string label;
    std::vector<Bookmark> outline;
    // Text of the deepest level that counts, as in the option's value; empty means level 1 only.
    std::string level;
    int total_pages;
    std::string expected_spans;
    std::vector<std::string> expected_names;
};

// A long base is cut, never the page numbers, the part number or the
// template's own text, and by as much in every part; a title is cut only
// once the base is gone. Every name fits in 255 bytes and ends whole.
TEST(SplitPlan, LongBasesAreCutBeforeNumbersAndTitles) {
    // 240 bytes fit in a name by themselves but not together with a default page suffix such as
    // "_pages_91-100.pdf", so it is the suffix that forces the cut.
    const std::string b = std::string(240, 'b');
    const std::string umlauts = repeated("\xC3\x84", 125);  // 250 bytes
    const std::string title = repeated("t", 300);
    struct Case {
        std::string label;
        PlanOptions asked;
        std::string base;
        std::vector<Bookmark> outline;
        std::string first;  // the first part's name
        std::string last;   // the last part's name
    };
    // The longest name sets the cut for the plan. " 50-100 of 2.pdf" takes 16 bytes, so both parts
    // keep 239 of the base. With the base used twice, "+" and "_50.pdf" take 8, and the other 247
    // are shared as 123 each with one byte unused. In the title cases the part called Intro needs
    // 240 + 12 = 252 bytes and keeps its base whole, while the part with the 300-byte title loses
    // its base entirely and then keeps 248 bytes of the title.
    const Case cases[] = {
        // "_pages_91-100.pdf" leaves 238 bytes of the base, in every name.
        {"default names",
         options(PlanKind::Every, "10"),
         b,
         {},
         b.substr(0, 238) + "_pages_1-10.pdf",
         b.substr(0, 238) + "_pages_91-100.pdf"},
        {"a template",
         options(PlanKind::At, "50", "{base} {first}-{last} of {n}"),
         b,
         {},
         b.substr(0, 239) + " 1-49 of 1.pdf",
         b.substr(0, 239) + " 50-100 of 2.pdf"},
        {"two bases",
         options(PlanKind::At, "50", "{base}+{base}_{first}"),
         b,
         {},
         b.substr(0, 123) + "+" + b.substr(0, 123) + "_1.pdf",
         b.substr(0, 123) + "+" + b.substr(0, 123) + "_50.pdf"},
        // 238 bytes end between two characters; 237 would not.
        {"whole characters",
         options(PlanKind::Every, "50"),
         umlauts,
         {},
         umlauts.substr(0, 238) + "_pages_1-50.pdf",
         umlauts.substr(0, 238) + "_pages_51-100.pdf"},
        {"a base, then a title",
         options(PlanKind::Bookmarks, "", "{base}_{n}_{title}"),
         b,
         {{1, "Intro", 1}, {1, title, 2}},
         b + "_1_Intro.pdf",
         "_2_" + title.substr(0, 248) + ".pdf"},
        {"a base in a default bookmark name",
         options(PlanKind::Bookmarks),
         b,
         {{1, "Intro", 1}, {1, title, 2}},
         b + "_1_Intro.pdf",
         "_2_" + title.substr(0, 248) + ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SplitPlan plan = make_split_plan(c.asked, 100, c.base, c.outline);
        // Ensures that front() and back() below are different parts, so that both the shortest and
        // the longest numbers are compared.
        ASSERT_GE(plan.parts.size(), 2u);
        // size() counts bytes, the unit of the limit. Looking at every part also covers the middle
        // ones, whose names the table does not list.
        for (const PlanPart& part : plan.parts) EXPECT_LE(part.file_name.size(), 255u) << part.file_name;
        EXPECT_EQ(plan.parts.front().file_name, c.first);
        EXPECT_EQ(plan.parts.back().file_name, c.last);
    }
}

// A part runs from one usable bookmark's page to the page before the next, and pages ahead of the
// first become a part called "Front matter". Number and title are joined by "_", or by " - " if
// the title starts with a digit after trimming: " 3" gives "b_3 - 3", where "b_3_3" would run two
// numbers together. A blank title still starts a part but adds nothing to its name.
TEST(SplitPlan, BookmarksStartPartsAndNameThem) {
    const std::vector<OutlineCase> cases = {
        {"pages before the first bookmark are the front matter; a blank title names none",
         {{1, "Intro", 3}, {1, " \t", 5}, {1, "Body", 6}},
         "",
         9,
         "1-2,3-4,5,6-9",
         {"b_1_Front matter.pdf", "b_2_Intro.pdf", "b_3.pdf", "b_4_Body.pdf"}},
        {"a title that starts with a number is kept apart from the part's",
         {{1, "1 Preface", 1}, {1, "2.1 Scope", 2}, {1, " 3", 3}, {1, "Index 4", 4}}, "", 13, "1,2,3,4-13",
         {"b_1 - 1 Preface.pdf", "b_2 - 2.1 Scope.pdf", "b_3 - 3.pdf", "b_4_Index 4.pdf"}},
        {"several on one page: the first names the part",
         {{1, "Part I", 1}, {2, "Chapter 1", 1}, {1, "Part II", 4}, {1, "Also II", 4}},
         "2",
         5,
         "1-3,4-5",
         {"b_1_Part I.pdf", "b_2_Part II.pdf"}},
        {"deeper levels and bookmarks leading nowhere are passed over",
         {{1, "One", 1}, {2, "Sub", 2}, {1, "Web", std::nullopt}, {1, "Gone", 99}, {1, "Two", 3}},
         "1",
         4,
         "1-2,3-4",
         {"b_1_One.pdf", "b_2_Two.pdf"}},
        {"levels up to LEVEL count",
         {{1, "One", 1}, {2, "Sub", 2}, {3, "Deep", 3}},
         "2",
         4,
         "1,2-4",
         {"b_1_One.pdf", "b_2_Sub.pdf"}},
        {"an outline out of page order gives parts in page order",
         {{1, "Late", 5}, {1, "Early", 2}},
         "",
         6,
         "1,2-4,5-6",
         {"b_1_Front matter.pdf", "b_2_Early.pdf", "b_3_Late.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const SplitPlan plan = make_split_plan(options(PlanKind::Bookmarks, c.level), c.total_pages, "b",
                                               c.outline);
        EXPECT_EQ(spans(plan), c.expected_spans);
        EXPECT_EQ(names(plan), c.expected_names);
    }
}

struct ErrorCase {
    PlanKind kind;
    std::string value;
    std::optional<std::string> name_template;
    PlanError::Kind expected;
    // A fragment that what() must contain, not the full message, so the wording around it can
    // change without breaking the row.
    std::string in_message;
};

// Errors found without the document: check_plan_options() and
// make_split_plan() both raise them.
TEST(SplitPlan, RejectsBadValuesNamingTheItem) {
    // The fragments quote the single item at fault rather than the whole list: "1,7-3" reports
    // "7-3". A reversed range belongs here only if it is reversed for any page count. "r1-r3" is,
    // since r1 is the last page, while "z-3" depends on the document and is tested further down.
    const std::vector<ErrorCase> cases = {
        {PlanKind::Every, "0", {}, PlanError::Kind::BadValue, "\"0\""},
        {PlanKind::Every, "", {}, PlanError::Kind::BadValue, "not a number"},
        {PlanKind::Every, "-2", {}, PlanError::Kind::BadValue, "\"-2\""},
        {PlanKind::At, "", {}, PlanError::Kind::BadValue, "names no page"},
        {PlanKind::At, " , ,", {}, PlanError::Kind::BadValue, "names no page"},
        {PlanKind::At, "5,0", {}, PlanError::Kind::BadValue, "\"0\" names page 0"},
        {PlanKind::At, "3,5-7", {}, PlanError::Kind::BadValue, "\"5-7\" is a range"},
        {PlanKind::Ranges, "1,7-3", {}, PlanError::Kind::BadValue, "\"7-3\" is a reversed range"},
        {PlanKind::Ranges, "r1-r3", {}, PlanError::Kind::BadValue, "\"r1-r3\" is a reversed range"},
        {PlanKind::Ranges, "0-5", {}, PlanError::Kind::BadValue, "\"0-5\" names page 0"},
        {PlanKind::Ranges, "r0", {}, PlanError::Kind::BadValue, "\"r0\" names page r0"},
        {PlanKind::Ranges, "1-2-3", {}, PlanError::Kind::BadValue, "\"1-2-3\" is not a page"},
        {PlanKind::Ranges, "-5", {}, PlanError::Kind::BadValue, "\"-5\""},
        {PlanKind::Ranges, "1,x2", {}, PlanError::Kind::BadValue, "\"x2\" is not a page"},
        {PlanKind::Ranges, "1-5/0", {}, PlanError::Kind::BadValue, "\"1-5/0\" cuts parts of 0 pages"},
        {PlanKind::Ranges, "1-5/", {}, PlanError::Kind::BadValue, "\"1-5/\" does not end in a number"},
        {PlanKind::Ranges, "1-5/2/2", {}, PlanError::Kind::BadValue, "\"1-5/2/2\" does not end"},
        {PlanKind::Ranges, "4/1", {}, PlanError::Kind::BadValue, "\"4/1\" cuts one page into parts"},
        {PlanKind::Ranges, "5-2/1", {}, PlanError::Kind::BadValue, "\"5-2/1\" is a reversed range"},
        {PlanKind::At, "3-z/1", {}, PlanError::Kind::BadValue, "\"3-z/1\" is a range"},
        {PlanKind::Bookmarks, "0", {}, PlanError::Kind::BadValue, "\"0\" is not a bookmark level"},
        {PlanKind::MaxSize, "0K", {}, PlanError::Kind::BadValue, "\"0K\""},
        {PlanKind::MaxSize, "10Q", {}, PlanError::Kind::BadValue, "unknown unit, \"Q\""},
        {PlanKind::MaxSize, "1.5M", {}, PlanError::Kind::BadValue, "\"1.5M\" is not a whole number"},
        {PlanKind::Pages, "", std::string(), PlanError::Kind::BadTemplate, "empty"},
        {PlanKind::Every, "2", "parts/{n}", PlanError::Kind::BadTemplate, "\"/\""},
        {PlanKind::Pages, "", "{base}_{page}", PlanError::Kind::BadTemplate, "{page}"},
        {PlanKind::Pages, "", "{N}", PlanError::Kind::BadTemplate, "{N}"},
        {PlanKind::Pages, "", "{base}_{n", PlanError::Kind::BadTemplate, "without its"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + " / " + c.name_template.value_or("(default names)"));
        const PlanOptions asked = options(c.kind, c.value, c.name_template);
        // The first pass has only the options, the second also a page count, and both must report
        // the same kind and fragment. The 40 pages cover every page named in the table, so a range
        // error cannot take the place of the expected one. The bookmark level "0" is planned
        // without an outline and must still be reported as BadValue, not as NoBookmarks.
        for (int pass = 0; pass < 2; ++pass) {
            try {
                if (pass == 0) {
                    check_plan_options(asked);
                } else {
                    make_split_plan(asked, 40, "r");
                }
                // Records the failure without leaving the loop, so one row that raises nothing
                // does not hide the results of the rows after it.
                ADD_FAILURE() << "no error";
            } catch (const PlanError& error) {
                EXPECT_EQ(error.kind(), c.expected);
                EXPECT_NE(std::string(error.what()).find(c.in_message), std::string::npos) << error.what();
            }
        }
    }
}

// Errors that only the document's pages or outline reveal.
TEST(SplitPlan, RejectsPagesAndBookmarksTheDocumentDoesNotHave) {
    // Whether these values are wrong depends on the 40 pages. r41 would be page 0, before the
    // first; r4 is page 37, so "r4-36" runs backwards; "z-3" runs from 40 to 3. A number as large
    // as 99999999999999 is well formed and counts as past the end, not as a bad value.
    const std::vector<ErrorCase> cases = {
        {PlanKind::At,
         "5,41",
         {},
         PlanError::Kind::PageOutOfRange,
         "\"41\" is past the end: the document has 40"},
        {PlanKind::Ranges, "1-3,39-41", {}, PlanError::Kind::PageOutOfRange, "\"39-41\" is past the end"},
        {PlanKind::Ranges, "99999999999999", {}, PlanError::Kind::PageOutOfRange, "past the end"},
        {PlanKind::Ranges,
         "r41-z",
         {},
         PlanError::Kind::PageOutOfRange,
         "\"r41-z\" is before the first page"},
        {PlanKind::Ranges, "z-3", {}, PlanError::Kind::BadValue, "from page 40 back to page 3"},
        {PlanKind::Ranges, "30-41/2", {}, PlanError::Kind::PageOutOfRange, "\"30-41/2\" is past the end"},
        {PlanKind::Ranges, "r4-36", {}, PlanError::Kind::BadValue, "from page 37 back to page 36"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const PlanOptions asked = options(c.kind, c.value);
        // Shows that the check without a document accepts the value, so the error caught below can
        // only come from comparing it with the page count.
        EXPECT_NO_THROW(check_plan_options(asked));
        try {
            make_split_plan(asked, 40, "r");
            ADD_FAILURE() << "no error";
        } catch (const PlanError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_NE(std::string(error.what()).find(c.in_message), std::string::npos) << error.what();
        }
    }
    // A document of no pages has no page 1 to cut at, so At fails, although Pages and Every give
    // an empty plan for the same document.
    EXPECT_THROW(make_split_plan(options(PlanKind::At, "1"), 0, "r"), PlanError);

    // Returns the message so that callers can compare it in full. "no error" stands in when
    // nothing is thrown, which makes the comparison fail with readable text.
    const auto no_bookmarks = [](const std::vector<Bookmark>& outline, const std::string& level) {
        try {
            make_split_plan(options(PlanKind::Bookmarks, level), 5, "r", outline);
        } catch (const PlanError& error) {
            EXPECT_EQ(error.kind(), PlanError::Kind::NoBookmarks);
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(no_bookmarks({}, ""), "the document has no bookmarks");
    // Each entry is unusable over 5 pages for its own reason: level 2 when only level 1 counts, no
    // target page, page 6 past the end, and page 0 before the start.
    const std::vector<Bookmark> unusable = {
        {2, "Deep", 2}, {1, "Web", std::nullopt}, {1, "Past", 6}, {1, "Zero", 0}};
    EXPECT_EQ(no_bookmarks(unusable, ""),
              "none of the document's bookmarks of level 1 leads to one of its pages");
    // The level asked for shapes the message: "3" is reported as the range "levels 1 to 3", where
    // the default above is reported as "level 1". The only bookmark is at level 4, one too deep.
    EXPECT_EQ(no_bookmarks({{4, "Deep", 2}}, "3"),
              "none of the document's bookmarks of levels 1 to 3 leads to one of its pages");
}

// A unit alone or with "iB" counts in powers of 1024, and with "B" in powers of 1000, in either
// letter case: 500K is 512,000 bytes and 500KB is 500,000. Spaces around the text are ignored, but
// not between number and unit.
TEST(SplitPlan, ReadsSizesInBinaryAndDecimalUnits) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"1", 1},
        {"500B", 500},
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"500KB", 500 * 1000},
        {"500KiB", 500 * 1024},
        {"10M", 10ull << 20},
        {" 10mb ", 10ull * 1000 * 1000},
        {"1G", 1ull << 30},
        {"2T", 2ull << 40},
        {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(parse_size(text), bytes) << text;
    // Zero is refused with or without a unit. The last two values overflow 64 bits in different
    // places: 18446744073709551616 is one more than UINT64_MAX as it is read, while 20000000 fits
    // and goes over only when multiplied by 2^40.
    for (const std::string bad :
         {"", "M", "10 M", "1.5M", "10Q", "10MM", "0", "0G", "-1K", "18446744073709551616", "20000000T"}) {
        EXPECT_THROW(parse_size(bad), PlanError) << bad;
    }
}

// A cut at page 2 of 3 gives one part of a single page and one of two, which covers both the
// singular and the plural wording.
TEST(SplitPlan, DescribesPartsForPeople) {
    const SplitPlan plan = make_split_plan(options(PlanKind::At, "2"), 3, "r");
    EXPECT_EQ(describe_pages(plan.parts[0]), "page 1");
    EXPECT_EQ(describe_pages(plan.parts[1]), "pages 2-3");
}

}  // namespace
}  // namespace quirewell
