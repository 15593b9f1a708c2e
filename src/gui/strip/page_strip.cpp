/*
 * Draws a file's pages as one horizontal row of thumbnails, turns clicks and keys on the gaps
 * between them into cut requests, and shows the plan it is handed. set_file() sets the page count
 * first, because set_plan() sizes its per-page tables by it; painting and tooltips then read those
 * tables. A click or key changes no plan here: it emits cut_clicked(), and the cut line appears
 * once set_plan() brings a part starting there. Scrolling and resizing ask the loader for the
 * thumbnails around the view, and each visible one that arrives causes a repaint.
 */
#include "strip/page_strip.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "strip/thumbnail_loader.h"

namespace quirewell {

namespace {

// The strip's measures, in pixels: the box each page is fitted into, the gap
// between two pages (where a click cuts), the margin at both ends.
constexpr int kThumbWidth = 96;
constexpr int kThumbHeight = 128;
constexpr int kGap = 18;
// From one page's left edge to the next: 96 + 18 = 114. Layout, hit tests and scrolling all divide
// or multiply by it.
constexpr int kPitch = kThumbWidth + kGap;
constexpr int kMargin = 10;
constexpr int kTop = 6;
constexpr int kFontPixels = 11;

// The window's colours.
const QColor kBackground("#fdf2e9");
const QColor kCut("#e74c3c");
const QColor kPartName("#c0392b");
const QColor kHover("#e67e22");
const QColor kText("#2c3e50");
const QColor kQuiet("#7f8c8d");
const QColor kEdge("#95a5a6");
// A blank page's label, and the tag of a text found.
const QColor kBlankLabel("#bdc3c7");
const QColor kFound("#f7dc6f");

}  // namespace

PageStrip::PageStrip(QWidget* parent) : PageStrip(mupdf_thumbnail_renderers(), 2, parent) {}

PageStrip::PageStrip(ThumbnailRendererFactory renderers, int threads, QWidget* parent)
    : QAbstractScrollArea(parent), loader_(new ThumbnailLoader(std::move(renderers), threads, this)) {
    // The rows of text above and below the pages are measured from this font, so its size also
    // decides the strip's height.
    QFont small = font();
    small.setPixelSize(kFontPixels);
    setFont(small);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, Qt reports mouse moves only while a button is held, and the gap under the
    // pointer would not light up.
    viewport()->setMouseTracking(true);
    // paintEvent() fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAutoFillBackground(false);
    setAccessibleName(text::strip_name());
    connect(loader_, &ThumbnailLoader::page_ready, this, [this](int page) {
        // A thumbnail may arrive after its page was scrolled away; it then needs no repaint, but
        // the signal still goes out.
        if (page >= first_visible() && page <= last_visible()) viewport()->update();
        emit thumbnail_shown(page);
    });
    update_scroll_range();
}

PageStrip::~PageStrip() = default;

// Shows another file from its first page, with no plan yet. The page count must be set before
// set_plan(), which sizes its tables by it, and a negative count is taken as 0. The visible pages
// are requested explicitly, since a scroll bar already at 0 sends no scroll event to do it.
void PageStrip::set_file(const QString& path, const std::string& password, int page_count) {
    path_ = path;
    page_count_ = std::max(0, page_count);
    focused_cut_ = 2;
    hover_cut_ = 0;
    // The box is given in device pixels, so thumbnails stay sharp on dense screens: at a ratio of
    // 2 it is 192 by 256, and paint_page() divides the ratio out again.
    loader_->set_box(QSize(kThumbWidth, kThumbHeight) * devicePixelRatioF());
    loader_->set_document(path, password);
    set_plan({}, {});
    horizontalScrollBar()->setValue(0);
    update_scroll_range();
    request_visible();
    viewport()->update();
}

void PageStrip::clear() {
    path_.clear();
    page_count_ = 0;
    hover_cut_ = 0;
    loader_->clear();
    set_plan({}, {});
    update_scroll_range();
    viewport()->update();
}

void PageStrip::set_plan(const std::vector<PlanPart>& parts, const std::vector<Bookmark>& bookmarks,
                         const PageMarks& marks) {
    // The tables are indexed by page number, which starts at 1, so slot 0 stands for no page and
    // one spare slot follows the last page.
    const size_t entries = static_cast<size_t>(page_count_) + 2;
    parts_.clear();
    part_names_.clear();
    starts_.assign(entries, -1);
    owner_.assign(entries, -1);
    titles_.assign(entries, QString());
    marks_.assign(entries, QString());
    blank_.assign(entries, false);
    for (const auto& [page, found] : marks.found)
        if (page >= 1 && page <= page_count_) marks_[static_cast<size_t>(page)] = found.simplified();
    // Blank marks come after the found texts, so a page that has both shows as blank.
    for (const int page : marks.blank)
        if (page >= 1 && page <= page_count_) {
            marks_[static_cast<size_t>(page)] = text::blank_mark();
            blank_[static_cast<size_t>(page)] = true;
        }
    for (const PlanPart& part : parts) {
        // A part outside the file or with its ends reversed is left out, so the page lookups below
        // stay within the tables. Indexes in starts_ and owner_ therefore count the parts kept,
        // not those passed in.
        if (part.first < 1 || part.last > page_count_ || part.last < part.first) continue;
        const int index = static_cast<int>(parts_.size());
        parts_.push_back(part);
        part_names_.push_back(from_native_path(part.file_name));
        // When two parts start on the same page, the first one given keeps the start.
        if (starts_[static_cast<size_t>(part.first)] < 0) starts_[static_cast<size_t>(part.first)] = index;
    }
    // Each page's part: the latest to start at or before it that still
    // holds it (for parts in page order, the one part that does). Without
    // parts, the whole file is one.
    if (parts_.empty()) std::fill(owner_.begin(), owner_.end(), 0);
    // Walks the pages once, carrying the part in force. With parts 1-3 and 5-6 in a file of 6
    // pages, owner_ becomes 0, 0, 0, -1, 1, 1: page 4 is past the end of part 0 and starts none,
    // so it belongs to no part.
    int current = -1;
    for (int page = 1; page <= page_count_ && !parts_.empty(); ++page) {
        const int start = starts_[static_cast<size_t>(page)];
        if (start >= 0) current = start;
        if (current >= 0 && parts_[static_cast<size_t>(current)].last < page) current = -1;
        owner_[static_cast<size_t>(page)] = current;
    }
    for (const Bookmark& bookmark : bookmarks) {
        if (!bookmark.page || *bookmark.page < 1 || *bookmark.page > page_count_) continue;
        QString& titles = titles_[static_cast<size_t>(*bookmark.page)];
        // Several bookmarks on one page are kept one per line, as the tooltip shows them;
        // paintEvent() swaps the line breaks for a separator.
        if (!titles.isEmpty()) titles += QLatin1Char('\n');
        titles += QString::fromStdString(bookmark.title).simplified();
    }
    viewport()->update();
}

// Scrolls only as far as needed to show the page with a gap on either side, and not at all when it
// is already in view. For page 1 the left target is 10 - 18 = -8, which the scroll bar limits to
// 0.
void PageStrip::scroll_to_page(int page) {
    if (page < 1 || page > page_count_) return;
    QScrollBar* bar = horizontalScrollBar();
    const int left = page_left(page) - kGap;
    const int right = page_left(page) + kThumbWidth + kGap;
    if (left < bar->value())
        bar->setValue(left);
    else if (right > bar->value() + viewport()->width())
        bar->setValue(right - viewport()->width());
}

// Layout ------------------------------------------------------------------

int PageStrip::page_left(int page) const { return kMargin + (page - 1) * kPitch; }

int PageStrip::content_x(int viewport_x) const { return viewport_x + horizontalScrollBar()->value(); }

// Takes a content position, not a viewport one, and returns 0 when no page is there. Page 1 covers
// x from 10 to 105; at 106 the distance from its left edge reaches 96, so the point lies in the
// gap. The margin is ruled out first because integer division rounds towards zero and would count
// it as page 1.
int PageStrip::page_at(int x) const {
    if (x < kMargin) return 0;
    const int page = (x - kMargin) / kPitch + 1;
    if (page > page_count_ || x - page_left(page) >= kThumbWidth) return 0;
    return page;
}

// A cut is named by the page after it, so valid results run from 2 to the page count, and 0 means
// no gap. For x = 110, 100 / 114 + 2 gives 2, and 110 - 10 is at least 96, so this is the cut
// before page 2. The space after the last page is no gap.
int PageStrip::gap_at(int x) const {
    if (x < kMargin) return 0;
    const int page = (x - kMargin) / kPitch + 2;  // the page after the gap right of x's page
    if (page > page_count_ || x - page_left(page - 1) < kThumbWidth) return 0;
    return page;
}

// The page whose box or right-hand gap lies at the left edge: scrolled to 300, (300 - 10) / 114 +
// 1 gives page 3. With no pages this returns 1 and last_visible() 0, so loops from one to the
// other do not run, and std::clamp is not called with its bounds reversed.
int PageStrip::first_visible() const {
    if (page_count_ == 0) return 1;
    return std::clamp((content_x(0) - kMargin) / kPitch + 1, 1, page_count_);
}

int PageStrip::last_visible() const {
    if (page_count_ == 0) return 0;
    return std::clamp((content_x(viewport()->width()) - kMargin) / kPitch + 1, 1, page_count_);
}

// In viewport coordinates, so it moves with the scroll bar. The line of text left free above the
// box holds the part names.
QRect PageStrip::page_rect(int page) const {
    if (page < 1 || page > page_count_) return QRect();
    const int line = fontMetrics().height();
    return QRect(page_left(page) - horizontalScrollBar()->value(), kTop + line + 4, kThumbWidth, kThumbHeight);
}

// The gap before `page`, matching how gap_at() names cuts; page 1 has none and gets an empty
// rectangle.
QRect PageStrip::gap_rect(int page) const {
    if (page < 2 || page > page_count_) return QRect();
    const QRect before = page_rect(page);
    return QRect(before.left() - kGap, before.top(), kGap, before.height());
}

bool PageStrip::has_thumbnail(int page) const { return loader_->thumbnail(page) != nullptr; }

bool PageStrip::has_placeholder(int page) const { return !loader_->failure(page).isEmpty(); }

QString PageStrip::mark_text(int page) const {
    // The table is empty until the first set_plan(), so its size is checked rather than the page
    // count.
    if (page < 1 || static_cast<size_t>(page) >= marks_.size()) return QString();
    return marks_[static_cast<size_t>(page)];
}

QRect PageStrip::mark_rect(int page) const {
    const QString mark = mark_text(page);
    if (mark.isEmpty()) return QRect();
    const QRect box = page_rect(page);
    const int line = fontMetrics().height() + 4;
    // A blank page's label in its middle; a text found at its foot, as wide
    // as the page.
    if (blank_[static_cast<size_t>(page)]) {
        // Six pixels of room on each side of the text, but at most 88 of the page's 96;
        // paintEvent() elides what does not fit.
        const int width = std::min(box.width() - 8, fontMetrics().horizontalAdvance(mark) + 12);
        return QRect(box.center().x() - width / 2, box.center().y() - line / 2, width, line);
    }
    return QRect(box.left() + 2, box.bottom() - line - 2, box.width() - 4, line);
}

QSize PageStrip::sizeHint() const {
    const int line = fontMetrics().height();
    // From the top: the part names, the page box, then one line for the page number and one for
    // the bookmark titles. With a line height of 14 that is 6 + 14 + 4 + 128 + 3 + 28 + 6 = 189,
    // before the scroll bar and frame. Anything new painted above or below the pages needs room
    // here too.
    const int content = kTop + line + 4 + kThumbHeight + 3 + 2 * line + kTop;
    const int frame = 2 * frameWidth();
    return QSize(kMargin * 2 + 4 * kPitch + frame,
                 content + horizontalScrollBar()->sizeHint().height() + frame);
}

QSize PageStrip::minimumSizeHint() const { return QSize(kPitch + 2 * kMargin, sizeHint().height()); }

void PageStrip::update_scroll_range() {
    // The last page has no gap after it, so one is taken off: 3 pages need 20 + 342 - 18 = 344
    // pixels, and a viewport 300 wide can scroll by 44.
    const int width = page_count_ > 0 ? 2 * kMargin + page_count_ * kPitch - kGap : 0;
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, width - viewport()->width()));
    bar->setPageStep(std::max(1, viewport()->width()));
    bar->setSingleStep(kPitch / 2);
}

