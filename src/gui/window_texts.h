#pragma once

#include <QLocale>
#include <QString>

namespace quirewell {

// "1 page", "7 pages".
inline QString pages_text(int count) {
    return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(count);
}

// "1 page file", "2,962 page files" (in the user's number format).
inline QString page_files_text(int count) {
    return count == 1 ? QStringLiteral("1 page file") : QStringLiteral("%1 page files").arg(QLocale().toString(count));
}

}  // namespace quirewell
