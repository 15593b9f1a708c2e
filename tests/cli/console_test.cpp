// Runs the real executable, as a user would, with no display available: the
// console paths must work without ever setting up the window toolkit.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.h"
#include "pdf_json.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quirewell {
namespace {

// The streams are kept whole, line ends included, so tests can compare them exactly. A status of
// -1 means that std::system() reported no normal exit.
struct ProcessRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the program through the shell, waits for it and returns what it printed. `env -u` removes
// the display variables for the child alone, leaving the test process's environment as it was.
// Runs that share a TempDir must follow one another, because they capture into the same two files.
ProcessRun run_quirewell(const test::TempDir& tmp, std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                               QUIREWELL_EXECUTABLE});
    std::string out_path = tmp.file(".stdout"), err_path = tmp.file(".stderr");
    std::string command;
    // Quoting applies to each argument separately; the redirections added afterwards stay
    // unquoted, for the shell to act on.
    for (const auto& arg : args) command += test::shell_quote(arg) + " ";
    // With /dev/null as its input, a program that tried to read would meet the end of the file
    // instead of waiting on the terminal.
    command += "> " + test::shell_quote(out_path) + " 2> " + test::shell_quote(err_path) + " < /dev/null";
    // std::system() returns a wait status, not the exit code: on Linux an exit with 3 arrives as
    // 768, hence the macros below.
    const int raw = std::system(command.c_str());
    ProcessRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::read_file(out_path),
                   test::read_file(err_path)};
    // The captures were read above and are removed before returning, so a test that counts the
    // entries of its folder sees no leftovers of the run.
    fs::remove(out_path);
    fs::remove(err_path);
    return run;
}

// The full output of a plain split without warnings. Tests compare it for equality, so an extra
// line, such as a count of parts or of replaced files, fails them.
std::string report(const std::string& input, int pages, const std::string& dir) {
    return "Splitting PDF file: " + input + "\n" + std::string(40, '=') + "\n Splitting Successful!\n" +
           " Total Pages: " + std::to_string(pages) + "\n Output Dir:  " + dir + "\n" + std::string(40, '=') +
           "\n";
}

// The umlauts and spaces test the name in the argument, in the console output and in the names of
// the folder and the page files. The default folder lies beside the input, named after it without
// ".pdf" and with "_split" added.
TEST(Console, SplitsIntoTheDefaultFolderAndReports) {
    test::TempDir tmp;
    const std::string input = tmp.file("Bericht über Äpfel.pdf");
    test::write_simple_pdf(input, 3);

    const ProcessRun run = run_quirewell(tmp, {input});

    const std::string dir = tmp.file("Bericht über Äpfel_split");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, report(input, 3, dir));
    EXPECT_EQ(run.err, "");
    // Three files that each held the whole document would pass an existence check, so the page
    // count of each is read as well.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(
            test::PdfJson(dir + "/Bericht über Äpfel_page_" + std::to_string(n) + ".pdf").pages().size(), 1u);
}

TEST(Console, UsesAGivenFolderAndTreatsAnEmptyOneAsAbsent) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 2);

    // Neither "new" nor "deeper" exists yet; the split has to create both levels.
    const std::string dir = tmp.file("new/deeper");
    EXPECT_EQ(run_quirewell(tmp, {input, dir}).out, report(input, 2, dir));
    EXPECT_TRUE(fs::exists(dir + "/r_page_2.pdf"));

    // An empty second argument must lead to the default folder, not to the current directory or a
    // usage error.
    EXPECT_EQ(run_quirewell(tmp, {input, ""}).out, report(input, 2, tmp.file("r_split")));
    EXPECT_TRUE(fs::exists(tmp.file("r_split/r_page_2.pdf")));
}

