// The window's ways to split beyond single pages: the plan chooser and its
// plan line, several files queued, and the files chosen from the command line.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "fake_dialogs.h"
#include "gui_test_support.h"
#include "page_gate.h"
#include "pdf_builder.h"
#include "strip/page_strip.h"
#include "temp_dir.h"
#include "window/pdf_splitter_app.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

QString q(const std::string& text) { return QString::fromStdString(text); }

// A document of `pages` pages with a top-level bookmark at each page of
// `chapters` (title, page from 1) and, under the first, one of level 2 at
// its page + 1.
void write_bookmarked(const std::string& path, int pages,
                      const std::vector<std::pair<std::string, int>>& chapters) {
    PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int outlines = pdf.reserve();
    std::vector<int> page_nums;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        page_nums.push_back(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] >>"));
        kids += ref(page_nums.back()) + " ";
    }
    std::vector<int> items;
    for (size_t i = 0; i < chapters.size(); ++i) items.push_back(pdf.reserve());
    const int sub = pdf.reserve();
    for (size_t i = 0; i < chapters.size(); ++i) {
        std::string body = "<< /Title (" + chapters[i].first + ") /Parent " + ref(outlines) + " /Dest [" +
                           ref(page_nums[static_cast<size_t>(chapters[i].second - 1)]) + " /Fit]";
        if (i + 1 < chapters.size()) body += " /Next " + ref(items[i + 1]);
        if (i > 0) body += " /Prev " + ref(items[i - 1]);
        if (i == 0) body += " /First " + ref(sub) + " /Last " + ref(sub) + " /Count 1";
        pdf.set(items[i], body + " >>");
    }
    pdf.set(sub, "<< /Title (Section) /Parent " + ref(items[0]) + " /Dest [" +
                     ref(page_nums[static_cast<size_t>(chapters[0].second)]) + " /Fit] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.set(outlines,
            "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " /Outlines " + ref(outlines) + " >>"));
}

class PlanWindowTest : public ::testing::Test {
protected:
    PlanWindowTest() { use_engine(real_split_engine()); }

    void use_engine(SplitEngine engine) {
        window.reset();
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<PDFSplitterApp>(std::move(fake), std::move(engine));
    }

    template <typename T>
    T* child(const char* name) const {
        return window->findChild<T*>(name);
    }
    QComboBox* kind() const { return child<QComboBox>("plan_kind"); }
    QString plan_line() const { return child<QLabel>("plan_line")->text(); }
    QString file_text() const { return child<QLabel>("file_label")->text(); }
    bool split_enabled() const { return child<QPushButton>("btn_split")->isEnabled(); }
    QStandardItem* bookmarks_item() const {
        return qobject_cast<QStandardItemModel*>(kind()->model())
            ->item(kind()->findText("At bookmarks", Qt::MatchStartsWith));
    }
    void choose(const QString& text) { kind()->setCurrentIndex(kind()->findText(text)); }

    QString make_pdf(const std::string& name, int pages) const {
        write_simple_pdf(tmp.file(name), pages);
        return q(tmp.file(name));
    }

