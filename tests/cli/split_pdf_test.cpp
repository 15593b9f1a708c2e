/*
 * Drives the command's entry point in-process and checks which mode the arguments choose, the exit
 * status and the text on both streams. Each test passes its arguments to run(), which calls
 * split_pdf_main with a fake window launcher, string streams and, in some tests, a fake console
 * splitter, and gathers everything observable in an Outcome. The window's status is 5 or 7 where
 * one is given, so it can't be confused with 0, 1 or 2 from the command itself. Input PDFs are
 * only names in a temporary directory; no PDF is written.
 */
#include "split_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "quirewell/split_error.h"

#include "temp_dir.h"

namespace quirewell {
namespace {

// The starting values mean that nothing has happened yet: window turns true only inside the
// launcher, and selected is filled only there, so an empty list with window set means the window
// opened without files.
struct Outcome {
    int status = -1;
    bool window = false;
    std::vector<std::string> selected;  // the files the window was opened with
    std::string out;
    std::string err;
};

// Runs the entry point in-process with a stand-in for the window and, when
// given, for the console split.
Outcome run(std::vector<std::string> args, int window_status = 0,
            const ConsoleSplitter& splitter = ConsoleSplitter()) {
    // The program name must go in before the pointers are taken below, since inserting can move
    // the strings. args is a copy, so the caller's case table stays unchanged.
    args.insert(args.begin(), "quirewell");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // The null ends argv as C requires, and args.size() leaves it out of argc.
    argv.push_back(nullptr);
    Outcome outcome;
    std::ostringstream out, err;
    outcome.status = split_pdf_main(
        static_cast<int>(args.size()), argv.data(),
        [&](int, char**, const std::vector<std::string>& select) {
            outcome.window = true;
            outcome.selected = select;
            // Whatever the launcher returns has to come back as split_pdf_main's own status, which
            // the tests check with the value they passed in.
            return window_status;
        },
        out, err, splitter);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// No splitter is passed here, so each case has to end in the window, the help, the version or a
// usage error before any split. --gui wins before or after an input, and --version wins over one.
TEST(SplitPdfMain, ChoosesTheModeInOrder) {
    test::TempDir tmp;
    const std::string pdf = tmp.file("x.pdf");  // never split in these cases
    struct Case {
        std::vector<std::string> args;
        bool window;
        int status;
        std::string out_contains;  // "": standard output stays empty
        bool err_empty;
    };
    // An empty first argument prints help with status 0, while three positionals, an unknown
    // option or an option without its value give status 2.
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
        {{"--version"}, false, 0, "quirewell " QUIREWELL_VERSION "\n", true},
        {{"--version", pdf}, false, 0, "quirewell " QUIREWELL_VERSION "\n", true},
        {{"-h"}, false, 0, "--password-file FILE", true},
        {{"--password-file"}, false, 2, "", false},
    };
    for (const auto& c : cases) {
        // The brackets make an empty argument visible in a failure: {""} is traced as [], while no
        // arguments at all leave the trace empty.
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const Outcome o = run(c.args, 5);
        EXPECT_EQ(o.window, c.window);
        EXPECT_EQ(o.status, c.status);
        if (c.out_contains.empty())
            EXPECT_EQ(o.out, "");
        else
            EXPECT_NE(o.out.find(c.out_contains), std::string::npos) << o.out;
        EXPECT_EQ(o.err.empty(), c.err_empty) << o.err;
        // A usage error writes only to standard error, so a script reading standard output gets
        // nothing from it.
        if (c.status == 2) {
            EXPECT_TRUE(o.out.empty());
            EXPECT_NE(o.err.find("Usage:"), std::string::npos) << o.err;
        }
    }
    // Neither the output directory named in the --gui case nor an x_split directory beside the
    // input may appear.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x_split")));
}

// `--select FILE...` opens the window with those files selected, as the
// desktop's "Open With" does; the input of `--gui FILE` is still ignored, and
// nothing is split on the console either way.
TEST(SplitPdfMain, SelectOpensTheWindowWithTheFiles) {
    test::TempDir tmp;
    const std::string a = tmp.file("a.pdf");
    const std::string b = tmp.file("b c.PDF");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> selected;
    };
    const std::vector<Case> cases = {
        {{"--select", a}, {a}},
        {{"--select", a, b}, {a, b}},
        {{"--select"}, {}},  // "Open With" with no file, or the menu
        {{"--gui", a}, {}},
        {{a, "--gui"}, {}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& arg : c.args) joined += "[" + arg + "]";
        SCOPED_TRACE(joined);
        // The fake splitter only raises this flag, so a case that wrongly went on to the console
        // split would show here even if its status looked right.
        bool split = false;
        const Outcome o = run(c.args, 7, [&](const std::string&, const std::string&, const SplitOptions&) {
            split = true;
            return SplitResult{};
        });
        EXPECT_TRUE(o.window);
        EXPECT_EQ(o.status, 7);
        EXPECT_EQ(o.selected, c.selected);
        EXPECT_FALSE(split);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    }
    EXPECT_NE(run({"--help"}).out.find("--select"), std::string::npos);
}

// The console options reach the engine as SplitOptions; the password comes
// from the first line of a file or of standard input, never from the command
// line, and is never printed.
TEST(SplitPdfMain, PassesTheConsoleOptionsToTheSplit) {
    test::TempDir tmp;
    const std::string pdf = tmp.file("x.pdf");
    // Binary mode keeps the \r\n as written. The temporary stream is closed at the end of its
    // statement, so the file is complete before its path is returned into the case table.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(tmp.file(name), std::ios::binary) << text;
        return tmp.file(name);
    };
    struct Case {
        std::vector<std::string> args;
        std::string stdin_text;
        std::string password;
        bool decrypt;
        bool subset_fonts;
    };
    // Only the line ending is cut from the password: the crlf case loses \r\n but keeps its
    // trailing space and its two-byte accented letter. A blank first line gives an empty password,
    // not the next line.
    const std::vector<Case> cases = {
        {{pdf}, "", "", false, true},
        {{"--decrypt", "--no-subset", pdf}, "", "", true, false},
        {{"--password-file", write("crlf", "s3cr\xc3\xa9t \r\nsecond line\n"), pdf},
         "",
         "s3cr\xc3\xa9t ",
         false,
         true},
        {{pdf, "--password-file", write("bare", "no newline")}, "", "no newline", false, true},
        {{"--password-file", write("blank", "\n\n"), "--decrypt", pdf}, "", "", true, true},
        {{"--password-file", "-", pdf}, "from stdin\nnot this\n", "from stdin", false, true},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        std::istringstream in(c.stdin_text);
        std::streambuf* const saved = std::cin.rdbuf(in.rdbuf());
        // Being optional, it tells a splitter that was never called from one that received the
        // default options.
        std::optional<SplitOptions> seen;
        const Outcome o = run(
            c.args, 5, [&](const std::string& input, const std::string& dir, const SplitOptions& options) {
                EXPECT_EQ(input, pdf);
                EXPECT_EQ(dir, "");
                seen = options;
                return SplitResult{input, "out", 2, {"a", "b"}, {}, {}, 0, false, {}};
            });
        // std::cin must get its own buffer back before the ASSERT below, which can leave the test
        // while the local stream is about to be destroyed.
        std::cin.rdbuf(saved);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->password, c.password);
        EXPECT_EQ(seen->decrypt, c.decrypt);
        EXPECT_EQ(seen->subset_fonts, c.subset_fonts);
        EXPECT_EQ(o.status, 0);
        EXPECT_FALSE(o.window);
        // The 2 and "out" come from the fake result above. Comparing the whole text also proves
        // that the password was not printed.
        EXPECT_EQ(o.out, "Splitting PDF file: " + pdf + "\n" + std::string(40, '=') +
                             "\n Splitting Successful!\n Total Pages: 2\n Output Dir:  out\n" +
                             std::string(40, '=') + "\n");
        EXPECT_EQ(o.err, "");
    }
}

