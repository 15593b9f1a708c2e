#include "quirewell/input_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "pdf_builder.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

namespace fs = std::filesystem;

// The input is found by what it is, not by how it is spelled: its own name,
// another spelling of that name, a hard link and a symbolic link all name it;
// a file with the same bytes and a path not yet written do not.
TEST(InputGuard, FindsThePathThatIsTheInputItself) {
    test::TempDir dir;
    const std::string input = dir.file("a.pdf");
    std::ofstream(input) << "%PDF-1.4\n";
    std::ofstream(dir.file("copy.pdf")) << "%PDF-1.4\n";
    fs::create_hard_link(input, dir.file("hard.pdf"));
    fs::create_symlink(input, dir.file("soft.pdf"));
    fs::create_directory(dir.file("sub"));
    const std::string other_spelling = dir.file("sub/../a.pdf");

    struct Case {
        std::string path;
        bool is_input;
    };
    const Case cases[] = {
        {input, true},
        {other_spelling, true},
        {dir.file("hard.pdf"), true},
        {dir.file("soft.pdf"), true},
        {dir.file("copy.pdf"), false},
        {dir.file("new.pdf"), false},
        {dir.file("sub"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = path_of_input(input, {dir.file("new.pdf"), c.path});
        if (c.is_input) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, c.path);
        } else {
            EXPECT_FALSE(found);
        }
    }
    // Reached through a symbolic link, the input is still the same file.
    EXPECT_EQ(path_of_input(dir.file("soft.pdf"), {dir.file("copy.pdf"), input}), input);
    // An input that is not there clashes with nothing.
    EXPECT_FALSE(path_of_input(dir.file("gone.pdf"), {dir.file("gone.pdf")}));
}

// Every name in `dir` and below, relative to it, sorted.
std::vector<std::string> tree_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(entry.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// No split replaces its own input, whatever the kind of parts, the names or
// the links, and the refusal comes before anything is written: the folder
// holds what it held, and the input its own bytes.
TEST(InputGuard, SplitThatWouldReplaceItsInputWritesNothing) {
    struct Case {
        const char* what;
        PlanKind kind;
        std::string value;
        std::optional<std::string> name;
        std::string out;    // the output folder, in the input's folder ("": that folder)
        std::string link;   // made in the output folder before the split: "hard:NAME" or "soft:NAME"
        std::string clash;  // the name the message gives
    };
    const Case cases[] = {
        {"all pages, named as the input", PlanKind::Ranges, "1-z", "{base}", "", "", "a.pdf"},
        {"the first of several parts", PlanKind::Every, "2", "{base}", "", "", "a.pdf"},
        {"a later part", PlanKind::At, "2", "{base}_{n}", "", "hard:a_2.pdf", "a_2.pdf"},
        {"one page per part, named", PlanKind::Every, "1", "{base}", "", "", "a.pdf"},
        {"under a size limit", PlanKind::MaxSize, "1G", "{base}", "", "", "a.pdf"},
        {"a symbolic link named as a part", PlanKind::Ranges, "2", std::nullopt, "out", "soft:a_page_2.pdf",
         "a_page_2.pdf"},
        {"the plain split, through a hard link", PlanKind::Pages, "", std::nullopt, "out",
         "hard:a_page_3.pdf", "a_page_3.pdf"},
        {"a folder made on the way", PlanKind::Ranges, "1-2", "{base}", "new/..", "", "a.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        const std::string input = tmp.file("a.pdf");
        test::write_simple_pdf(input, 3);
        const std::string bytes = test::read_file(input);
        const std::string out = c.out.empty() ? tmp.path().string() : tmp.file(c.out);
        if (!c.link.empty()) {
            fs::create_directories(out);
            const std::string target = out + "/" + c.link.substr(5);
            if (c.link.rfind("hard:", 0) == 0)
                fs::create_hard_link(input, target);
            else
                fs::create_symlink(input, target);
        }
        std::vector<std::string> before = tree_of(tmp.path());
        if (c.out == "new/..") before.push_back("new");  // made before the name could be seen as the input
        std::sort(before.begin(), before.end());

        SplitOptions options;
        options.parts = PlanOptions{c.kind, c.value, c.name};
        try {
            split_pdf_file(input, out, ProgressCallback(), options);
            ADD_FAILURE() << "the split replaced its input";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::OverwritesInput);
            const std::string message = e.what();
            EXPECT_NE(message.find("\"" + c.clash + "\" would replace the input " + input), std::string::npos)
                << message;
        }
        EXPECT_TRUE(test::read_file(input) == bytes) << "the input changed";
        EXPECT_EQ(tree_of(tmp.path()), before);
    }
}

}  // namespace
}  // namespace quirewell
