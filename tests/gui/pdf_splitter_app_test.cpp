#include "window/pdf_splitter_app.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "fake_dialogs.h"
#include "gui_test_support.h"
#include "launch_gui.h"
#include "page_gate.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "run/pending_file.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

const QString kIdleFileText = QStringLiteral("Drag & Drop PDF file here or click to browse");
// The drop area's and the status line's looks are given to them by name, so
// that their tooltips keep the system's look.
const QString kIdleFileStyle = QStringLiteral(
    "QLabel#file_label { border: 2px dashed #e74c3c; border-radius: 10px; padding: 25px; font-size: 14px; "
    "background: #fdf2e9; color: #7f8c8d; }");
const QString kSelectedFileStyle = QStringLiteral(
    "QLabel#file_label { border: 2px solid #e74c3c; border-radius: 10px; padding: 20px; font-size: 14px; "
    "background: #fdf2e9; color: #2c3e50; font-weight: bold; }");
const QString kSplitting = QStringLiteral("Splitting PDF pages...");
const QString kSelectStyle = QStringLiteral(
    "background-color: #e67e22; color: white; padding: 10px; border-radius: 5px; "
    "font-size: 14px; font-weight: bold;");
const QString kSplitStyle = QStringLiteral(
    "background-color: #e74c3c; color: white; padding: 12px; border-radius: 6px; "
    "font-size: 16px; font-weight: bold;");

QString q(const std::string& text) { return QString::fromStdString(text); }