    // Waits until the bookmarks of the selected file have been read.
    ::testing::AssertionResult wait_for_bookmarks() {
        for (int i = 0; i < 100 && !window->current_bookmarks(); ++i) {
            QSignalSpy changed(window.get(), &PDFSplitterApp::plan_changed);
            changed.wait(100);
        }
        if (window->current_bookmarks()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the bookmarks were not read";
    }

    ::testing::AssertionResult wait_for_run_end() { return test::wait_for_run_end(*window); }

    TempDir tmp;
    PageGate gate;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<PDFSplitterApp> window;
};

// Each kind shows its plan before anything runs, as the engine plans it;
// the plan joins the window only once a file is chosen.
TEST_F(PlanWindowTest, EachKindShowsItsPlan) {
    auto* layout = qobject_cast<QVBoxLayout*>(window->centralWidget()->layout());
    EXPECT_EQ(layout->indexOf(child<QWidget>("plan_chooser")), -1);
    window->set_file(make_pdf("report.pdf", 115));
    EXPECT_EQ(layout->indexOf(child<QWidget>("plan_chooser")),
              layout->indexOf(child<QWidget>("btn_select")) + 1);
    EXPECT_FALSE(child<QWidget>("plan_chooser")->isHidden());

    struct Case {
        const char* kind;
        std::function<void()> set;
        QString line;
    };
    const Case cases[] = {
        {"Single pages", [] {}, "115 files: report_page_1.pdf \u2026 report_page_115.pdf"},
        {"Parts of N pages", [this] { child<QSpinBox>("every_pages")->setValue(10); },
         "12 files: report_pages_1-10.pdf \u2026 report_pages_111-115.pdf"},
        {"Parts of N pages", [this] { child<QSpinBox>("every_pages")->setValue(200); },
         "1 file: report_pages_1-115.pdf"},
        {"Page ranges",
         [this] {
             child<QLineEdit>("ranges_text")->clear();
             QTest::keyClicks(child<QLineEdit>("ranges_text"), "1-3, 7");
         },
         "2 files: report_pages_1-3.pdf, report_page_7.pdf"},
        {"Parts under a size (MB)", [this] { child<QDoubleSpinBox>("size_mb")->setValue(2.5); },
         "Parts under 2.5 MB; their number is known after the split"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        choose(c.kind);
        c.set();
        EXPECT_EQ(plan_line(), c.line);
        EXPECT_TRUE(split_enabled());
        // The split button keeps its label; its tooltip and the footer say
        // what the plan writes.
        EXPECT_EQ(child<QPushButton>("btn_split")->toolTip(), c.line);
        EXPECT_EQ(child<QLabel>("footer_label")->text().endsWith("one PDF file per part"),
                  QString(c.kind) != "Single pages")
            << child<QLabel>("footer_label")->text().toStdString();
    }

    // The page strip's way in: a ranges text from outside chooses ranges.
    choose("Single pages");
    window->set_ranges_text("1-100,101-z");
    EXPECT_EQ(kind()->currentText(), "Page ranges");
    EXPECT_EQ(plan_line(), "2 files: report_pages_1-100.pdf, report_pages_101-115.pdf");
    ASSERT_TRUE(window->current_plan().has_value());
    EXPECT_EQ(window->current_plan()->parts.size(), 2u);
    EXPECT_EQ(window->current_file(), q(tmp.file("report.pdf")));
}

// The pages shown under "Show pages" follow the selected file; a click
// between two pages adds or removes a cut there, which makes the plan page
// ranges, and clicks and typing mix.
TEST_F(PlanWindowTest, CutsClickedBetweenPagesBecomeThePageRanges) {
    window->show();
    const QString book = make_pdf("book.pdf", 6);
    window->set_file(book);
    auto* strip = child<PageStrip>("page_strip");
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->file().isEmpty()) << "nothing is drawn while the pages are not shown";
    child<QPushButton>("btn_show_pages")->click();
    EXPECT_EQ(strip->file(), book);
    EXPECT_EQ(strip->page_count(), 6);

    QLineEdit* field = child<QLineEdit>("ranges_text");
    const auto click_before = [&](int page) {
        strip->scroll_to_page(page);
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, strip->gap_rect(page).center());
    };
    choose("Parts of N pages");
    child<QSpinBox>("every_pages")->setValue(3);
    click_before(3);  // inside the part 1-3: a new cut
    EXPECT_EQ(kind()->currentText(), "Page ranges");
    EXPECT_EQ(field->text(), "1-2,3,4-z");
    EXPECT_EQ(plan_line(), "3 files: book_pages_1-2.pdf \u2026 book_pages_4-6.pdf");
    click_before(4);  // where a part starts: the cut goes
    EXPECT_EQ(field->text(), "1-2,3-z");

    // Typed pages left out stay out; a click there changes nothing and says why.
    field->clear();
    QTest::keyClicks(field, "1-2,5-z");
    click_before(4);
    EXPECT_EQ(field->text(), "1-2,5-z");
    EXPECT_TRUE(child<QLabel>("status_label")->text().startsWith("No cut can go before page 4"));
    // A list with a mistake is the person's to mend, not the click's to replace.
    field->clear();
    QTest::keyClicks(field, "1-x");
    click_before(2);
    EXPECT_EQ(field->text(), "1-x");