// A second split into the same folder replaces the page files of the same
// names, leaves every other file, and says how many it replaced.
TEST(Console, ReportsThePageFilesItReplaced) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 3);
    const std::string dir = tmp.file("out");
    // The exact match also shows that a first split into a fresh folder prints no "Replaced" line.
    ASSERT_EQ(run_quirewell(tmp, {input, dir}).out, report(input, 3, dir));
    std::ofstream(dir + "/notes.txt") << "mine";
    std::ofstream(dir + "/r_page_9.pdf") << "an older, longer run";
    // With page 3 gone, the second run finds two of its three names taken, so it must report 2.
    // The r_page_9.pdf made above looks like a page file, but a three-page split writes no such
    // name, so it is neither counted nor removed.
    fs::remove(dir + "/r_page_3.pdf");

    const ProcessRun again = run_quirewell(tmp, {input, dir});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("\n Replaced:    2 page files already in the folder\n"), std::string::npos)
        << again.out;
    // Page 3 is back, and the two files that do not belong to this split are still there.
    for (const char* name : {"notes.txt", "r_page_9.pdf", "r_page_3.pdf"}) EXPECT_TRUE(fs::exists(dir + "/" + name));
}

// A name too long for the file system once "_page_N.pdf" is added is
// shortened at a character boundary, and the report says how.
TEST(Console, ShortensANameTooLongForTheFileSystem) {
    test::TempDir tmp;
    // The base is 1 + 122 * 2 = 245 bytes. With ".pdf" it is 249, within the usual limit of 255
    // bytes for a name, but "_page_1.pdf" adds 11 and makes 256.
    std::string base = "a";
    for (int i = 0; i < 122; ++i) base += "\xC3\x84";  // 245 bytes
    const std::string input = tmp.file(base + ".pdf");
    test::write_simple_pdf(input, 3);

    const ProcessRun run = run_quirewell(tmp, {input, tmp.file("out")});
    EXPECT_EQ(run.status, 0) << run.out;
    // The limit leaves 255 - 11 = 244 bytes for the base. After the one-byte "a", each two-byte
    // letter ends at an odd length, so a cut at 244 would split one; 243 is the longest that ends
    // on a whole letter.
    const std::string shortened = base.substr(0, 243);
    EXPECT_NE(run.out.find("\n File names:  " + shortened +
                           "_page_N.pdf (shortened: the whole name is too long for the file system)\n"),
              std::string::npos)
        << run.out;
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(fs::exists(tmp.file("out/" + shortened + "_page_" + std::to_string(n) + ".pdf"))) << n;
}

// Errors met while splitting belong to the report on standard output and leave standard error
// empty, unlike the usage errors tested further down. Both a missing file and an unreadable one
// give status 1.
TEST(Console, FailuresPrintOneErrorLineAndExitWithOne) {
    test::TempDir tmp;
    std::ofstream(tmp.file("junk.pdf")) << "not a pdf";
    const std::string missing = tmp.file("missing.pdf");

    const ProcessRun absent = run_quirewell(tmp, {missing});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.out, "Splitting PDF file: " + missing +
                              "\nError during splitting: File not found: " + missing + "\n");
    EXPECT_EQ(absent.err, "");

    // The library's own complaints never reach the console; its message does.
    const ProcessRun junk = run_quirewell(tmp, {tmp.file("junk.pdf")});
    EXPECT_EQ(junk.status, 1);
    // rfind() with position 0 can match at the very start alone, which makes this a "starts with"
    // test. The wording after the prefix comes from the PDF library and is not fixed here.
    EXPECT_EQ(junk.out.rfind("Splitting PDF file: " + tmp.file("junk.pdf") + "\nError during splitting: ", 0),
              0u)
        << junk.out;
    // An empty message would give exactly the length on the right, so being longer proves that
    // some reason was printed.
    EXPECT_GT(junk.out.size(),
              ("Splitting PDF file: " + tmp.file("junk.pdf") + "\nError during splitting: \n").size());
    EXPECT_EQ(junk.err, "");
}

