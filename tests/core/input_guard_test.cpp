#include "input_guard.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace quirewell