    // Several files show no pages; closing the strip lets the file go.
    child<QPushButton>("btn_show_pages")->click();
    EXPECT_TRUE(strip->file().isEmpty());
}

// A click on a long book keeps every page in a part: the plan is the cuts
// themselves, written as a short list that makes exactly those parts, and
// the field keeps a long list whole, however it got there.
TEST_F(PlanWindowTest, ClickedPlanOnALongBookKeepsEveryPage) {
    constexpr int kPages = 15000;
    use_engine(SplitEngine{[](const std::string&, const std::string&) { return kPages; },
                           real_split_engine().split});
    window->show();
    window->set_file(make_pdf("book.pdf", 3));
    child<QPushButton>("btn_show_pages")->click();
    auto* strip = child<PageStrip>("page_strip");
    ASSERT_EQ(strip->page_count(), kPages);
    QLineEdit* field = child<QLineEdit>("ranges_text");

    const auto click_before = [&](int page) {
        strip->scroll_to_page(page);
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, strip->gap_rect(page).center());
    };
    click_before(2);  // single pages, but pages 1 and 2 together
    EXPECT_EQ(field->text(), "1-2,3-z/1");
    click_before(kPages);
    EXPECT_EQ(field->text(), "1-2,3-14998/1,14999-z");
    const std::optional<SplitPlan> plan = window->current_plan();
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->parts.size(), static_cast<size_t>(kPages - 2));
    int next_page = 1;
    for (const PlanPart& part : plan->parts) {
        ASSERT_EQ(part.first, next_page);
        next_page = part.last + 1;
    }
    EXPECT_EQ(next_page, kPages + 1);
    EXPECT_EQ(plan_line(), "14,998 files: book_pages_1-2.pdf \u2026 book_pages_14999-15000.pdf");

    // A long list typed or pasted is not cut short either.
    QString every_other;
    for (int page = 1; page <= kPages; page += 2) every_other += QString::number(page) + ',';
    ASSERT_GT(every_other.size(), 32767);
    window->set_ranges_text(every_other);
    EXPECT_EQ(field->text(), every_other);
    ASSERT_TRUE(window->current_plan().has_value());
    EXPECT_EQ(window->current_plan()->parts.back().first, kPages - 1);
}

// A list that cannot be split gets a red border, the plan line says what is
// wrong, and the split button is disabled until the list is mended.
TEST_F(PlanWindowTest, BadRangesAreMarkedAndStopTheSplit) {
    window->set_file(make_pdf("ten.pdf", 10));
    choose("Page ranges");
    QLineEdit* field = child<QLineEdit>("ranges_text");
    const std::pair<QString, QString> bad[] = {
        {"0", "\"0\" names page 0: pages count from 1"},
        {"5-2", "\"5-2\" is a reversed range: its first page comes after its last"},
        {"3, 12", "\"12\" is past the end: the document has 10 pages"},
        {"1-x", "\"1-x\" is not a page"},
    };
    for (const auto& [text, says] : bad) {
        SCOPED_TRACE(text.toStdString());
        field->clear();
        QTest::keyClicks(field, text);
        EXPECT_TRUE(plan_line().startsWith(says)) << plan_line().toStdString();
        EXPECT_TRUE(field->styleSheet().contains("#c0392b")) << field->styleSheet().toStdString();
        EXPECT_FALSE(split_enabled());
        window->start_splitting();
        EXPECT_TRUE(dialogs->calls.empty());
    }
    QTest::keyClick(field, Qt::Key_Backspace);  // "1-"
    QTest::keyClicks(field, "4");
    EXPECT_EQ(plan_line(), "1 file: ten_pages_1-4.pdf");
    EXPECT_EQ(field->styleSheet(), "");
    EXPECT_TRUE(split_enabled());

    // An empty field asks for pages without calling it wrong.
    field->clear();
    EXPECT_FALSE(split_enabled());
    EXPECT_EQ(field->styleSheet(), "");
}