// Covers a path where no file exists and a directory, which exists but can't be read as a file.
// Both must stop the command before the splitter is called.
TEST(SplitPdfMain, APasswordFileThatCannotBeReadIsAUsageError) {
    test::TempDir tmp;
    for (const std::string& file : {tmp.file("missing"), tmp.path().string()}) {
        SCOPED_TRACE(file);
        bool split = false;
        const Outcome o = run({"--password-file", file, tmp.file("x.pdf")}, 5,
                              [&](const std::string&, const std::string&, const SplitOptions&) {
                                  split = true;
                                  return SplitResult{};
                              });
        EXPECT_FALSE(split);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // rfind from position 0 tests for a prefix, so the system's reason after the last colon
        // may vary.
        EXPECT_EQ(o.err.rfind("quirewell: cannot read the password file " + file + ": ", 0), 0u) << o.err;
    }
}

// A SplitError becomes status 1, and its message goes to standard output after the heading, not to
// standard error. The exact comparison would also fail if the password from the file leaked into
// the text.
TEST(SplitPdfMain, AFailedSplitPrintsTheEnginesMessage) {
    test::TempDir tmp;
    const std::string pdf = tmp.file("x.pdf");
    std::ofstream(tmp.file("pw")) << "hunter2\n";
    const Outcome o = run({"--password-file", tmp.file("pw"), pdf}, 5,
                          [&](const std::string&, const std::string&, const SplitOptions&) -> SplitResult {
                              throw SplitError(SplitError::Kind::WrongPassword, "Wrong password: " + pdf);
                          });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              "Splitting PDF file: " + pdf + "\nError during splitting: Wrong password: " + pdf + "\n");
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace quirewell
