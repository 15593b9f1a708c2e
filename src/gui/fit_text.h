#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <algorithm>

namespace quirewell {

// `text` elided in the middle so that it fits `label`'s contents less
// `room_taken` pixels, when the label is on screen; as it is otherwise
// (before the first layout the label's width means nothing).
inline QString fit_text(const QLabel* label, const QString& text, int room_taken) {
    if (!label->isVisible()) return text;
    const QFontMetrics metrics(label->font());
    const int room = std::max(label->contentsRect().width() - room_taken, 8 * metrics.averageCharWidth());
    return metrics.elidedText(text, Qt::ElideMiddle, room);
}

}  // namespace quirewell