// A damaged file whose pages were recovered reports so on its last line and
// exits with status 3, so that no script takes it for a clean split.
TEST(Console, ARecoveredSplitEndsWithAWarningAndStatusThree) {
    test::TempDir tmp;
    test::PdfBuilder pdf;
    // Without /Pages in the catalog nothing leads to the pages, and the page objects below have no
    // /Parent either. They can be found only by going through the file's objects.
    const int catalog = pdf.add("<< /Type /Catalog >>");  // its page tree is lost
    for (int i = 0; i < 2; ++i) pdf.add("<< /Type /Page /MediaBox [0 0 10 10] >>");
    const std::string input = tmp.file("lost.pdf");
    pdf.write(input, catalog);

    const ProcessRun run = run_quirewell(tmp, {input});

    const std::string dir = tmp.file("lost_split");
    EXPECT_EQ(run.status, 3);
    // The heading differs from that of report(), and the warning comes after the closing rule. The
    // page files are still written, so the status alone tells a script that the result needs a
    // look.
    EXPECT_EQ(run.out, "Splitting PDF file: " + input + "\n" + std::string(40, '=') +
                           "\n Split with warnings\n Total Pages: 2\n Output Dir:  " + dir + "\n" +
                           std::string(40, '=') +
                           "\nWarning: the page tree of lost.pdf is missing; 2 pages were recovered from the "
                           "page objects in the file.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(dir + "/lost_page_2.pdf"));
}

// A protected file splits with the password from a file, into page files that
// need the same password; a wrong one is one error line and status 1, and the
// password itself is printed nowhere.
TEST(Console, SplitsAProtectedFileWithThePasswordFromAFile) {
    test::TempDir tmp;
    const std::string plain = tmp.file("plain.pdf");
    test::write_simple_pdf(plain, 2);
    const std::string input = tmp.file("locked.pdf");
    // qpdf takes the user password, the owner password and the key length in this order. The user
    // password ends in a two-byte UTF-8 letter, so its bytes must pass unchanged through the
    // password file.
    ASSERT_EQ(test::run_command({"qpdf", "--encrypt", "s3cret-\xC3\xA9", "owner", "256", "--", plain, input}),
              0);
    // The line end in the file is not part of the password; the split works only if it is dropped.
    std::ofstream(tmp.file("right.txt")) << "s3cret-\xC3\xA9\n";
    std::ofstream(tmp.file("wrong.txt")) << "guess-again\n";

    // The wrong password goes first and into the same folder as the right one. Had this run left
    // page files behind, the later report would have a "Replaced" line and fail its exact
    // comparison.
    const ProcessRun wrong = run_quirewell(
        tmp, {"--password-file", tmp.file("wrong.txt"), input, tmp.file("out")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "Splitting PDF file: " + input +
                             "\nError during splitting: The password does not open locked.pdf\n");
    EXPECT_EQ(wrong.out.find("guess-again"), std::string::npos);

    const ProcessRun right = run_quirewell(
        tmp, {"--password-file", tmp.file("right.txt"), input, tmp.file("out")});
    EXPECT_EQ(right.status, 0);
    EXPECT_EQ(right.out, report(input, 2, tmp.file("out")));
    // qpdf --requires-password exits with 0 when a file cannot be opened without a password, so 0
    // here means that the page file is still protected.
    for (const std::string page : {"locked_page_1.pdf", "locked_page_2.pdf"})
        EXPECT_EQ(test::run_command({"qpdf", "--requires-password", tmp.file("out/" + page)}), 0) << page;
}

TEST(Console, UsageErrorsGoToStandardErrorWithStatusTwo) {
    test::TempDir tmp;
    // Three plain arguments are one too many. None of these files exists, so status 2 instead of 1
    // also shows that the arguments are judged before the input is opened.
    const ProcessRun run = run_quirewell(tmp, {"a.pdf", "b", "c"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
}

// Some of these mistakes show in the option alone, such as "0" or "5-3"; others need the document,
// such as a range past its 4 pages or a lack of bookmarks. Both kinds must end in the same way:
// status 2, a message that names the option, and no output folder.
TEST(Console, BadPartOptionsAreUsageErrorsThatNameTheItemAndCreateNothing) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 4);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--every", "0"}, "--every: \"0\" pages per part"},
        {{"--at", "3-5"}, "--at: \"3-5\" is a range"},
        {{"--ranges", "2,0"}, "--ranges: \"0\" names page 0"},
        {{"--ranges", "5-3"}, "--ranges: \"5-3\" is a reversed range"},
        {{"--ranges", "2-9"}, "--ranges: \"2-9\" is past the end: the document has 4 pages"},
        {{"--max-size", "10X"}, "--max-size: \"10X\" has an unknown unit"},
        {{"--max-size", "0"}, "--max-size: \"0\" is not a size"},
        {{"--bookmarks", "0"}, "--bookmarks: \"0\" is not a bookmark level"},
        {{"--bookmarks"}, "--bookmarks: the document has no bookmarks"},
        {{"--every", "2", "--name", "{base}/x"}, "--name: the name template \"{base}/x\" holds \"/\""},
        {{"--every", "2", "--at", "3"}, "--every and --at cannot be used together"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(input);
        // args[1] exists in every case because the input was appended first: for the lone
        // --bookmarks it is the input's path, which the program must not take for the option's
        // value.
        SCOPED_TRACE(args.front() + " " + args[1]);
        const ProcessRun run = run_quirewell(tmp, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(tmp.file("r_split")));
    }
}

// A split whose file would be the input itself is refused as a usage error
// that names the clash, before anything is written; so is its dry run.
TEST(Console, RefusesToReplaceTheInput) {
    test::TempDir tmp;
    const std::string input = tmp.file("a.pdf");
    test::write_simple_pdf(input, 3);
    // Kept from before the runs, to be compared after each one.
    const std::string bytes = test::read_file(input);
    fs::create_directories(tmp.file("out"));
    // A hard link is the input itself under a second name and folder. Comparing paths would miss
    // the clash, and writing page 2 through this name could destroy the source while it is being
    // read.
    fs::create_hard_link(input, tmp.file("out/a_page_2.pdf"));
    // The first two cases name a single part "a.pdf" in the input's own folder; the last two meet
    // the input through the hard link at page 2. Each pair has a real run and a dry run.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--ranges", "1-z", "--name", "{base}", input, tmp.path().string()},
         "quirewell: the part \"a.pdf\" would replace the input " + input +
             "; choose another --name or output folder\n"},
        {{"--every", "100", "--name", "{base}", "--dry-run", input, tmp.path().string()},
         "quirewell: the part \"a.pdf\" would replace the input " + input +
             "; choose another --name or output folder\n"},
        {{input, tmp.file("out")},
         "quirewell: the page file \"a_page_2.pdf\" would replace the input " + input +
             "; choose another output folder\n"},
        {{"--dry-run", input, tmp.file("out")}, "the page file \"a_page_2.pdf\" would replace the input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ProcessRun run = run_quirewell(tmp, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // EXPECT_TRUE instead of EXPECT_EQ keeps the PDF's raw bytes out of a failure message.
        EXPECT_TRUE(test::read_file(input) == bytes);
        // Counting the entries catches a stray file of any name, including a temporary one.
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), {}), 2);  // a.pdf and out
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.file("out")), {}), 1);
    }
}

