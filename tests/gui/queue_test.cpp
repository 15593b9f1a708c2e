// The queue and the folders a window split writes into: earlier pages kept
// until their own file's run starts, one folder per file, and the input never
// removed or replaced.
#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "fake_dialogs.h"
#include "gui_test_support.h"
#include "page_gate.h"
#include "pdf_builder.h"
#include "quirewell/split_error.h"
#include "runs/queue_controller.h"
#include "runs/run_controller.h"
#include "temp_dir.h"
#include "window/pdf_splitter_app.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Each file of `dir` with its content.
std::map<std::string, std::string> contents_of(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const std::string& name : file_names_in(dir)) found[name] = read_file((dir / name).string());
    return found;
}

// Writes "<base>_page_1.pdf" to "<base>_page_<pages>.pdf" into `dir`, as an
// earlier split would have left them (their content says which they are).
void write_earlier_pages(const fs::path& dir, const std::string& base, int pages) {
    fs::create_directories(dir);
    for (int page = 1; page <= pages; ++page)
        std::ofstream(dir / (base + "_page_" + std::to_string(page) + ".pdf")) << "earlier " << page;
}

class QueueWindowTest : public ::testing::Test {
protected:
    QueueWindowTest() { use_engine(real_split_engine()); }

    void use_engine(SplitEngine engine) {
        window.reset();
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<PDFSplitterApp>(std::move(fake), std::move(engine));
    }

    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }

    QString make_pdf(const fs::path& path, int pages) const {
        fs::create_directories(path.parent_path());
        write_simple_pdf(path.string(), pages);
        return q(path);
    }

    ::testing::AssertionResult wait_for_run_end() { return test::wait_for_run_end(*window); }

    TempDir tmp;
    PageGate gate;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<PDFSplitterApp> window;
};

// Replace answered for three folders of earlier splits, then Stop in the
// first file: only the first file's earlier pages go (when its run starts);
// the files never reached keep theirs, and the result box says so.
TEST_F(QueueWindowTest, StopKeepsTheEarlierPagesOfFilesNotReached) {
    use_engine(gate.engine());
    gate.hold_after(1);
    const fs::path dir = tmp.path();
    const std::vector<std::pair<std::string, int>> docs = {{"a", 3}, {"b", 2}, {"c", 4}};
    QStringList paths;
    for (const auto& [name, pages] : docs) {
        paths << make_pdf(dir / (name + ".pdf"), pages);
        write_earlier_pages(dir / (name + "_split"), name, pages);
    }
    std::ofstream(dir / "b_split" / "notes.txt") << "mine";
    const auto b_before = contents_of(dir / "b_split");
    const auto c_before = contents_of(dir / "c_split");

    window->set_files(paths);
    dialogs->choose_answers = {0, 0};  // beside each file; Replace
    button("btn_split")->click();
    ASSERT_TRUE(gate.wait_until_held());
    drain_posted_events();
    // a's run has started: its earlier pages are gone, the new page 1 is there.
    EXPECT_EQ(file_names_in(dir / "a_split"), std::vector<std::string>{"a_page_1.pdf"});
    EXPECT_EQ(contents_of(dir / "b_split"), b_before);
    button("btn_stop")->click();
    ASSERT_TRUE(wait_for_run_end());

    EXPECT_EQ(contents_of(dir / "b_split"), b_before);
    EXPECT_EQ(contents_of(dir / "c_split"), c_before);
    const auto choices = dialogs->of_kind("choose");
    ASSERT_EQ(choices.size(), 2u);
    // The first question removes nothing yet: it has mnemonics and Enter
    // splits. The second may remove files: Enter cancels it.
    EXPECT_EQ(choices[0].button_texts_all,
              (QStringList{"&Split", "Choose a &Parent Folder\u2026", "Cancel"}));
    EXPECT_EQ(choices[0].default_index, 0);
    EXPECT_EQ(choices[1].title, "Earlier Split Found");
    EXPECT_EQ(choices[1].default_index, -1);
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Splitting Stopped");
    EXPECT_TRUE(
        boxes[0].text.contains("a.pdf: stopped after 1 of 3 pages\n"
                               "b.pdf: not split: the queue was stopped; the 2 page files of an "
                               "earlier split in b_split are kept\n"
                               "c.pdf: not split: the queue was stopped; the 4 page files of an "
                               "earlier split in c_split are kept"))
        << boxes[0].text.toStdString();
    gate.release();
}

