#include "quirewell/pdf_splitter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "quirewell/output_naming.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "run/pdf_source.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quirewell {
namespace {

using test::TempDir;

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

SplitError::Kind failure_kind(const std::function<void()>& call) {
    try {
        call();
    } catch (const SplitError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no SplitError was raised";
    return SplitError::Kind::Pdf;
}

TEST(SplitPdfFile, WritesOnePageFilePerPageIntoTheDefaultFolder) {
    TempDir tmp;
    const std::string input = tmp.file("report.pdf");
    test::write_simple_pdf(input, 3);

    std::vector<int> progress;
    const SplitResult result = split_pdf_file(input, "", [&](int p) { progress.push_back(p); });

    const std::string out = tmp.file("report_split");
    EXPECT_EQ(result.input_path, input);
    EXPECT_EQ(result.output_dir, out);
    EXPECT_EQ(result.total_pages, 3);
    EXPECT_EQ(result.created_files,
              (std::vector<std::string>{out + "/report_page_1.pdf", out + "/report_page_2.pdf",
                                        out + "/report_page_3.pdf"}));
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(files_in(out),
              (std::vector<std::string>{"report_page_1.pdf", "report_page_2.pdf", "report_page_3.pdf"}));
    for (const auto& file : result.created_files) {
        test::PdfJson pdf(file);
        EXPECT_EQ(pdf.pages().size(), 1u) << file;
        EXPECT_EQ(count_pdf_pages(file), 1);
    }
    // Each file holds its own page: the drawn squares differ in size.
    EXPECT_NE(test::read_file(result.created_files[0]), test::read_file(result.created_files[1]));
}

TEST(SplitPdfFile, UsesAGivenFolderUnchangedAndCreatesItsParents) {
    TempDir tmp;
    const std::string input = tmp.file("IN.PDF");
    test::write_simple_pdf(input, 2);
    const std::string out = tmp.file("a/b/c");

    const SplitResult result = split_pdf_file(input, out);

    EXPECT_EQ(result.output_dir, out);
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"IN_page_1.pdf", "IN_page_2.pdf"}));
    EXPECT_FALSE(fs::exists(tmp.file("IN_split")));
}

TEST(SplitPdfFile, ResolvesABareFileNameAgainstTheWorkingFolder) {
    TempDir tmp;
    test::write_simple_pdf(tmp.file("a.pdf"), 1);
    const fs::path previous = fs::current_path();
    fs::current_path(tmp.path());
    SplitResult result;
    EXPECT_NO_THROW(result = split_pdf_file("a.pdf"));
    fs::current_path(previous);

    EXPECT_EQ(result.output_dir, "a_split");
    EXPECT_EQ(result.created_files, std::vector<std::string>{"a_split/a_page_1.pdf"});
    EXPECT_TRUE(fs::is_regular_file(tmp.file("a_split/a_page_1.pdf")));
}

TEST(SplitPdfFile, ReplacesSameNamedFilesAndLeavesOthersAlone) {
    TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 1);
    const std::string out = tmp.file("out");
    fs::create_directories(out);
    std::ofstream(out + "/r_page_1.pdf") << "old";
    std::ofstream(out + "/keep.txt") << "mine";

    split_pdf_file(input, out);

    EXPECT_EQ(test::read_file(out + "/keep.txt"), "mine");
    EXPECT_EQ(count_pdf_pages(out + "/r_page_1.pdf"), 1);
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"keep.txt", "r_page_1.pdf"}));
}

TEST(SplitPdfFile, MissingInputFailsBeforeAnythingIsCreated) {
    TempDir tmp;
    const std::string input = tmp.file("nothing.pdf");
    try {
        split_pdf_file(input);
        FAIL() << "expected a failure";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::FileNotFound);
        EXPECT_STREQ(e.what(), ("File not found: " + input).c_str());
    }
    EXPECT_TRUE(files_in(tmp.path()).empty());
}

