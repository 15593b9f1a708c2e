// The plans that need every page looked through first: at blank pages, and
// where a text appears. The search runs off the window's thread, shows how
// far it is, can be stopped, and is dropped whenever the file or the choice
// changes; what it finds is listed in the plan line and marked on the pages.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/window_texts.h"
#include "fake_dialogs.h"
#include "gui_test_support.h"
#include "pdf_builder.h"
#include "runs/plan_search.h"
#include "search_gate.h"
#include "strip/page_strip.h"
#include "temp_dir.h"
#include "window/pdf_splitter_app.h"
#include "window/plan_chooser.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

// A document whose pages each show a line of text, or nothing at all for "".
void write_text_pages(const std::string& path, const std::vector<std::string>& pages) {
    PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const std::string& text : pages) {
        const int content = pdf.add_stream(text.empty() ? "" : "BT /F1 18 Tf 30 250 Td (" + text + ") Tj ET");
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) +
                            " /MediaBox [0 0 300 300] /Resources << /Font << /F1 " + ref(font) +
                            " >> >> /Contents " + ref(content) + " >>")) +
                " ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));
}

// A scanned batch: two letters and an invoice, a blank sheet between each.
const std::vector<std::string> kBatch = {"Letter one", "its second page", "", "INVOICE 1001",
                                         "",           "Letter two"};

class SearchWindowTest : public ::testing::Test {
protected:
    SearchWindowTest() {
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<PDFSplitterApp>(std::move(fake), gate.engine());
    }

    template <typename T>
    T* child(const char* name) const {
        return window->findChild<T*>(name);
    }
    QComboBox* kind() const { return child<QComboBox>("plan_kind"); }
    PlanChooser* chooser() const { return child<PlanChooser>("plan_chooser"); }
    QString plan_line() const { return child<QLabel>("plan_line")->text(); }
    bool split_enabled() const { return child<QPushButton>("btn_split")->isEnabled(); }
    void choose(const QString& text) {
        const int index = kind()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        kind()->setCurrentIndex(index);
    }

    QString make_pdf(const std::string& name, const std::vector<std::string>& pages) const {
        write_text_pages(tmp.file(name), pages);
        return QString::fromStdString(tmp.file(name));
    }

    // Waits until the search has ended and the plan line shows its outcome.
    ::testing::AssertionResult wait_for_search() {
        if (QTest::qWaitFor([this] { return !chooser()->searching(); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the search did not end: " << plan_line().toStdString();
    }
    // Waits until every search's thread has returned, and whatever they
    // sent has been delivered.
    void wait_for_searches_to_return() {
        auto* searches = child<PlanSearch>("plan_search");
        ASSERT_TRUE(QTest::qWaitFor([searches] { return searches->idle(); }, 30000));
        drain_posted_events();
    }

    TempDir tmp;
    SearchGate gate;  // outlives the window and its searches
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<PDFSplitterApp> window;
};

// The blank sheets of a scanned batch cut it: the plan line says so while
// it looks and then lists the parts and the pages left out, the strip marks
// them, and the split writes those parts and reports the pages left out.
TEST_F(SearchWindowTest, BlankPagesCutTheBatchAndAreLeftOut) {
    window->show();
    window->set_file(make_pdf("batch.pdf", kBatch));
    child<QPushButton>("btn_show_pages")->click();
    gate.hold(40);
    choose("At blank pages");
    ASSERT_TRUE(gate.wait_until_held());
    ASSERT_TRUE(QTest::qWaitFor([this] { return plan_line().endsWith("40%"); }, 10000))
        << plan_line().toStdString();
    EXPECT_EQ(plan_line(), "Looking for blank pages\u2026 40%");
    EXPECT_FALSE(split_enabled());
    EXPECT_TRUE(child<QPushButton>("btn_search")->isVisible());
    gate.release();

    ASSERT_TRUE(wait_for_search());
    EXPECT_EQ(plan_line(),
              "3 files: batch_pages_1-2.pdf \u2026 batch_page_6.pdf\nBlank pages left out: 3, 5");
    EXPECT_TRUE(split_enabled());
    EXPECT_FALSE(child<QPushButton>("btn_search")->isVisible());
    auto* strip = child<PageStrip>("page_strip");
    for (int page = 1; page <= 6; ++page)
        EXPECT_EQ(strip->mark_text(page), page == 3 || page == 5 ? "blank" : "") << page;

    dialogs->folder_answers << QString::fromStdString(tmp.file("out"));
    window->start_splitting();
    EXPECT_EQ(child<QLabel>("progress_pages")->text(), "looking through the pages");
    ASSERT_TRUE(test::wait_for_run_end(*window));
    EXPECT_EQ(file_names_in(tmp.path() / "out"),
              (std::vector<std::string>{"batch_page_4.pdf", "batch_page_6.pdf", "batch_pages_1-2.pdf"}));
    const std::vector<DialogCall> boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Total Pages Extracted: 4 of 6")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Blank Pages: 3, 5 (left out)")) << boxes[0].text.toStdString();
}

// Invoices, each starting on a page that names its number; the first has a
// second page, and a cover letter comes before them.
const std::vector<std::string> kInvoices = {"Cover letter", "INVOICE 1001", "Terms of 1001", "INVOICE 1002"};

// A pattern that cannot be looked for is marked as a wrong page range is,
// without a box; one being typed is looked for once, when the typing pauses
// (or at Enter); then the plan line lists the parts and where the text was
// found, and the strip tags those pages with what was found.
TEST_F(SearchWindowTest, APatternIsLookedForOnceTheTypingPauses) {
    window->show();
    window->set_file(make_pdf("inv.pdf", kInvoices));
    child<QPushButton>("btn_show_pages")->click();
    choose("Where a text appears");
    QLineEdit* field = child<QLineEdit>("pattern_text");
    EXPECT_EQ(plan_line(), "Type the text that starts each part, such as INVOICE");
    EXPECT_FALSE(split_enabled());

    QTest::keyClicks(field, "(ab");
    EXPECT_EQ(plan_line(), "\"(ab\" is not a valid pattern: missing ): (ab");
    EXPECT_TRUE(field->styleSheet().contains("#c0392b")) << field->styleSheet().toStdString();
    EXPECT_FALSE(split_enabled());
    window->start_splitting();
    EXPECT_TRUE(dialogs->calls.empty());

    // Typed key by key, the pattern waits for the pause; a search going is
    // stopped at the next key.
    field->clear();
    gate.hold(40, true);
    QTest::keyClicks(field, "INVOICE");
    EXPECT_EQ(field->styleSheet(), "");
    EXPECT_TRUE(chooser()->search_waiting());
    QTest::keyClick(field, Qt::Key_Return);  // at once
    ASSERT_TRUE(gate.wait_until_held());
    QTest::keyClicks(field, " (\\d+)");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.stopped() == 1; }, 10000));
    EXPECT_TRUE(chooser()->search_waiting());
    EXPECT_FALSE(split_enabled());
    EXPECT_EQ(plan_line(), "Looking for \u201CINVOICE (\\d+)\u201D\u2026");
    ASSERT_EQ(gate.asked().size(), 1u) << "no search at each key";
    // The pause.
    ASSERT_TRUE(wait_for_search());
    ASSERT_EQ(gate.asked().size(), 2u);
    EXPECT_EQ(gate.asked()[1].kind, PlanKind::AtText);
    EXPECT_EQ(gate.asked()[1].value, "INVOICE (\\d+)");

    EXPECT_EQ(plan_line(), "3 files: inv_page_1.pdf \u2026 inv_1002.pdf\nFound on pages 2, 4");
    EXPECT_TRUE(split_enabled());
    auto* strip = child<PageStrip>("page_strip");
    const QString tags[] = {"", "1001", "", "1002"};
    for (int page = 1; page <= 4; ++page) EXPECT_EQ(strip->mark_text(page), tags[page - 1]) << page;
}