// The window with scripted dialogs and a scratch folder.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() { use_engine(real_split_engine()); }

    // Replaces the window with a fresh one on `engine`, with fresh dialogs.
    void use_engine(SplitEngine engine) {
        window.reset();
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<PDFSplitterApp>(std::move(fake), std::move(engine));
    }

    QLabel* label(const char* name) const { return window->findChild<QLabel*>(name); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QProgressBar* bar() const { return window->findChild<QProgressBar*>("progress_bar"); }
    QString file_text() const { return label("file_label")->text(); }
    QString status_text() const { return label("status_label")->text(); }
    bool split_enabled() const { return button("btn_split")->isEnabled(); }
    QList<int> values_seen(const QSignalSpy& values) const {
        QList<int> seen;
        for (const QList<QVariant>& args : values) seen << args.at(0).toInt();
        return seen;
    }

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
    ::testing::AssertionResult wait_for_run_end() { return test::wait_for_run_end(*window); }

    // Drags `mime` onto the window and, when the window takes the drag,
    // drops it there, as a file manager would. Returns whether it was taken.
    bool drag_and_drop(QMimeData* mime) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        return true;
    }

    TempDir tmp;    // declared first so it outlives the window and its worker
    PageGate gate;  // likewise: a held run waits in it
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
        {QStringLiteral("\u2702\uFE0F Quirewell"), "font-size: 20px; font-weight: bold; color: #2c3e50;"},
        {kIdleFileText, kIdleFileStyle},
        // Buttons: their given style is the rule for every state; the looks
        // for hover, pressed, disabled and focus follow it.
        {QStringLiteral("\U0001F4C1 Select PDF File"), "QPushButton { " + kSelectStyle + " }"},
        {QStringLiteral("\u2702\uFE0F Split PDF Pages Now"), "QPushButton { " + kSplitStyle + " }"},
        {"", ""},  // the progress bar and its Stop button
        {"", "QLabel#status_label { font-size: 13px; font-weight: bold; color: #c0392b; }"},
        {"", "font-size: 11px; color: #95a5a6; padding-top: 5px;"},  // footer, text below
    };
    ASSERT_EQ(layout->count(), static_cast<int>(widgets.size()));
    for (int i = 0; i < layout->count(); ++i) {
        SCOPED_TRACE(i);
        QWidget* widget = layout->itemAt(i)->widget();
        ASSERT_NE(widget, nullptr);
        if (auto* push = qobject_cast<QPushButton*>(widget)) {
            EXPECT_TRUE(push->styleSheet().startsWith(widgets[i].style)) << push->styleSheet().toStdString();
            EXPECT_EQ(push->text(), widgets[i].text);
        } else {
            EXPECT_EQ(widget->styleSheet(), widgets[i].style);
        }
        if (auto* text_label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(text_label->alignment(), Qt::AlignCenter);
            if (i != 6) {
                EXPECT_EQ(text_label->text(), widgets[i].text);
            }
        }
    }
    EXPECT_EQ(layout->itemAt(1)->widget(), label("file_label"));
    // File names and error messages are shown as text, never as markup.
    EXPECT_EQ(label("file_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label("status_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(layout->itemAt(2)->widget(), button("btn_select"));
    EXPECT_EQ(layout->itemAt(3)->widget(), button("btn_split"));
    EXPECT_EQ(layout->itemAt(4)->widget(), window->findChild<QWidget*>("progress_row"));
    EXPECT_EQ(bar()->parentWidget(), layout->itemAt(4)->widget());
    EXPECT_EQ(button("btn_stop")->parentWidget(), layout->itemAt(4)->widget());
    EXPECT_TRUE(layout->itemAt(4)->widget()->isHidden());
    EXPECT_TRUE(button("btn_stop")->isHidden());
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

    // Cancelling the dialog later keeps that selection. The dialog starts in
    // the selected file's folder, not in a folder split into since.
    start_split(pdf, q(tmp.file("elsewhere")));
    ASSERT_TRUE(wait_for_run_end());
    button("btn_select")->click();
    EXPECT_EQ(file_text(), "Selected File: three.pdf\n(3 pages detected)");
    EXPECT_TRUE(split_enabled());
    ASSERT_EQ(dialogs->of_kind("open_file").size(), 2u);
    EXPECT_EQ(dialogs->of_kind("open_file")[1].dir, q(tmp.path().string()));
}

// The second line gives the page count, or says in plain words why the file
// cannot be split, and then the split button stays disabled and the split
// does not start; the select button takes the focus instead.
TEST_F(WindowTest, PageCountLineShowsTheCountOrWhatIsWrong) {
    {
        std::ofstream broken(tmp.file("broken.pdf"), std::ios::binary);
        broken << "%PDF-1.7\nthis is not a PDF body\n";
    }
    std::ofstream(tmp.file("letter.pdf")) << "Dear reader,\n";
    PdfBuilder catalogless;
    catalogless.add("<< /Type /Page /MediaBox [0 0 10 10] >>");
    catalogless.write(tmp.file("damaged.pdf"), 1);
    struct Case {
        QString path;
        QString expected;
        bool splits;
    };
    const Case cases[] = {
        {make_pdf("one.pdf", 1), "Selected File: one.pdf\n(1 page detected)", true},
        {make_pdf("seven.pdf", 7), "Selected File: seven.pdf\n(7 pages detected)", true},
        // Non-ASCII names reach the engine intact; a % in a name stays text.
        {make_pdf("Grüße %1.pdf", 2),
         QStringLiteral("Selected File: Gr\u00FC\u00DFe %1.pdf\n(2 pages detected)"), true},
        {make_pdf("empty.pdf", 0), "Selected File: empty.pdf\nHas no pages", false},
        {q(tmp.file("missing.pdf")), "Selected File: missing.pdf\nFile not found", false},
        {q(tmp.file("letter.pdf")), "Selected File: letter.pdf\nNot a PDF file", false},
        {q(tmp.file("broken.pdf")), "Selected File: broken.pdf\nDamaged and cannot be read", false},
        {q(tmp.file("damaged.pdf")), "Selected File: damaged.pdf\nDamaged: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        use_engine(real_split_engine());
        window->set_file(c.path);
        EXPECT_TRUE(file_text().startsWith(c.expected)) << file_text().toStdString();
        EXPECT_EQ(split_enabled(), c.splits);
        EXPECT_EQ(window->focusWidget(), button(c.splits ? "btn_split" : "btn_select"));
        window->start_splitting();
        EXPECT_EQ(dialogs->calls.size(), c.splits ? 1u : 0u);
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
        // Several PDFs are a queue (see the queue's own tests).
        {{QUrl::fromLocalFile(other), QUrl::fromLocalFile(upper)}, "2 files selected (7 pages)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QMimeData mime;
        mime.setUrls(c.urls);
        EXPECT_TRUE(drag_and_drop(&mime));
        EXPECT_EQ(file_text(), c.expected);
        EXPECT_TRUE(split_enabled());
        EXPECT_EQ(status_text(), "");
    }
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(WindowTest, DroppingSomethingElseWarnsAndKeepsTheSelection) {
    const QString pdf = make_pdf("kept.pdf", 4);
    window->set_file(pdf);
    const QString selected = file_text();
    { std::ofstream(tmp.file("notes.txt")) << "plain text"; }

    QUrl other_host = QUrl::fromLocalFile(pdf);
    other_host.setHost(QStringLiteral("otherhost"));
    struct Case {
        QList<QUrl> urls;
        QString named;  // the refused item, as the warning names it
    };
    const Case drops[] = {
        {{QUrl("https://example.com/paper.pdf")}, "https://example.com/paper.pdf"},
        {{other_host}, other_host.toDisplayString()},
        {{QUrl::fromLocalFile(q(tmp.file("notes.txt")))}, "notes.txt"},
        {{QUrl::fromLocalFile(q(tmp.file("notes.txt"))), QUrl::fromLocalFile(pdf)}, "notes.txt"},
    };
    for (const Case& drop : drops) {
        const QList<QUrl>& urls = drop.urls;
        SCOPED_TRACE(urls.first().toString().toStdString());
        dialogs->calls.clear();
        QMimeData mime;
        mime.setUrls(urls);
        EXPECT_TRUE(drag_and_drop(&mime));  // any URL is taken, and judged on the drop
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].kind, "warning");
        EXPECT_EQ(dialogs->calls[0].parent, window.get());
        EXPECT_EQ(dialogs->calls[0].title, "Invalid File");
        EXPECT_EQ(dialogs->calls[0].text, drop.named + " is not a PDF file. Please drop a valid PDF file.");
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

// The pages of a damaged file: the preview counts what the split writes, and
// the run's end says that the pages were recovered and how.
TEST_F(WindowTest, ASplitWithWarningsSaysSoAndShowsThem) {
    PdfBuilder pdf;
    const int catalog = pdf.add("<< /Type /Catalog >>");  // its page tree is lost
    for (int i = 0; i < 2; ++i) pdf.add("<< /Type /Page /MediaBox [0 0 10 10] >>");
    pdf.write(tmp.file("lost.pdf"), catalog);
    const QString out = q(tmp.file("out"));

    start_split(q(tmp.file("lost.pdf")), out);
    EXPECT_EQ(file_text(), "Selected File: lost.pdf\n(2 pages detected)");
    ASSERT_TRUE(wait_for_run_end());

    EXPECT_EQ(status_text(), "Split with warnings.");
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Split with Warnings");
    EXPECT_EQ(boxes[0].text,
              "Splitting completed with warnings.\n\nTotal Pages Extracted: 2\nSaved Folder: " + out +
                  "\n\nWarning: the page tree of lost.pdf is missing; 2 pages were recovered from "
                  "the page objects in the file.");
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Open | QMessageBox::Ok);
}

TEST_F(WindowTest, SuccessBoxAnswerDecidesWhetherTheFolderOpens) {
    const QString pdf = make_pdf("two.pdf", 2);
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
        const QString out = q(tmp.file(c.name));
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
            EXPECT_EQ(warning.text, "Could not open the folder:\n" + out +
                                        "\n\nNo file manager could be started to show it; the path above can be "
                                        "selected and copied.");
        }
    }
}

TEST_F(WindowTest, FailureShowsTheEngineMessageAndSaysSoInTheStatusLine) {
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
    EXPECT_EQ(status_text(), "Split failed.");
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(split_enabled());
    EXPECT_TRUE(button("btn_select")->isEnabled());
}

// A failure after pages were written says where they are and can open the
// folder; one that wrote nothing has only Ok.
TEST_F(WindowTest, FailureAfterPagesSaysWhereTheyAreAndCanOpenThem) {
    use_engine(SplitEngine{[](const std::string&, const std::string&) { return 5; },
                           [](const std::string& input, const std::string&, const ProgressCallback&,
                              const SplitOptions&) -> SplitResult {
                               if (input.find("late") != std::string::npos)
                                   throw SplitError(SplitError::Kind::Damaged, "late.pdf is damaged: page 3", 2, 5);
                               throw SplitError(SplitError::Kind::Damaged, "early.pdf is damaged");
                           }});
    dialogs->critical_answer = QMessageBox::Open;
    const QString out = q(tmp.file("out"));
    start_split(q(tmp.file("late.pdf")), out);
    ASSERT_TRUE(wait_for_run_end());
    start_split(q(tmp.file("early.pdf")), out);
    ASSERT_TRUE(wait_for_run_end());

    const auto boxes = dialogs->of_kind("critical");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Failed: late.pdf is damaged: page 3\n\nThe pages written are in:\n" + out);
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Open | QMessageBox::Ok);
    EXPECT_EQ(boxes[0].default_button, QMessageBox::Ok);
    EXPECT_EQ(boxes[1].text, "Failed: early.pdf is damaged");
    EXPECT_EQ(boxes[1].buttons, QMessageBox::Ok);
    ASSERT_EQ(dialogs->of_kind("open_folder").size(), 1u);
    EXPECT_EQ(dialogs->of_kind("open_folder")[0].text, out);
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

// While a run is going nothing may replace the file being split: every way of
// selecting is refused, a drag is refused with no highlight, and a drop that
// arrives anyway is refused without a warning box. All of it comes back at
// the run's end.
TEST_F(WindowTest, SelectionAndDropsAreRefusedDuringARun) {
    use_engine(gate.engine());
    gate.hold_after(1);
    const QString first = make_pdf("first.pdf", 3);
    const QString second = make_pdf("second.pdf", 2);
    start_split(first, q(tmp.file("out")));
    ASSERT_TRUE(gate.wait_until_held());

    EXPECT_FALSE(button("btn_select")->isEnabled());
    EXPECT_FALSE(split_enabled());
    EXPECT_FALSE(button("btn_stop")->isHidden());
    EXPECT_TRUE(button("btn_stop")->isEnabled());

    dialogs->file_answers << second;  // taken should any file dialog open
    button("btn_select")->click();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::mouseClick(label("file_label"), Qt::LeftButton);
    window->set_file(second);
    window->start_splitting();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(second)});
    EXPECT_FALSE(drag_and_drop(&mime));
    EXPECT_EQ(label("file_label")->styleSheet(), kSelectedFileStyle);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());

    EXPECT_EQ(file_text(), "Selected File: first.pdf\n(3 pages detected)");
    ASSERT_EQ(dialogs->calls.size(), 1u);  // the run's folder dialog, nothing since

    gate.release();
    ASSERT_TRUE(wait_for_run_end());
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Total Pages Extracted: 3\n"));
    EXPECT_TRUE(button("btn_select")->isEnabled());
    EXPECT_TRUE(split_enabled());
    EXPECT_TRUE(button("btn_stop")->isHidden());
    EXPECT_TRUE(drag_and_drop(&mime));
    EXPECT_EQ(file_text(), "Selected File: second.pdf\n(2 pages detected)");
}

