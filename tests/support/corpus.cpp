/*
 * Turns the tab-separated corpus listing into test parameters, and derives from each one a path on
 * disk and a test name.
 */
#include "corpus.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace quirewell::test {

std::vector<CorpusFile> load_corpus() {
    std::vector<CorpusFile> files;
    std::ifstream tsv(std::string(QUIREWELL_CORPUS_DIR) + "/corpus.tsv");
    std::string line;
    // On a listing that did not open, this read and the loop's both fail, so the result is empty
    // and nothing is thrown.
    std::getline(tsv, line);  // header
    while (std::getline(tsv, line)) {
        std::vector<std::string> cols;
        std::stringstream row(line);
        std::string col;
        while (std::getline(row, col, '\t')) cols.push_back(col);
        // Column 8 is the last one read, so nine fields are enough.
        if (cols.size() < 9) continue;
        // Columns: file, source_repo, source_path, size, qpdf_pages, mutool_pages,
        // poppler_pages, encryption, user_password, annots, features, note
        files.push_back({cols[0], cols[5].empty() ? -1 : std::stoi(cols[5]), cols[8]});
    }
    return files;
}

std::string corpus_path(const CorpusFile& file) {
    return std::string(QUIREWELL_CORPUS_DIR) + "/" + file.name;
}

std::string corpus_test_name(const ::testing::TestParamInfo<CorpusFile>& info) {
    std::string name;
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which is undefined.
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace quirewell::test