TEST(SplitPdfFile, ZeroPageDocumentCreatesTheFolderAndNoFiles) {
    TempDir tmp;
    const std::string input = tmp.file("empty.pdf");
    test::write_simple_pdf(input, 0);
    int calls = 0;

    const SplitResult result = split_pdf_file(input, "", [&](int) { ++calls; });

    EXPECT_EQ(result.total_pages, 0);
    EXPECT_TRUE(result.created_files.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(fs::is_directory(result.output_dir));
    EXPECT_TRUE(files_in(result.output_dir).empty());
}

// Inputs that are not PDF files fail with a message that says what is wrong
// with which file, leave an empty output folder, and never hang (a FIFO with
// no writer, an endless device).
TEST(SplitPdfFile, InputsThatAreNotPdfFilesFailWithAClearMessage) {
    TempDir tmp;
    fs::create_directories(tmp.file("folder.pdf"));
    std::ofstream(tmp.file("junk.pdf")) << "this is not a PDF at all";
    std::ofstream(tmp.file("empty.pdf")).flush();
    ASSERT_EQ(mkfifo(tmp.file("fifo.pdf").c_str(), 0600), 0);
    struct Case {
        std::string input;
        SplitError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {tmp.file("folder.pdf"), SplitError::Kind::NotPdf, "folder.pdf is a folder, not a PDF file"},
        {tmp.file("junk.pdf"), SplitError::Kind::NotPdf, "junk.pdf is not a PDF file ("},
        {tmp.file("empty.pdf"), SplitError::Kind::NotPdf, "empty.pdf is empty, not a PDF file"},
        {tmp.file("fifo.pdf"), SplitError::Kind::NotPdf, "fifo.pdf is not a regular file"},
        {"/dev/zero", SplitError::Kind::NotPdf, "zero is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = tmp.file("out-" + file_name(c.input));
        try {
            split_pdf_file(c.input, out);
            FAIL() << "expected a failure";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_TRUE(files_in(out).empty());
        EXPECT_THROW(count_pdf_pages(c.input), SplitError);
    }
}

// A file in a folder that may not be searched exists, but cannot be reached:
// say so rather than "File not found".
TEST(SplitPdfFile, UnreachableInputSaysPermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root may search any folder";
    TempDir tmp;
    fs::create_directories(tmp.file("locked"));
    test::write_simple_pdf(tmp.file("locked/r.pdf"), 1);
    fs::permissions(tmp.file("locked"), fs::perms::owner_read | fs::perms::owner_write);
    try {
        split_pdf_file(tmp.file("locked/r.pdf"), tmp.file("out"));
        FAIL() << "expected a failure";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::FileSystem);
        EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
    }
}

TEST(SplitPdfFile, OutputFolderThatIsAFileFails) {
    TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 1);
    std::ofstream(tmp.file("r_split")) << "a file";
    EXPECT_EQ(failure_kind([&] { split_pdf_file(input); }), SplitError::Kind::FileSystem);
}

TEST(SplitPdfFile, FailureHalfWayKeepsEarlierPagesAndLeavesNoTemporaryFiles) {
    TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 3);
    const std::string out = tmp.file("out");
    // Page 2 cannot be put in place: a non-empty folder holds its name.
    fs::create_directories(out + "/r_page_2.pdf/inside");
    std::ofstream(out + "/r_page_3.pdf") << "old";
    std::vector<int> progress;

    EXPECT_EQ(failure_kind([&] { split_pdf_file(input, out, [&](int p) { progress.push_back(p); }); }),
              SplitError::Kind::FileSystem);

    EXPECT_EQ(progress, std::vector<int>{33});
    EXPECT_EQ(count_pdf_pages(out + "/r_page_1.pdf"), 1);
    EXPECT_EQ(test::read_file(out + "/r_page_3.pdf"), "old");
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"r_page_1.pdf", "r_page_2.pdf", "r_page_3.pdf"}));
}

TEST(SplitPdfFile, PasswordProtectedSourceFailsBeforeAnyPageIsWritten) {
    TempDir tmp;
    const std::string plain = tmp.file("plain.pdf");
    test::write_simple_pdf(plain, 2);
    const std::string locked = tmp.file("locked.pdf");
    ASSERT_EQ(test::run_command({"qpdf", "--encrypt", "user", "owner", "256", "--", plain, locked}), 0);

    try {
        split_pdf_file(locked);
        FAIL() << "expected a failure";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::PasswordProtected);
        EXPECT_STREQ(e.what(), "locked.pdf needs a password to open");
    }
    EXPECT_TRUE(files_in(tmp.file("locked_split")).empty());
}