// A run stopped with the Stop button, with Escape or by closing the window
// (after confirming) ends between two pages: the status line says how many
// pages were written and where, and only those pages are on disk, whole.
TEST_F(WindowTest, StopEndsTheRunBetweenPagesAndSaysWhereItGot) {
    struct Case {
        const char* name;
        std::function<void()> stop;
        bool closes;
    };
    const Case cases[] = {
        {"button", [this] { button("btn_stop")->click(); }, false},
        {"escape", [this] { QTest::keyClick(window.get(), Qt::Key_Escape); }, false},
        {"close",
         [this] {
             dialogs->confirm_answers.push_back(true);
             EXPECT_TRUE(window->close());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_engine(gate.engine());
        gate.hold_after(2);
        const fs::path out = tmp.path() / c.name;
        start_split(make_pdf("five.pdf", 5), q(out.string()));
        ASSERT_TRUE(gate.wait_until_held());
        c.stop();
        if (!c.closes) {
            ASSERT_TRUE(wait_for_run_end());
        }
        drain_posted_events();

        EXPECT_EQ(status_text(), "Stopped after 2 of 5 pages. Saved in " + q(out.string()));
        EXPECT_EQ(label("status_label")->toolTip(), q(out.string()));
        EXPECT_TRUE(bar()->isHidden());
        EXPECT_TRUE(button("btn_stop")->isHidden());
        EXPECT_TRUE(button("btn_select")->isEnabled());
        EXPECT_TRUE(split_enabled());
        std::vector<QString> kinds;
        for (const DialogCall& call : dialogs->calls) kinds.push_back(call.kind);
        if (c.closes) {
            ASSERT_EQ(kinds, (std::vector<QString>{"existing_directory", "confirm"}));
            const DialogCall& ask = dialogs->calls[1];
            EXPECT_EQ(ask.parent, window.get());
            EXPECT_EQ(ask.text, "A split is running. Stop it and close?");
            EXPECT_EQ(ask.button_texts, (QStringList{"Stop", "Continue"}));
        } else {
            EXPECT_EQ(kinds, (std::vector<QString>{"existing_directory"}));
        }
        EXPECT_EQ(file_names_in(out), (std::vector<std::string>{"five_page_1.pdf", "five_page_2.pdf"}));
        for (const std::string& name : file_names_in(out)) {
            EXPECT_EQ(count_pdf_pages((out / name).string()), 1) << name;
        }
    }
}

// A run stopped by closing the window leaves its signals queued behind it;
// none of them may reach the next run started in the same window.
TEST_F(WindowTest, SignalsOfAStoppedRunDoNotReachTheNextRun) {
    use_engine(gate.engine());
    QSignalSpy values(bar(), &QProgressBar::valueChanged);
    QSignalSpy ended(window.get(), &PDFSplitterApp::run_ended);
    gate.hold_after(3);
    const QString out1 = q(tmp.file("out1"));
    start_split(make_pdf("four.pdf", 4), out1);
    ASSERT_TRUE(gate.wait_until_held());  // 25, 50 and 75 sent, not yet delivered

    dialogs->confirm_answers = {false, true};
    EXPECT_FALSE(window->close());  // "Continue": the run goes on
    EXPECT_EQ(status_text(), kSplitting);
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_TRUE(window->close());  // "Stop": returns once the worker has stopped
    EXPECT_EQ(status_text(), "Stopped after 3 of 4 pages. Saved in " + out1);

    gate.hold_after(1);
    start_split(make_pdf("ten.pdf", 10), q(tmp.file("out2")));
    ASSERT_TRUE(gate.wait_until_held());
    drain_posted_events();  // all of the first run's signals, and the second's first page
    EXPECT_EQ(values_seen(values), (QList<int>{10}));
    EXPECT_EQ(status_text(), kSplitting);
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_EQ(ended.count(), 0);

    gate.release();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(values_seen(values).last(), 100);
    EXPECT_TRUE(dialogs->of_kind("critical").empty());
    ASSERT_EQ(dialogs->of_kind("information").size(), 1u);
    EXPECT_TRUE(dialogs->of_kind("information")[0].text.contains("Total Pages Extracted: 10\n"));
}

// After a failure the window removes the folder it made for the run when
// nothing is in it; a folder that was there before is never touched.
TEST_F(WindowTest, FailedRunRemovesOnlyAnEmptyFolderItCreated) {
    {
        std::ofstream broken(tmp.file("broken.pdf"), std::ios::binary);
        broken << "%PDF-1.7\nthis is not a PDF body\n";
    }
    // The preview is told the file has pages, so that the real split gets
    // to create its folder before the file fails.
    use_engine(SplitEngine{[](const std::string&, const std::string&) { return 3; }, real_split_engine().split});
    struct Case {
        const char* folder;
        bool existed;
        bool with_file;
    };
    const Case cases[] = {
        {"broken_split", false, false},  // the suggested folder
        {"new_folder", false, false},
        {"empty_before", true, false},
        {"full_before", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path dir = tmp.path() / c.folder;
        if (c.existed) fs::create_directories(dir);
        if (c.with_file) std::ofstream(dir / "mine.txt") << "mine";
        dialogs->calls.clear();
        start_split(q(tmp.file("broken.pdf")), q(dir.string()));
        ASSERT_TRUE(wait_for_run_end());
        EXPECT_EQ(dialogs->of_kind("critical").size(), 1u);
        EXPECT_EQ(status_text(), "Split failed.");
        EXPECT_EQ(fs::exists(dir), c.existed);
        if (c.with_file) {
            EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"mine.txt"}));
        }
    }
}

