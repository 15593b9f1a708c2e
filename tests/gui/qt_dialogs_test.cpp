// The real folder dialog, driven the way a person would answer it: the
// window suggests a folder that usually does not exist yet.
#include "dialogs/qt_dialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "gui_test_support.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

// Opens the folder dialog at `dir` and, once it is up, answers it with
// `answer` (which may pick another folder, accept or cancel). A dialog still
// open after 20 seconds (the answer never arrived) is closed and the test
// fails, rather than the test waiting for ever.
QString answer_folder_dialog(const QString& dir, std::function<void(QFileDialog*)> answer) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            answer(dialog);
        }
    });
    poll.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the folder dialog was not answered within 20 seconds";
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        }
    });
    watchdog.start(20000);
    return QtDialogs().existing_directory(nullptr, QStringLiteral("Select Destination Directory"), dir);
}

void accept(QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection); }
void cancel(QFileDialog* dialog) { dialog->reject(); }

TEST(QtFolderDialog, SuggestedFolderCanBeAcceptedAndIsRemovedWhenNotChosen) {
    TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());

    EXPECT_EQ(answer_folder_dialog(base + "/a_split", accept), base + "/a_split");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "a_split"));

    EXPECT_EQ(answer_folder_dialog(base + "/b_split", cancel), QString());
    EXPECT_FALSE(fs::exists(tmp.path() / "b_split"));

    // A folder the user already had stays, whatever the answer.
    fs::create_directories(tmp.path() / "mine_split");
    EXPECT_EQ(answer_folder_dialog(base + "/mine_split", cancel), QString());
    EXPECT_TRUE(fs::is_directory(tmp.path() / "mine_split"));

    // Only the suggested folder itself is ever created, never its parents.
    EXPECT_EQ(answer_folder_dialog(base + "/gone/deeper/c_split", cancel), QString());
    EXPECT_FALSE(fs::exists(tmp.path() / "gone"));

    EXPECT_EQ(file_names_in(tmp.path()), (std::vector<std::string>{"a_split", "mine_split"}));
}

// Runs `open`, which shows a modal box and returns once it is closed, and
// hands the box to `answer` once it is up. A box still open after 20 seconds
// is closed and the test fails.
template <typename Result>
Result answer_modal(const std::function<Result()>& open, const std::function<void(QWidget*)>& answer) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            poll.stop();
            answer(box);
        }
    });
    poll.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the box was not answered within 20 seconds";
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
    });
    watchdog.start(20000);
    return open();
}

TEST(QtPasswordBox, MasksTheInputNamesTheFileAndReturnsTheChoice) {
    struct Case {
        QString note;
        bool tick;
        bool cancel;
        QString password = QStringLiteral("Gr\u00FC\u00DFe");
    };
    // A passphrase pasted whole, longer than a line edit keeps by default.
    const Case cases[] = {{"", false, false},
                          {"Wrong password.", true, false},
                          {"", true, true},
                          {"", false, false, QString(40000, QLatin1Char('p'))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.note.toStdString() << c.tick << c.cancel);
        const auto result = answer_modal<std::optional<PasswordAnswer>>(
            [&] { return QtDialogs().ask_password(nullptr, QStringLiteral("report.pdf"), c.note); },
            [&](QWidget* box) {
                auto* input = box->findChild<QLineEdit*>("password_input");
                auto* wrong = box->findChild<QLabel*>("wrong_password_label");
                auto* decrypt = box->findChild<QCheckBox*>("decrypt_check");
                auto* text = box->findChild<QLabel*>("password_text");
                auto* buttons = box->findChild<QDialogButtonBox*>();
                if (!input || !wrong || !decrypt || !text || !buttons) {
                    ADD_FAILURE() << "the password box lacks a part";
                    qobject_cast<QDialog*>(box)->reject();
                    return;
                }
                EXPECT_EQ(input->echoMode(), QLineEdit::Password);
                EXPECT_TRUE(text->text().contains("report.pdf"));
                EXPECT_EQ(wrong->isVisible(), !c.note.isEmpty());
                EXPECT_EQ(wrong->text(), c.note);
                EXPECT_EQ(decrypt->text(), "Save the pages without a password");
                input->setText(c.password);
                decrypt->setChecked(c.tick);
                const auto answer = c.cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok;
                buttons->button(answer)->click();
            });
        if (c.cancel) {
            EXPECT_FALSE(result.has_value());
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->password, c.password);
            EXPECT_EQ(result->decrypt, c.tick);
        }
    }
}

// A long folder path in a message box wraps instead of being cut off, and
// can be selected.
TEST(QtMessageBox, LongPathWraps) {
    const QString folder = "/home/someone/" + QString(60, 'a') + "/" + QString(150, 'b') + "_split";
    answer_modal<QMessageBox::StandardButton>(
        [&] {
            return QtDialogs().information(nullptr, QStringLiteral("Success"),
                                           "Total Pages Extracted: 1\nSaved Folder: " + folder,
                                           QMessageBox::Ok, QMessageBox::Ok);
        },
        [](QWidget* box) {
            auto* text = box->findChild<QLabel*>("qt_msgbox_label");
            if (text) {
                EXPECT_LE(text->minimumSizeHint().width(), text->width());
                EXPECT_LE(box->width(), 1000);
                // The path can be selected and copied, by mouse or keyboard.
                EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
            } else {
                ADD_FAILURE() << "no message label";
            }
            qobject_cast<QDialog*>(box)->reject();
        });
}

// Escape closes the success box (Open and Ok) as Ok, and the three-way
// question as its last, safe answer; a click gives that button's index.
TEST(QtMessageBox, EscapeGivesTheSafeAnswer) {
    const auto escape = [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); };
    EXPECT_EQ(answer_modal<QMessageBox::StandardButton>(
                  [] {
                      return QtDialogs().information(nullptr, QStringLiteral("Success"), QStringLiteral("Done"),
                                                     QMessageBox::Open | QMessageBox::Ok, QMessageBox::Ok);
                  },
                  escape),
              QMessageBox::Ok);
    const QStringList buttons{"Replace", "Use a New Folder", "Cancel"};
    const auto ask = [&] { return QtDialogs().choose(nullptr, QStringLiteral("Q"), QStringLiteral("?"), buttons); };
    EXPECT_EQ(answer_modal<int>(ask, escape), 2);
    EXPECT_EQ(answer_modal<int>(ask,
                                [](QWidget* box) {
                                    for (auto* button : box->findChildren<QPushButton*>())
                                        if (button->text() == "Use a New Folder") button->click();
                                }),
              1);
    // A box whose first button is the default: Enter gives it, Escape the last.
    const auto ask_split = [&] {
        return QtDialogs().choose(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                                  {"&Split", "Choose a &Parent Folder", "Cancel"}, 0);
    };
    EXPECT_EQ(answer_modal<int>(ask_split, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }), 0);
    EXPECT_EQ(answer_modal<int>(ask_split, escape), 2);
}

}  // namespace
}  // namespace quirewell::test
