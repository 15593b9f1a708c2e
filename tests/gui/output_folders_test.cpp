// The folders a window split writes into: numbered names that fit the file
// system, and names compared as the engine compares them, letter case aside.
#include "runs/output_folders.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quirewell/case_fold.h"
#include "quirewell/output_naming.h"
#include "runs/queue_controller.h"
#include "runs/run_controller.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// "<folder> (N)" keeps its last part within 255 bytes: a long base is cut at
// the end of a character, before its "_split"; a name that fits is kept.
TEST(OutputFoldersTest, NumberedFoldersFitTheFileSystem) {
    struct Case {
        const char* name;
        std::string folder;
        int n;
        std::string expected;  // "" : cut, checked by its shape
    };
    const Case cases[] = {
        {"short", "book_split", 2, "book_split (2)"},
        {"two-byte letters", repeat("\u00E9", 124) + "_split", 2, ""},  // 254 bytes
        {"three-byte letters", repeat("\u6587", 83) + "_split", 10, ""},
        {"four-byte letters", repeat("\U0001F4D6", 62) + "_split", 123, ""},
        {"no _split", repeat("x", 255), 2, ""},
        {"exactly full", repeat("a", 245) + "_split", 2, repeat("a", 245) + "_split (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const QString made = numbered_folder(q(tmp.path() / c.folder), c.n);
        const std::string last = QFile::encodeName(QFileInfo(made).fileName()).toStdString();
        EXPECT_EQ(QFileInfo(made).absolutePath(), q(tmp.path()));
        EXPECT_LE(last.size(), kMaxFileNameBytes);
        EXPECT_EQ(utf8_prefix(last, last.size()), last) << "a character is cut in half";
        const std::string number = " (" + std::to_string(c.n) + ")";
        EXPECT_EQ(last.substr(last.size() - number.size()), number);
        if (!c.expected.empty()) {
            EXPECT_EQ(last, c.expected);
        }
        if (c.folder.size() + number.size() > kMaxFileNameBytes) {
            EXPECT_GT(last.size() + 4, kMaxFileNameBytes) << "cut no more than a character's worth";
            const bool split = c.folder.size() > 6 && c.folder.substr(c.folder.size() - 6) == "_split";
            if (split) {
                EXPECT_NE(last.find("_split ("), std::string::npos);
            }
        }
        EXPECT_TRUE(QDir().mkdir(made)) << made.toStdString();
        // The window's own "(2)" beside it is as short.
        const QString beside = new_folder_beside(q(tmp.path() / c.folder));
        EXPECT_LE(QFile::encodeName(QFileInfo(beside).fileName()).size(), 255);
    }
}

// Names that differ only in letter case are one where case does not count:
// as the engine folds it (Unicode, not ASCII alone).
TEST(OutputFoldersTest, NamesAreComparedAsTheEngineFoldsCase) {
    for (const char* name : {"\u00C9t\u00E9", "\u00E9t\u00E9", "\u00C9T\u00C9"})
        EXPECT_EQ(case_fold(name), case_fold("\u00E9t\u00E9")) << name;
    EXPECT_EQ(name_key(QStringLiteral("\u00C9T\u00C9_split")), QStringLiteral("\u00E9t\u00E9_split"));

    TempDir tmp;
    // A new folder is none that a queue's other file was given, whatever its case.
    const QString dir = q(tmp.path() / "\u00E9t\u00E9_split");
    EXPECT_EQ(QFileInfo(new_folder_beside(dir, {q(tmp.path() / "\u00C9T\u00C9_split (2)")})).fileName(),
              QStringLiteral("\u00E9t\u00E9_split (3)"));

    // A part the plan writes, a page file or a part of page ranges is an
    // earlier split's file whatever its case.
    fs::create_directories(tmp.path() / "out");
    std::ofstream(tmp.path() / "out" / "\u00C9T\u00C9 - Intro.pdf") << "earlier";
    std::ofstream(tmp.path() / "out" / "\u00C9t\u00C9_page_2.pdf") << "earlier";
    std::ofstream(tmp.path() / "out" / "\u00C9T\u00C9_pages_1-2.pdf") << "earlier";
    std::ofstream(tmp.path() / "out" / "notes.pdf") << "mine";
    bool only_pages = true;
    QStringList earlier = earlier_split_files(q(tmp.path() / "out"), q(tmp.path() / "\u00E9t\u00E9.pdf"), 2,
                                              {QStringLiteral("\u00E9t\u00E9 - intro.pdf")}, &only_pages);
    earlier.sort();
    EXPECT_EQ(earlier, (QStringList{QStringLiteral("\u00C9T\u00C9 - Intro.pdf"),
                                    QStringLiteral("\u00C9T\u00C9_pages_1-2.pdf"),
                                    QStringLiteral("\u00C9t\u00C9_page_2.pdf")}));
    EXPECT_FALSE(only_pages);

    // Two files whose names differ in case, under one parent: two folders.
    std::vector<SelectedFile> files;
    for (const char* path : {"a/\u00C9t\u00E9.pdf", "b/\u00E9t\u00E9.pdf", "c/\u00C9T\u00C9.pdf"}) {
        SelectedFile file;
        file.path = q(tmp.path() / path);
        file.page_count = 2;
        files.push_back(file);
    }
    RunController runs(real_split_engine().split);
    QueueController queue(&runs);
    queue.plan(files, q(tmp.path() / "p"), PlanOptions());
    QStringList folders;
    for (const QueueItem& item : queue.items()) folders << QFileInfo(item.output_dir).fileName();
    EXPECT_EQ(folders,
              (QStringList{QStringLiteral("\u00C9t\u00E9_split"), QStringLiteral("\u00E9t\u00E9_split (2)"),
                           QStringLiteral("\u00C9T\u00C9_split (3)")}));
}

}  // namespace
}  // namespace quirewell::test