// The bookmarks are read off the window's thread: a file without any greys
// the choice out and says so; a file with some offers their levels, and a
// split at them writes the parts the plan line named.
TEST_F(PlanWindowTest, BookmarksAreOfferedOnlyWhenTheFileHasSome) {
    window->set_file(make_pdf("plain.pdf", 3));
    ASSERT_TRUE(wait_for_bookmarks());
    EXPECT_FALSE(bookmarks_item()->isEnabled());
    EXPECT_EQ(bookmarks_item()->text(), "At bookmarks (no bookmarks)");

    write_bookmarked(tmp.file("book.pdf"), 6, {{"Intro", 1}, {"Middle", 3}, {"End", 5}});
    window->set_file(q(tmp.file("book.pdf")));
    ASSERT_TRUE(wait_for_bookmarks());
    EXPECT_TRUE(bookmarks_item()->isEnabled());
    EXPECT_EQ(bookmarks_item()->text(), "At bookmarks");
    choose("At bookmarks");
    EXPECT_EQ(child<QSpinBox>("bookmark_level")->maximum(), 2);
    EXPECT_EQ(child<QSpinBox>("bookmark_level")->text(), "level 1");
    EXPECT_EQ(plan_line(), "3 files: book_1_Intro.pdf \u2026 book_3_End.pdf");
    child<QSpinBox>("bookmark_level")->setValue(2);
    EXPECT_EQ(plan_line(), "4 files: book_1_Intro.pdf \u2026 book_4_End.pdf");

    const fs::path out = tmp.path() / "out";
    dialogs->folder_answers << q(out.string());
    child<QPushButton>("btn_split")->click();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(file_names_in(out), (std::vector<std::string>{"book_1_Intro.pdf", "book_2_Section.pdf",
                                                            "book_3_Middle.pdf", "book_4_End.pdf"}));
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Total Pages Extracted: 6\nTotal Parts: 4\n"))
        << boxes[0].text.toStdString();
    EXPECT_EQ(child<QLabel>("status_label")->text(), "Successfully split into 4 files.");
}

// A number being typed that its box cannot take ("0") shows what to type
// instead of the plan of the value before it, and nothing can be split.
TEST_F(PlanWindowTest, ANumberThatCannotBeTakenYetSaysWhatToType) {
    window->set_file(make_pdf("a.pdf", 12));
    const struct {
        const char* kind;
        const char* box;
        const char* typed;
        QString line;
    } cases[] = {
        {"Parts of N pages", "every_pages", "5", "3 files: a_pages_1-5.pdf \u2026 a_pages_11-12.pdf"},
        {"Parts under a size (MB)", "size_mb", "2",
         "Parts under 2 MB; their number is known after the split"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        choose(c.kind);
        QAbstractSpinBox* box = child<QAbstractSpinBox>(c.box);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, "0");
        EXPECT_TRUE(plan_line().startsWith("Type ")) << plan_line().toStdString();
        EXPECT_FALSE(split_enabled());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, c.typed);
        EXPECT_EQ(plan_line(), c.line);
        EXPECT_TRUE(split_enabled());
    }
}

// Page ranges typed for one file are not carried over to another; choosing
// the same file again keeps them.
TEST_F(PlanWindowTest, RangesBelongToTheFileTheyWereTypedFor) {
    window->set_file(make_pdf("a.pdf", 4));
    choose("Page ranges");
    QTest::keyClicks(child<QLineEdit>("ranges_text"), "1-2");
    window->set_file(make_pdf("a.pdf", 4));
    EXPECT_EQ(child<QLineEdit>("ranges_text")->text(), "1-2");
    window->set_file(make_pdf("b.pdf", 9));
    EXPECT_TRUE(child<QLineEdit>("ranges_text")->text().isEmpty());
    EXPECT_EQ(plan_line(), "Type the pages and ranges, such as 1-3, 7, 10-z");
    EXPECT_FALSE(split_enabled());
}

