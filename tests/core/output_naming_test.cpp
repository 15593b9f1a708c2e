#include "quirewell/output_naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quirewell {
namespace {

struct NamingCase {
    std::string input;
    std::string dir;
    std::string base;
    std::string default_dir;
};

TEST(OutputNaming, DerivesFolderAndBaseNameFromThePathAsText) {
    const std::vector<NamingCase> cases = {
        {"/srv/docs/report.pdf", "/srv/docs", "report", "/srv/docs/report_split"},
        {"a.pdf", "", "a", "a_split"},
        {"a.b.pdf", "", "a.b", "a.b_split"},
        {"SCAN.PDF", "", "SCAN", "SCAN_split"},
        {"dir/notes", "dir", "notes", "dir/notes_split"},
        {".pdf", "", ".pdf", ".pdf_split"},
        {".hidden.pdf", "", ".hidden", ".hidden_split"},
        {"..pdf", "", "..pdf", "..pdf_split"},
        {"/report.pdf", "/", "report", "/report_split"},
        {"docs//report.pdf", "docs", "report", "docs/report_split"},
        {"./x.tar.gz", ".", "x.tar", "./x.tar_split"},
        {"d/ünïcödé.pdf", "d", "ünïcödé", "d/ünïcödé_split"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dir_name(c.input), c.dir);
        EXPECT_EQ(base_name(c.input), c.base);
        EXPECT_EQ(default_output_dir(c.input), c.default_dir);
    }
}

TEST(OutputNaming, JoinsWithOneSeparator) {
    EXPECT_EQ(join_path("out", "a.pdf"), "out/a.pdf");
    EXPECT_EQ(join_path("out/", "a.pdf"), "out/a.pdf");
    EXPECT_EQ(join_path("", "a.pdf"), "a.pdf");
    EXPECT_EQ(page_file_path("out", "REPORT", 0), "out/REPORT_page_1.pdf");
    EXPECT_EQ(page_file_path("/x/", "r", 11), "/x/r_page_12.pdf");
}

// A base too long for "<base>_page_<n>.pdf" to fit in 255 bytes loses its
// end, never half a character, and the longest page number still fits.
TEST(OutputNaming, PageFileBaseFitsTheFileSystemsNameLimit) {
    const std::string a243 = std::string(243, 'a');
    const std::string umlauts = "a" + [] {
        std::string s;
        for (int i = 0; i < 122; ++i) s += "\xC3\x84";  // Ä, two bytes
        return s;
    }();  // 245 bytes; byte 244 is the middle of a character
    struct Case {
        std::string base;
        int pages;
        std::string expected;
    };
    const Case cases[] = {
        {"report", 3, "report"},
        {a243 + "12", 9, a243 + "1"},  // 245 + "_page_9.pdf" = 256: one byte over
        {a243 + "1", 9, a243 + "1"},   // exactly 255
        {a243 + "1", 10, a243},        // the longest number counts
        {a243 + "1", 0, a243 + "1"},   // no pages: named as if one
        {umlauts, 3, umlauts.substr(0, 243)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.size());
        const std::string base = page_file_base(c.base, c.pages);
        EXPECT_EQ(base, c.expected);
        EXPECT_LE(file_name(page_file_path("d", base, std::max(c.pages, 1) - 1)).size(), kMaxFileNameBytes);
    }
}

// The default folder's name, "<base>_split", fits too: a base of 250 bytes
// is cut, never inside a character, and a short one is kept whole.
TEST(OutputNaming, DefaultFolderFitsTheFileSystemsNameLimit) {
    std::string euros;
    for (int i = 0; i < 84; ++i) euros += "\xE2\x82\xAC";  // €, three bytes: 252 in all
    const struct {
        std::string base;
        std::string folder;
    } cases[] = {
        {std::string(250, 'a'), std::string(249, 'a') + "_split"},
        {std::string(249, 'a'), std::string(249, 'a') + "_split"},
        {euros, euros.substr(0, 3 * 83) + "_split"},  // 249 bytes would end inside the 84th
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.size());
        EXPECT_EQ(default_output_dir("d/" + c.base + ".pdf"), "d/" + c.folder);
        EXPECT_LE(c.folder.size(), kMaxFileNameBytes);
    }
}

TEST(OutputNaming, RecognisesPageFileNamesOfOneBase) {
    for (const char* name : {"r_page_1.pdf", "r_page_2962.pdf"})
        EXPECT_TRUE(is_page_file_name(name, "r")) << name;
    for (const char* name : {"r_page_.pdf", "r_page_01.pdf", "r_page_1.pdf.part", "rr_page_1.pdf",
                             "r_page_x.pdf", "r_page_1.PDF", "notes.txt"})
        EXPECT_FALSE(is_page_file_name(name, "r")) << name;
}

std::vector<int> percentages(int total) {
    std::vector<int> values;
    for (int i = 0; i < total; ++i) values.push_back(progress_percent(i, total));
    return values;
}

TEST(ProgressPercent, FollowsDoublePrecisionDivisionThenTimesHundred) {
    EXPECT_EQ(percentages(3), (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(percentages(7), (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));
    EXPECT_EQ(percentages(12), (std::vector<int>{8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100}));
    // Exact integer arithmetic would give 57, 58 and 58 here.
    EXPECT_EQ(progress_percent(56, 100), 56);
    EXPECT_EQ(progress_percent(57, 100), 57);
    EXPECT_EQ(progress_percent(28, 50), 57);
    EXPECT_EQ(progress_percent(19999, 20000), 100);
}

}  // namespace
}  // namespace quirewell
