/*
 * Carries out the Dialogs interface with real windows on the desktop. The file, folder and message
 * calls hold their caller until the person answers, while open_folder() hands the path to the
 * desktop and returns whether that was accepted.
 */
#pragma once

#include "dialogs.h"

namespace quirewell {

// The dialogs as a person sees them: QFileDialog, QMessageBox and the
// desktop's default handler for folders.
class QtDialogs : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter) override;
    // Returns an empty string when the person cancels, and a folder created for the dialog is then
    // removed again.
    QString existing_directory(QWidget* parent, const QString& caption,
                               const QString& dir) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool open_folder(const QString& dir) override;
};

}  // namespace quirewell
