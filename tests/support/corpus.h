#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The read-only corpus of real-world PDFs beside the checkout, as its
// corpus.tsv lists it; empty when the corpus is not there.
namespace quirewell::test {

struct CorpusFile {
    std::string name;
    int pages = -1;        // MuPDF's count; -1 when the corpus gives none
    std::string password;  // the user password, when the file needs one
};

inline void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.name; }

std::vector<CorpusFile> load_corpus();

// The path of `file` in the corpus.
std::string corpus_path(const CorpusFile& file);

// A test name for a parameter of load_corpus(): the file name with every
// character other than a letter or digit made '_'.
std::string corpus_test_name(const ::testing::TestParamInfo<CorpusFile>& info);

}  // namespace quirewell::test
