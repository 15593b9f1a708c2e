/*
 * Stands in for the dialogs of a window under test: a call handled here is added to calls with its
 * arguments, then answered at once from values the test set beforehand. File, folder, confirm,
 * choice and password answers are queues used up one per call, with a fallback once they run dry,
 * while message boxes and open_folder return a fixed value. A test therefore sets its answers
 * before it triggers the window and reads calls or of_kind afterwards.
 */
#include "fake_dialogs.h"

namespace quirewell::test {

namespace {

// Value is deduced from when_empty alone, so callers pass a fallback of the element type, such as
// QString() or an empty optional; the same code then serves QStringList and std::deque. With
// answers a.pdf and b.pdf, three calls give a.pdf, b.pdf and the fallback.
template <typename List, typename Value>
Value take_front(List& answers, Value when_empty) {
    if (answers.empty()) return when_empty;
    // Copied out first, because pop_front destroys the element that front() refers to.
    Value front = answers.front();
    answers.pop_front();
    return front;
}

DialogCall call_of(const char* kind, QWidget* parent, const QString& title, const QString& text) {
    DialogCall call;
    call.kind = QString::fromLatin1(kind);
    call.parent = parent;
    call.title = title;
    call.text = text;
    return call;
}

}  // namespace

std::vector<DialogCall> FakeDialogs::of_kind(const QString& kind) const {
    std::vector<DialogCall> found;
    for (const DialogCall& call : calls) {
        if (call.kind == kind) found.push_back(call);
    }
    return found;
}

QString FakeDialogs::open_file(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter) {
    DialogCall call = call_of("open_file", parent, caption, {});
    call.dir = dir;
    call.filter = filter;
    calls.push_back(call);
    return take_front(file_answers, QString());
}

QStringList FakeDialogs::open_files(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) {
    // With no list scripted, the base class handles the call before anything is recorded here. A
    // scripted empty list still counts as an answer: it is recorded and returned.
    if (files_answers.empty()) return Dialogs::open_files(parent, caption, dir, filter);
    DialogCall call = call_of("open_file", parent, caption, {});
    call.dir = dir;
    call.filter = filter;
    calls.push_back(call);
    return take_front(files_answers, QStringList());
}

QString FakeDialogs::existing_directory(QWidget* parent, const QString& caption, const QString& dir) {
    DialogCall call = call_of("existing_directory", parent, caption, {});
    call.dir = dir;
    calls.push_back(call);
    return take_front(folder_answers, QString());
}

QMessageBox::StandardButton FakeDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) {
    DialogCall call = call_of("warning", parent, title, text);
    call.buttons = buttons;
    call.default_button = default_button;
    calls.push_back(call);
    // The same answer comes back on each call and is not checked against buttons, so a test has to
    // set one the box offers.
    return warning_answer;
}

QMessageBox::StandardButton FakeDialogs::information(QWidget* parent, const QString& title,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton default_button) {
    DialogCall call = call_of("information", parent, title, text);
    call.buttons = buttons;
    call.default_button = default_button;
    calls.push_back(call);
    return information_answer;
}

QMessageBox::StandardButton FakeDialogs::critical(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton default_button) {
    DialogCall call = call_of("critical", parent, title, text);
    call.buttons = buttons;
    call.default_button = default_button;
    calls.push_back(call);
    return critical_answer;
}

bool FakeDialogs::open_folder(const QString& dir) {
    calls.push_back(call_of("open_folder", nullptr, {}, dir));
    return open_folder_result;
}

bool FakeDialogs::confirm(QWidget* parent, const QString& title, const QString& text,
                          const QString& accept_text, const QString& reject_text) {
    DialogCall call = call_of("confirm", parent, title, text);
    call.button_texts = QStringList{accept_text, reject_text};
    calls.push_back(call);
    return take_front(confirm_answers, false);
}

int FakeDialogs::choose(QWidget* parent, const QString& title, const QString& text,
                        const QStringList& buttons, int default_button) {
    DialogCall call = call_of("choose", parent, title, text);
    call.button_texts_all = buttons;
    call.default_index = default_button;
    calls.push_back(call);
    // The recorded default button has no effect on the answer. With three buttons and no script
    // the result is 2, the last index; an empty button list gives -1.
    return take_front(choose_answers, static_cast<int>(buttons.size()) - 1);
}

std::optional<PasswordAnswer> FakeDialogs::ask_password(QWidget* parent, const QString& file_name,
                                                        const QString& note) {
    DialogCall call = call_of("password", parent, {}, file_name);
    call.note = note;
    calls.push_back(call);
    // The call is already recorded and its answer not yet taken, so the hook can inspect calls or
    // still add to password_answers.
    if (while_password_asked) while_password_asked();
    return take_front(password_answers, std::optional<PasswordAnswer>());
}

}  // namespace quirewell::test