TEST(SplitPdfFile, RestrictionOnlyEncryptionSplitsIntoUnencryptedPages) {
    TempDir tmp;
    const std::string plain = tmp.file("plain.pdf");
    test::write_simple_pdf(plain, 2);
    for (const std::string bits : {"128", "256"}) {
        SCOPED_TRACE(bits);
        const std::string restricted = tmp.file("restricted" + bits + ".pdf");
        std::vector<std::string> args{"qpdf",         "--encrypt",    "", "owner", bits,
                                      "--print=none", "--modify=none"};
        if (bits == "128") args.push_back("--use-aes=y");
        args.insert(args.end(), {"--", plain, restricted});
        ASSERT_EQ(test::run_command(args), 0);
        const SplitResult result = split_pdf_file(restricted);
        ASSERT_EQ(result.total_pages, 2);
        for (const auto& file : result.created_files) EXPECT_FALSE(test::PdfJson(file).encrypted());
        EXPECT_EQ(test::read_file(result.created_files[1]).find("/Encrypt"), std::string::npos);
    }
}

TEST(SplitPdfFile, InheritedPageAttributesAreWrittenOntoThePage) {
    TempDir tmp;
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int content = pdf.add_stream("BT /F1 12 Tf 10 10 Td (Hi) Tj ET");
    const int page = pdf.add("<< /Type /Page /Parent " + test::ref(tree) + " /Contents " +
                             test::ref(content) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + test::ref(page) + "] /Count 1 /MediaBox [0 0 300 400] " +
                      "/Rotate 90 /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 " +
                      "/BaseFont /Helvetica >> >> >> >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
    pdf.write(tmp.file("inh.pdf"), catalog);

    const SplitResult result = split_pdf_file(tmp.file("inh.pdf"));

    test::PdfJson out(result.created_files.at(0));
    const auto copied = out.pages().at(0);
    EXPECT_EQ(copied.at("/MediaBox"), nlohmann::json({0, 0, 300, 400}));
    EXPECT_EQ(copied.at("/Rotate"), 90);
    EXPECT_EQ(out.resolve(out.resolve(copied.at("/Resources")).at("/Font").at("/F1")).at("/BaseFont"),
              "/Helvetica");
}

// Splits and page counts on several threads at once, each with its own
// library context, must not disturb one another.
TEST(SplitPdfFile, ConcurrentSplitsAndPageCountsAreIndependent) {
    TempDir tmp;
    const std::vector<int> sizes = {40, 25, 33};
    for (size_t i = 0; i < sizes.size(); ++i)
        test::write_simple_pdf(tmp.file("in" + std::to_string(i) + ".pdf"), sizes[i]);

    std::vector<SplitResult> results(sizes.size());
    std::atomic<bool> splitting{true};
    std::atomic<int> counts{0};
    std::atomic<int> wrong_counts{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sizes.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = split_pdf_file(tmp.file("in" + std::to_string(i) + ".pdf")); });
    std::thread counter([&] {
        while (splitting || counts == 0) {
            if (count_pdf_pages(tmp.file("in1.pdf")) != 25) ++wrong_counts;
            ++counts;
        }
    });
    for (auto& t : threads) t.join();
    splitting = false;
    counter.join();

    EXPECT_EQ(wrong_counts, 0);
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(results[i].total_pages, sizes[i]);
        EXPECT_EQ(files_in(results[i].output_dir).size(), static_cast<size_t>(sizes[i]));
        EXPECT_EQ(count_pdf_pages(results[i].created_files.back()), 1);
    }
}

}  // namespace
}  // namespace quirewell

