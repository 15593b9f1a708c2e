// The subsetters on font programs written byte by byte: the crafted ones
// that broke them (an over-read, undefined conversions, unbounded memory and
// work) are kept whole with the reason named, and the Type 1 reader finds
// what FreeType finds. Needs no corpus.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crafted_fonts.h"
#include "font_compare.h"
#include "fonts/font_subset.h"

namespace quirewell {
namespace {

using fonts::Bytes;
using fonts::Reason;
using test::FontBytes;

void append(FontBytes& out, const FontBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The reason `subset` keeps its font whole; fails the test when it does not.
Reason reason_of(const std::function<void()>& subset) {
    try {
        subset();
    } catch (const fonts::KeptWhole& e) {
        return e.reason();
    }
    ADD_FAILURE() << "the font was subset";
    return Reason::NotSmaller;
}

// Three squares; glyph 2 also calls local subroutine 0 and global one 0.
test::CffLayout plain_cff() {
    test::CffLayout layout;
    layout.charstrings = {test::cff_square(), test::cff_square(10, 10), test::cff_square(20, 20)};
    layout.local_subrs = {{139, 139, 21, 11}};
    layout.global_subrs = {{139, 139, 5, 11}};
    FontBytes& glyph = layout.charstrings[2];
    glyph.pop_back();
    append(glyph, test::cff_int(-107));
    glyph.push_back(10);  // callsubr: local 0 with the bias of 107
    append(glyph, test::cff_int(-107));
    glyph.push_back(29);  // callgsubr: global 0
    glyph.push_back(14);
    return layout;
}

TEST(CraftedCff, SubsetsAWellFormedProgram) {
    for (bool cid : {false, true}) {
        test::CffLayout layout = plain_cff();
        layout.cid = cid;
        if (cid) layout.fdselect = {3, 0, 1, 0, 0, 0, 0, 40};  // one range, sentinel 40
        layout.charstrings.resize(40, test::cff_square(30, 30));
        const Bytes program = test::build_cff(layout);
        const Bytes subset = fonts::subset_cff(program, {2});
        EXPECT_LT(subset.size(), program.size()) << "cid " << cid;
        test::FreeTypeFace original(program), result(subset);
        ASSERT_TRUE(result) << "cid " << cid;
        EXPECT_EQ(result.glyph_image(2), original.glyph_image(2)) << "cid " << cid;
        EXPECT_TRUE(result.glyph_empty(1)) << "cid " << cid;
    }
}

struct CffCase {
    const char* name;
    std::function<void(test::CffLayout&)> craft;
    Reason reason;
};

void PrintTo(const CffCase& c, std::ostream* os) { *os << c.name; }

class CraftedCffFault : public testing::TestWithParam<CffCase> {};

TEST_P(CraftedCffFault, IsKeptWholeForItsReason) {
    test::CffLayout layout = plain_cff();
    GetParam().craft(layout);
    const Bytes program = test::build_cff(layout);
    std::set<unsigned> all;
    for (unsigned g = 0; g < layout.charstrings.size(); ++g) all.insert(g);
    EXPECT_EQ(reason_of([&] { fonts::subset_cff(program, all); }), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Faults, CraftedCffFault,
                         testing::Values(
                             // A CID-keyed program ending in an FDSelect of format 3 without a range:
                             // its extent was taken 2 bytes past the program's end, and copied.
                             CffCase{"fdselect-without-ranges",
                                     [](test::CffLayout& s) {
                                         s.cid = true;
                                         s.fdselect = {3, 0, 0};
                                     },
                                     Reason::BadFdSelect},
                             CffCase{"fdselect-sentinel-short",
                                     [](test::CffLayout& s) {
                                         s.cid = true;
                                         s.fdselect = {3, 0, 1, 0, 0, 0, 0, 2};
                                     },
                                     Reason::BadFdSelect},
                             CffCase{"fdselect-names-a-missing-font-dict",
                                     [](test::CffLayout& s) {
                                         s.cid = true;
                                         s.fdselect = {3, 0, 1, 0, 0, 1, 0, 3};
                                     },
                                     Reason::BadFdSelect},
                             // A seac whose accent code is negative was converted with unsigned(double).
                             CffCase{"negative-seac",
                                     [](test::CffLayout& s) {
                                         FontBytes& g = s.charstrings[1];
                                         g = test::cff_int(0);
                                         append(g, test::cff_int(0));
                                         append(g, test::cff_int(-5));
                                         append(g, test::cff_int(65));
                                         g.push_back(14);
                                     },
                                     Reason::BadSeac},
                             // A number that runs out of its charstring was read from the next one.
                             CffCase{"operand-past-its-charstring",
                                     [](test::CffLayout& s) {
                                         s.charstrings[1] = {139, 28};
                                     },
                                     Reason::Truncated},
                             CffCase{"hintmask-past-its-charstring",
                                     [](test::CffLayout& s) {
                                         s.charstrings[1] = {139, 139, 139, 139, 139, 139, 139, 139, 139, 139,
                                                             139, 139, 139, 139, 139, 139, 139, 139, 1,   19};
                                     },
                                     Reason::Truncated},
                             // The header's own size was only checked by reading the INDEX after it.
                             CffCase{"header-shorter-than-a-header",
                                     [](test::CffLayout& s) { s.header_size = 2; }, Reason::BadHeader},
                             CffCase{"header-longer-than-the-program",
                                     [](test::CffLayout& s) { s.header_size = 250; }, Reason::BadHeader},
                             // Renderers take the last of two charset entries; the subsetter took the first.
                             CffCase{"charset-given-twice",
                                     [](test::CffLayout& s) {
                                         s.top_extra = test::cff_int(0);
                                         s.top_extra.push_back(15);
                                     },
                                     Reason::DuplicateOperator},
                             CffCase{"subroutine-call-out-of-range",
                                     [](test::CffLayout& s) {
                                         s.charstrings[1] = test::cff_int(5);
                                         s.charstrings[1].push_back(10);
                                     },
                                     Reason::BadSubrCall},
                             CffCase{"arithmetic-operators",
                                     [](test::CffLayout& s) {
                                         s.charstrings[1] = {139, 139, 12, 10, 14};
                                     },  // add
                                     Reason::Unsupported},
                             // 1,000 glyphs each calling a tree of 9,841 subroutine calls: within the
                             // old per-glyph step limit, 69 million steps for the font.
                             CffCase{"too-much-work-for-one-font",
                                     [](test::CffLayout& s) {
                                         s.global_subrs.clear();
                                         for (int i = 0; i < 9; ++i) {
                                             FontBytes subr;
                                             if (i < 8)
                                                 for (int k = 0; k < 3; ++k) {
                                                     append(subr, test::cff_int(i + 1 - 107));
                                                     subr.push_back(29);
                                                 }
                                             subr.push_back(11);
                                             s.global_subrs.push_back(subr);
                                         }
                                         FontBytes glyph = test::cff_int(-107);
                                         glyph.push_back(29);
                                         glyph.push_back(14);
                                         s.charstrings.assign(1000, glyph);
                                     },
                                     Reason::TooMuchWork}));

// A CID-keyed program with two Font DICTs, each with one local subroutine
// that draws a side of the glyph calling it: glyphs 0, 1 and 3 to 39 use
// Font DICT 0, glyph 2 uses Font DICT 1. (build_cff writes one Font DICT.)
Bytes two_font_dicts_cff() {
    auto int5 = [](size_t v) {
        return FontBytes{29, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    auto index_of = [](const std::vector<FontBytes>& items) {
        FontBytes out{0, uint8_t(items.size()), 1, 1};  // offsets of one byte: small items only
        uint8_t offset = 1;
        for (const FontBytes& item : items) out.push_back(offset = uint8_t(offset + item.size()));
        for (const FontBytes& item : items) append(out, item);
        return out;
    };
    const size_t glyphs = 40;
    std::vector<FontBytes> charstrings(glyphs, test::cff_square(30, 30));
    for (FontBytes* glyph : {&charstrings[1], &charstrings[2]}) {
        *glyph = test::cff_square();
        glyph->pop_back();
        append(*glyph, test::cff_int(-107));
        append(*glyph, {10, 14});  // callsubr: local 0 with the bias of 107; endchar
    }
    const FontBytes subr0 = {139 + 50, 139, 5, 11};  // 50 0 rlineto return
    const FontBytes subr1 = {139, 139 + 50, 5, 11};  // 0 50 rlineto return
    // The Top DICT's operands are five bytes each, so its size is known first.
    auto top_dict = [&](size_t charset, size_t charstrings_at, size_t fdarray, size_t fdselect) {
        FontBytes top = test::cff_int(391);
        append(top, test::cff_int(392));
        append(top, {139, 12, 30});  // 0 ROS
        append(top, int5(charset)), top.push_back(15);
        append(top, int5(charstrings_at)), top.push_back(17);
        append(top, int5(fdarray)), append(top, {12, 36});
        append(top, int5(fdselect)), append(top, {12, 37});
        return top;
    };
    FontBytes head{1, 0, 4, 4};
    append(head, index_of({{'T', 'e', 's', 't'}}));
    const size_t base = head.size() + index_of({top_dict(0, 0, 0, 0)}).size();
    FontBytes body = index_of({{'A', 'd', 'o', 'b', 'e'}, {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'}});
    append(body, {0, 0});  // no global subroutines
    const size_t charset = base + body.size();
    body.push_back(0);
    for (size_t g = 1; g < glyphs; ++g) append(body, {0, uint8_t(g)});
    const size_t charstrings_at = base + body.size();
    // The CharStrings INDEX is larger than one-byte offsets take.
    FontBytes cs_index{0, uint8_t(glyphs), 2, 0, 1};
    size_t offset = 1;
    for (const FontBytes& cs : charstrings) {
        offset += cs.size();
        append(cs_index, {uint8_t(offset >> 8), uint8_t(offset)});
    }
    for (const FontBytes& cs : charstrings) append(cs_index, cs);
    append(body, cs_index);
    const size_t fdarray = base + body.size();
    FontBytes private_dict = int5(6);
    private_dict.push_back(19);  // Subrs right after this six-byte DICT
    const size_t private_size = private_dict.size() + index_of({subr0}).size();
    auto font_dict = [&](size_t private_at) {
        FontBytes fd = int5(private_dict.size());
        append(fd, int5(private_at));
        fd.push_back(18);
        return fd;
    };
    const size_t privates = fdarray + index_of({font_dict(0), font_dict(0)}).size();
    append(body, index_of({font_dict(privates), font_dict(privates + private_size)}));
    for (const FontBytes& subr : {subr0, subr1}) append(body, private_dict), append(body, index_of({subr}));
    const size_t fdselect = base + body.size();
    append(body, {3, 0, 3, 0, 0, 0, 0, 2, 1, 0, 3, 0, 0, uint8_t(glyphs)});  // format 3, three ranges
    Bytes program = head;
    append(program, index_of({top_dict(charset, charstrings_at, fdarray, fdselect)}));
    append(program, body);
    return program;
}

TEST(CraftedCff, KeepsTheLocalSubrsOfEachGlyphsFontDict) {
    const Bytes program = two_font_dicts_cff();
    test::FreeTypeFace original(program);
    ASSERT_TRUE(original);
    ASSERT_NE(original.glyph_image(2), original.glyph_image(1));  // each Font DICT's subroutine draws
    const Bytes subset = fonts::subset_cff(program, {2});
    test::FreeTypeFace result(subset);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.glyph_image(2), original.glyph_image(2));
    EXPECT_TRUE(result.glyph_empty(1));
}

// An accented glyph (seac) draws its components, whose subroutines the
// subset must keep though no glyph asked for calls them: "A" (SID 34, code
// 65) calls local subroutine 0 and "acute" (SID 125, code 194) global one 0.
TEST(CraftedCff, KeepsTheSubroutinesOfSeacComponents) {
    auto square_subr = [](int x, int y) {
        FontBytes subr;
        for (int v : {x, y}) append(subr, test::cff_int(v));
        subr.push_back(21);  // rmoveto
        for (int v : {100, 0}) append(subr, test::cff_int(v));
        subr.push_back(5);  // rlineto
        for (int v : {0, 100}) append(subr, test::cff_int(v));
        subr.push_back(5);
        subr.push_back(11);  // return
        return subr;
    };
    auto calling = [](int biased, unsigned char op) {
        FontBytes glyph = test::cff_int(biased);
        glyph.push_back(op);
        glyph.push_back(14);  // endchar
        return glyph;
    };
    test::CffLayout layout;
    layout.charstrings.resize(126, test::cff_square(30, 30));
    layout.local_subrs = {square_subr(40, 40)};
    layout.global_subrs = {square_subr(200, 200)};
    layout.charstrings[34] = calling(-107, 10);   // callsubr
    layout.charstrings[125] = calling(-107, 29);  // callgsubr
    FontBytes& seac = layout.charstrings[1];
    seac.clear();
    for (int v : {0, 0, 65, 194}) append(seac, test::cff_int(v));  // adx ady bchar achar
    seac.push_back(14);
    const Bytes program = test::build_cff(layout);
    test::FreeTypeFace original(program);
    ASSERT_TRUE(original);
    ASSERT_FALSE(original.glyph_empty(1));
    const Bytes subset = fonts::subset_cff(program, {1});
    test::FreeTypeFace result(subset);
    ASSERT_TRUE(result);
    for (unsigned gid : {1u, 34u, 125u}) EXPECT_EQ(result.glyph_image(gid), original.glyph_image(gid)) << gid;
    EXPECT_TRUE(result.glyph_empty(2));
}

TEST(CraftedCff, PageBudgetIsSharedByItsFonts) {
    test::CffLayout layout = plain_cff();
    layout.charstrings.resize(40, test::cff_square(30, 30));
    const Bytes program = test::build_cff(layout);
    fonts::WorkBudget page(fonts::kPageWork);
    EXPECT_NO_THROW(fonts::subset_cff(program, {2}, &page));
    EXPECT_LT(page.left(), fonts::kPageWork);
    fonts::WorkBudget spent(1);
    EXPECT_EQ(reason_of([&] { fonts::subset_cff(program, {2}, &spent); }), Reason::TooMuchWork);
}

// Type 1: a .notdef, "A" (which calls Subr 4) and "a".
test::Type1Layout plain_type1() {
    test::Type1Layout layout;
    layout.subrs = {{11}, {11}, {11}, {11}, {139, 139, 21, 11}, {139, 139, 5, 11}};
    layout.glyphs = {
        {".notdef", test::t1_square()}, {"A", test::t1_square(10, 10)}, {"a", test::t1_square(5, 5)}};
    FontBytes& a = layout.glyphs[1].second;
    a.pop_back();
    append(a, test::t1_int(4));
    a.push_back(10);  // callsubr 4
    a.push_back(14);
    return layout;
}

fonts::Type1Program program_of(const test::Type1Font& font) {
    return {font.data, font.length1, font.length2, font.length3};
}

// The subset draws "A" as the original does, and FreeType finds its glyphs.
void expect_subset_draws_a(const test::Type1Font& font) {
    const fonts::Type1Program subset = fonts::subset_type1(program_of(font), {"A"});
    EXPECT_LT(subset.data.size(), font.data.size());
    test::FreeTypeFace original(font.data), result(subset.data);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.get()->num_glyphs, 2);
    const unsigned before = FT_Get_Name_Index(original.get(), "A");
    const unsigned after = FT_Get_Name_Index(result.get(), "A");
    ASSERT_NE(after, 0u);
    EXPECT_EQ(result.glyph_image(after), original.glyph_image(before));
}

TEST(CraftedType1, SubsetsAWellFormedProgram) { expect_subset_draws_a(test::build_type1(plain_type1())); }

// As with CFF: "Aacute" is a seac of "A" (which calls Subr 4) and "acute"
// (Subr 5); both Subrs draw, and must stay though only "Aacute" is asked for.
TEST(CraftedType1, KeepsTheSubrsOfSeacComponents) {
    auto square_subr = [](int x, int y) {
        FontBytes subr;
        for (int v : {x, y}) append(subr, test::t1_int(v));
        subr.push_back(21);  // rmoveto
        for (int v : {100, 0}) append(subr, test::t1_int(v));
        subr.push_back(5);  // rlineto
        for (int v : {0, 100}) append(subr, test::t1_int(v));
        subr.push_back(5);
        subr.push_back(9);   // closepath
        subr.push_back(11);  // return
        return subr;
    };
    auto glyph = [](std::vector<int> operands, std::vector<unsigned char> ops) {
        FontBytes g;
        for (int v : {0, 500}) append(g, test::t1_int(v));
        g.push_back(13);  // hsbw
        for (int v : operands) append(g, test::t1_int(v));
        g.insert(g.end(), ops.begin(), ops.end());
        return g;
    };
    test::Type1Layout layout;
    layout.subrs = {{11}, {11}, {11}, {11}, square_subr(40, 40), square_subr(200, 200)};
    layout.glyphs = {{".notdef", test::t1_square()},
                     {"A", glyph({4}, {10, 14})},                     // callsubr 4, endchar
                     {"acute", glyph({5}, {10, 14})},                 // callsubr 5, endchar
                     {"Aacute", glyph({0, 0, 0, 65, 194}, {12, 6})},  // asb adx ady bchar achar seac
                     {"a", test::t1_square(5, 5)}};
    const test::Type1Font font = test::build_type1(layout);
    const fonts::Type1Program subset = fonts::subset_type1(program_of(font), {"Aacute"});
    test::FreeTypeFace original(font.data), result(subset.data);
    ASSERT_TRUE(original);
    ASSERT_TRUE(result);
    EXPECT_EQ(FT_Get_Name_Index(result.get(), "a"), 0u);
    for (const char* name : {"Aacute", "A", "acute"}) {
        const unsigned before = FT_Get_Name_Index(original.get(), name);
        const unsigned after = FT_Get_Name_Index(result.get(), name);
        ASSERT_NE(after, 0u) << name;
        ASSERT_FALSE(original.glyph_empty(before)) << name;
        EXPECT_EQ(result.glyph_image(after), original.glyph_image(before)) << name;
    }
}

TEST(CraftedType1, ReadsTheProgramAsFreeTypeDoes) {
    // "/lenIV" in a comment and in a string is no /lenIV: it was taken for one.
    test::Type1Layout hidden = plain_type1();
    hidden.before_subrs = "% /lenIV 100 def\n(/lenIV 100 def) pop\n";
    expect_subset_draws_a(test::build_type1(hidden));

    // Any one byte may follow RD; a tab made the entries unreadable, and
    // stepping over them byte by byte found the fake entry inside "a"'s bytes.
    test::Type1Layout tabs = plain_type1();
    tabs.after_rd = '\t';
    tabs.len_iv = -1;
    FontBytes& a = tabs.glyphs[2].second;
    a.pop_back();
    const std::string fake = "/B 3 RD xyz ND";
    a.insert(a.end(), fake.begin(), fake.end());
    a.push_back(14);
    expect_subset_draws_a(test::build_type1(tabs));

    // 100,000 tokens that look like "/lenIV" at first: the search for the
    // keyword recursed once per false match, and was quadratic.
    test::Type1Layout junk = plain_type1();
    for (int i = 0; i < 100000; ++i) junk.before_subrs += "/lenIVx ";
    expect_subset_draws_a(test::build_type1(junk));
}

struct Type1Case {
    const char* name;
    std::function<std::string()> private_text;
    Reason reason;
};

void PrintTo(const Type1Case& c, std::ostream* os) { *os << c.name; }

class CraftedType1Fault : public testing::TestWithParam<Type1Case> {};

TEST_P(CraftedType1Fault, IsKeptWholeForItsReason) {
    const test::Type1Font font = test::build_type1(GetParam().private_text());
    std::set<std::string> names{"A", "a"};
    for (int g = 0; g < 400; ++g) names.insert("g" + std::to_string(g));
    EXPECT_EQ(reason_of([&] { fonts::subset_type1(program_of(font), names); }), GetParam().reason);
}

// `layout` with glyph "A" drawn by `charstring` instead.
std::string with_a(const FontBytes& charstring, test::Type1Layout layout = plain_type1()) {
    layout.glyphs[1].second = charstring;
    return test::type1_private_text(layout);
}

FontBytes ops(std::initializer_list<FontBytes> parts) {
    FontBytes out;
    for (const FontBytes& p : parts) append(out, p);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CraftedType1Fault,
    testing::Values(
        // A negative accent code was converted with unsigned(double).
        Type1Case{"negative-seac",
                  [] {
                      return with_a(ops({test::t1_int(0),
                                         test::t1_int(0),
                                         test::t1_int(0),
                                         test::t1_int(-5),
                                         test::t1_int(65),
                                         {12, 6}}));
                  },
                  Reason::BadSeac},
        // 2e9 / (1 / 2e9 / 2e9): a Subr number of 8e27, past any integer type.
        Type1Case{
            "subr-number-beyond-integers",
            [] {
                const FontBytes big = test::t1_int(2000000000);
                return with_a(ops({big, test::t1_int(1), big, {12, 12}, big, {12, 12}, {12, 12}, {10}}));
            },
            Reason::BadSubrCall},
        // /lenIV was taken as it came: 2e9 bytes were allocated for one return.
        Type1Case{"huge-leniv",
                  [] {
                      test::Type1Layout s = plain_type1();
                      s.len_iv = 4;
                      s.before_subrs = "/lenIV 2000000000 def\n";
                      return test::type1_private_text(s);
                  },
                  Reason::BadLenIV},
        Type1Case{"leniv-twice",
                  [] {
                      test::Type1Layout s = plain_type1();
                      s.before_subrs = "/lenIV 4 def\n/lenIV 4 def\n";
                      return test::type1_private_text(s);
                  },
                  Reason::DuplicateOperator},
        Type1Case{"subrs-out-of-order",
                  [] {
                      std::string text = test::type1_private_text(plain_type1());
                      text.replace(text.find("dup 1 "), 6, "dup 2 ");
                      return text;
                  },
                  Reason::BadType1},
        Type1Case{"glyph-named-twice",
                  [] {
                      test::Type1Layout s = plain_type1();
                      s.glyphs.push_back({"A", test::t1_square()});
                      return test::type1_private_text(s);
                  },
                  Reason::BadType1},
        Type1Case{"callothersubr-fills-the-postscript-stack",
                  [] {
                      FontBytes cs;
                      for (int i = 0; i < 70; ++i)
                          append(cs, ops({test::t1_int(1), test::t1_int(1), test::t1_int(0), {12, 16}}));
                      return with_a(cs);
                  },
                  Reason::BadCharstring},
        // Subr 4 calls itself: the depth stops it.
        Type1Case{"subr-calls-itself",
                  [] {
                      test::Type1Layout s = plain_type1();
                      s.subrs[4] = ops({test::t1_int(4), {10, 11}});
                      return test::type1_private_text(s);
                  },
                  Reason::TooDeep},
        // Every glyph calls a tree of Subrs three wide and ten deep.
        Type1Case{"too-much-work-for-one-font",
                  [] {
                      test::Type1Layout s = plain_type1();
                      s.subrs.resize(4);
                      for (int i = 0; i < 10; ++i) {
                          FontBytes subr;
                          if (i < 9)
                              for (int k = 0; k < 3; ++k) append(subr, ops({test::t1_int(5 + i), {10}}));
                          subr.push_back(11);
                          s.subrs.push_back(subr);
                      }
                      s.glyphs[1].second = ops({test::t1_int(4), {10, 14}});
                      for (int g = 0; g < 400; ++g)
                          s.glyphs.push_back({"g" + std::to_string(g), ops({test::t1_int(4), {10, 14}})});
                      std::string text = test::type1_private_text(s);
                      return text;
                  },
                  Reason::TooMuchWork}));

// What one subset_type1 call gives: the subset or the reason it was kept
// whole, and what is left of the page's budget.
struct Type1Outcome {
    std::optional<Reason> reason;
    Bytes data;
    size_t length2 = 0;
    uint64_t page_left = 0;
    bool operator==(const Type1Outcome& o) const {
        return reason == o.reason && data == o.data && length2 == o.length2 && page_left == o.page_left;
    }
};

Type1Outcome subset_outcome(const test::Type1Font& font, const std::set<std::string>& names,
                            uint64_t page_work, fonts::OriginalCount* memo) {
    Type1Outcome outcome;
    fonts::WorkBudget page(page_work);
    try {
        const fonts::Type1Program subset = fonts::subset_type1(program_of(font), names, &page, memo);
        outcome.data = subset.data;
        outcome.length2 = subset.length2;
    } catch (const fonts::KeptWhole& e) {
        outcome.reason = e.reason();
    }
    outcome.page_left = page.left();
    return outcome;
}

std::string describe(const Type1Outcome& o) {
    return (o.reason ? fonts::describe(*o.reason) : "subset") + std::string(", ") +
           std::to_string(o.page_left) + " left";
}

// A parse kept for the next pages changes nothing: each page's subset, the
// reason a program is kept whole and the work charged to the page (so the
// point where its budget runs out) are those of a call that parses afresh,
// for a program that parses and for ones that do not, whether the parse is
// still kept or was dropped.
TEST(CraftedType1, SubsetsAsBeforeWithTheParseKept) {
    test::Type1Layout twice = plain_type1();
    twice.glyphs.push_back({"A", test::t1_square()});
    test::Type1Layout bad_len_iv = plain_type1();
    bad_len_iv.before_subrs = "/lenIV 4 def\n/lenIV 4 def\n";
    const test::Type1Font programs[] = {test::build_type1(plain_type1()), test::build_type1(twice),
                                        test::build_type1(bad_len_iv)};
    const std::set<std::string> pages[] = {{"A"}, {"a"}, {"A", "a"}, {"A"}};
    for (const test::Type1Font& font : programs) {
        // What the page is charged for the first page's subset, parse and all.
        const uint64_t spent = fonts::kPageWork -
                               subset_outcome(font, pages[0], fonts::kPageWork, nullptr).page_left;
        ASSERT_GT(spent, font.data.size() / 16);
        for (size_t max_kept : {fonts::kMaxKeptType1Bytes, size_t(0)}) {
            for (uint64_t budget = 1; budget <= spent + 1; ++budget) {
                fonts::Type1Parses parses(max_kept);
                fonts::OriginalCount memo;
                memo.parses = &parses;
                for (const std::set<std::string>& names : pages) {
                    const Type1Outcome fresh = subset_outcome(font, names, budget, nullptr);
                    const Type1Outcome kept = subset_outcome(font, names, budget, &memo);
                    ASSERT_TRUE(kept == fresh)
                        << "budget " << budget << ", kept up to " << max_kept << ", " << *names.begin()
                        << ": " << describe(kept) << " instead of " << describe(fresh);
                    EXPECT_EQ(parses.count(), max_kept ? 1u : 0u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quirewell
