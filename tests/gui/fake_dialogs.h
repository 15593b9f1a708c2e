#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "dialogs/dialogs.h"

namespace quirewell::test {

// One dialog the window asked for, as the fake saw it.
struct DialogCall {
    QString kind;               // "open_file", "existing_directory", "warning", "information",
                                // "critical", "open_folder", "confirm", "choose" or "password"
    QWidget* parent = nullptr;  // nullptr for open_folder
    QString title;              // caption or title; "" for open_folder and password
    QString text;               // message text; the folder for open_folder; the file name for password
    QString dir;                // start folder of a file or folder dialog
    QString filter;             // open_file only
    QMessageBox::StandardButtons buttons;                                // warning, information, critical
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;  // warning, information, critical
    QStringList button_texts;                                            // confirm only: accept, then reject
    QStringList button_texts_all;                                        // choose only
    int default_index = -1;                                              // choose only: -1 for the last
    QString note;                                                        // password only
};

// Answers every dialog from a script and records what was asked, so a test
// never waits for a person.
class FakeDialogs : public Dialogs {
public:
    // Answers for the next dialogs, taken from the front; "" (cancel) when empty.
    QStringList file_answers;
    // Answers for file dialogs that take several files, taken from the
    // front before file_answers.
    std::deque<QStringList> files_answers;
    QStringList folder_answers;
    QMessageBox::StandardButton information_answer = QMessageBox::Ok;
    QMessageBox::StandardButton critical_answer = QMessageBox::Ok;
    QMessageBox::StandardButton warning_answer = QMessageBox::Ok;
    bool open_folder_result = true;
    // Taken from the front; the reject answer (false) when empty.
    std::deque<bool> confirm_answers;
    // Taken from the front; nullopt (cancel) when empty.
    std::deque<std::optional<PasswordAnswer>> password_answers;
    // Indexes of the buttons chosen, taken from the front; the last button
    // (the safe one) when empty.
    std::deque<int> choose_answers;
    // Called while the password box is "open", before it answers.
    std::function<void()> while_password_asked;

    std::vector<DialogCall> calls;

    // The calls of one kind, in order.
    std::vector<DialogCall> of_kind(const QString& kind) const;

    QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter) override;
    // Recorded as "open_file".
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
    bool open_folder(const QString& dir) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept_text,
                 const QString& reject_text) override;
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int default_button = -1) override;
    std::optional<PasswordAnswer> ask_password(QWidget* parent, const QString& file_name,
                                               const QString& note) override;
};

}  // namespace quirewell::test