// Lists the visible pages first, then a screenful to the right, then one to the left, nearest
// first. With pages 5 to 8 in view that is 5-8, 9-12, then 4 down to 1.
void PageStrip::request_visible() {
    if (page_count_ == 0) return;
    const int first = first_visible();
    const int last = last_visible();
    const int span = last - first + 1;
    std::vector<int> pages;
    pages.reserve(static_cast<size_t>(span) * 3);
    for (int page = first; page <= last; ++page) pages.push_back(page);
    for (int page = last + 1; page <= std::min(page_count_, last + span); ++page) pages.push_back(page);
    for (int page = first - 1; page >= std::max(1, first - span); --page) pages.push_back(page);
    loader_->want(pages);
}

// Events ------------------------------------------------------------------

void PageStrip::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The new range can shift the scroll position, so it is set before the visible pages are
    // worked out.
    update_scroll_range();
    if (!path_.isEmpty()) loader_->set_box(QSize(kThumbWidth, kThumbHeight) * devicePixelRatioF());
    request_visible();
}

void PageStrip::scrollContentsBy(int, int) {
    viewport()->update();
    request_visible();
}

void PageStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const int cut = gap_at(content_x(event->pos().x()));
    // A press on a page or in the margin does nothing.
    if (cut == 0) return;
    focused_cut_ = cut;
    viewport()->update();
    emit cut_clicked(cut);
}

