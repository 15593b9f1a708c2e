#include "fake_dialogs.h"

namespace quirewell::test {

namespace {

QString take_front(QStringList& answers) {
    return answers.isEmpty() ? QString() : answers.takeFirst();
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
    calls.push_back({"open_file", parent, caption, {}, dir, filter, {}, QMessageBox::NoButton});
    return take_front(file_answers);
}

QString FakeDialogs::existing_directory(QWidget* parent, const QString& caption,
                                        const QString& dir) {
    calls.push_back(
        {"existing_directory", parent, caption, {}, dir, {}, {}, QMessageBox::NoButton});
    return take_front(folder_answers);
}

void FakeDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({"warning", parent, title, text, {}, {}, {}, QMessageBox::NoButton});
}

QMessageBox::StandardButton FakeDialogs::information(QWidget* parent, const QString& title,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton default_button) {
    calls.push_back({"information", parent, title, text, {}, {}, buttons, default_button});
    return information_answer;
}

void FakeDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({"critical", parent, title, text, {}, {}, {}, QMessageBox::NoButton});
}

bool FakeDialogs::open_folder(const QString& dir) {
    calls.push_back({"open_folder", nullptr, {}, dir, {}, {}, {}, QMessageBox::NoButton});
    return open_folder_result;
}

}  // namespace quirewell::test