// Two files named a.pdf queued under one parent folder whose "a_split"
// holds an earlier split, answered with Use a New Folder: every file gets a
// folder that neither the disk nor another file of the queue has, and the
// earlier split stays as it was. Likewise when both folders hold one.
TEST_F(QueueWindowTest, FilesOfOneNameNeverShareAFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> earlier;  // folders under the parent holding an earlier split
    };
    const Case cases[] = {
        {"first_folder_earlier", {"a_split"}},
        {"both_folders_earlier", {"a_split", "a_split (2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_engine(real_split_engine());
        const fs::path root = tmp.path() / c.name;
        const fs::path parent = root / "parent";
        const QString x = make_pdf(root / "x" / "a.pdf", 3);
        const QString y = make_pdf(root / "y" / "a.pdf", 2);
        std::map<std::string, std::map<std::string, std::string>> before;
        for (const std::string& folder : c.earlier) {
            write_earlier_pages(parent / folder, "a", 1);
            before[folder] = contents_of(parent / folder);
        }

        window->set_files({x, y});
        dialogs->choose_answers = {1, 1};  // under a parent folder; Use a New Folder
        dialogs->folder_answers << q(parent);
        button("btn_split")->click();
        ASSERT_TRUE(wait_for_run_end());

        // Each earlier folder as it was; two new folders, each with the
        // pages of one file only.
        std::vector<size_t> new_folders;
        for (const auto& entry : fs::directory_iterator(parent)) {
            const std::string folder = entry.path().filename().string();
            if (before.count(folder)) {
                EXPECT_EQ(contents_of(entry.path()), before[folder]) << folder;
                continue;
            }
            new_folders.push_back(file_names_in(entry.path()).size());
        }
        std::sort(new_folders.begin(), new_folders.end());
        EXPECT_EQ(new_folders, (std::vector<size_t>{2, 3}));
        const auto boxes = dialogs->of_kind("information");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Success");
    }
}

// A file the split would write or remove that is the input itself (a hard
// or symbolic link to it left in the folder): the split is refused with a
// box naming it before anything is removed or written, for one file and for
// a queue alike; the input and the folder stay as they were.
TEST_F(QueueWindowTest, InputIsNeverRemovedOrReplaced) {
    struct Case {
        const char* name;
        bool symbolic;
        bool queued;
    };
    const Case cases[] = {
        {"hard_link", false, false},
        {"symbolic_link", true, false},
        {"hard_link_queued", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_engine(real_split_engine());
        const fs::path root = tmp.path() / c.name;
        const QString input = make_pdf(root / "a.pdf", 3);
        const QString other = make_pdf(root / "b.pdf", 2);
        // The single file is split into its own folder; a queued one into a_split.
        const fs::path out = c.queued ? root / "a_split" : root;
        write_earlier_pages(out, "a", 1);
        const fs::path link = out / "a_page_2.pdf";
        if (c.symbolic)
            fs::create_symlink(root / "a.pdf", link);
        else
            fs::create_hard_link(root / "a.pdf", link);
        const std::string input_bytes = read_file(input.toStdString());
        const auto out_before = file_names_in(out);
        const auto root_before = file_names_in(root);

        if (c.queued) {
            window->set_files({input, other});
            dialogs->choose_answers = {0, 0};  // beside each file; Replace
        } else {
            window->set_file(input);
            dialogs->folder_answers << q(out);
            dialogs->choose_answers = {0};  // Replace
        }
        QSignalSpy ended(window.get(), &PDFSplitterApp::run_ended);
        button("btn_split")->click();
        drain_posted_events();

        const auto boxes = dialogs->of_kind("critical");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains("a_page_2.pdf")) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains("is a.pdf itself")) << boxes[0].text.toStdString();
        EXPECT_TRUE(dialogs->of_kind("information").empty());
        EXPECT_EQ(read_file(input.toStdString()), input_bytes);
        EXPECT_EQ(fs::hard_link_count(root / "a.pdf"), c.symbolic ? 1u : 2u);
        EXPECT_EQ(file_names_in(out), out_before);
        EXPECT_EQ(read_file((out / "a_page_1.pdf").string()), "earlier 1");
        EXPECT_EQ(file_names_in(root), root_before);  // no b_split either
        EXPECT_TRUE(button("btn_split")->isEnabled());
    }
}