// What the password-protected file "locked.pdf" needs: "secret" opens it.
struct LockedFile {
    struct Seen {
        std::mutex mutex;
        std::vector<SplitOptions> splits;
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();

    SplitEngine engine() const {
        auto seen_by_split = seen;
        return SplitEngine{[](const std::string&, const std::string& password) {
                               if (password.empty())
                                   throw SplitError(SplitError::Kind::PasswordProtected, "needs a password");
                               if (password != "secret")
                                   throw SplitError(SplitError::Kind::WrongPassword, "wrong password");
                               return 4;
                           },
                           [seen_by_split](const std::string& input, const std::string& out,
                                           const ProgressCallback&, const SplitOptions& options) {
                               std::lock_guard<std::mutex> lock(seen_by_split->mutex);
                               seen_by_split->splits.push_back(options);
                               return SplitResult{input, out, 4, {}, {}, {}, 0, false, {}};
                           }};
    }
};

// The password box: asked when the file is selected, again with a "wrong
// password" line until the engine takes the password, and, when cancelled,
// again when the split starts. The split gets the password and the choice of
// unencrypted pages; no dialog ever shows the password.
TEST_F(WindowTest, PasswordBoxAsksUntilRightOrCancelled) {
    using Answer = std::optional<PasswordAnswer>;
    struct Case {
        const char* name;
        std::deque<Answer> at_selection;
        std::vector<QString> notes;
        bool unlocked;
        bool decrypt;
    };
    const Case cases[] = {
        {"right", {PasswordAnswer{"secret", false}}, {""}, true, false},
        {"wrong, then right, unencrypted pages",
         {PasswordAnswer{"Secret", false}, PasswordAnswer{"secret", true}},
         {"", "Wrong password. Please try again."},
         true,
         true},
        // OK with nothing typed is no wrong password.
        {"empty, then cancelled", {PasswordAnswer{"", false}, std::nullopt}, {"", "Please type the password."},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockedFile locked;
        use_engine(locked.engine());
        const QString path = q(tmp.file("locked.pdf"));
        dialogs->password_answers = c.at_selection;
        window->set_file(path);

        const auto asked = dialogs->of_kind("password");
        ASSERT_EQ(asked.size(), c.notes.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].parent, window.get());
            EXPECT_EQ(asked[i].text, "locked.pdf");
            EXPECT_EQ(asked[i].note, c.notes[i]);
        }
        EXPECT_EQ(file_text(), c.unlocked ? "Selected File: locked.pdf\n(4 pages detected)"
                                          : "Selected File: locked.pdf\n");
        EXPECT_TRUE(split_enabled());

        if (!c.unlocked) {
            // Cancelled again when the split starts: no folder dialog, no run.
            button("btn_split")->click();
            EXPECT_EQ(dialogs->of_kind("password").size(), asked.size() + 1);
            EXPECT_TRUE(dialogs->of_kind("existing_directory").empty());
            dialogs->password_answers = {PasswordAnswer{"secret", false}};
        }
        dialogs->folder_answers << q(tmp.file("out"));
        button("btn_split")->click();
        ASSERT_TRUE(wait_for_run_end());
        EXPECT_EQ(file_text(), "Selected File: locked.pdf\n(4 pages detected)");
        {
            std::lock_guard<std::mutex> lock(locked.seen->mutex);
            ASSERT_EQ(locked.seen->splits.size(), 1u);
            EXPECT_EQ(locked.seen->splits[0].password, "secret");
            EXPECT_EQ(locked.seen->splits[0].decrypt, c.decrypt);
        }
        for (const DialogCall& call : dialogs->calls) {
            EXPECT_FALSE(call.text.contains("ecret")) << call.kind.toStdString();
        }
    }
}

