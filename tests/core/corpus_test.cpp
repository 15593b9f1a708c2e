// Splits every real-world file of the shared corpus (when it is present beside
// the checkout) and checks each page file with qpdf, a reader other than the
// engine's own MuPDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "corpus.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quirewell {
namespace {

using test::CorpusFile;
using test::load_corpus;

// The files that are expected to fail, each with the reason.
const std::map<std::string, SplitError::Kind> kExpectedFailures = {
    // Its trailer leads to an Info dictionary instead of a catalog; no reader
    // shows a page.
    {"pdfjs-issue9418.pdf", SplitError::Kind::Damaged},
    // A third of it is zeroed, the page tree with it: of the three page
    // objects left, the first is whole, the second has lost its fonts.
    {"sf-unreadablemetadata.pdf", SplitError::Kind::Damaged},
};

// Files whose split writes other pages than MuPDF's count (which the corpus
// gives) says.
const std::map<std::string, int> kPagesTheSplitFinds = {
    // One page, and a second branch of the tree that loops on itself.
    {"pdfjs-Pages-tree-refs.pdf", 1},
    // A chain of cross-reference sections that loops hides every page from
    // MuPDF until the table is rebuilt.
    {"qpdf-append-xref-loop.pdf", 30},
    // MuPDF cannot open it (its owner password is empty).
    {"pdfjs-pr6531_2.pdf", 1},
};

// Files whose pages are recovered from damage, which the split reports.
const std::set<std::string> kSplitWithWarnings = {
    "pdfjs-Pages-tree-refs.pdf",  // a loop in the tree
    "qpdf-pages-loop.pdf",        // the root lists itself
    "qpdf-append-xref-loop.pdf",  // rebuilt cross-reference table
    "qpdf-deep-pages.pdf",        // a tree of 107 nodes ending in a loop: the page object in the file
};

// The page count qpdf reads in `path`, opened with `password`; -1 when qpdf
// cannot open it.
int qpdf_page_count(const std::string& path, const std::string& password) {
    std::string out;
    std::vector<std::string> args{"qpdf", "--show-npages"};
    if (!password.empty()) args.push_back("--password-file=-");  // never on the command line
    args.push_back(path);
    const std::string command = password.empty() ? ""
                                                 : "printf '%s\\n' " + test::shell_quote(password) + " | ";
    std::string joined;
    for (const auto& arg : args) joined += test::shell_quote(arg) + " ";
    const int status = test::run_command({"sh", "-c", command + joined}, &out);
    if (status != 0 && status != 3) return -1;  // 3: warnings only
    return std::atoi(out.c_str());
}

class CorpusSplit : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusSplit, YieldsOneSinglePageFilePerPageOrFailsAsExpected) {
    const CorpusFile& file = GetParam();
    test::TempDir tmp;
    const std::string input = test::corpus_path(file);
    const std::string out = tmp.file("out");
    const auto expected_failure = kExpectedFailures.find(file.name);

    SplitOptions options;
    options.password = file.password;
    SplitResult result;
    try {
        result = split_pdf_file(input, out, {}, options);
    } catch (const SplitError& e) {
        if (expected_failure != kExpectedFailures.end() && e.kind() == expected_failure->second) return;
        throw;
    }
    ASSERT_EQ(expected_failure, kExpectedFailures.end()) << "expected to fail, but split";
    const auto found = kPagesTheSplitFinds.find(file.name);
    const int pages = found != kPagesTheSplitFinds.end() ? found->second : file.pages;
    if (pages >= 0) {
        EXPECT_EQ(result.total_pages, pages);
    }
    EXPECT_EQ(result.warnings.empty(), kSplitWithWarnings.count(file.name) == 0)
        << (result.warnings.empty() ? "no warning" : result.warnings.front());
    ASSERT_EQ(result.created_files.size(), static_cast<size_t>(result.total_pages));
    size_t entries = 0;
    for (auto it = fs::directory_iterator(out); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, result.created_files.size()) << "stray files in the output folder";
    for (const auto& page : result.created_files) {
        EXPECT_EQ(qpdf_page_count(page, file.password), 1) << page;
        // The pages of a file that needs a password need the same password.
        if (!file.password.empty()) {
            EXPECT_EQ(qpdf_page_count(page, ""), -1) << page;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSplit, testing::ValuesIn(load_corpus()), test::corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusSplit);

}  // namespace
}  // namespace quirewell