TEST(Console, PartsAreReportedWithTheirCount) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 5);
    const std::string dir = tmp.file("r_split");
    // Five pages in parts of two give 1-2, 3-4 and a last part with page 5 alone, whose name says
    // "page" instead of "pages".
    const ProcessRun run = run_quirewell(tmp, {"--every", "2", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Splitting PDF file: " + input + "\n" + std::string(40, '=') +
                           "\n Splitting Successful!\n Total Pages: 5\n Total Parts: 3\n Output Dir:  " + dir + "\n" +
                           std::string(40, '=') + "\n");
    for (const std::string name : {"r_pages_1-2.pdf", "r_pages_3-4.pdf", "r_page_5.pdf"})
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    // --every 1 is the plain split, report and all.
    fs::remove_all(dir);
    // The folder has to be gone first: the run above left r_page_5.pdf, a name this split writes
    // too, and a "Replaced" line would break the comparison.
    EXPECT_EQ(run_quirewell(tmp, {"--every", "1", input}).out, report(input, 5, dir));
}

TEST(Console, ADryRunPrintsThePartsAndWritesNothing) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 5);
    // --at 3 starts a new part at page 3, so five pages give 1-2 and 3-5. In the template {n}
    // becomes the part's number and {base} the input's name without ".pdf".
    const ProcessRun run = run_quirewell(tmp, {"--at", "3", "--name", "{n} of {base}", "--dry-run", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Dry run: nothing is written.\n1 of r.pdf: pages 1-2\n2 of r.pdf: pages 3-5\n"
                       " Total Pages: 5\n Total Parts: 2\n Output Dir:  " +
                           tmp.file("r_split") + "\n");
    EXPECT_FALSE(fs::exists(tmp.file("r_split")));
    // Five simple pages fit into one part of this size. The text after the comma is left
    // unchecked, as it is not fixed by the page numbers.
    const ProcessRun sized = run_quirewell(tmp, {"--max-size", "1M", "--dry-run", input});
    EXPECT_EQ(sized.status, 0);
    EXPECT_NE(sized.out.find("r_pages_1-5.pdf: pages 1-5, "), std::string::npos) << sized.out;
    EXPECT_FALSE(fs::exists(tmp.file("r_split")));
}

