#pragma once

#include <QLocale>
#include <QString>

namespace quirewell {

// A count or a page number in the user's number format: "7", "15,000".
template <typename Number>
QString number_text(Number count) {
    return QLocale().toString(static_cast<qlonglong>(count));
}

// "1 page", "7 pages", "15,000 pages" (in the user's number format).
inline QString pages_text(int count) {
    return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(number_text(count));
}

// "1 page file", "2,962 page files" (in the user's number format).
inline QString page_files_text(int count) {
    return count == 1 ? QStringLiteral("1 page file")
                      : QStringLiteral("%1 page files").arg(number_text(count));
}

// "1 file", "12 files" (in the user's number format).
inline QString files_text(int count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(number_text(count));
}

// What is wrong with the file `name`, from the engine's message, which
// usually reads "<name> is <what>": "Not a PDF file (no objects found)",
// "Damaged: page 3 cannot be read (...)".
inline QString plain_problem(QString message, const QString& name) {
    const QString prefix = name + QStringLiteral(" is ");
    if (message.startsWith(prefix)) message = message.mid(prefix.size());
    if (!message.isEmpty()) message[0] = message[0].toUpper();
    return message;
}

}  // namespace quirewell
