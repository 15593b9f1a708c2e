#include "qt_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QUrl>

namespace quirewell {

QString QtDialogs::open_file(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtDialogs::existing_directory(QWidget* parent, const QString& caption,
                                      const QString& dir) {
    // The suggested folder is usually one that does not exist yet, and Qt's
    // folder dialog cannot accept a folder that does not exist. So it is
    // created for the dialog, and removed again unless it is the one chosen
    // (or something was put into it meanwhile).
    const bool created = !dir.isEmpty() && !QFileInfo::exists(dir) && QDir().mkpath(dir);
    const QString chosen = QFileDialog::getExistingDirectory(parent, caption, dir);
    if (created && QDir(chosen).canonicalPath() != QDir(dir).canonicalPath()) QDir().rmdir(dir);
    return chosen;
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

QMessageBox::StandardButton QtDialogs::information(QWidget* parent, const QString& title,
                                                   const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    return QMessageBox::information(parent, title, text, buttons, default_button);
}

void QtDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

bool QtDialogs::open_folder(const QString& dir) {
    // The desktop's own handler for a folder; never a shell command, so no
    // character in the path can be taken for anything but a path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

}  // namespace quirewell