// Every new control is reached with Tab, in the order they stand, and the
// plan choice has its accelerator.
TEST_F(PlanWindowTest, NewControlsAreReachedByKeyboard) {
    window->show();
    QApplication::setActiveWindow(window.get());
    window->set_file(make_pdf("doc.pdf", 4));
    choose("Page ranges");
    QTest::keyClicks(child<QLineEdit>("ranges_text"), "1-2");
    child<QPushButton>("btn_select")->setFocus();
    std::vector<QString> order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(order, (std::vector<QString>{"plan_kind", "ranges_text", "btn_show_pages", "btn_split"}));

    child<QPushButton>("btn_select")->setFocus();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), kind());

    // Ctrl+O opens the file dialog wherever the focus is, the plan choice
    // (which searches its items by the letters typed) included.
    for (QWidget* focus :
         {static_cast<QWidget*>(kind()), static_cast<QWidget*>(child<QLineEdit>("ranges_text"))}) {
        focus->setFocus();
        const size_t before = dialogs->of_kind("open_file").size();
        QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(dialogs->of_kind("open_file").size(), before + 1) << focus->objectName().toStdString();
    }
    choose("Page ranges");

    // "Show pages" opens the empty place of the page strip and closes it.
    QPushButton* show = child<QPushButton>("btn_show_pages");
    EXPECT_TRUE(show->isEnabled());
    EXPECT_TRUE(window->strip_slot()->isHidden());
    show->click();
    EXPECT_FALSE(window->strip_slot()->isHidden());
    show->click();
    EXPECT_TRUE(window->strip_slot()->isHidden());
}

// Several files are a queue: the drop area sums them up, one question says
// where they go, the plan applies to each, and the result lists what each
// file gave, failures with their plain error.
TEST_F(PlanWindowTest, QueueSplitsEachFileIntoItsOwnFolder) {
    const QString a = make_pdf("a.pdf", 3);
    const QString b = make_pdf("b.pdf", 4);
    std::ofstream(tmp.file("broken.pdf"), std::ios::binary) << "%PDF-1.7\nthis is not a PDF body\n";
    dialogs->files_answers.push_back({a, b, q(tmp.file("broken.pdf"))});
    child<QPushButton>("btn_select")->click();
    EXPECT_TRUE(file_text().startsWith(
        "3 files selected (7 pages)\nCannot be split: broken.pdf: Damaged and cannot be read"))
        << file_text().toStdString();
    EXPECT_TRUE(window->current_file().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btn_show_pages")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btn_show_pages")->toolTip().contains("one file at a time"));
    choose("Parts of N pages");
    child<QSpinBox>("every_pages")->setValue(2);
    EXPECT_EQ(plan_line(), "Each file into parts of 2 pages");

    struct Case {
        const char* name;
        int where;  // 0: beside each file, 1: under a parent folder
    };
    for (const Case& c : {Case{"beside", 0}, Case{"parent", 1}}) {
        SCOPED_TRACE(c.name);
        dialogs->calls.clear();
        dialogs->choose_answers = {c.where};
        const fs::path parent = tmp.path() / "parent";
        if (c.where == 1) dialogs->folder_answers << q(parent.string());
        dialogs->warning_answer = QMessageBox::Open;
        child<QPushButton>("btn_split")->click();
        ASSERT_TRUE(wait_for_run_end());

        const auto asked = dialogs->of_kind("choose");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "Split 2 files, each into a folder beside it?");
        const fs::path home = c.where == 0 ? tmp.path() : parent;
        EXPECT_EQ(file_names_in(home / "a_split"),
                  (std::vector<std::string>{"a_page_3.pdf", "a_pages_1-2.pdf"}));
        EXPECT_EQ(file_names_in(home / "b_split"),
                  (std::vector<std::string>{"b_pages_1-2.pdf", "b_pages_3-4.pdf"}));
        EXPECT_FALSE(fs::exists(home / "broken_split"));
        // A file that could not be split makes the box a warning.
        const auto boxes = dialogs->of_kind("warning");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Splitting Finished");
        EXPECT_TRUE(
            boxes[0].text.startsWith("2 of 3 files split.\n\n"
                                     "a.pdf: 2 files in a_split\n"
                                     "b.pdf: 2 files in b_split\n"
                                     "broken.pdf: not split: Damaged and cannot be read"));
        EXPECT_TRUE(boxes[0].text.endsWith("\n\nSaved in: " + q(home.string())))
            << boxes[0].text.toStdString();
        ASSERT_EQ(dialogs->of_kind("open_folder").size(), 1u);
        EXPECT_EQ(dialogs->of_kind("open_folder")[0].text, q(home.string()));
        EXPECT_EQ(child<QLabel>("status_label")->text(), "Split 2 of 3 files.");
        dialogs->warning_answer = QMessageBox::Ok;
    }
}

