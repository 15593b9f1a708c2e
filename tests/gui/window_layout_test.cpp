// The window's layout as a new user meets it: the plan line takes the lines
// it needs at any width, and the page strip has its room, the window's
// width, and a window that fits the screen.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStringList>
#include <QTextLayout>
#include <memory>

#include "fake_dialogs.h"
#include "gui_test_support.h"
#include "pdf_builder.h"
#include "strip/page_strip.h"
#include "temp_dir.h"
#include "window/pdf_splitter_app.h"
#include "window/plan_line.h"

namespace quirewell::test {
namespace {

class WindowLayoutTest : public ::testing::Test {
protected:
    WindowLayoutTest() {
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<PDFSplitterApp>(std::move(fake), real_split_engine());
    }

    template <typename T>
    T* child(const char* name) const {
        return window->findChild<T*>(name);
    }
    QString make_pdf(const std::string& name, int pages) const {
        write_simple_pdf(tmp.file(name), pages);
        return QString::fromStdString(tmp.file(name));
    }
    // Lets the window lay itself out as it would before it is painted.
    void settle() const {
        drain_posted_events();
        window->centralWidget()->layout()->activate();
        child<QWidget>("plan_chooser")->layout()->activate();
    }
    void show_pages(bool on) {
        auto* button = child<QPushButton>("btn_show_pages");
        if (button->isChecked() != on) button->click();
        settle();
    }
    // Whether `widget` lies within the central widget, clear of `below`.
    static ::testing::AssertionResult above(const QWidget* widget, const QWidget* below) {
        const int bottom = widget->mapTo(widget->window(), QPoint(0, widget->height())).y();
        const int top = below->mapTo(below->window(), QPoint(0, 0)).y();
        if (bottom <= top) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << widget->objectName().toStdString() << " ends at " << bottom << ", under the top of "
               << below->objectName().toStdString() << " at " << top;
    }

    TempDir tmp;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<PDFSplitterApp> window;
};

// The plan line is as tall as its lines at every width the window can
// have, pushes what follows down rather than under it, and never breaks a
// file name at one of its hyphens.
TEST_F(WindowLayoutTest, PlanLineTakesTheLinesItNeedsAndKeepsNamesWhole) {
    window->show();
    window->set_file(make_pdf("annual-report-of-the-north-west-region-2024.pdf", 115));
    auto* kind = child<QComboBox>("plan_kind");
    kind->setCurrentIndex(kind->findText("Parts of N pages"));
    child<QSpinBox>("every_pages")->setValue(10);
    auto* line = child<PlanLine>("plan_line");
    ASSERT_NE(line, nullptr);
    const QString first = "annual-report-of-the-north-west-region-2024_pages_1-10.pdf";
    ASSERT_TRUE(line->text().contains(first));

    for (const int width : {550, 640, 800, 1200}) {
        SCOPED_TRACE(width);
        window->resize(width, window->height());
        settle();
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        EXPECT_TRUE(above(line, child<QPushButton>("btn_show_pages")));
        EXPECT_TRUE(above(child<QPushButton>("btn_split"), child<QLabel>("status_label")));
        EXPECT_LE(window->centralWidget()->layout()->minimumHeightForWidth(window->width()),
                  window->height());
    }
    // Too narrow for the line, the window grows rather than cut it.
    window->resize(550, window->minimumHeight());
    settle();
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    // Without a plan to show, it may be as small as ever again.
    ASSERT_GT(window->minimumHeight(), 380);
    window->set_file(QString::fromStdString(tmp.file("missing.pdf")));
    EXPECT_EQ(window->minimumHeight(), 380);

    // Laid out as it is painted, at any width, no line of the plan ends at a
    // hyphen inside a name.
    const QString shown = line->shown_text();
    QStringList broken;
    for (int width = 120; width <= 700; width += 20) {
        QTextLayout layout(shown, line->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine text_line = layout.createLine(); text_line.isValid();
             text_line = layout.createLine()) {
            text_line.setLineWidth(width);
            const QString piece = shown.mid(text_line.textStart(), text_line.textLength()).trimmed();
            if (piece.endsWith(QLatin1Char('-')) || piece.endsWith(QChar(0x2060)))
                broken << QStringLiteral("%1: %2").arg(width).arg(piece);
        }
        layout.endLayout();
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
}

// The strip under "Show pages": the bookmark titles under its pages clear
// its scroll bar; the window keeps it whole, however small it is made, and
// goes back to its height when the strip closes; a wide window gives the
// strip its whole width; and the window stays within the screen.
TEST_F(WindowLayoutTest, PageStripHasItsRoomAndTheWindowFollows) {
    window->show();
    window->set_file(make_pdf("book.pdf", 40));
    settle();
    const int before = window->height();
    show_pages(true);
    auto* strip = child<PageStrip>("page_strip");
    ASSERT_TRUE(strip->isVisible());

    // Page numbers and titles: two lines under the pictures, over the bar.
    const int line = strip->fontMetrics().height();
    EXPECT_GE(strip->viewport()->height(), strip->page_rect(1).bottom() + 1 + 3 + 2 * line);
    EXPECT_LT(strip->viewport()->geometry().bottom(),
              strip->horizontalScrollBar()->mapTo(strip, QPoint(0, 0)).y());

    // Made as small as it lets itself be made, nothing is squeezed.
    window->resize(100, 100);
    settle();
    EXPECT_GE(strip->height(), strip->sizeHint().height());
    EXPECT_TRUE(above(strip, child<QPushButton>("btn_split")));
    EXPECT_TRUE(above(child<QPushButton>("btn_split"), child<QLabel>("status_label")));
    EXPECT_GE(window->width(), 550);

    // Wide, the strip takes the window's width; the other rows keep theirs.
    window->resize(1600, window->height());
    settle();
    EXPECT_GE(strip->width(), window->width() - 2 * 20);
    EXPECT_LE(child<QPushButton>("btn_split")->width(), 760);
    EXPECT_TRUE(above(child<QPushButton>("btn_show_pages"), strip));
    EXPECT_TRUE(above(strip, child<QPushButton>("btn_split")));

    // Closed, the window is as it was.
    window->resize(550, before);
    settle();
    show_pages(false);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(window->height(), before);
    EXPECT_LE(window->minimumHeight(), before);
}

// Opened on a screen shorter than the window with the strip would be, the
// window keeps within the screen's room.
TEST_F(WindowLayoutTest, StripNeverMakesTheWindowTallerThanTheScreen) {
    window->show();
    window->set_file(make_pdf("book.pdf", 40));
    show_pages(true);
    const QRect room = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().height(), room.height());
    EXPECT_LE(window->minimumHeight(), room.height());
}

}  // namespace
}  // namespace quirewell::test
