// What the window says as a new user meets it: statuses about the plan that
// go when they no longer hold, one number format for every count, and
// problems that keep the words saying what is wrong.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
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

QString q(const std::string& text) { return QString::fromStdString(text); }

class WindowWordsTest : public ::testing::Test {
protected:
    WindowWordsTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        use_engine(real_split_engine());
    }
    ~WindowWordsTest() override { QLocale::setDefault(QLocale::c()); }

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
    QString status() const { return child<QLabel>("status_label")->text(); }
    QString make_pdf(const std::string& name, int pages) const {
        write_simple_pdf(tmp.file(name), pages);
        return q(tmp.file(name));
    }
    void click_before(int page) {
        auto* strip = child<PageStrip>("page_strip");
        strip->scroll_to_page(page);
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, strip->gap_rect(page).center());
    }
    ::testing::AssertionResult wait_for_run_end() { return test::wait_for_run_end(*window); }

    TempDir tmp;
    PageGate gate;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<PDFSplitterApp> window;
};

// A status that explains why a click on the strip did nothing goes once it
// no longer holds: the plan changed, the strip closed, another file was
// chosen. Clicks and changes that leave it true keep it, and a run's
// outcome is not cleared by a change of plan.
TEST_F(WindowWordsTest, StatusAboutThePlanGoesWhenItNoLongerHolds) {
    window->show();
    const QString book = make_pdf("book.pdf", 6);
    const QString other = make_pdf("other.pdf", 3);
    struct Case {
        const char* name;
        const char* ranges;  // typed before the click before page 4
        const char* said;    // how the status starts
        std::function<void()> change;
        bool stays;
    };
    QLineEdit* field = nullptr;
    const Case cases[] = {
        {"ranges retyped", "1-2,5-z", "No cut can go before page 4", [&] { QTest::keyClicks(field, "0"); },
         false},
        {"mistake mended", "1-x", "Correct the split choice first",
         [&] { QTest::keyClick(field, Qt::Key_Backspace); }, false},
        {"strip closed", "1-2,5-z", "No cut can go before page 4",
         [&] { child<QPushButton>("btn_show_pages")->click(); }, false},
        {"another file", "1-2,5-z", "No cut can go before page 4", [&] { window->set_file(other); }, false},
        {"the same click again", "1-2,5-z", "No cut can go before page 4", [&] { click_before(4); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->set_file(book);
        auto* show = child<QPushButton>("btn_show_pages");
        if (!show->isChecked()) show->click();
        field = child<QLineEdit>("ranges_text");
        window->set_ranges_text(QString());
        field->clear();
        QTest::keyClicks(field, c.ranges);
        click_before(4);
        ASSERT_TRUE(status().startsWith(c.said)) << status().toStdString();
        c.change();
        EXPECT_EQ(status().startsWith(c.said), c.stays) << status().toStdString();
    }

    // A run's outcome is about the run: a new plan leaves it.
    use_engine(real_split_engine());
    window->set_file(book);
    dialogs->folder_answers << q(tmp.file("out"));
    child<QPushButton>("btn_split")->click();
    ASSERT_TRUE(wait_for_run_end());
    const QString outcome = status();
    ASSERT_TRUE(outcome.startsWith("Successfully split")) << outcome.toStdString();
    auto* kind = child<QComboBox>("plan_kind");
    kind->setCurrentIndex(kind->findText("Parts of N pages"));
    EXPECT_EQ(status(), outcome);
}

// Every count the window shows is in the user's number format: the pages
// detected, the plan line, the progress beside the bar, the status line and
// the result box. File names keep their digits as they are.
TEST_F(WindowWordsTest, CountsAreInTheUsersNumberFormat) {
    constexpr int kPages = 15000;
    SplitEngine engine = gate.engine();
    engine.count_pages = [](const std::string&, const std::string&) { return kPages; };
    use_engine(engine);
    window->set_file(make_pdf("book.pdf", 3));
    EXPECT_EQ(child<QLabel>("file_label")->text(), "Selected File: book.pdf\n(15,000 pages detected)");
    EXPECT_EQ(child<QLabel>("plan_line")->text(), "15,000 files: book_page_1.pdf \u2026 book_page_15000.pdf");

    gate.hold_after(1);
    dialogs->folder_answers << q(tmp.file("out"));
    child<QPushButton>("btn_split")->click();
    ASSERT_TRUE(gate.wait_until_held());
    drain_posted_events();
    EXPECT_EQ(child<QLabel>("progress_pages")->text(), "page 1 of 15,000");
    gate.release();
    ASSERT_TRUE(wait_for_run_end());

    // A result as large as the book's, and one as small as before.
    struct Case {
        int pages;
        QString box;
        QString status;
    };
    const Case cases[] = {
        {kPages, "Total Pages Extracted: 15,000", "Successfully split into 15,000 pages."},
        {999, "Total Pages Extracted: 999", "Successfully split into 999 pages."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        engine.split = [&c](const std::string& input, const std::string& dir, const ProgressCallback&,
                            const SplitOptions&) {
            SplitResult result;
            result.input_path = input;
            result.output_dir = dir;
            result.total_pages = c.pages;
            result.pages_written = c.pages;
            result.created_files.assign(static_cast<size_t>(c.pages), dir + "/page.pdf");
            return result;
        };
        use_engine(engine);
        window->set_file(make_pdf("book.pdf", 3));
        dialogs->folder_answers << q(tmp.file("out2"));
        child<QPushButton>("btn_split")->click();
        ASSERT_TRUE(wait_for_run_end());
        ASSERT_FALSE(dialogs->of_kind("information").empty());
        EXPECT_TRUE(dialogs->of_kind("information").back().text.contains(c.box))
            << dialogs->of_kind("information").back().text.toStdString();
        EXPECT_EQ(status(), c.status);
    }
}

// Files that cannot be split keep the words saying why, however narrow the
// window: long names give way (elided in the middle), the reasons wrap; the
// whole text is in the tooltip.
TEST_F(WindowWordsTest, ProblemsKeepTheirReasonsReadable) {
    window->resize(550, 380);
    window->show();
    const std::string long_name = "does-not-exist-" + std::string(90, 'q') + "-final.pdf";
    std::ofstream(tmp.file("notes.pdf")) << "Dear reader,\n";
    dialogs->files_answers.push_back(
        {make_pdf("good.pdf", 2), q(tmp.file(long_name)), q(tmp.file("notes.pdf"))});
    child<QPushButton>("btn_select")->click();
    auto* area = child<QLabel>("file_label");
    drain_posted_events();
    const QString shown = area->text();
    for (const char* words : {"2 files cannot be split", "File not found", "notes.pdf: Not a PDF file"})
        EXPECT_TRUE(shown.contains(words)) << words << " in " << shown.toStdString();
    EXPECT_GE(area->height(), area->heightForWidth(area->width()));
    EXPECT_TRUE(area->toolTip().contains(q(long_name))) << area->toolTip().toStdString();

    // One file: its problem whole, under its elided name.
    window->set_file(q(tmp.file(long_name)));
    EXPECT_TRUE(area->text().endsWith("\nFile not found")) << area->text().toStdString();
}

}  // namespace
}  // namespace quirewell::test