// Parts that leave pages out say how many pages they hold, after the
// document's count, in the report and in the dry run; a plan that takes
// every page says nothing more (see PartsAreReportedWithTheirCount).
TEST(Console, PartsThatLeavePagesOutReportThePagesWritten) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 5);
    const std::string dir = tmp.file("r_split");
    // The ranges overlap at page 2: the parts hold 2 + 2 = 4 pages between them, but 3 different
    // ones, and that is the number reported. The dry run and the real one must both print this
    // block.
    const std::string counts = " Total Pages: 5\n Pages Written: 3\n Total Parts: 2\n Output Dir:  " + dir +
                               "\n";
    const ProcessRun dry = run_quirewell(tmp, {"--ranges", "1-2,2-3", "--dry-run", input});
    EXPECT_EQ(dry.status, 0);
    // The line break in front ties the block to the start of a line.
    EXPECT_NE(dry.out.find("\n" + counts), std::string::npos) << dry.out;
    const ProcessRun run = run_quirewell(tmp, {"--ranges", "1-2,2-3", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\n Splitting Successful!\n" + counts), std::string::npos) << run.out;
}

// A document whose pages are a line of text ('L') or empty ('B').
// A document whose pages each show one line of `lines`, in Helvetica; an
// empty line makes a blank page.
void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    test::PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Pages and page tree refer to each other, so the tree's object number is reserved first and
    // its content set once all the kids are known.
    const int pages = pdf.reserve();
    std::string kids;
    for (const std::string& line : lines) {
        // The line is put into a PDF string as it is, so a backslash or an unpaired parenthesis in
        // it would need escaping by the caller. An empty line gives an empty content stream,
        // though the page still lists the font.
        const int content = pdf.add_stream(line.empty() ? "" : "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET");
        kids += test::ref(pdf.add("<< /Type /Page /Parent " + test::ref(pages) +
                                  " /MediaBox [0 0 612 792] /Contents " + test::ref(content) +
                                  " /Resources << /Font << /F1 " + test::ref(font) + " >> >> >>")) +
                " ";
    }
    pdf.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(lines.size()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + test::ref(pages) + " >>"));
}

// A scanned batch: 'L' a page with a letter's text, 'B' a blank page.
void write_batch(const std::string& path, const std::string& layout) {
    std::vector<std::string> lines;
    // Any letter other than 'L' gives a blank page.
    for (const char c : layout) lines.push_back(c == 'L' ? "Letter" : "");
    write_lines(path, lines);
}

