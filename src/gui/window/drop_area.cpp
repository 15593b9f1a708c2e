/*
 * Keeps the full strings it is given and derives the visible text from them, so eliding loses
 * nothing for good. show_file() and show_summary() store new strings, then restyle and refit;
 * resize and show events refit the same ones. The drag highlight is kept apart from the look under
 * it.
 */
#include "window/drop_area.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>

#include "dialogs/window_texts.h"
#include "window/fit_text.h"
#include "window/window_style.h"

namespace quirewell {

DropArea::DropArea(QWidget* parent) : QLabel(text::drop_invitation(), parent), look_(style::file_idle()) {
    setObjectName(QStringLiteral("file_label"));
    apply_look();
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);  // a file name is never markup
    setWordWrap(true);
    // The name is elided to the width the window gives, never the other way.
    setMinimumWidth(1);
    setCursor(Qt::PointingHandCursor);
}

void DropArea::show_file(const QString& path, const QString& detail) {
    path_ = path;
    // refresh_text() tests the summary first, so one left over would hide the file's name.
    summary_.clear();
    detail_ = detail;
    look_ = style::file_selected();
    tooltip_ = path;
    apply_look();
    refresh_text();
}

void DropArea::show_summary(const QString& summary, const QString& detail, const QString& tooltip) {
    path_.clear();
    summary_ = summary;
    detail_ = detail;
    look_ = style::file_selected();
    tooltip_ = tooltip;
    apply_look();
    refresh_text();
}

void DropArea::set_highlight(bool on) {
    highlighted_ = on;
    apply_look();
}

void DropArea::set_clickable(bool on) {
    clickable_ = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DropArea::mouseReleaseEvent(QMouseEvent* event) {
    // The area says "click to browse": it does.
    if (clickable_ && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void DropArea::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh_text();
}

void DropArea::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // While hidden, fit_text() and fit_words() return their text whole, so the fitting has to
    // happen here.
    refresh_text();
}

void DropArea::refresh_text() {
    if (summary_.isEmpty() && path_.isEmpty()) return;
    const QString detail = fit_words(this, detail_);
    // fit_words() gives back an equal string unless a word was too wide, so a difference means the
    // tooltip must carry the full detail.
    setToolTip(detail == detail_ ? tooltip_ : tooltip_ + QLatin1Char('\n') + detail_);
    if (!summary_.isEmpty()) {
        setText(fit_text(this, summary_, 0) + QLatin1Char('\n') + detail);
        return;
    }
    const QString prefix = text::selected_file_prefix();
    // With 300 pixels of contents and a 90 pixel prefix the name gets 210, but never under eight
    // average characters.
    const int prefix_width = QFontMetrics(font()).horizontalAdvance(prefix);
    setText(prefix + fit_text(this, QFileInfo(path_).fileName(), prefix_width) + QLatin1Char('\n') + detail);
}

void DropArea::apply_look() {
    // Built from look_ each time, so switching the highlight off leaves no trace of it.
    setStyleSheet(style::own(this, highlighted_ ? look_ + style::drop_highlight() : look_));
}

}  // namespace quirewell
