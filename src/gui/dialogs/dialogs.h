#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace quirewell {

// What the person typed into the password box.
struct PasswordAnswer {
    QString password;
    // "Save the pages without a password" was ticked.
    bool decrypt = false;
};

// Everything the window does that waits for the person at the screen or hands
// work to the desktop. The window only talks to this interface, so the real
// implementation (QtDialogs) can be swapped for a scripted one.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Returns the chosen file, or "" when the dialog was cancelled.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) = 0;

    // Returns the chosen files (one or more), or none when the dialog was
    // cancelled. By default the one file open_file() gives.
    virtual QStringList open_files(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) {
        const QString path = open_file(parent, caption, dir, filter);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }

    // Returns the chosen folder, or "" when the dialog was cancelled.
    virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) = 0;

    // Returns the button the dialog was closed with.
    virtual QMessageBox::StandardButton warning(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton default_button = QMessageBox::Ok) = 0;

    // Returns the button the dialog was closed with.
    virtual QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                                    const QString& text, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) = 0;

    // Returns the button the dialog was closed with.
    virtual QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                 QMessageBox::StandardButton default_button = QMessageBox::Ok) = 0;

    // Asks a yes-or-no question with the two buttons named; true when it was
    // answered with `accept_text`, false for `reject_text` or closing the box.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text,
                         const QString& accept_text, const QString& reject_text) = 0;

    // Asks a question with the buttons named in `buttons`, the last being
    // the safe one that Escape gives, and Enter too unless `default_button`
    // names another by its index; returns the index of the button chosen,
    // that of the last when the box was closed.
    virtual int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                       int default_button = -1) = 0;

    // Asks for the password of the file called `file_name` (masked input).
    // `note`, when not empty, is a line saying what was wrong with the last
    // answer. Returns nothing when cancelled. Implementations never log or
    // keep the password.
    virtual std::optional<PasswordAnswer> ask_password(QWidget* parent, const QString& file_name,
                                                       const QString& note) = 0;

    // Shows `dir` in the desktop's file manager; false when nothing could open it.
    virtual bool open_folder(const QString& dir) = 0;
};

}  // namespace quirewell