// Through the real engine: a file qpdf encrypted with AES-256 and a non-ASCII
// user password. A wrong password is asked again; the pages keep the
// password unless the box said to save them without one.
TEST_F(WindowTest, EncryptedFileSplitsWithTheTypedPassword) {
    const std::string password = "Gr\u00FC\u00DFe";
    write_simple_pdf(tmp.file("plain.pdf"), 3);
    ASSERT_EQ(run_command({"qpdf", "--encrypt", password, "owner", "256", "--", tmp.file("plain.pdf"),
                           tmp.file("locked.pdf")}),
              0);
    for (const bool decrypt : {false, true}) {
        SCOPED_TRACE(decrypt ? "unencrypted pages" : "protected pages");
        use_engine(real_split_engine());
        const fs::path out = tmp.path() / (decrypt ? "open" : "protected");
        dialogs->password_answers = {PasswordAnswer{"Grusse", false},
                                     PasswordAnswer{QString::fromStdString(password), decrypt}};
        window->set_file(q(tmp.file("locked.pdf")));
        ASSERT_EQ(dialogs->of_kind("password").size(), 2u);
        EXPECT_EQ(dialogs->of_kind("password")[1].note, "Wrong password. Please try again.");
        EXPECT_EQ(file_text(), "Selected File: locked.pdf\n(3 pages detected)");

        dialogs->folder_answers << q(out.string());
        button("btn_split")->click();
        ASSERT_TRUE(wait_for_run_end());
        ASSERT_EQ(dialogs->of_kind("information").size(), 1u) << status_text().toStdString();
        ASSERT_EQ(file_names_in(out).size(), 3u);
        for (const std::string& name : file_names_in(out)) {
            SCOPED_TRACE(name);
            // qpdf --requires-password: 0 when a password is needed, 2 when
            // the file is not encrypted.
            EXPECT_EQ(run_command({"qpdf", "--requires-password", (out / name).string()}), decrypt ? 2 : 0);
            EXPECT_EQ(run_command({"qpdf", "--check", "--password=" + password, (out / name).string()}), 0);
        }
    }
}

// The split button must look disabled: its background, away from the text,
// is greyed out, not the red it has when it can be pressed.
TEST_F(WindowTest, DisabledSplitButtonIsGreyedOut) {
    window->show();
    QPushButton* split = button("btn_split");
    const auto background = [split] {
        const QImage pixels = split->grab().toImage();
        return pixels.pixelColor(6, pixels.height() / 2);
    };
    const QColor disabled = background();
    window->set_file(make_pdf("one.pdf", 1));
    ASSERT_TRUE(split->isEnabled());
    split->clearFocus();
    const QColor enabled = background();

    EXPECT_EQ(enabled, QColor("#e74c3c"));
    EXPECT_NE(disabled, enabled);
    EXPECT_LT(disabled.hsvSaturation(), enabled.hsvSaturation() / 2) << disabled.name().toStdString();
}

// The drop area, Ctrl+O and Enter on the focused button all open the file
// dialog, which starts in the folder of the last file selected.
TEST_F(WindowTest, ClickOnDropAreaAndKeysOpenTheFileDialog) {
    const QString pdf = make_pdf("doc.pdf", 2);
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"click on the drop area", [this] { QTest::mouseClick(label("file_label"), Qt::LeftButton); }},
        {"Ctrl+O", [this] { QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier); }},
        {"Return on the focused select button",
         [this] {
             window->show();
             button("btn_select")->setFocus();
             QTest::keyClick(button("btn_select"), Qt::Key_Return);
         }},
        {"keypad Enter on the focused select button",
         [this] {
             window->show();
             button("btn_select")->setFocus();
             QTest::keyClick(button("btn_select"), Qt::Key_Enter, Qt::KeypadModifier);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_engine(real_split_engine());
        dialogs->file_answers << pdf;
        c.act();
        ASSERT_EQ(dialogs->of_kind("open_file").size(), 1u);
        EXPECT_EQ(file_text(), "Selected File: doc.pdf\n(2 pages detected)");
        c.act();
        ASSERT_EQ(dialogs->of_kind("open_file").size(), 2u);
        EXPECT_EQ(dialogs->of_kind("open_file")[1].dir, q(tmp.path().string()));
    }

    // Enter on the focused split button starts the split.
    window->show();
    button("btn_split")->setFocus();
    QTest::keyClick(button("btn_split"), Qt::Key_Return);
    EXPECT_EQ(dialogs->of_kind("existing_directory").size(), 1u);
}

