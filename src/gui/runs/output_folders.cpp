#include "runs/output_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <QSet>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "quirewell/case_fold.h"
#include "quirewell/input_guard.h"
#include "quirewell/output_naming.h"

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

// "<dir> (2)", "<dir> (3)"...: the first that does not exist and is none
// of the folders in `taken`.
QString new_folder_beside(const QString& dir, const QStringList& taken) {
    QSet<QString> taken_keys;
    for (const QString& folder : taken) taken_keys.insert(name_key(folder_key(folder)));
    const QString clean = QDir::cleanPath(dir);
    for (int n = 2;; ++n) {
        const QString candidate = numbered_folder(clean, n);
        if (!QFileInfo::exists(candidate) && !taken_keys.contains(name_key(folder_key(candidate))))
            return candidate;
    }
}

QString numbered_folder(const QString& dir, int n) {
    const QString clean = QDir::cleanPath(dir);
    const QFileInfo info(clean);
    const std::string number = " (" + std::to_string(n) + ")";
    std::string name = to_native_path(info.fileName());
    if (name.size() + number.size() > kMaxFileNameBytes) {
        // The base gives way; "_split" stays, so the folder still says
        // what it holds.
        const std::string split = "_split";
        const bool has_split = name.size() > split.size() &&
                               name.compare(name.size() - split.size(), split.size(), split) == 0;
        const std::string kept = has_split ? split : std::string();
        const std::string base = name.substr(0, name.size() - kept.size());
        name = utf8_prefix(base, kMaxFileNameBytes - number.size() - kept.size()) + kept;
    }
    const QString last = from_native_path(name + number);
    // A bare name ("out") has no folder before it to join.
    return clean.contains(QLatin1Char('/')) ? QDir(info.path()).filePath(last) : last;
}

QString name_key(const QString& name) { return from_native_path(case_fold(to_native_path(name))); }

// The real path of the deepest part of `dir` that exists, and the rest as
// written.
QString folder_key(const QString& dir) {
    QString existing = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString up = info.path();
        if (up == existing) break;
        rest.prepend(info.fileName());
        existing = up;
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    QStringList parts{real.isEmpty() ? existing : real};
    parts << rest;
    return QDir::cleanPath(parts.join('/'));
}

QString name_of_input(const QString& dir, const QStringList& names, const QString& input) {
    std::vector<std::string> paths;
    for (const QString& name : names) paths.push_back(to_native_path(QDir(dir).filePath(name)));
    const std::optional<std::string> found = path_of_input(to_native_path(input), paths);
    if (!found) return QString();
    return QFileInfo(from_native_path(*found)).fileName();
}

// The files in `dir` that an earlier split of the document `input` of
// `pages` pages could have written: its page files, its parts of page
// ranges, and the files named in `also`, all by their case_fold() keys (the
// fixed parts of the names, "_page_", "_pages_" and ".pdf", are their own
// keys). `only_pages` is set to whether they are all page files.
QStringList earlier_split_files(const QString& dir, const QString& input, int pages, const QStringList& also,
                                bool* only_pages) {
    const std::string base = base_name(to_native_path(input));
    const std::string page_base = case_fold(page_file_base(base, pages));
    const QString range_base = name_key(from_native_path(base));
    QSet<QString> also_keys;
    for (const QString& name : also) also_keys.insert(name_key(name));
    QStringList found;
    *only_pages = true;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString key = name_key(name);
        if (is_page_file_name(to_native_path(key), page_base)) {
            found << name;
        } else if (is_range_file_name(key, range_base) || also_keys.contains(key)) {
            found << name;
            *only_pages = false;
        }
    }
    return found;
}

QString input_clash_text(const QString& input, const QString& dir, const QString& name) {
    const QString input_name = QFileInfo(input).fileName();
    return text::input_clash(name, QDir::toNativeSeparators(QDir::cleanPath(dir)), input_name);
}

// Removes `names` from `dir`; false, with the reason in `error`, at the
// first that cannot be removed, or before any when one is `input` itself.
bool remove_files(const QString& dir, const QStringList& names, const QString& input, QString* error) {
    const QString own = name_of_input(dir, names, input);
    if (!own.isEmpty()) {
        *error = text::did_not_remove_input(QDir(dir).filePath(own), QFileInfo(input).fileName());
        return false;
    }
    for (const QString& name : names) {
        QFile old(QDir(dir).filePath(name));
        if (!old.remove()) {
            *error = text::could_not_remove(old.fileName(), old.errorString());
            return false;
        }
    }
    return true;
}

}  // namespace quirewell
