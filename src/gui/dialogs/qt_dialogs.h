#pragma once

#include "dialogs/dialogs.h"

namespace quirewell {

// The dialogs as a person sees them: QFileDialog, QMessageBox and the
// desktop's default handler for folders.
// Long paths in their texts wrap at any point instead of being cut off.
class QtDialogs : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter) override;
    QStringList open_files(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept_text,
                 const QString& reject_text) override;
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int default_button = -1) override;
    std::optional<PasswordAnswer> ask_password(QWidget* parent, const QString& file_name,
                                               const QString& note) override;
    bool open_folder(const QString& dir) override;
};

// `text` with a zero-width space after every path separator and inside any
// run of more than 30 characters without a break, so a label that wraps its
// words can wrap a long path too. Meant for showing only, never for copying.
QString breakable(const QString& text);

}  // namespace quirewell