// A long name is elided in the middle, so its start and its end (".pdf")
// both show; the whole path is the tooltip.
TEST_F(WindowTest, LongFileNameIsElidedInTheMiddle) {
    const std::string name = "Annual report " + std::string(120, 'x') + " final version.pdf";
    ASSERT_GT(name.size(), 150u);
    const QString pdf = make_pdf(name, 1);
    window->resize(550, 380);
    window->show();
    window->set_file(pdf);

    QLabel* shown = label("file_label");
    const QString first_line = file_text().section('\n', 0, 0);
    EXPECT_TRUE(first_line.startsWith("Selected File: Annual report x")) << first_line.toStdString();
    EXPECT_TRUE(first_line.endsWith("final version.pdf")) << first_line.toStdString();
    EXPECT_TRUE(first_line.contains(QChar(0x2026)));  // the ellipsis
    EXPECT_EQ(file_text().section('\n', 1), "(1 page detected)");
    EXPECT_LE(QFontMetrics(shown->font()).horizontalAdvance(first_line), shown->contentsRect().width());
    EXPECT_EQ(shown->toolTip(), pdf);
    EXPECT_EQ(window->width(), 550);

    // A wider window shows more of the name.
    window->resize(900, 380);
    EXPECT_GT(file_text().section('\n', 0, 0).size(), first_line.size());
}

// Tooltips keep the system's look: the drop area's border, padding and bold
// text stay on the drop area, the status line's bold red on the status line.
TEST_F(WindowTest, TooltipsTakeTheSystemLook) {
    window->show();
    const QString pdf = make_pdf("doc.pdf", 1);
    window->set_file(pdf);
    for (const char* name : {"file_label", "status_label"}) {
        SCOPED_TRACE(name);
        QToolTip::showText(label(name)->mapToGlobal(QPoint(5, 5)), QStringLiteral("tip"), label(name));
        QLabel* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible()) tip = qobject_cast<QLabel*>(widget);
        ASSERT_NE(tip, nullptr);
        EXPECT_FALSE(tip->font().bold());
        EXPECT_EQ(tip->contentsMargins(), QMargins());  // no padding of 20 pixels
        EXPECT_NE(tip->palette().color(QPalette::WindowText), QColor("#c0392b"));
        QToolTip::hideText();
    }
}

// A wide window keeps its content at a readable width, centred; the row of
// the progress bar keeps its place while hidden, so nothing jumps when a run
// starts or ends.
TEST_F(WindowTest, LayoutStaysReadableAndStill) {
    use_engine(gate.engine());
    window->show();
    window->resize(1600, 900);
    window->centralWidget()->layout()->activate();
    const QRect split_button = button("btn_split")->geometry();
    EXPECT_LE(split_button.width(), 760);
    EXPECT_NEAR(split_button.center().x(), window->centralWidget()->width() / 2, 2);

    window->resize(550, 380);
    window->set_file(make_pdf("two.pdf", 2));
    window->centralWidget()->layout()->activate();
    const int status_top = label("status_label")->geometry().top();
    gate.hold_after(1);
    dialogs->folder_answers << q(tmp.file("out"));
    button("btn_split")->click();
    ASSERT_TRUE(gate.wait_until_held());
    window->centralWidget()->layout()->activate();
    EXPECT_EQ(label("status_label")->geometry().top(), status_top);
    gate.release();
    ASSERT_TRUE(wait_for_run_end());
    window->centralWidget()->layout()->activate();
    EXPECT_EQ(label("status_label")->geometry().top(), status_top);
}

// A drag the window will take highlights the drop area until it leaves or
// drops; one it refuses shows nothing.
TEST_F(WindowTest, DragOverTheWindowHighlightsTheDropArea) {
    QMimeData pdf;
    pdf.setUrls({QUrl::fromLocalFile(make_pdf("doc.pdf", 1))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &pdf, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_NE(label("file_label")->styleSheet(), kIdleFileStyle);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window.get(), &leave);
    EXPECT_EQ(label("file_label")->styleSheet(), kIdleFileStyle);

    QMimeData text;
    text.setText("plain text");
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(label("file_label")->styleSheet(), kIdleFileStyle);

    // A file that is no PDF is taken, so that the drop can say what it is,
    // but the drop area does not promise to accept it.
    QMimeData notes;
    notes.setUrls({QUrl::fromLocalFile(q(tmp.file("notes.txt")))});
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &notes, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &other);
    EXPECT_TRUE(other.isAccepted());
    EXPECT_EQ(label("file_label")->styleSheet(), kIdleFileStyle);

    EXPECT_TRUE(drag_and_drop(&pdf));
    EXPECT_EQ(label("file_label")->styleSheet(), kSelectedFileStyle);
}

