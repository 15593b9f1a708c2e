#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QStringList>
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

// `text` for a label that wraps its lines: only a word too wide for a whole
// line of `label` (a long file name or path) is elided, in the middle, so
// that the words that say what is wrong stay whole. As it is while the
// label is not on screen.
inline QString fit_words(const QLabel* label, const QString& text) {
    if (!label->isVisible()) return text;
    const QFontMetrics metrics(label->font());
    const int room = std::max(label->contentsRect().width(), 8 * metrics.averageCharWidth());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words)
            if (metrics.horizontalAdvance(word) > room)
                word = metrics.elidedText(word, Qt::ElideMiddle, room);
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace quirewell
