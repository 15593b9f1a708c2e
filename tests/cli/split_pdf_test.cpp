#include "split_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "temp_dir.h"

namespace quirewell {
namespace {

struct Outcome {
    int status = -1;
    bool window = false;
    std::string out;
    std::string err;
};

// Runs the entry point in-process with a stand-in for the window.
Outcome run(std::vector<std::string> args, int window_status = 0) {
    args.insert(args.begin(), "quirewell");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Outcome outcome;
    std::ostringstream out, err;
    outcome.status = split_pdf_main(static_cast<int>(args.size()), argv.data(),
                                    [&](int, char**) {
                                        outcome.window = true;
                                        return window_status;
                                    },
                                    out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

TEST(SplitPdfMain, ChoosesTheModeInOrder) {
    test::TempDir tmp;
    const std::string pdf = tmp.file("x.pdf");  // never split in these cases
    struct Case {
        std::vector<std::string> args;
        bool window;
        int status;
        std::string out_contains;
        bool err_empty;
    };
    const std::vector<Case> cases = {
        {{}, true, 5, "", true},
        {{"--gui"}, true, 5, "", true},
        {{"--gui", pdf, tmp.file("out")}, true, 5, "", true},
        {{pdf, "--gui"}, true, 5, "", true},
        {{""}, false, 0, "Quirewell Tool", true},
        {{"", "somewhere"}, false, 0, "Output directory path", true},
        {{"--help"}, false, 0, "Launch Graphical User Interface", true},
        {{"-h"}, false, 0, "Input PDF file path", true},
        {{"a.pdf", "b", "c"}, false, 2, "", false},
        {{"--bogus"}, false, 2, "", false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const Outcome o = run(c.args, 5);
        EXPECT_EQ(o.window, c.window);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.out.find(c.out_contains), std::string::npos) << o.out;
        EXPECT_EQ(o.err.empty(), c.err_empty) << o.err;
        if (c.status == 2) {
            EXPECT_TRUE(o.out.empty());
            EXPECT_NE(o.err.find("Usage:"), std::string::npos) << o.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x_split")));
}

}  // namespace
}  // namespace quirewell
