#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace quirewell {

// Everything the window does that waits for the person at the screen or hands
// work to the desktop. The window only talks to this interface, so the real
// implementation (QtDialogs) can be swapped for a scripted one.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Returns the chosen file, or "" when the dialog was cancelled.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) = 0;

    // Returns the chosen folder, or "" when the dialog was cancelled.
    virtual QString existing_directory(QWidget* parent, const QString& caption,
                                       const QString& dir) = 0;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;

    // Returns the button the dialog was closed with.
    virtual QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) = 0;

    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;

    // Shows `dir` in the desktop's file manager; false when nothing could open it.
    virtual bool open_folder(const QString& dir) = 0;
};

}  // namespace quirewell
