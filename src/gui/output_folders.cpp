#include "output_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "output_naming.h"
#include "path_text.h"

namespace quirewell {

namespace {

// Whether `name` is "<base>_pages_<first>-<last>.pdf", the name of a part of
// several pages.
bool is_range_file_name(const QString& name, const QString& base) {
    const QString prefix = base + QStringLiteral("_pages_");
    if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".pdf"))) return false;
    const QStringList pages = name.mid(prefix.size(), name.size() - prefix.size() - 4).split('-');
    if (pages.size() != 2) return false;
    for (const QString& page : pages) {
        if (page.isEmpty() || page.startsWith('0')) return false;
        for (const QChar c : page)
            if (!c.isDigit() || c.unicode() > 127) return false;
    }
    return true;
}

}  // namespace

// Whether the folder `dir` could be written into, or created and then
// written into. access() asks the kernel, so ACLs, read-only mounts and
// root's rights all count.
bool can_write_folder(const QString& dir) {
    const QFileInfo info(dir);
    if (info.exists()) return info.isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
    const QString parent = info.absolutePath();
    return QFileInfo(parent).isDir() && ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) == 0;
}

// "<dir> (2)", "<dir> (3)"...: the first that does not exist.
QString new_folder_beside(const QString& dir) {
    const QString clean = QDir::cleanPath(dir);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(clean).arg(n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// The files in `dir` that an earlier split of the document `input` of
// `pages` pages could have written: its page files, its parts of page
// ranges, and the files named in `also`. `only_pages` is set to whether
// they are all page files.
QStringList earlier_split_files(const QString& dir, const QString& input, int pages, const QStringList& also,
                                bool* only_pages) {
    const std::string base = base_name(to_native_path(input));
    const std::string page_base = page_file_base(base, pages);
    QStringList found;
    *only_pages = true;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (is_page_file_name(to_native_path(name), page_base)) {
            found << name;
        } else if (is_range_file_name(name, from_native_path(base)) || also.contains(name)) {
            found << name;
            *only_pages = false;
        }
    }
    return found;
}

// Removes `names` from `dir`; false, with the reason in `error`, at the
// first that cannot be removed.
bool remove_files(const QString& dir, const QStringList& names, QString* error) {
    for (const QString& name : names) {
        QFile old(QDir(dir).filePath(name));
        if (!old.remove()) {
            *error = QStringLiteral("Could not remove %1: %2").arg(old.fileName(), old.errorString());
            return false;
        }
    }
    return true;
}

}  // namespace quirewell