// Stop ends the queue after the current page: the files before are whole,
// the current one keeps its pages written, the rest are not started; a stop
// that comes as a file's last page is written ends the queue all the same.
TEST_F(PlanWindowTest, StopEndsTheQueueAfterTheCurrentPage) {
    struct Case {
        const char* folder;
        int hold;  // the page each run is held after
        QString progress;
        QString outcome;
        std::vector<size_t> pages_written;  // of a, b and c
    };
    const Case cases[] = {
        {"in_b",
         4,
         "File 2 of 3 \u00B7 page 4 of 6",
         "Splitting stopped: 1 of 3 files split.\n\n"
         "a.pdf: 3 files in a_split\n"
         "b.pdf: stopped after 4 of 6 pages\n"
         "c.pdf: not split: the queue was stopped\n\n",
         {3, 4, 0}},
        {"end_of_a",
         3,
         "File 1 of 3 \u00B7 page 3 of 3",
         "Splitting stopped: 1 of 3 files split.\n\n"
         "a.pdf: 3 files in a_split\n"
         "b.pdf: not split: the queue was stopped\n"
         "c.pdf: not split: the queue was stopped\n\n",
         {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        use_engine(gate.engine());
        gate.hold_after(c.hold);
        const fs::path dir = tmp.path() / c.folder;
        fs::create_directories(dir);
        const std::vector<std::pair<std::string, int>> docs = {{"a", 3}, {"b", 6}, {"c", 2}};
        QStringList paths;
        for (const auto& [name, pages] : docs) {
            write_simple_pdf((dir / (name + ".pdf")).string(), pages);
            paths << q((dir / (name + ".pdf")).string());
        }
        window->set_files(paths);
        EXPECT_EQ(file_text().section('\n', 0, 0), "3 files selected (11 pages)");
        dialogs->choose_answers = {0};
        child<QPushButton>("btn_split")->click();
        // A file ends, and the next starts, on the window's events.
        ASSERT_TRUE(QTest::qWaitFor([this] { return gate.held(); }, 30000));
        drain_posted_events();
        EXPECT_EQ(child<QLabel>("progress_pages")->text(), c.progress);
        EXPECT_FALSE(child<QWidget>("plan_chooser")->isEnabled());
        child<QPushButton>("btn_stop")->click();
        ASSERT_TRUE(wait_for_run_end());

        const auto boxes = dialogs->of_kind("information");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Splitting Stopped");
        EXPECT_TRUE(boxes[0].text.startsWith(c.outcome)) << boxes[0].text.toStdString();
        for (size_t i = 0; i < docs.size(); ++i)
            EXPECT_EQ(file_names_in(dir / (docs[i].first + "_split")).size(), c.pages_written[i])
                << docs[i].first;
        EXPECT_FALSE(fs::exists(dir / "c_split"));
        EXPECT_EQ(child<QLabel>("status_label")->text(), "Stopped: 1 of 3 files split.");
        EXPECT_TRUE(split_enabled());
        EXPECT_TRUE(child<QWidget>("plan_chooser")->isEnabled());
        gate.release();
    }
}

// What `quirewell --select FILE...` hands the window: the files are chosen
// whatever their names end in (a file manager's "Open With" goes by content).
TEST_F(PlanWindowTest, FilesFromTheCommandLineAreSelected) {
    const QString one = make_pdf("scan", 2);  // no ".pdf"
    window->set_files({one});
    EXPECT_EQ(file_text(), "Selected File: scan\n(2 pages detected)");
    EXPECT_TRUE(split_enabled());
    window->set_files({one, make_pdf("two.pdf", 3)});
    EXPECT_EQ(file_text().section('\n', 0, 0), "2 files selected (5 pages)");
}

}  // namespace
}  // namespace quirewell::test