// A search that finds nothing to cut at shows the engine's message as an
// error, and nothing can be split.
TEST_F(SearchWindowTest, NothingFoundIsAnErrorThatStopsTheSplit) {
    struct Case {
        const char* kind;
        const char* pattern;
        QString says;
    };
    const Case cases[] = {
        {"At blank pages", "", "Every page of the document is blank: there is no part to write"},
        {"Where a text appears", "INVOICE", "No page's text matches the pattern"},
    };
    window->set_file(make_pdf("empty.pdf", {"", "", ""}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        choose(c.kind);
        if (*c.pattern) {
            child<QLineEdit>("pattern_text")->setText(c.pattern);
            chooser()->search_now();
        }
        ASSERT_TRUE(wait_for_search());
        EXPECT_EQ(plan_line(), c.says);
        EXPECT_TRUE(child<QLabel>("plan_line")->styleSheet().contains("#c0392b"))
            << child<QLabel>("plan_line")->styleSheet().toStdString();
        EXPECT_FALSE(split_enabled());
        window->start_splitting();
        EXPECT_TRUE(dialogs->calls.empty());
    }
}

// Stop (or Esc) ends the search at once; the choice can then be split, the
// split looking through the pages itself, and Look Again starts over.
TEST_F(SearchWindowTest, StopEndsTheSearchAndLookAgainStartsIt) {
    window->set_file(make_pdf("batch.pdf", kBatch));
    gate.hold();
    choose("At blank pages");
    ASSERT_TRUE(gate.wait_until_held());
    auto* button = child<QPushButton>("btn_search");
    EXPECT_EQ(button->text(), "Stop");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.stopped() == 1; }, 10000));
    EXPECT_EQ(plan_line(), "Stopped looking through the pages; the split looks through them again.");
    EXPECT_TRUE(split_enabled());
    EXPECT_EQ(button->text(), "Look Again");

    gate.release();
    button->click();
    ASSERT_TRUE(wait_for_search());
    EXPECT_EQ(gate.asked().size(), 2u);
    EXPECT_TRUE(plan_line().startsWith("3 files: ")) << plan_line().toStdString();
}