// A folder that already holds page files of this name: Replace removes them
// (and only them) before the run, so that however far the new run gets the
// folder holds no page of the old one; Use a New Folder splits into
// "<folder> (2)"; Cancel, or closing the box, splits nothing.
TEST_F(WindowTest, EarlierPagesInTheFolderAreReplacedOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::deque<int> answer;
        std::vector<std::string> left_in_out;
        bool splits_into_new;
    };
    const std::vector<std::string> old = {"doc_page_1.pdf", "doc_page_2.pdf", "doc_page_3.pdf",
                                          "doc_page_4.pdf", "doc_page_5.pdf", "notes.txt", "other_page_1.pdf"};
    const Case cases[] = {
        // Held and stopped after page 1: no page of the old run is left.
        {"replace", {0}, {"doc_page_1.pdf", "notes.txt", "other_page_1.pdf"}, false},
        {"new folder", {1}, old, true},
        {"cancel", {2}, old, false},
        {"closed", {}, old, false},
    };
    const QString pdf = make_pdf("doc.pdf", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_engine(gate.engine());
        gate.hold_after(1);
        const fs::path out = tmp.path() / c.name;
        fs::create_directories(out);
        for (const std::string& name : old) std::ofstream(out / name) << "old";
        dialogs->choose_answers = c.answer;
        start_split(pdf, q(out.string()));

        const auto asked = dialogs->of_kind("choose");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].parent, window.get());
        EXPECT_EQ(asked[0].text, QStringLiteral("%1 already holds 5 page files from an earlier split. Replace "
                                                "them?\n\nUse a New Folder splits into %1 (2) instead.")
                                     .arg(c.name));
        EXPECT_EQ(asked[0].button_texts_all, (QStringList{"Replace", "Use a New Folder", "Cancel"}));
        if (c.answer.empty() || c.answer[0] == 2) {
            EXPECT_TRUE(bar()->isHidden());
            EXPECT_TRUE(split_enabled());
        } else {
            ASSERT_TRUE(gate.wait_until_held());
            if (c.splits_into_new) {
                gate.release();
            } else {
                button("btn_stop")->click();
            }
            ASSERT_TRUE(wait_for_run_end());
        }
        EXPECT_EQ(file_names_in(out), c.left_in_out);
        const fs::path fresh = tmp.path() / (std::string(c.name) + " (2)");
        EXPECT_EQ(fs::exists(fresh), c.splits_into_new);
        if (c.splits_into_new) {
            EXPECT_EQ(file_names_in(fresh),
                      (std::vector<std::string>{"doc_page_1.pdf", "doc_page_2.pdf", "doc_page_3.pdf"}));
            EXPECT_TRUE(dialogs->of_kind("information")[0].text.endsWith("Saved Folder: " + q(fresh.string())));
        }
        gate.release();
    }

    // A folder without pages of this name asks nothing.
    use_engine(real_split_engine());
    const fs::path mixed = tmp.path() / "mixed";
    fs::create_directories(mixed);
    std::ofstream(mixed / "other_page_1.pdf") << "old";
    start_split(pdf, q(mixed.string()));
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_TRUE(dialogs->of_kind("choose").empty());
    EXPECT_EQ(file_names_in(mixed).size(), 4u);
}

// When the suggested folder cannot be made beside the PDF, the folder
// dialog starts among the user's documents with the same name, and both
// the dialog and the status line say why.
TEST_F(WindowTest, UnwritableFolderOfThePdfStartsTheFolderDialogElsewhere) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> block;
    };
    const Case cases[] = {
        // A file stands where the folder would be made.
        {"file in the way", [](const fs::path& dir) { std::ofstream(dir / "doc_split") << "mine"; }},
        // The folder is read-only (root may write anyway: not blocked then).
        {"read-only",
         [](const fs::path& dir) {
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "read-only" && geteuid() == 0) continue;
        use_engine(real_split_engine());
        const fs::path dir = tmp.path() / c.name;
        fs::create_directories(dir);
        write_simple_pdf((dir / "doc.pdf").string(), 1);
        c.block(dir);
        window->set_file(q((dir / "doc.pdf").string()));
        button("btn_split")->click();
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        const auto asked = dialogs->of_kind("existing_directory");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].dir, QDir(home).filePath("doc_split"));
        EXPECT_EQ(asked[0].title, "Select Destination Directory (the PDF's folder cannot be written to)");
        EXPECT_EQ(status_text(), "Cannot write beside the PDF, in " + q(dir.string()));
    }

    // Beside a PDF whose folder can be written, nothing changes.
    window->set_file(make_pdf("fine.pdf", 1));
    button("btn_split")->click();
    EXPECT_EQ(dialogs->of_kind("existing_directory").back().dir, q(tmp.file("fine_split")));
    EXPECT_EQ(dialogs->of_kind("existing_directory").back().title, "Select Destination Directory");
    EXPECT_EQ(status_text(), "");
}

// A name too long for the file system once "_page_N.pdf" is added splits
// under a shortened name, and the success box says so.
TEST_F(WindowTest, NameTooLongForTheFileSystemIsShortenedAndSaidSo) {
    const std::string base = std::string(240, 'b') + "-12345";  // 246 bytes
    const QString pdf = make_pdf(base + ".pdf", 2);
    const QString out = q(tmp.file("out"));
    start_split(pdf, out);
    ASSERT_TRUE(wait_for_run_end());
    const std::string shortened = base.substr(0, 244);  // 244 + "_page_2.pdf" = 255
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u) << dialogs->calls.back().text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith("\n\nFile names shortened to " + q(shortened) +
                                       "_page_N.pdf: the whole name is too long for the file system."))
        << boxes[0].text.toStdString();
    EXPECT_EQ(file_names_in(out.toStdString()),
              (std::vector<std::string>{shortened + "_page_1.pdf", shortened + "_page_2.pdf"}));
    EXPECT_EQ(status_text(), "Successfully split into 2 pages.");
}

