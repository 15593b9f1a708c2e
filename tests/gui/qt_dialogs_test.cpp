// The real folder dialog, driven the way a person would answer it: the
// window suggests a folder that usually does not exist yet.
#include "qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

// Opens the folder dialog at `dir` and, once it is up, answers it with
// `answer` (which may pick another folder, accept or cancel).
QString answer_folder_dialog(const QString& dir, std::function<void(QFileDialog*)> answer) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            answer(dialog);
        }
    });
    poll.start(10);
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

}  // namespace
}  // namespace quirewell::test