namespace quirewell {
namespace {

// A half-finished download: the pages whose content is gone are not written
// blank; the split stops at the first of them and names it.
TEST(SplitPdfFile, TruncatedFileFailsAtTheFirstPageItCannotRead) {
    test::TempDir tmp;
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::vector<int> pages;
    for (int i = 0; i < 6; ++i) pages.push_back(pdf.reserve());
    std::string kids;
    for (int i = 0; i < 6; ++i) {
        const int content = pdf.add_stream("% CONTENT-" + std::to_string(i + 1) + "\n0 0 " +
                                           std::to_string(10 + i) + " 10 re f\n");
        pdf.set(pages[i], "<< /Type /Page /Parent " + test::ref(tree) + " /MediaBox [0 0 50 50] /Contents " +
                              test::ref(content) + " >>");
        kids += test::ref(pages[i]) + " ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
    const std::string whole = tmp.file("whole.pdf");
    pdf.write(whole, catalog);
    std::string bytes = test::read_file(whole);
    const std::string input = tmp.file("download.pdf");
    std::ofstream(input, std::ios::binary) << bytes.substr(0, bytes.find("% CONTENT-4") - 40);

    try {
        split_pdf_file(input, tmp.file("out"));
        FAIL() << "expected a failure";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_EQ(std::string(e.what()).rfind("download.pdf is damaged: page 4 cannot be read (", 0), 0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("Pages 1 to 3 of 6 were written before the error."),
                  std::string::npos);
        EXPECT_EQ(e.pages_written(), 3);
    }
    EXPECT_EQ(files_in(tmp.file("out")).size(), 3u);
}

// A file overwritten while it is split fails at once, and no page built from
// the changed file is written, whether one reader builds the pages or two.
TEST(SplitPdfFile, InputChangedDuringTheSplitFails) {
    for (const int pages : {6, 40}) {
        SCOPED_TRACE(pages);
        test::TempDir tmp;
        const std::string input = tmp.file("r.pdf");
        test::write_simple_pdf(input, pages);
        int calls = 0;
        try {
            split_pdf_file(input, tmp.file("out"), [&](int) {
                if (++calls == 2) std::ofstream(input, std::ios::app) << "% appended by another program\n";
            });
            FAIL() << "expected a failure";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::InputChanged);
            EXPECT_EQ(std::string(e.what()), "r.pdf changed while it was being split. Pages 1 to 2 of " +
                                                 std::to_string(pages) + " were written before the error.");
        }
        EXPECT_EQ(files_in(tmp.file("out")).size(), 2u);
    }
}

// The window's page count of a large file (over 20,000 objects) trusts the
// page tree's own /Count when it is plausible, so a book is counted in
// milliseconds; an impossible count is replaced by a walk of the tree.
TEST(CountPdfPages, ALargeFileTakesItsTreesCountWhenPlausible) {
    struct Case {
        const char* count;
        int expected;
    };
    for (const Case& c : {Case{"3", 3}, Case{"2147483647", 2}}) {
        SCOPED_TRACE(c.count);
        test::TempDir tmp;
        test::PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int tree = pdf.reserve();
        std::string kids;
        for (int i = 0; i < 2; ++i)
            kids += test::ref(
                        pdf.add("<< /Type /Page /Parent " + test::ref(tree) + " /MediaBox [0 0 10 10] >>")) +
                    " ";
        for (int i = 0; i < 20000; ++i) pdf.add("0");
        pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + c.count + " >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
        const std::string input = tmp.file("large.pdf");
        pdf.write(input, catalog);
        EXPECT_EQ(count_pdf_pages(input), c.expected);
        EXPECT_EQ(split_pdf_file(input, tmp.file("out")).total_pages, 2);
    }
}

// A second reader reads the file the first one opened, and refuses it when
// it changed in between: appended to, or another file put in its place.
TEST(PdfSource, ASecondReaderReadsTheSameFileOrFails) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 20);
    {
        PdfSource first(input, "");
        const std::unique_ptr<PdfSource> second = first.another_reader();
        EXPECT_EQ(second->page_count(), 20);
        EXPECT_GT(second->page_file(19, PageOptions{}).size, 0u);
    }
    {
        PdfSource first(input, "");
        std::ofstream(input, std::ios::app) << "% appended by another program\n";
        EXPECT_THROW(
            try { first.another_reader(); } catch (const SplitError& e) {
                EXPECT_EQ(e.kind(), SplitError::Kind::InputChanged);
                throw;
            },
            SplitError);
    }
    {
        PdfSource first(input, "");
        test::write_simple_pdf(tmp.file("other.pdf"), 3);
        std::filesystem::rename(tmp.file("other.pdf"), input);
        EXPECT_THROW(first.another_reader(), SplitError);
    }
}

