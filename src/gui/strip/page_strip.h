#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "quirewell/split_plan.h"
#include "strip/thumbnail_renderer.h"

namespace quirewell {

class ThumbnailLoader;

// What a search found on the pages, marked on them: the blank pages a split
// leaves out, and the pages where a text was found, with what was found.
struct PageMarks {
    std::vector<int> blank;                      // counted from 1
    std::vector<std::pair<int, QString>> found;  // page from 1, the text found there
};

// A row of page thumbnails of one file, scrolled sideways, showing where the
// split plan cuts: a red marker before each page where a part starts, the
// part's file name above its first page, bookmark titles under their pages,
// pages that no part holds dimmed, a blank page left out labelled "blank",
// and the text found on a page in a yellow tag at the page's foot.
//
// Clicking the gap between two pages, or Space or Enter on the gap that has
// the keyboard focus (moved with the arrow keys, Home, End, Page Up and Page
// Down), emits cut_clicked() with the page after the gap; what the cut does
// to the plan is the window's business (see toggle_cut()), which then gives
// the strip the new plan.
//
// Only the pages in view are drawn, by MuPDF on worker threads
// (ThumbnailLoader), each at most a second; the strip never waits for one
// and paints a plain page until its picture comes. A page that cannot be
// drawn shows as a grey page with a mark, its reason in the tooltip.
class PageStrip : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Thumbnails drawn with MuPDF.
    explicit PageStrip(QWidget* parent = nullptr);
    // Thumbnails drawn by `renderers` (tests), on `threads` workers.
    explicit PageStrip(ThumbnailRendererFactory renderers, int threads = 2, QWidget* parent = nullptr);
    ~PageStrip() override;

    // Shows the `page_count` pages of the PDF at `path`, opened with
    // `password` (UTF-8) when it needs one, from the first page, without a
    // plan. Pictures still being drawn for the file before are given up.
    void set_file(const QString& path, const std::string& password, int page_count);
    // Shows no file.
    void clear();
    // Shows where `parts` cut the file (empty: one part, no marker), the
    // titles of `bookmarks` and `marks` at their pages. Keeps the scroll
    // position.
    void set_plan(const std::vector<PlanPart>& parts, const std::vector<Bookmark>& bookmarks,
                  const PageMarks& marks = PageMarks());

    QString file() const { return path_; }
    int page_count() const { return page_count_; }
    // The gap with the keyboard focus: the page after it (2..page_count).
    int focused_cut() const { return focused_cut_; }

    // Scrolls so that `page` is in view.
    void scroll_to_page(int page);
    // Where things are, in the viewport's coordinates (empty when out of
    // range): the picture of `page`, the gap before `page`.
    QRect page_rect(int page) const;
    QRect gap_rect(int page) const;
    // Whether `page` shows its picture, or the mark of a page that cannot be drawn.
    bool has_thumbnail(int page) const;
    bool has_placeholder(int page) const;
    // The mark on `page`: text::blank_mark() on a blank page left out, the
    // text found there, or "".
    QString mark_text(int page) const;
    // Where that mark is drawn, in the viewport's coordinates (empty when
    // none is).
    QRect mark_rect(int page) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The gap before `page` was clicked or chosen with the keyboard.
    void cut_clicked(int page);
    // The picture of `page`, or its placeholder, came.
    void thumbnail_shown(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Layout, in content coordinates (x from the strip's start).
    int page_left(int page) const;
    int page_at(int x) const;  // the page whose picture holds x, or 0
    int gap_at(int x) const;   // the page after the gap that holds x, or 0
    int first_visible() const;
    int last_visible() const;
    int content_x(int viewport_x) const;

    void update_scroll_range();
    // Asks the loader for the pages in view, then those a screen either side.
    void request_visible();
    void move_focus(int page);
    QString tooltip_at(QPoint pos) const;

    void paint_page(QPainter& painter, int page, const QRect& box) const;
    void paint_placeholder(QPainter& painter, const QRect& box) const;

    ThumbnailLoader* loader_;
    QString path_;
    int page_count_ = 0;
    int focused_cut_ = 2;
    int hover_cut_ = 0;  // 0: none

    // The plan, by page (index 0 unused): the part starting at each page
    // (-1: none), the part holding each page (-1: none).
    std::vector<PlanPart> parts_;
    std::vector<QString> part_names_;
    std::vector<int> starts_;
    std::vector<int> owner_;
    // The titles of the bookmarks leading to each page, one per line.
    std::vector<QString> titles_;
    // Each page's mark (see mark_text()), and whether it is a blank page's.
    std::vector<QString> marks_;
    std::vector<bool> blank_;
};

}  // namespace quirewell
