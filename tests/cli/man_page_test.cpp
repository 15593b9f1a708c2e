// Keeps the manual page in step with the program: its OPTIONS section lists
// exactly what `quirewell --help` lists, with the same argument names, and
// its header carries the program's version.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "split_pdf.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

std::string help_text() {
    std::vector<std::string> args{"quirewell", "--help"};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    std::ostringstream out, err;
    split_pdf_main(
        2, argv.data(), [](int, char**, const std::vector<std::string>&) { return 0; }, out, err);
    return out.str();
}

// Each entry of the help's Positionals and Options sections as its names and
// argument, e.g. "-h --help", "--password-file FILE", "--select FILE ...",
// "input".
std::set<std::string> help_entries(const std::string& help) {
    std::set<std::string> entries;
    std::istringstream lines(help);
    std::string line, section;
    // An option that takes several values ends in " ...": "--select FILE ...".
    const std::regex entry(R"(^  (\S+)(?: (\S+(?: \.\.\.)?))?  )");
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ') section = line;
        std::smatch m;
        if (line.size() < 2 || !std::regex_search(line, m, entry)) continue;
        std::string names = m[1];
        for (auto& c : names)
            if (c == ',') c = ' ';
        if (section == "Options:" && m[2].matched) names += " " + m[2].str();
        entries.insert(names);
    }
    return entries;
}

// The tag line after each .TP of the man page's OPTIONS section, without its
// font macro, quotes and escapes: ".BI \-\-password\-file " FILE"" gives
// "--password-file FILE".
std::set<std::string> man_entries(const std::string& man) {
    std::set<std::string> entries;
    std::istringstream lines(man);
    std::string line;
    bool in_options = false, tag_next = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
        if (!in_options) continue;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        tag_next = false;
        std::string text = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ )"), "");
        text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
        text = std::regex_replace(text, std::regex(R"([",])"), " ");
        text = std::regex_replace(text, std::regex(" +"), " ");
        text = std::regex_replace(text, std::regex("^ | $"), "");
        entries.insert(text);
    }
    return entries;
}

TEST(ManPage, ListsExactlyTheOptionsOfTheHelp) {
    const std::string man = test::read_file(QUIREWELL_MAN_PAGE);
    ASSERT_FALSE(man.empty()) << QUIREWELL_MAN_PAGE;
    const std::set<std::string> from_help = help_entries(help_text());
    EXPECT_GE(from_help.size(), 8u) << help_text();  // the parser above still reads the help
    EXPECT_EQ(man_entries(man), from_help);
    EXPECT_NE(man.find("\n.TH QUIREWELL 1 \"\" \"quirewell " QUIREWELL_VERSION "\" \"User Commands\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quirewell
