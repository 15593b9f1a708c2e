/*
 * Finds the window's files from where the program itself lies, so the folder it was started from
 * plays no part; get_resource_path() chains the other two functions.
 */
#include "dialogs/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quirewell {

QString resource_dir_for(const QString& program_dir) {
    const QDir dir(QDir(program_dir).absolutePath());
    if (QFileInfo::exists(dir.filePath(QStringLiteral("app_icon.ico")))) {
        return QDir::cleanPath(dir.absolutePath());
    }
    // cleanPath() works on the text alone: the .. is removed without following any links.
    return QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/quirewell")));
}

QString program_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Before the application object exists: the kernel's link to our own file.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString get_resource_path(const QString& relative_path) {
    return QDir(resource_dir_for(program_dir())).filePath(relative_path);
}

}  // namespace quirewell