// Blank pages separate the parts and are left out; the report names them
// after the pages written.
TEST(Console, AtBlankPagesSplitsABatchAndNamesThePagesLeftOut) {
    test::TempDir tmp;
    const std::string input = tmp.file("scan.pdf");
    // Counted from 1, pages 2, 5 and 6 are blank. That leaves the parts 1, 3-4 and 7, four pages
    // in all; the two blanks in a row separate once and make no empty part between them.
    write_batch(input, "LBLLBBL");
    const std::string dir = tmp.file("scan_split");
    const std::string counts =
        " Total Pages: 7\n Pages Written: 4\n Blank Pages: 2, 5-6 (left out)\n"
        " Total Parts: 3\n Output Dir:  " +
        dir + "\n";
    const ProcessRun dry = run_quirewell(tmp, {"--at-blank", "--dry-run", input});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out,
              "Dry run: nothing is written.\nscan_page_1.pdf: page 1\nscan_pages_3-4.pdf: pages 3-4\n"
              "scan_page_7.pdf: page 7\n" +
                  counts);
    EXPECT_FALSE(fs::exists(dir));
    const ProcessRun run = run_quirewell(tmp, {"--at-blank", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Splitting PDF file: " + input + "\n" + std::string(40, '=') +
                           "\n Splitting Successful!\n" + counts + std::string(40, '=') + "\n");
    for (const std::string name : {"scan_page_1.pdf", "scan_pages_3-4.pdf", "scan_page_7.pdf"})
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    EXPECT_EQ(test::PdfJson(dir + "/scan_pages_3-4.pdf").pages().size(), 2u);

    const ProcessRun both = run_quirewell(tmp, {"--at-blank", "--every", "2", input});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("cannot be used together"), std::string::npos) << both.err;
    const std::string blank = tmp.file("blank.pdf");
    write_batch(blank, "BB");
    // Leaving out every blank page leaves no part at all, which is refused as a usage error
    // instead of ending as a split with no files.
    const ProcessRun nothing = run_quirewell(tmp, {"--at-blank", blank});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.err,
              "quirewell: --at-blank: every page of the document is blank: there is no part to write\n");
}

// A part starts at each page where the text is found, named by what the
// pattern captures; a pattern that cannot be used, or that nothing
// matches, is a usage error before anything is written.
TEST(Console, AtTextSplitsWhereTheTextIsFoundAndNamesThePartsByIt) {
    test::TempDir tmp;
    const std::string input = tmp.file("runs.pdf");
    // Page 1 has no match and becomes a part of its own, named by its page. Page 3 captures the
    // same "17" as page 2 and stays in that part; "18" on page 4 starts the next. The report still
    // lists all the matching pages, 2-4.
    write_lines(input, {"Covering note", "Invoice No. 17", "Invoice No. 17, continued", "Invoice No. 18"});
    const std::string dir = tmp.file("runs_split");
    const std::string pattern = "Invoice No\\. (\\d+)";
    const ProcessRun dry = run_quirewell(tmp, {"--at-text", pattern, "--dry-run", input});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Dry run: nothing is written.\nruns_page_1.pdf: page 1\n"
                       "runs_17.pdf: pages 2-3, found \"17\"\nruns_18.pdf: page 4, found \"18\"\n"
                       " Total Pages: 4\n Text Found:  2-4\n Total Parts: 3\n Output Dir:  " +
                           dir + "\n");
    // The first part has nothing for {match}, and its name must come out as "Invoice.pdf", without
    // the space that stood before the placeholder.
    const ProcessRun named = run_quirewell(tmp, {"--at-text", pattern, "--name", "Invoice {match}", input});
    EXPECT_EQ(named.status, 0) << named.err;
    for (const std::string name : {"Invoice.pdf", "Invoice 17.pdf", "Invoice 18.pdf"})
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name << "\n" << named.out;
    EXPECT_EQ(test::PdfJson(dir + "/Invoice 17.pdf").pages().size(), 2u);

    // The first pattern does not compile; the second does but is found on no page. Both give
    // status 2, and the output folder is not created.
    for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
             {"(No", "quirewell: --at-text: \"(No\" is not a valid pattern: missing ): (No\n"},
             {"Receipt", "quirewell: --at-text: no page's text matches the pattern\n"}}) {
        const ProcessRun refused = run_quirewell(tmp, {"--at-text", value, input, tmp.file("never")});
        EXPECT_EQ(refused.status, 2) << value;
        EXPECT_EQ(refused.err, message);
        EXPECT_FALSE(fs::exists(tmp.file("never")));
    }
}

// Empty as the first argument means help, on standard output with status 0; the empty second
// argument tested above means the default folder.
TEST(Console, AnEmptyArgumentPrintsHelp) {
    test::TempDir tmp;
    const ProcessRun run = run_quirewell(tmp, {""});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Quirewell Tool"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(Console, PrintsTheVersion) {
    test::TempDir tmp;
    const ProcessRun run = run_quirewell(tmp, {"--version"});
    EXPECT_EQ(run.status, 0);
    // The macro must expand to a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(run.out, "quirewell " QUIREWELL_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace quirewell