// Damaged page trees seen in real files. The split writes the pages the tree
// really holds, in the order a reader shows them, whatever its /Count says; a
// page the tree names but that cannot be read fails the split at that page.
// When the tree holds no page, the page objects in the file are split, in the
// order they stand in it. A split that passed over part of the tree or took
// the page objects says so; a file with no catalog is not taken apart.
TEST(SplitPdfFile, DamagedPageTreesSplitThePagesThatCanBeFound) {
    struct Case {
        std::string name;
        // A and B stand for the two page objects, E for an empty node, L for a
        // kid that leads back to the root, M for a page that is missing.
        std::string kids;
        std::string count;
        int depth;                       // nodes between the root and the kids
        std::string catalog;             // its body; "": one that leads to the tree
        std::vector<std::string> pages;  // what each page file shows
        bool fails;
        std::string says;  // in the warning, or in the failure; "": no warning
    };
    const std::string loops =
        "tree.pdf is damaged: 1 branch loops back into it and was passed over; the 2 "
        "pages it holds were split";
    const std::string lost = "tree.pdf is damaged; 2 pages were recovered from the page objects in the file";
    const std::string missing = "tree.pdf is missing; 2 pages were recovered";
    const std::string no_catalog =
        "tree.pdf is damaged: its trailer leads to no document catalog, though it holds 2 page objects";
    const std::string no_tree = "<< /Type /Catalog >>";
    const std::string info = "<< /Producer (a generator) >>";
    const std::vector<Case> cases = {
        {"listed-twice", "A A B", "3", 0, "", {"A", "A", "B"}, false, ""},
        {"empty-node", "A E B", "2", 0, "", {"A", "B"}, false, ""},
        {"count-too-large", "A B", "2147483647", 0, "", {"A", "B"}, false, ""},
        {"loop-to-root", "A L B", "3", 0, "", {"A", "B"}, false, loops},
        {"deep", "A B", "2", 150, "", {"A", "B"}, false, ""},
        {"missing-page", "A M B", "3", 0, "", {"A"}, true, ""},
        // The page objects, in file order: A stands after B in the file.
        {"no-pages-in-tree", "E", "2", 0, "", {"B", "A"}, false, lost},
        {"only-a-loop", "L", "2", 0, "", {"B", "A"}, false, lost},
        {"no-tree", "E", "2", 0, no_tree, {"B", "A"}, false, missing},
        {"no-catalog", "E", "2", 0, info, {}, true, no_catalog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        test::PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int tree = pdf.reserve();
        std::map<char, int> objects;
        for (char page : {'A', 'B'})
            objects[page] = pdf.add("<< /Type /Page /MediaBox [0 0 10 10] /Contents " +
                                    test::ref(pdf.add_stream(std::string("% MARKER-") + page + "\n")) +
                                    " >>");
        pdf.place_last(objects['A']);
        objects['E'] = pdf.add("<< /Type /Pages /Count 0 >>");
        objects['L'] = tree;
        objects['M'] = 9999;
        std::string kids;
        for (char k : c.kids)
            if (k != ' ') kids += test::ref(objects[k]) + " ";
        int top = pdf.add("<< /Type /Pages /Kids [" + kids + "] /Count " + c.count + " >>");
        for (int level = 0; level < c.depth; ++level)
            top = pdf.add("<< /Type /Pages /Kids [" + test::ref(top) + "] /Count " + c.count + " >>");
        pdf.set(tree, "<< /Type /Pages /Kids [" + test::ref(top) + "] /Count " + c.count + " >>");
        pdf.set(catalog,
                c.catalog.empty() ? "<< /Type /Catalog /Pages " + test::ref(tree) + " >>" : c.catalog);
        const std::string input = tmp.file("tree.pdf");
        pdf.write(input, catalog);
        const std::string out = tmp.file("out");

        bool failed = false;
        try {
            const SplitResult result = split_pdf_file(input, out);
            EXPECT_EQ(result.total_pages, static_cast<int>(c.pages.size()));
            EXPECT_EQ(count_pdf_pages(input), static_cast<int>(c.pages.size()));
            if (c.says.empty()) {
                EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
            } else {
                ASSERT_EQ(result.warnings.size(), 1u);
                EXPECT_NE(result.warnings[0].find(c.says), std::string::npos) << result.warnings[0];
            }
        } catch (const SplitError& e) {
            failed = true;
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged) << e.what();
            EXPECT_EQ(e.pages_written(), static_cast<int>(c.pages.size()));
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // Nothing was found by rebuilding the cross-reference table.
            EXPECT_EQ(std::string(e.what()).find("rebuild"), std::string::npos) << e.what();
        }
        EXPECT_EQ(failed, c.fails);
        ASSERT_EQ(files_in(out).size(), c.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_NE(test::read_uncompressed(out + "/tree_page_" + std::to_string(i + 1) + ".pdf")
                          .find("MARKER-" + c.pages[i]),
                      std::string::npos)
                << "page " << i + 1;
    }
}

// A page tree `levels` nodes deep, linked both ways, whose last node holds
// `pages` pages that draw the form /Mark and whose root gives them their box,
// rotation and resources. With `parent_loop` the pages' /Parent is a node
// whose /Parent is itself.
void write_deep_tree(const std::string& path, int levels, int pages, bool parent_loop) {
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int form = pdf.add_stream("% FORM\n0 0 5 5 re f\n",
                                    "/Type /XObject /Subtype /Form /BBox [0 0 5 5]");
    const int content = pdf.add_stream("/Mark Do\n");
    std::vector<int> nodes;
    for (int level = 0; level < levels; ++level) nodes.push_back(pdf.reserve());
    const int loop = pdf.add("<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.set(loop, "<< /Type /Pages /Parent " + test::ref(loop) + " /Kids [] /Count 0 >>");
    std::string pages_kids;
    for (int i = 0; i < pages; ++i)
        pages_kids += test::ref(pdf.add("<< /Type /Page /Parent " +
                                        test::ref(parent_loop ? loop : nodes.back()) + " /Contents " +
                                        test::ref(content) + " >>")) +
                      " ";
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string body = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" +
                           (i + 1 < nodes.size() ? test::ref(nodes[i + 1]) : pages_kids) + "]";
        body += i == 0 ? " /MediaBox [0 0 300 200] /Rotate 90 /Resources << /XObject << /Mark " +
                             test::ref(form) + " >> >>"
                       : " /Parent " + test::ref(nodes[i - 1]);
        pdf.set(nodes[i], body + " >>");
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(nodes[0]) + " >>");
    pdf.write(path, catalog);
}

// MuPDF looks a page's inherited attributes up through /Parent links and
// gives up after 100 of them, or on a loop. Such pages split all the same,
// with what their tree gives them, by one reader or two: a tree that deep is
// no damage.
TEST(SplitPdfFile, PagesFarBelowTheirInheritedAttributesSplitWithThem) {
    struct Case {
        const char* name;
        int levels;
        bool parent_loop;
    };
    for (const Case& c :
         {Case{"101-levels", 101, false}, Case{"400-levels", 400, false}, Case{"parent-loop", 2, true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const std::string input = tmp.file("deep.pdf");
        write_deep_tree(input, c.levels, 20, c.parent_loop);

        EXPECT_EQ(count_pdf_pages(input), 20);
        const SplitResult result = split_pdf_file(input, tmp.file("out"));
        EXPECT_EQ(result.total_pages, 20);
        EXPECT_TRUE(result.warnings.empty());
        for (const std::string& page : {result.created_files.front(), result.created_files.back()}) {
            const test::PdfJson out(page);
            const nlohmann::json dict = out.pages().at(0);
            EXPECT_EQ(out.resolve(dict["/MediaBox"]), nlohmann::json::parse("[0, 0, 300, 200]")) << page;
            EXPECT_EQ(dict["/Rotate"], 90) << page;
            EXPECT_NE(test::read_uncompressed(page).find("% FORM"), std::string::npos) << page;
        }
    }
}

// A file whose last cross-reference section names itself as the one before
// (as an incremental save gone wrong leaves it) shows MuPDF only the objects
// of that section: no page. The table is rebuilt from the whole file, the
// pages split in the tree's order, and the split says so, by one reader or
// two.
TEST(SplitPdfFile, ACrossReferenceChainThatHidesThePagesIsRebuilt) {
    test::TempDir tmp;
    const std::string input = tmp.file("loop.pdf");
    test::write_simple_pdf(input, 20);
    std::string bytes = test::read_file(input);
    // An update that rewrites the catalog (object 1) with a section of its own.
    const size_t object = bytes.size();
    bytes += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (en) >>\nendobj\n";
    const size_t section = bytes.size();
    const std::string offset = std::to_string(object);
    bytes += "xref\n0 1\n0000000000 65535 f \n1 1\n" + std::string(10 - offset.size(), '0') + offset +
             " 00000 n \ntrailer\n<< /Size 43 /Root 1 0 R /Prev " + std::to_string(section) +
             " >>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
    std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_EQ(count_pdf_pages(input), 20);
    const SplitResult result = split_pdf_file(input, tmp.file("out"));
    EXPECT_EQ(result.total_pages, 20);
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"the cross-reference table of loop.pdf is damaged; its 20 "
                                       "pages were found after rebuilding it"});
    // Page 5 draws the square of side 10 + 4 * 7.
    EXPECT_NE(test::read_uncompressed(result.created_files[4]).find("10 10 38 38 re f"), std::string::npos);
}

// A split counts the pages it wrote apart from the document's: parts that
// leave pages out count fewer, and a page in two parts counts once.
TEST(SplitPdfFile, CountsThePagesWrittenApartFromTheDocuments) {
    test::TempDir tmp;
    const std::string input = tmp.file("r.pdf");
    test::write_simple_pdf(input, 7);
    const struct {
        PlanKind kind;
        const char* value;
        int pages_written;
    } cases[] = {
        {PlanKind::Pages, "", 7},   {PlanKind::Every, "3", 7},        {PlanKind::Ranges, "1-3", 3},
        {PlanKind::Ranges, "z", 1}, {PlanKind::Ranges, "2-4,3-6", 5}, {PlanKind::Ranges, "1-3,1-3", 3},
        {PlanKind::At, "3", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SplitOptions options;
        options.parts.kind = c.kind;
        options.parts.value = c.value;
        const std::string out = tmp.file("out");
        const SplitResult result = split_pdf_file(input, out, {}, options);
        EXPECT_EQ(result.total_pages, 7);
        EXPECT_EQ(result.pages_written, c.pages_written);
        fs::remove_all(out);
    }
}

// The page count the window shows when a file is chosen loads the first
// page as the split does: the start of a download, cut anywhere, is either
// refused then, naming page 1, or counted with no page, or its split writes
// page 1.
TEST(CountPdfPages, AFileWhoseFirstPageCannotBeLoadedIsRefusedAsTheSplitWouldFail) {
    test::TempDir tmp;
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::vector<int> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(pdf.reserve());
    const int font = pdf.reserve();
    std::string kids;
    for (int i = 0; i < 3; ++i) {
        const int content = pdf.add_stream("BT /F1 9 Tf (page " + std::to_string(i + 1) + ") Tj ET\n");
        pdf.set(pages[i], "<< /Type /Page /Parent " + test::ref(tree) +
                              " /MediaBox [0 0 50 50] /Resources << /Font << /F1 " + test::ref(font) +
                              " >> >> /Contents " + test::ref(content) + " >>");
        kids += test::ref(pages[i]) + " ";
    }
    pdf.set(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + test::ref(tree) + " >>");
    pdf.place_last(font);
    const std::string whole = tmp.file("whole.pdf");
    pdf.write(whole, catalog);
    const std::string bytes = test::read_file(whole);

    const std::string input = tmp.file("download.pdf");
    int refused = 0;
    for (size_t length = 20; length <= bytes.size(); length += 3) {
        SCOPED_TRACE(length);
        std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes.substr(0, length);
        std::string refusal;
        int counted = 0;
        try {
            counted = count_pdf_pages(input);
        } catch (const SplitError& e) {
            refusal = e.what();
        }
        int written = 0;
        std::string failure;
        try {
            written = static_cast<int>(split_pdf_file(input, tmp.file("out")).created_files.size());
        } catch (const SplitError& e) {
            written = e.pages_written();
            failure = e.what();
        }
        fs::remove_all(tmp.file("out"));
        if (refusal.empty()) {
            // No page found: the window says so and offers no split.
            EXPECT_EQ(written > 0, counted > 0) << counted << " counted; the split: " << failure;
        } else {
            EXPECT_EQ(written, 0) << "refused (" << refusal << "), yet the split wrote pages";
            if (refusal.find("page 1 cannot be read") != std::string::npos) ++refused;
        }
    }
    // Cut before page 1's content or its font: the refusal names the page.
    EXPECT_GT(refused, 0);
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        << bytes.substr(0, bytes.find("/Type /Font") - 20);
    try {
        count_pdf_pages(input);
        FAIL() << "counted a file without its font";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_EQ(std::string(e.what()),
                  "download.pdf is damaged: page 1 cannot be read (a font, image or other resource it draws "
                  "with is missing)");
    }
}

}  // namespace
}  // namespace quirewell