// The keyboard follows the work: after a file is chosen Enter splits, and
// after a run (stopped or not) the focus is on a button that can be seen.
// One page is "1 page" everywhere.
TEST_F(WindowTest, FocusFollowsTheWorkAndOnePageIsSingular) {
    use_engine(gate.engine());
    window->show();
    gate.hold_after(1);
    dialogs->file_answers << make_pdf("three.pdf", 3);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(window->focusWidget(), button("btn_split"));

    dialogs->folder_answers << q(tmp.file("stopped"));
    QTest::keyClick(button("btn_split"), Qt::Key_Return);
    ASSERT_TRUE(gate.wait_until_held());
    drain_posted_events();
    EXPECT_EQ(window->findChild<QLabel*>("progress_pages")->text(), "page 1 of 3");
    EXPECT_EQ(window->focusWidget(), button("btn_stop"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_TRUE(status_text().startsWith("Stopped after 1 of 3 pages.")) << status_text().toStdString();
    EXPECT_EQ(window->focusWidget(), button("btn_split"));

    gate.hold_after(0);
    dialogs->file_answers << make_pdf("one.pdf", 1);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(file_text(), "Selected File: one.pdf\n(1 page detected)");
    dialogs->folder_answers << q(tmp.file("done"));
    QTest::keyClick(button("btn_split"), Qt::Key_Return);
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(status_text(), "Successfully split into 1 page.");
    EXPECT_EQ(window->focusWidget(), button("btn_split"));
}

// Choosing another file clears the last run's outcome before the password
// box for the new one opens.
TEST_F(WindowTest, ChoosingAFileClearsTheLastRunsStatusFirst) {
    LockedFile locked;
    use_engine(locked.engine());
    dialogs->password_answers = {PasswordAnswer{"secret", false}};
    start_split(q(tmp.file("locked.pdf")), q(tmp.file("out")));
    ASSERT_TRUE(wait_for_run_end());
    ASSERT_EQ(status_text(), "Successfully split into 4 pages.");

    QString seen_behind_the_box = "not asked";
    dialogs->while_password_asked = [&] { seen_behind_the_box = status_text(); };
    window->set_file(q(tmp.file("locked.pdf")));
    EXPECT_EQ(seen_behind_the_box, "");
}

// Ranges that leave pages out say how many pages and files were written, in
// the box and the status line, not the document's page count.
TEST_F(WindowTest, PartsThatLeavePagesOutReportWhatWasWritten) {
    const fs::path out = tmp.path() / "out";
    window->set_file(make_pdf("seven.pdf", 7));
    window->set_ranges_text(QStringLiteral("2-4"));
    dialogs->folder_answers << q(out.string());
    button("btn_split")->click();
    ASSERT_TRUE(wait_for_run_end());
    const auto boxes = dialogs->of_kind("information");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Splitting completed successfully! \U0001F389\n\n"
                             "Total Pages Extracted: 3 of 7\nFiles Written: 1\nSaved Folder: ") +
                  q(out.string()));
    EXPECT_EQ(status_text(), "Successfully split 3 of 7 pages into 1 file.");
}

// The start of a download whose first page has lost its content is refused
// when chosen, as its split would fail, not after a folder was chosen.
TEST_F(WindowTest, AFileWhoseFirstPageCannotBeLoadedIsDamagedWhenChosen) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int content = pdf.add_stream("0 0 1 rg 10 10 50 50 re f");
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 200] /Contents " +
                             ref(content) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.place_last(content);
    pdf.write(tmp.file("whole.pdf"), catalog);
    const std::string bytes = read_file(tmp.file("whole.pdf"));
    std::ofstream(tmp.file("download.pdf"), std::ios::binary)
        << bytes.substr(0, bytes.find(std::to_string(content) + " 0 obj"));

    window->set_file(q(tmp.file("download.pdf")));
    EXPECT_EQ(file_text(),
              "Selected File: download.pdf\nDamaged: page 1 cannot be read (its content is missing)");
    EXPECT_FALSE(split_enabled());
    EXPECT_TRUE(dialogs->calls.empty());
}

// The window's process, ended by SIGTERM, SIGINT or SIGHUP while a page file
// is being written, removes it as the console does, whichever thread the
// signal lands on. Each run is a process of its own, which the signal ends:
// the death test starts this program again (its own application object),
// runs this test up to the run and then the run; it finds its folder in
// the environment.
TEST(WindowProcess, ASignalRemovesThePageFileBeingWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const kFolder = "QUIREWELL_TEST_SIGNAL_FOLDER";
    std::optional<TempDir> tmp;
    if (!std::getenv(kFolder)) {
        tmp.emplace();
        write_simple_pdf(tmp->file("r.pdf"), 2);
        setenv(kFolder, tmp->path().c_str(), 1);
    }
    const fs::path folder = std::getenv(kFolder);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const fs::path out = folder / ("out-" + std::to_string(signal_number));
        SplitEngine engine = real_split_engine();
        // A page file half-written when the signal arrives; a signal that
        // does not end the process fails the run after 20 seconds.
        engine.split = [signal_number](const std::string&, const std::string& output_dir,
                                       const ProgressCallback&, const SplitOptions&) -> SplitResult {
            fs::create_directories(output_dir);
            std::ofstream(fs::path(output_dir) / "started").put('\n');
            std::mt19937_64 random(std::random_device{}());
            PendingFile page(output_dir, random);
            ::kill(::getpid(), signal_number);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(3);
        };
        auto run = [&] {
            std::signal(signal_number, SIG_DFL);  // as a desktop starts the window, whoever started the test
            auto dialogs = std::make_unique<FakeDialogs>();
            dialogs->folder_answers << q(out.string());
            const QString pdf = q((folder / "r.pdf").string());
            QMetaObject::invokeMethod(
                qApp,
                [pdf] {
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (auto* window = qobject_cast<PDFSplitterApp*>(widget)) {
                            window->set_file(pdf);
                            window->start_splitting();
                        }
                },
                Qt::QueuedConnection);
            run_window(std::move(dialogs), std::move(engine), {});
        };
        EXPECT_EXIT(run(), ::testing::KilledBySignal(signal_number), "");
        if (tmp) {  // not in a run's process, which is here only on its way to its run
            EXPECT_EQ(file_names_in(out), std::vector<std::string>{"started"})
                << "the page file was left behind";
        }
    }
    if (tmp) unsetenv(kFolder);
}

}  // namespace
}  // namespace quirewell::test
