#include "dialogs/qt_dialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>

#include "dialogs/window_texts.h"

namespace quirewell {

QString QtDialogs::open_file(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList QtDialogs::open_files(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString QtDialogs::existing_directory(QWidget* parent, const QString& caption, const QString& dir) {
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

QString breakable(const QString& text) {
    const QChar zero_width_space(0x200B);
    const int longest_run = 30;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
        } else if (c == QLatin1Char('/') || ++run >= longest_run) {
            out += zero_width_space;
            run = 0;
        }
    }
    return out;
}

namespace {

// Message boxes show their text as it is: a file name or an error message
// may contain characters that Qt would otherwise take for markup.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, breakable(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // Paths and messages can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setDefaultButton(default_button);
    // Escape closes a box of several buttons, as the default button would;
    // Qt only finds an escape button itself among Cancel- and No-like ones.
    if (!box.escapeButton()) box.setEscapeButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QMessageBox::StandardButton QtDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    return show_box(parent, QMessageBox::Warning, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    return show_box(parent, QMessageBox::Information, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button) {
    return show_box(parent, QMessageBox::Critical, title, text, buttons, default_button);
}

bool QtDialogs::confirm(QWidget* parent, const QString& title, const QString& text,
                        const QString& accept_text, const QString& reject_text) {
    QMessageBox box(QMessageBox::Question, title, breakable(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* accept = box.addButton(accept_text, QMessageBox::AcceptRole);
    QPushButton* reject = box.addButton(reject_text, QMessageBox::RejectRole);
    // The safe answer is the one Enter and Escape give.
    box.setDefaultButton(reject);
    box.setEscapeButton(reject);
    box.exec();
    return box.clickedButton() == accept;
}

int QtDialogs::choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                      int default_button) {
    QMessageBox box(QMessageBox::Question, title, breakable(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> pushed;
    for (int i = 0; i < buttons.size(); ++i)
        pushed << box.addButton(buttons[i], i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                                     : QMessageBox::AcceptRole);
    if (pushed.isEmpty()) return -1;
    box.setDefaultButton(default_button >= 0 && default_button < pushed.size() ? pushed[default_button]
                                                                               : pushed.last());
    box.setEscapeButton(pushed.last());
    box.exec();
    const int chosen = pushed.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? pushed.size() - 1 : chosen;
}

std::optional<PasswordAnswer> QtDialogs::ask_password(QWidget* parent, const QString& file_name,
                                                      const QString& note) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("password_dialog"));
    dialog.setWindowTitle(text::password_title());
    auto* layout = new QVBoxLayout(&dialog);

    auto* text = new QLabel(breakable(text::password_prompt(file_name)), &dialog);
    text->setObjectName(QStringLiteral("password_text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* wrong = new QLabel(note, &dialog);
    wrong->setObjectName(QStringLiteral("wrong_password_label"));
    wrong->setTextFormat(Qt::PlainText);
    wrong->setStyleSheet(QStringLiteral("color: #c0392b; font-weight: bold;"));
    wrong->setVisible(!note.isEmpty());
    layout->addWidget(wrong);

    auto* input = new QLineEdit(&dialog);
    input->setObjectName(QStringLiteral("password_input"));
    input->setEchoMode(QLineEdit::Password);
    // A line edit cuts what is typed or pasted at 32,767 characters without
    // a word; a password cut so would be a wrong one.
    input->setMaxLength(std::numeric_limits<int>::max());
    input->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                               Qt::ImhHiddenText);
    layout->addWidget(input);

    auto* decrypt = new QCheckBox(text::decrypt_choice(), &dialog);
    decrypt->setObjectName(QStringLiteral("decrypt_check"));
    layout->addWidget(decrypt);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    dialog.setMinimumWidth(380);
    input->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    PasswordAnswer answer{input->text(), decrypt->isChecked()};
    input->clear();
    return answer;
}

bool QtDialogs::open_folder(const QString& dir) {
    // The desktop's own handler for a folder; never a shell command, so no
    // character in the path can be taken for anything but a path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

}  // namespace quirewell