// A file that fails in the split: the others are split, the box lists what
// each file gave and warns, and Open still shows the files that were split.
TEST_F(QueueWindowTest, AFailedFileMakesTheQueueBoxAWarning) {
    SplitEngine engine = real_split_engine();
    engine.split = [](const std::string& input, const std::string& output_dir,
                      const ProgressCallback& progress, const SplitOptions& options) {
        if (fs::path(input).filename() == "b.pdf")
            throw SplitError(SplitError::Kind::Damaged, "b.pdf is damaged: page 2 cannot be read");
        return split_pdf_file(input, output_dir, progress, options);
    };
    use_engine(engine);
    const fs::path dir = tmp.path();
    window->set_files({make_pdf(dir / "a.pdf", 2), make_pdf(dir / "b.pdf", 3), make_pdf(dir / "c.pdf", 1)});
    dialogs->choose_answers = {0};
    dialogs->warning_answer = QMessageBox::Open;
    button("btn_split")->click();
    ASSERT_TRUE(wait_for_run_end());

    EXPECT_TRUE(dialogs->of_kind("information").empty());
    const auto boxes = dialogs->of_kind("warning");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Splitting Finished");
    EXPECT_EQ(boxes[0].text,
              "2 of 3 files split.\n\n"
              "a.pdf: 2 files in a_split\n"
              "b.pdf: failed: Damaged: page 2 cannot be read\n"
              "c.pdf: 1 file in c_split\n\n"
              "Saved in: " +
                  q(dir));
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Open | QMessageBox::Ok);
    ASSERT_EQ(dialogs->of_kind("open_folder").size(), 1u);
    EXPECT_EQ(file_names_in(dir / "c_split"), std::vector<std::string>{"c_page_1.pdf"});
}

// The folders a queue plans, without a window: one per file, chosen against
// the disk and the queue's other folders, however a folder is written (a
// link to a folder is that folder).
TEST(QueueControllerTest, EveryFileGetsAFolderOfItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> files;    // under the case's folder; z is a link to x
        std::string parent;                // "" for beside each file
        std::vector<std::string> earlier;  // folders holding an earlier split of a.pdf
        std::vector<std::string> others;   // folders holding something else
        std::vector<std::string> folders;  // expected, after Use a New Folder
    };
    const Case cases[] = {
        {"beside", {"x/a.pdf", "y/a.pdf"}, "", {}, {}, {"x/a_split", "y/a_split"}},
        {"under_parent", {"x/a.pdf", "y/a.pdf"}, "p", {}, {}, {"p/a_split", "p/a_split (2)"}},
        {"through_a_link", {"x/a.pdf", "z/a.pdf"}, "", {}, {}, {"x/a_split", "z/a_split (2)"}},
        {"new_folder_not_in_queue",
         {"x/a.pdf", "y/a.pdf"},
         "p",
         {"p/a_split"},
         {},
         {"p/a_split (3)", "p/a_split (2)"}},
        {"new_folder_not_on_disk", {"x/a.pdf"}, "p", {"p/a_split"}, {"p/a_split (2)"}, {"p/a_split (3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::create_directories(tmp.path() / "x");
        fs::create_directories(tmp.path() / "y");
        fs::create_directory_symlink(tmp.path() / "x", tmp.path() / "z");
        for (const std::string& folder : c.earlier) write_earlier_pages(tmp.path() / folder, "a", 2);
        for (const std::string& folder : c.others) {
            fs::create_directories(tmp.path() / folder);
            std::ofstream(tmp.path() / folder / "notes.txt") << "mine";
        }
        std::vector<SelectedFile> files;
        for (const std::string& name : c.files) {
            SelectedFile file;
            file.path = q(tmp.path() / name);
            file.page_count = 2;
            files.push_back(file);
        }
        RunController runs(real_split_engine().split);
        QueueController queue(&runs);
        queue.plan(files, c.parent.empty() ? QString() : q(tmp.path() / c.parent), PlanOptions());
        EXPECT_EQ(queue.with_earlier_split().size(), c.earlier.size());
        queue.use_new_folders();
        std::vector<std::string> folders;
        for (const QueueItem& item : queue.items())
            folders.push_back(
                fs::path(item.output_dir.toStdString()).lexically_relative(tmp.path()).string());
        EXPECT_EQ(folders, c.folders);
        EXPECT_TRUE(queue.with_earlier_split().empty());
    }
}

}  // namespace
}  // namespace quirewell::test