// What a search finds is shown only for the file and the choice it was
// made for: one still going when either changes never shows, even when it
// goes on to the end.
TEST_F(SearchWindowTest, ASupersededSearchNeverShowsItsResult) {
    gate.finish_despite_stop();
    window->set_file(make_pdf("first.pdf", kBatch));
    gate.hold(40, true);
    choose("At blank pages");
    ASSERT_TRUE(gate.wait_until_held(1));

    // Another choice: its plan shows; the search ends later, unseen.
    choose("Parts of N pages");
    child<QSpinBox>("every_pages")->setValue(2);
    EXPECT_EQ(plan_line(), "3 files: first_pages_1-2.pdf \u2026 first_pages_5-6.pdf");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.stopped() == 1; }, 10000));
    gate.release();
    wait_for_searches_to_return();
    EXPECT_EQ(plan_line(), "3 files: first_pages_1-2.pdf \u2026 first_pages_5-6.pdf");
    EXPECT_TRUE(split_enabled());

    // Another file while the first one's search is held: the second file's
    // plan shows, and the first one's, coming after it, does not replace it.
    gate.hold(40, true);
    choose("At blank pages");
    ASSERT_TRUE(gate.wait_until_held(2));
    window->set_file(make_pdf("second.pdf", {"one", "", "two"}));
    ASSERT_TRUE(wait_for_search());
    const QString second = "2 files: second_page_1.pdf, second_page_3.pdf\nBlank page left out: 2";
    EXPECT_EQ(plan_line(), second);
    gate.release();
    wait_for_searches_to_return();
    EXPECT_EQ(plan_line(), second);
    ASSERT_TRUE(window->current_plan().has_value());
    EXPECT_EQ(window->current_plan()->blank_pages, std::vector<int>{2});
}

// Closing the window while a search goes stops it and waits for it.
TEST_F(SearchWindowTest, ClosingDuringASearchStopsIt) {
    window->show();
    window->set_file(make_pdf("batch.pdf", kBatch));
    gate.hold();
    choose("At blank pages");
    ASSERT_TRUE(gate.wait_until_held());
    window->close();
    window.reset();
    EXPECT_EQ(gate.stopped(), 1);
    EXPECT_EQ(gate.ended(), 1);
}

// Several files queued are each looked through by their own split.
TEST_F(SearchWindowTest, QueuedFilesAreEachLookedThroughByTheirSplit) {
    fs::create_directories(tmp.path() / "in");
    const QString a = make_pdf("in/a.pdf", kBatch);
    const QString b = make_pdf("in/b.pdf", {"one", "", "", "two", "three"});
    window->set_files({a, b});
    choose("At blank pages");
    EXPECT_EQ(plan_line(), "Each file into parts at its blank pages");
    EXPECT_TRUE(split_enabled());
    EXPECT_TRUE(gate.asked().empty()) << "nothing is looked for ahead of the split";
    dialogs->choose_answers = {0};  // each beside its file
    window->start_splitting();
    ASSERT_TRUE(test::wait_for_run_end(*window));
    EXPECT_EQ(file_names_in(tmp.path() / "in" / "a_split"),
              (std::vector<std::string>{"a_page_4.pdf", "a_page_6.pdf", "a_pages_1-2.pdf"}));
    EXPECT_EQ(file_names_in(tmp.path() / "in" / "b_split"),
              (std::vector<std::string>{"b_page_1.pdf", "b_pages_4-5.pdf"}));

    // And at a text, each file named by its own matches.
    const QString c = make_pdf("in/c.pdf", kInvoices);
    const QString d = make_pdf("in/d.pdf", {"INVOICE 7", "INVOICE 8"});
    window->set_files({c, d});
    choose("Where a text appears");
    child<QLineEdit>("pattern_text")->setText("INVOICE (\\d+)");
    EXPECT_EQ(plan_line(), "Each file into parts where \u201CINVOICE (\\d+)\u201D appears");
    EXPECT_FALSE(chooser()->search_waiting());
    dialogs->choose_answers = {0};
    window->start_splitting();
    ASSERT_TRUE(test::wait_for_run_end(*window));
    EXPECT_EQ(file_names_in(tmp.path() / "in" / "c_split"),
              (std::vector<std::string>{"c_1001.pdf", "c_1002.pdf", "c_page_1.pdf"}));
    EXPECT_EQ(file_names_in(tmp.path() / "in" / "d_split"), (std::vector<std::string>{"d_7.pdf", "d_8.pdf"}));
    EXPECT_TRUE(gate.asked().empty());
}

// Pages found, for people: runs as ranges, in the user's number format,
// and a long list cut with the count of the rest.
TEST(PageListText, RunsAreRangesAndALongListIsCut) {
    std::vector<int> every_other;
    for (int page = 2; page <= 60; page += 2) every_other.push_back(page);
    const std::pair<std::vector<int>, QString> cases[] = {
        {{3}, "3"},
        {{3, 4, 5, 9, 14999, 15000}, "3-5, 9, 14,999-15,000"},
        {every_other, "2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24 and 18 more"},
    };
    for (const auto& [pages, says] : cases) EXPECT_EQ(page_list_text(pages), says);
}

}  // namespace
}  // namespace quirewell::test
