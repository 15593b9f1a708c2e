// Splits every real-world file of the shared corpus (when it is present beside
// the checkout) and checks the page files against MuPDF's own page count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf_splitter.h"
#include "split_error.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quirewell {
namespace {

struct CorpusFile {
    std::string name;
    int pages;              // MuPDF's count; -1 when the corpus gives none
    std::string password;  // the user password, when the file needs one
    bool unreadable_tree;  // qpdf cannot read it either (loops in the page tree)
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.name; }

std::vector<CorpusFile> load_corpus() {
    std::vector<CorpusFile> files;
    std::ifstream tsv(std::string(QUIREWELL_CORPUS_DIR) + "/corpus.tsv");
    std::string line;
    std::getline(tsv, line);  // header
    while (std::getline(tsv, line)) {
        std::vector<std::string> cols;
        std::stringstream row(line);
        std::string col;
        while (std::getline(row, col, '\t')) cols.push_back(col);
        if (cols.size() < 11) continue;
        // Columns: file, source_repo, source_path, size, qpdf_pages, mutool_pages,
        // poppler_pages, encryption, user_password, annots, features, note
        files.push_back({cols[0], cols[5].empty() ? -1 : std::stoi(cols[5]), cols[8],
                         cols[10].find("qpdf-error") != std::string::npos});
    }
    return files;
}

class CorpusSplit : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusSplit, YieldsOneSinglePageFilePerPageOrFailsCleanly) {
    const CorpusFile& file = GetParam();
    test::TempDir tmp;
    const std::string input = std::string(QUIREWELL_CORPUS_DIR) + "/" + file.name;
    const std::string out = tmp.file("out");

    if (!file.password.empty()) {
        try {
            split_pdf_file(input, out);
            FAIL() << "a file that needs a password was split";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::PasswordProtected) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(out));
        return;
    }
    if (file.pages < 0) GTEST_SKIP() << "the corpus gives no MuPDF page count";

    SplitResult result;
    try {
        result = split_pdf_file(input, out);
    } catch (const SplitError& e) {
        // A page tree that loops back on itself holds fewer pages than its
        // count promises; like qpdf, the split stops with the library's error.
        if (file.unreadable_tree && e.kind() == SplitError::Kind::Pdf) return;
        throw;
    }
    EXPECT_EQ(result.total_pages, file.pages);
    ASSERT_EQ(result.created_files.size(), static_cast<size_t>(file.pages));
    size_t entries = 0;
    for (auto it = fs::directory_iterator(out); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, static_cast<size_t>(file.pages)) << "stray files in the output folder";
    for (const auto& page : result.created_files) EXPECT_EQ(count_pdf_pages(page), 1) << page;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSplit, testing::ValuesIn(load_corpus()),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             std::string name;
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusSplit);

}  // namespace
}  // namespace quirewell
