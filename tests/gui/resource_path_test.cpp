#include "dialogs/resource_path.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <fstream>

#include "temp_dir.h"

namespace quirewell::test {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

TEST(ResourcePathTest, IconBesideTheProgramWinsOverTheInstalledFolder) {
    TempDir tmp;
    const std::string bin = tmp.file("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(tmp.file("share/quirewell"));

    // Installed layout: nothing beside the program.
    EXPECT_EQ(resource_dir_for(q(bin)), q(tmp.file("share/quirewell")));
    EXPECT_EQ(resource_dir_for(q(bin + "/")), q(tmp.file("share/quirewell")));

    // Build tree or a folder carried around whole: the icon is beside it.
    std::ofstream(bin + "/app_icon.ico") << "icon";
    EXPECT_EQ(resource_dir_for(q(bin)), q(bin));
}

TEST(ResourcePathTest, RelativeProgramFolderBecomesAbsolute) {
    const QString dir = resource_dir_for(QStringLiteral("some/where"));
    EXPECT_TRUE(QFileInfo(dir).isAbsolute());
    EXPECT_EQ(dir, QDir::cleanPath(QDir::current().absoluteFilePath("some/share/quirewell")));
}

TEST(ResourcePathTest, JoinsTheRunningProgramsFolderWithoutCheckingTheFile) {
    // The build copies app_icon.ico next to this test program.
    const QString here = QCoreApplication::applicationDirPath();
    EXPECT_EQ(program_dir(), here);
    EXPECT_EQ(get_resource_path("app_icon.ico"), here + "/app_icon.ico");
    EXPECT_EQ(get_resource_path("images/none.png"), here + "/images/none.png");
}

}  // namespace
}  // namespace quirewell::test
