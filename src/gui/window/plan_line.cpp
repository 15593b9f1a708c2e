/*
 * Measuring and painting share one string and one set of flags: shown_text() and text_flags() feed
 * both heightForWidth() and paintEvent(), so the height given to the layout matches the lines
 * drawn. The stored text() is left alone. Changing the text, flags or margins on one side needs
 * the same change on the other.
 */
#include "window/plan_line.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSizePolicy>
#include <QStyle>
#include <algorithm>

namespace quirewell {

PlanLine::PlanLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // file names are never markup
    setWordWrap(true);
    setMinimumWidth(1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString PlanLine::shown_text() const {
    QString shown = text();
    shown.replace(QLatin1Char('-'), QStringLiteral("-\u2060"));
    return shown;
}

int PlanLine::text_flags() const {
    // visualAlignment() swaps left and right in a right-to-left layout.
    return static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextWordWrap;
}

int PlanLine::heightForWidth(int width) const {
    const QMargins frame = contentsMargins();
    // A width of 10 with 8 pixels of frame on each side would leave -6; the floor of 1 keeps the
    // rectangle valid.
    const int room = std::max(1, width - frame.left() - frame.right() - 2 * margin());
    const QFontMetrics metrics(font());
    const int lines =
        text().isEmpty()
            ? metrics.height()
            : metrics.boundingRect(QRect(0, 0, room, 1 << 20), text_flags(), shown_text()).height();
    // Empty text still takes one line's height.
    return std::max(lines, metrics.height()) + frame.top() + frame.bottom() + 2 * margin();
}

QSize PlanLine::sizeHint() const {
    // As wide as the text on one line; the layout asks heightForWidth() for
    // the height at the width it gives.
    const QMargins frame = contentsMargins();
    const int width = QFontMetrics(font()).horizontalAdvance(shown_text()) + frame.left() + frame.right() +
                      2 * margin();
    return QSize(width, heightForWidth(width));
}

QSize PlanLine::minimumSizeHint() const {
    const QMargins frame = contentsMargins();
    return QSize(1, QFontMetrics(font()).height() + frame.top() + frame.bottom() + 2 * margin());
}

void PlanLine::paintEvent(QPaintEvent* event) {
    // Calling QLabel's painting here would draw text() as well, with its breaks at hyphens, under
    // the text drawn below.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, text_flags(), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

}  // namespace quirewell
