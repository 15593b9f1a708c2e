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
    // created for the dialog (only the folder itself, inside an existing
    // one), and removed again unless it is the one chosen; rmdir leaves a
    // folder that something was put into meanwhile.
    const QFileInfo suggested(dir);
    const bool created = !dir.isEmpty() && suggested.dir().exists() &&
                         suggested.dir().mkdir(suggested.fileName());
    const QString chosen = QFileDialog::getExistingDirectory(parent, caption, dir);
    if (created && QDir(chosen).canonicalPath() != QDir(dir).canonicalPath())
        suggested.dir().rmdir(suggested.fileName());
    return chosen;
}

namespace {

// Message boxes show their text as it is: a file name or an error message
// may contain characters that Qt would otherwise take for markup.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton QtDialogs::information(QWidget* parent, const QString& title,
                                                   const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    return show_box(parent, QMessageBox::Information, title, text, buttons, default_button);
}

void QtDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::open_folder(const QString& dir) {
    // The desktop's own handler for a folder; never a shell command, so no
    // character in the path can be taken for anything but a path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

}  // namespace quirewell
