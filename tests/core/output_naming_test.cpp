#include "output_naming.h"

#include <gtest/gtest.h>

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