void PageStrip::mouseMoveEvent(QMouseEvent* event) {
    const int cut = gap_at(content_x(event->pos().x()));
    // Moves within the same gap, or within the same page, cause no repaint.
    if (cut != hover_cut_) {
        hover_cut_ = cut;
        viewport()->setCursor(cut ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PageStrip::leaveEvent(QEvent* event) {
    // No more moves arrive once the pointer is outside, so the highlight has to be dropped here.
    hover_cut_ = 0;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

// Callers may pass a page beyond either end; it is brought into 2 to the page count, which needs
// at least two pages. The view then scrolls just enough to leave one gap's width beside the
// focused gap: with its left edge at 5, the bar moves back by 13 and the edge lands at 18.
void PageStrip::move_focus(int page) {
    if (page_count_ < 2) return;
    focused_cut_ = std::clamp(page, 2, page_count_);
    const QRect gap = gap_rect(focused_cut_);
    QScrollBar* bar = horizontalScrollBar();
    if (gap.left() < kGap)
        bar->setValue(bar->value() + gap.left() - kGap);
    else if (gap.right() > viewport()->width() - kGap)
        bar->setValue(bar->value() + gap.right() - viewport()->width() + kGap);
    viewport()->update();
}

void PageStrip::keyPressEvent(QKeyEvent* event) {
    // Whole pages that fit in the view, and at least one so that Page Up and Page Down still move
    // in a very narrow strip: 600 / 114 gives 5.
    const int screen = std::max(1, viewport()->width() / kPitch);
    switch (event->key()) {
        case Qt::Key_Left: move_focus(focused_cut_ - 1); break;
        case Qt::Key_Right: move_focus(focused_cut_ + 1); break;
        case Qt::Key_PageUp: move_focus(focused_cut_ - screen); break;
        case Qt::Key_PageDown: move_focus(focused_cut_ + screen); break;
        case Qt::Key_Home: move_focus(2); break;
        case Qt::Key_End: move_focus(page_count_); break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // In a file of one page focused_cut_ is still 2, which is no valid cut; the check
            // keeps it from being sent.
            if (focused_cut_ >= 2 && focused_cut_ <= page_count_) emit cut_clicked(focused_cut_);
            break;
        default: return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

void PageStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // An ordinary vertical wheel scrolls the strip sideways; horizontal movement counts only when
    // there is no vertical.
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    QScrollBar* bar = horizontalScrollBar();
    // Qt reports 120 for one notch of a common wheel, which moves the strip by one page and its
    // gap, 114 pixels.
    bar->setValue(bar->value() - steps * kPitch / 120);
    event->accept();
}

void PageStrip::focusInEvent(QFocusEvent* event) {
    // Shown where the strip is, so the focus is seen without scrolling.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        // The cut after the first page in view. The focus moves there only when it arrives by Tab
        // and the old cut is out of view; a mouse press picks its own cut.
        const int first = first_visible() + 1;
        if (focused_cut_ < first || focused_cut_ > last_visible()) move_focus(first);
    }
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void PageStrip::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// The tip depends on the point under the mouse, so it is built anew for each request instead of
// being set once on the widget.
bool PageStrip::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tooltip_at(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Over a gap the tip says whether a click would add or remove a cut there. Over a page it collects
// lines: the page, its part's file, its bookmarks, its mark, and why it cannot be shown. Elsewhere
// it is empty, which hides the tip.
QString PageStrip::tooltip_at(QPoint pos) const {
    const int x = content_x(pos.x());
    if (const int cut = gap_at(x)) {
        if (starts_.size() > static_cast<size_t>(cut) && starts_[static_cast<size_t>(cut)] >= 0)
            return text::cut_here_remove(cut);
        return text::cut_here_add(cut);
    }
    const int page = page_at(x);
    if (page == 0) return QString();
    QStringList lines{text::page_tip(page)};
    const int owner = owner_.size() > static_cast<size_t>(page) ? owner_[static_cast<size_t>(page)] : -1;
    // Without parts owner_ holds 0 for every page although there is no part 0, so parts_ has to be
    // checked before it is used as an index.
    if (!parts_.empty()) {
        if (owner >= 0)
            lines << part_names_[static_cast<size_t>(owner)];
        else
            lines << text::in_no_part();
    }
    if (titles_.size() > static_cast<size_t>(page) && !titles_[static_cast<size_t>(page)].isEmpty())
        lines << titles_[static_cast<size_t>(page)];
    if (const QString mark = mark_text(page); !mark.isEmpty())
        lines << (blank_[static_cast<size_t>(page)] ? text::blank_tip() : text::found_tip(mark));
    const QString failure = loader_->failure(page);
    if (!failure.isEmpty()) lines << text::cannot_be_shown(failure);
    return lines.join(QLatin1Char('\n'));
}

// Painting ----------------------------------------------------------------

void PageStrip::paint_placeholder(QPainter& painter, const QRect& box) const {
    const int width = box.height() * 3 / 4 < box.width() ? box.height() * 3 / 4 : box.width();
    const QRect sheet(box.center().x() - width / 2, box.top(), width, box.height());
    // Drawn inside the sheet's own edge, since drawRect() outlines one pixel more than the
    // rectangle's width and height.
    painter.fillRect(sheet, kEdge.lighter(140));
    painter.setPen(kEdge);
    painter.drawRect(sheet.adjusted(0, 0, -1, -1));
    // The mark: an exclamation sign in a circle.
    const int radius = width / 5;
    const QPoint centre = sheet.center();
    painter.setPen(QPen(kQuiet, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    painter.drawLine(centre.x(), centre.y() - radius / 2, centre.x(), centre.y() + radius / 6);
    painter.drawPoint(centre.x(), centre.y() + radius / 2);
}

void PageStrip::paint_page(QPainter& painter, int page, const QRect& box) const {
    if (!loader_->failure(page).isEmpty()) return paint_placeholder(painter, box);
    QRect sheet;
    if (const QImage* image = loader_->thumbnail(page)) {
        // Back from device pixels to the widget's units, then centred in the box, as a page of
        // another shape leaves room on two sides.
        const QSizeF size = QSizeF(image->size()) / devicePixelRatioF();
        sheet = QRect(box.left() + static_cast<int>((box.width() - size.width()) / 2),
                      box.top() + static_cast<int>((box.height() - size.height()) / 2),
                      static_cast<int>(size.width()), static_cast<int>(size.height()));
        painter.drawImage(sheet, *image);
    } else {
        // Not drawn yet: a plain page of the usual shape.
        const int width = std::min(box.width(), box.height() * 3 / 4);
        sheet = QRect(box.center().x() - width / 2, box.top(), width, box.height());
        painter.fillRect(sheet, Qt::white);
    }
    painter.setPen(kEdge);
    painter.setBrush(Qt::NoBrush);
    // Moved out by one pixel to the left and top, so that the outline runs just around the sheet
    // and covers none of the page.
    painter.drawRect(sheet.adjusted(-1, -1, 0, 0));
}

void PageStrip::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kBackground);
    if (page_count_ == 0) return;
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const int first = first_visible();
    const int last = last_visible();
    QFont bold = font();
    bold.setBold(true);

    for (int page = first; page <= last; ++page) {
        const QRect box = page_rect(page);
        paint_page(painter, page, box);
        // Pages in no part are faded with a translucent layer of the background colour. This comes
        // before the mark and the texts, which stay at full strength.
        if (owner_[static_cast<size_t>(page)] < 0) painter.fillRect(box, QColor(253, 242, 233, 170));
        if (const QRect mark = mark_rect(page); !mark.isEmpty()) {
            const bool blank = blank_[static_cast<size_t>(page)];
            painter.setPen(Qt::NoPen);
            painter.setBrush(blank ? kBlankLabel : kFound);
            painter.drawRoundedRect(mark, 4, 4);
            painter.setPen(blank ? kText.lighter(150) : kText);
            painter.drawText(mark.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                             metrics.elidedText(mark_text(page), Qt::ElideRight, mark.width() - 8));
        }

        painter.setPen(kQuiet);
        // Half a gap wider than the page on each side, 114 pixels in all, so the texts of
        // neighbouring pages can meet but not overlap.
        const QRect number(box.left() - kGap / 2, box.bottom() + 3, box.width() + kGap, line);
        painter.drawText(number, Qt::AlignHCenter | Qt::AlignTop, number_text(page));
        const QString& titles = titles_[static_cast<size_t>(page)];
        if (!titles.isEmpty()) {
            painter.setPen(kText);
            const QString shown = text::titles_mark() +
                                  QString(titles).replace(QLatin1Char('\n'), text::titles_separator());
            painter.drawText(number.translated(0, line), Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(shown, Qt::ElideRight, number.width()));
        }

        if (page >= 2) {
            const QRect gap = gap_rect(page);
            // An existing cut is a solid line, and the dashed hover line appears only where a
            // click would add one. The dotted focus frame is separate and can surround either.
            if (starts_[static_cast<size_t>(page)] >= 0) {
                painter.fillRect(QRect(gap.center().x() - 1, gap.top() - 2, 3, gap.height() + 4), kCut);
            } else if (page == hover_cut_) {
                painter.setPen(QPen(kHover, 2, Qt::DashLine));
                painter.drawLine(gap.center().x(), gap.top(), gap.center().x(), gap.bottom());
            }
            if (page == focused_cut_ && hasFocus()) {
                painter.setPen(QPen(kText, 1, Qt::DotLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(gap.adjusted(1, -4, -2, 3));
            }
        }
    }

    // Each part's file name over its pages, from its first page (or the left
    // edge, for a part that began before it) to its last.
    painter.setFont(bold);
    // Names are painted in a second pass, after all pages, because one name can stretch over
    // several of them.
    painter.setPen(kPartName);
    const QFontMetrics bold_metrics(bold);
    for (int page = first; page <= last; ++page) {
        int part = starts_[static_cast<size_t>(page)];
        // A part that began left of the view has no start among the visible pages, so the first
        // visible page stands in through its owner. For a part of pages 4 to 9 with page 6 first
        // in view, the name starts at page 6, or 2 pixels from the edge when that page is partly
        // scrolled out.
        if (part < 0 && page == first && owner_[static_cast<size_t>(page)] >= 0 && !parts_.empty())
            part = owner_[static_cast<size_t>(page)];
        if (part < 0 || parts_.empty()) continue;
        const PlanPart& shown = parts_[static_cast<size_t>(part)];
        const int left = std::max(page_rect(page).left(), 2);
        // The right edge of the part's last page in viewport coordinates, which may lie beyond the
        // view. A longer name is shortened in the middle, keeping its beginning and its ending
        // readable.
        const int right = page_left(shown.last) + kThumbWidth - horizontalScrollBar()->value();
        const QRect room(left, kTop, std::max(0, right - left), line);
        painter.drawText(room, Qt::AlignLeft | Qt::AlignTop,
                         bold_metrics.elidedText(part_names_[static_cast<size_t>(part)], Qt::ElideMiddle,
                                                 room.width()));
    }
}

}  // namespace quirewell
