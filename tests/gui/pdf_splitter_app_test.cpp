#include "pdf_splitter_app.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include "fake_dialogs.h"
#include "gui_test_support.h"
#include "pdf_builder.h"
#include "pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

const QString kIdleFileText = QStringLiteral("Drag & Drop PDF file here or click to browse");
const QString kIdleFileStyle = QStringLiteral(
    "border: 2px dashed #e74c3c; border-radius: 10px; padding: 25px; font-size: 14px; "
    "background: #fdf2e9; color: #7f8c8d;");
const QString kSelectedFileStyle = QStringLiteral(
    "border: 2px solid #e74c3c; border-radius: 10px; padding: 20px; font-size: 14px; "
    "background: #fdf2e9; color: #2c3e50; font-weight: bold;");
const QString kSplitting = QStringLiteral("Splitting PDF pages...");

QString q(const std::string& text) { return QString::fromStdString(text); }

// The window with scripted dialogs and a scratch folder.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<PDFSplitterApp>(std::move(fake));
    }

    QLabel* label(const char* name) const { return window->findChild<QLabel*>(name); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QProgressBar* bar() const { return window->findChild<QProgressBar*>("progress_bar"); }
    QString file_text() const { return label("file_label")->text(); }
    QString status_text() const { return label("status_label")->text(); }
    bool split_enabled() const { return button("btn_split")->isEnabled(); }

    // A PDF of `pages` pages in the scratch folder.
    QString make_pdf(const std::string& name, int pages) const {
        write_simple_pdf(tmp.file(name), pages);
        return q(tmp.file(name));
    }

    // Selects `pdf`, answers the folder dialog with `out_dir` and clicks split.
    void start_split(const QString& pdf, const QString& out_dir) {
        window->set_file(pdf);
        dialogs->folder_answers << out_dir;
        button("btn_split")->click();
    }

    // Waits for the current run's end to be handled, dialog included.
    ::testing::AssertionResult wait_for_run_end() {
        QSignalSpy ended(window.get(), &PDFSplitterApp::run_ended);
        if (ended.wait(60000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the run did not end";
    }

    // Drags `mime` onto the window and, when the window takes the drag,
    // drops it there, as a file manager would. Returns whether it was taken.
    bool drag_and_drop(QMimeData* mime) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        return true;
    }

    TempDir tmp;  // declared first so it outlives the window and its worker
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<PDFSplitterApp> window;
};

TEST_F(WindowTest, StartsWithItsPropertiesAndLayout) {
    EXPECT_EQ(window->windowTitle(), "Quirewell");
    EXPECT_EQ(window->minimumSize(), QSize(550, 380));
    EXPECT_TRUE(window->acceptDrops());
    // The icon is copied next to the test program, as next to quirewell; a
    // non-null icon with several sizes also shows the ICO plugin is there.
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_GE(window->windowIcon().availableSizes().size(), 2);

    auto* layout = qobject_cast<QVBoxLayout*>(window->centralWidget()->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 15);
    EXPECT_EQ(layout->contentsMargins(), QMargins(20, 20, 20, 20));

    struct Expected {
        QString text;
        QString style;
    };
    const std::vector<Expected> widgets = {
        {QStringLiteral("\u2702\uFE0F Quirewell"),
         "font-size: 20px; font-weight: bold; color: #2c3e50;"},
        {kIdleFileText, kIdleFileStyle},
        {QStringLiteral("\U0001F4C1 Select PDF File"),
         "background-color: #e67e22; color: white; padding: 10px; border-radius: 5px; "
         "font-size: 14px; font-weight: bold;"},
        {QStringLiteral("\u2702\uFE0F Split PDF Pages Now"),
         "background-color: #e74c3c; color: white; padding: 12px; border-radius: 6px; "
         "font-size: 16px; font-weight: bold;"},
        {"", ""},  // the progress bar
        {"", "font-size: 13px; font-weight: bold; color: #c0392b;"},
        {"", "font-size: 11px; color: #95a5a6; padding-top: 5px;"},  // footer, text below
    };
    ASSERT_EQ(layout->count(), static_cast<int>(widgets.size()));
    for (int i = 0; i < layout->count(); ++i) {
        SCOPED_TRACE(i);
        QWidget* widget = layout->itemAt(i)->widget();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->styleSheet(), widgets[i].style);
        if (auto* text_label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(text_label->alignment(), Qt::AlignCenter);
            if (i != 6) {
                EXPECT_EQ(text_label->text(), widgets[i].text);
            }
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(push->text(), widgets[i].text);
        }
    }
    EXPECT_EQ(layout->itemAt(1)->widget(), label("file_label"));
    // File names and error messages are shown as text, never as markup.
    EXPECT_EQ(label("file_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label("status_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(layout->itemAt(2)->widget(), button("btn_select"));
    EXPECT_EQ(layout->itemAt(3)->widget(), button("btn_split"));
    EXPECT_EQ(layout->itemAt(4)->widget(), bar());
    EXPECT_EQ(layout->itemAt(5)->widget(), label("status_label"));
    EXPECT_EQ(layout->itemAt(6)->widget(), label("footer_label"));
    EXPECT_FALSE(label("footer_label")->text().isEmpty());

    EXPECT_FALSE(split_enabled());
    EXPECT_TRUE(button("btn_select")->isEnabled());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(bar()->minimum(), 0);
    EXPECT_EQ(bar()->maximum(), 100);
}

TEST_F(WindowTest, SelectingByDialogShowsNameAndPageCount) {
    const QString pdf = make_pdf("three.pdf", 3);
    dialogs->file_answers << pdf;
    button("btn_select")->click();

    ASSERT_EQ(dialogs->calls.size(), 1u);
    const DialogCall& call = dialogs->calls[0];
    EXPECT_EQ(call.kind, "open_file");
    EXPECT_EQ(call.parent, window.get());
    EXPECT_EQ(call.title, "Select PDF File");
    EXPECT_EQ(call.dir, "");
    EXPECT_EQ(call.filter, "PDF Files (*.pdf)");

    EXPECT_EQ(file_text(), "Selected File: three.pdf\n(3 pages detected)");
    EXPECT_EQ(label("file_label")->styleSheet(), kSelectedFileStyle);
    EXPECT_TRUE(split_enabled());

    // Cancelling the dialog later keeps that selection.
    button("btn_select")->click();
    EXPECT_EQ(file_text(), "Selected File: three.pdf\n(3 pages detected)");
    EXPECT_TRUE(split_enabled());
}

TEST_F(WindowTest, PageCountLineShowsTheCountOrNothing) {
    {
        std::ofstream broken(tmp.file("broken.pdf"), std::ios::binary);
        broken << "%PDF-1.7\nthis is not a PDF body\n";
    }
    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {make_pdf("one.pdf", 1), "Selected File: one.pdf\n(1 pages detected)"},
        {make_pdf("seven.pdf", 7), "Selected File: seven.pdf\n(7 pages detected)"},
        // Non-ASCII names reach the engine intact; a % in a name stays text.
        {make_pdf("Grüße %1.pdf", 2), QStringLiteral("Selected File: Gr\u00FC\u00DFe %1.pdf\n"
                                                    "(2 pages detected)")},
        {q(tmp.file("missing.pdf")), "Selected File: missing.pdf\n"},
        {q(tmp.file("broken.pdf")), "Selected File: broken.pdf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto fake = std::make_unique<FakeDialogs>();
        const FakeDialogs* fresh_dialogs = fake.get();
        PDFSplitterApp fresh(std::move(fake));
        fresh.set_file(c.path);
        EXPECT_EQ(fresh.findChild<QLabel*>("file_label")->text(), c.expected);
        EXPECT_TRUE(fresh.findChild<QPushButton*>("btn_split")->isEnabled());
        EXPECT_TRUE(fresh_dialogs->calls.empty());
    }
}

TEST_F(WindowTest, CancelledDialogsChangeNothing) {
    window->start_splitting();  // nothing selected: not even a dialog
    EXPECT_TRUE(dialogs->calls.empty());

    button("btn_select")->click();  // file dialog cancelled
    EXPECT_EQ(file_text(), kIdleFileText);
    EXPECT_EQ(label("file_label")->styleSheet(), kIdleFileStyle);
    EXPECT_FALSE(split_enabled());

    window->set_file(make_pdf("doc.pdf", 2));
    button("btn_split")->click();  // folder dialog cancelled
    ASSERT_EQ(dialogs->of_kind("existing_directory").size(), 1u);
    EXPECT_TRUE(split_enabled());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(status_text(), "");
    EXPECT_EQ(file_names_in(tmp.path()), (std::vector<std::string>{"doc.pdf"}));
    drain_posted_events();
    EXPECT_EQ(dialogs->calls.size(), 2u);  // the two dialogs, and no result box
}

TEST_F(WindowTest, DragsWithoutUsableUrlsChangeNothing) {
    QMimeData text;
    text.setText("/x/report.pdf");
    EXPECT_FALSE(drag_and_drop(&text));  // refused: no URLs at all

    QMimeData empty;
    empty.setUrls({});
    EXPECT_TRUE(drag_and_drop(&empty));  // taken, but the drop has no item to look at

    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(file_text(), kIdleFileText);
    EXPECT_FALSE(split_enabled());
}

TEST_F(WindowTest, DropSelectsTheFirstItemWhenItIsAPdf) {
    const QString upper = make_pdf("REPORT.PDF", 2);
    const QString other = make_pdf("other.pdf", 5);
    struct Case {
        QList<QUrl> urls;
        QString expected;
    };
    QUrl on_localhost = QUrl::fromLocalFile(upper);
    on_localhost.setHost(QStringLiteral("localhost"));
    const Case cases[] = {
        {{QUrl::fromLocalFile(upper)}, "Selected File: REPORT.PDF\n(2 pages detected)"},
        {{on_localhost}, "Selected File: REPORT.PDF\n(2 pages detected)"},
        {{QUrl::fromLocalFile(other), QUrl::fromLocalFile(upper)},
         "Selected File: other.pdf\n(5 pages detected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QMimeData mime;
        mime.setUrls(c.urls);
        EXPECT_TRUE(drag_and_drop(&mime));
        EXPECT_EQ(file_text(), c.expected);
        EXPECT_TRUE(split_enabled());
    }
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(WindowTest, DroppingSomethingElseWarnsAndKeepsTheSelection) {
    const QString pdf = make_pdf("kept.pdf", 4);
    window->set_file(pdf);
    const QString selected = file_text();
    {
        std::ofstream(tmp.file("notes.txt")) << "plain text";
    }

    QUrl other_host = QUrl::fromLocalFile(pdf);
    other_host.setHost(QStringLiteral("otherhost"));
    const QList<QUrl> drops[] = {
        {QUrl("https://example.com/paper.pdf")},
        {other_host},
        {QUrl::fromLocalFile(q(tmp.file("notes.txt")))},
        {QUrl::fromLocalFile(q(tmp.file("notes.txt"))), QUrl::fromLocalFile(pdf)},
    };
    for (const QList<QUrl>& urls : drops) {
        SCOPED_TRACE(urls.first().toString().toStdString());
        dialogs->calls.clear();
        QMimeData mime;
        mime.setUrls(urls);
        EXPECT_TRUE(drag_and_drop(&mime));  // any URL is taken, and judged on the drop
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].kind, "warning");
        EXPECT_EQ(dialogs->calls[0].parent, window.get());
        EXPECT_EQ(dialogs->calls[0].title, "Invalid File");
        EXPECT_EQ(dialogs->calls[0].text, "Please drop a valid PDF file.");
        EXPECT_EQ(file_text(), selected);
    }

    // The kept selection is still the one a split uses.
    button("btn_split")->click();
    ASSERT_EQ(dialogs->of_kind("existing_directory").size(), 1u);
    EXPECT_EQ(dialogs->of_kind("existing_directory")[0].dir, q(tmp.file("kept_split")));
}

TEST_F(WindowTest, SplitShowsRisingProgressThenTheSuccessBox) {
    const QString pdf = make_pdf("seven.pdf", 7);
    const QString out = q(tmp.file("chosen"));
    QSignalSpy values(bar(), &QProgressBar::valueChanged);
    start_split(pdf, out);

    // Folder dialog: parented, titled, starting beside the input.
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, "existing_directory");
    EXPECT_EQ(dialogs->calls[0].parent, window.get());
    EXPECT_EQ(dialogs->calls[0].title, "Select Destination Directory");
    EXPECT_EQ(dialogs->calls[0].dir, q(tmp.file("seven_split")));
    // While it runs.
    EXPECT_FALSE(split_enabled());
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(status_text(), kSplitting);

    ASSERT_TRUE(wait_for_run_end());
    QList<int> seen;
    for (const QList<QVariant>& args : values) seen << args.at(0).toInt();
    EXPECT_EQ(seen, (QList<int>{14, 28, 42, 57, 71, 85, 100}));

    EXPECT_TRUE(split_enabled());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(status_text(), "Successfully split into 7 pages.");
    ASSERT_EQ(dialogs->calls.size(), 2u);
    const DialogCall& box = dialogs->calls[1];
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.parent, window.get());
    EXPECT_EQ(box.title, "Success");
    EXPECT_EQ(box.text, QStringLiteral("Splitting completed successfully! \U0001F389\n\n"
                                       "Total Pages Extracted: 7\nSaved Folder: ") +
                            out);
    EXPECT_EQ(box.buttons, QMessageBox::Open | QMessageBox::Ok);
    EXPECT_EQ(box.default_button, QMessageBox::Ok);

    // The chosen folder is used as it is, with nothing added to it.
    std::vector<std::string> expected;
    for (int page = 1; page <= 7; ++page) {
        expected.push_back("seven_page_" + std::to_string(page) + ".pdf");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(file_names_in(out.toStdString()), expected);
}

TEST_F(WindowTest, SuccessBoxAnswerDecidesWhetherTheFolderOpens) {
    const QString pdf = make_pdf("two.pdf", 2);
    const QString out = q(tmp.file("out"));
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        bool opens;
        std::vector<QString> expected_kinds;  // after the folder dialog
    };
    const Case cases[] = {
        {"Ok", QMessageBox::Ok, true, {"information"}},
        {"Open", QMessageBox::Open, true, {"information", "open_folder"}},
        {"Open, cannot open", QMessageBox::Open, false, {"information", "open_folder", "warning"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->calls.clear();
        dialogs->information_answer = c.answer;
        dialogs->open_folder_result = c.opens;
        start_split(pdf, out);
        ASSERT_TRUE(wait_for_run_end());

        ASSERT_EQ(dialogs->calls.size(), c.expected_kinds.size() + 1);
        for (size_t i = 0; i < c.expected_kinds.size(); ++i) {
            EXPECT_EQ(dialogs->calls[i + 1].kind, c.expected_kinds[i]);
        }
        for (const DialogCall& open : dialogs->of_kind("open_folder")) {
            EXPECT_EQ(open.text, out);
        }
        for (const DialogCall& warning : dialogs->of_kind("warning")) {
            EXPECT_EQ(warning.parent, window.get());
            EXPECT_EQ(warning.title, "Open Folder");
            EXPECT_EQ(warning.text, "Could not open the folder:\n" + out);
        }
    }
}

TEST_F(WindowTest, FailureShowsTheEngineMessageAndKeepsTheStatusLine) {
    const QString pdf = make_pdf("gone.pdf", 3);
    window->set_file(pdf);
    fs::remove(pdf.toStdString());
    dialogs->folder_answers << q(tmp.file("out"));
    button("btn_split")->click();
    ASSERT_TRUE(wait_for_run_end());

    const auto boxes = dialogs->of_kind("critical");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, window.get());
    EXPECT_EQ(boxes[0].title, "Splitting Error");
    EXPECT_EQ(boxes[0].text, "Failed: File not found: " + pdf);
    EXPECT_TRUE(dialogs->of_kind("information").empty());
    EXPECT_EQ(status_text(), kSplitting);
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(split_enabled());
}

TEST_F(WindowTest, SameFileSplitsAgainWithProgressFromZero) {
    const QString pdf = make_pdf("seven.pdf", 7);
    start_split(pdf, q(tmp.file("first")));
    ASSERT_TRUE(wait_for_run_end());

    // Selecting again clears the previous run's status line.
    window->set_file(pdf);
    EXPECT_EQ(status_text(), "");

    QSignalSpy values(bar(), &QProgressBar::valueChanged);
    start_split(pdf, q(tmp.file("second")));
    ASSERT_TRUE(wait_for_run_end());
    QList<int> seen;
    for (const QList<QVariant>& args : values) seen << args.at(0).toInt();
    EXPECT_EQ(seen, (QList<int>{0, 14, 28, 42, 57, 71, 85, 100}));
    EXPECT_EQ(dialogs->of_kind("information").size(), 2u);
    EXPECT_EQ(file_names_in(tmp.path() / "second").size(), 7u);
    EXPECT_EQ(status_text(), "Successfully split into 7 pages.");
}

TEST_F(WindowTest, SelectingDuringARunKeepsSplitDisabledUntilItEnds) {
    const QString first = make_pdf("first.pdf", 7);
    const QString second = make_pdf("second.pdf", 2);
    start_split(first, q(tmp.file("out")));

    // The run cannot end before control returns to the event loop.
    window->set_file(second);
    EXPECT_EQ(file_text(), "Selected File: second.pdf\n(2 pages detected)");
    EXPECT_FALSE(split_enabled());
    EXPECT_TRUE(button("btn_select")->isEnabled());
    window->start_splitting();  // ignored while running
    EXPECT_EQ(dialogs->of_kind("existing_directory").size(), 1u);

    ASSERT_TRUE(wait_for_run_end());
    EXPECT_TRUE(split_enabled());
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Total Pages Extracted: 7\n"));

    // The next split is of the newly selected file.
    button("btn_split")->click();
    ASSERT_EQ(dialogs->of_kind("existing_directory").size(), 2u);
    EXPECT_EQ(dialogs->of_kind("existing_directory")[1].dir, q(tmp.file("second_split")));
}

TEST_F(WindowTest, ClosingDuringARunStopsBetweenPagesAndShowsNothing) {
    // Large enough that the run is still going (about a second even in an
    // optimised build) when the first progress value arrives.
    const int pages = 20000;
    const QString pdf = make_pdf("long.pdf", pages);
    const fs::path out = tmp.path() / "out";
    QSignalSpy values(bar(), &QProgressBar::valueChanged);
    start_split(pdf, QString::fromStdString(out.string()));
    ASSERT_TRUE(values.wait(60000));

    window->close();  // returns once the worker has stopped
    drain_posted_events();
    EXPECT_TRUE(dialogs->of_kind("information").empty());
    EXPECT_TRUE(dialogs->of_kind("critical").empty());
    EXPECT_TRUE(bar()->isHidden());

    // Only whole pages, each under its final name, and not all of them.
    const std::vector<std::string> names = file_names_in(out);
    EXPECT_FALSE(names.empty());
    EXPECT_LT(names.size(), static_cast<size_t>(pages));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("long_page_", 0), 0u);
        EXPECT_EQ(fs::path(name).extension(), ".pdf");
        EXPECT_EQ(count_pdf_pages((out / name).string()), 1);
    }
}

// A run stopped by closing the window leaves signals queued behind it; none
// of them may reach the next run started in the same window.
TEST_F(WindowTest, SignalsOfAStoppedRunDoNotReachTheNextRun) {
    QSignalSpy values(bar(), &QProgressBar::valueChanged);
    start_split(make_pdf("long.pdf", 20000), q(tmp.file("out1")));
    ASSERT_TRUE(values.wait(60000));
    window->close();  // no drain: the old run's signals are still queued
    window->show();
    values.clear();

    start_split(make_pdf("small.pdf", 3), q(tmp.file("out2")));
    ASSERT_TRUE(wait_for_run_end());
    drain_posted_events();

    QList<int> seen;
    for (const auto& args : values) seen << args.at(0).toInt();
    EXPECT_EQ(seen, (QList<int>{0, 33, 66, 100}));
    EXPECT_TRUE(dialogs->of_kind("critical").empty());
    ASSERT_EQ(dialogs->of_kind("information").size(), 1u);
    EXPECT_TRUE(dialogs->of_kind("information")[0].text.contains("Total Pages Extracted: 3\n"));
}

}  // namespace
}  // namespace quirewell::test
