#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <windows.h>
#endif

#include "TempFolder.h"
#include "config/Files.h"

namespace {

using qk::config::PathExists;
using qk::config::RemoveEmptyFolder;
using qk::testing::TempFolder;
namespace fs = std::filesystem;

TEST(PathExists, FilesAndFoldersExistOthersDoNot) {
    TempFolder folder;
    EXPECT_TRUE(PathExists(folder.write("a.mdf", "x")));
    EXPECT_TRUE(PathExists(folder.makeFolder("ZT001")));
    EXPECT_FALSE(PathExists(folder.text("missing")));
    EXPECT_FALSE(PathExists(""));
}

TEST(RemoveEmptyFolder, RemovesTheEmptyFolderOfTheFile) {
    TempFolder folder;
    const std::string zt = folder.makeFolder("ZT001");
    std::string msg = "earlier";
    EXPECT_TRUE(RemoveEmptyFolder(zt + "/qxdata_001_2009.mdf", msg));
    EXPECT_FALSE(fs::exists(zt));
    EXPECT_EQ(msg, "earlier");
}

TEST(RemoveEmptyFolder, KeepsAFolderThatHoldsAnything) {
    TempFolder folder;
    const std::string hidden = folder.makeFolder("hidden");
    folder.write("hidden/.keep", "");
    const std::string nested = folder.makeFolder("nested/sub");
    const std::string withFile = folder.makeFolder("file");
    folder.write("file/qxdata_001_2010.ldf", "log");
    for (const std::string& zt : {hidden, folder.text("nested"), withFile}) {
        std::string msg;
        EXPECT_FALSE(RemoveEmptyFolder(zt + "/qxdata_001_2009.mdf", msg)) << zt;
        EXPECT_TRUE(fs::is_directory(zt)) << zt;
        EXPECT_EQ(msg, "") << zt;
    }
}

TEST(RemoveEmptyFolder, RemovesNothingForRootMissingOrBareFolderTexts) {
    TempFolder folder;
    const std::string empty = folder.makeFolder("empty");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    for (const char* filePath :
         {"/qxdata_001_2009.mdf", "//x.mdf", "empty/x.mdf", "x.mdf", "/no/such/folder/x.mdf"}) {
        std::string msg = "earlier";
        EXPECT_FALSE(RemoveEmptyFolder(filePath, msg)) << filePath;
        EXPECT_EQ(msg, "earlier") << filePath;
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_directory(empty));
}

TEST(RemoveEmptyFolder, FailedRemovalPutsTheSystemTextIntoMsg) {
    TempFolder folder;
    const std::string empty = folder.makeFolder("empty");
    std::string msg;
#ifdef _WIN32
    // Windows removes "<empty>\." like "<empty>"; an open handle that does not share
    // deletion makes the removal fail instead.
    const HANDLE holder =
        CreateFileW(fs::path(empty).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RemoveEmptyFolder(empty + "\\x.mdf", msg));
    CloseHandle(holder);
#else
    // The folder text "<empty>/." names an empty folder that cannot be removed by that name.
    EXPECT_FALSE(RemoveEmptyFolder(empty + "/./x.mdf", msg));
#endif
    EXPECT_FALSE(msg.empty());
    EXPECT_TRUE(fs::is_directory(empty));
}

// Paths written by the report: folders made on the way, the text as it is, an existing
// file replaced; a folder that cannot be made is a failure with the system's text.
TEST(WriteTextFile, WritesTheBytesCreatingTheFolders) {
    TempFolder folder;
    // UTF-8 text throughout (the temporary folder's own name is ASCII). Under Wine, file
    // names follow the host's locale, which may have no Chinese: the folder stays ASCII.
#ifdef _WIN32
    const std::string path = folder.text() + "/qingku/report-20261212-101500.txt";
#else
    const std::string path = folder.text() + "/清库助手/清库报告-20261212-101500.txt";
#endif
    std::string msg;
    ASSERT_TRUE(qk::config::WriteTextFile(path, "第一行\n", msg)) << msg;
    ASSERT_TRUE(qk::config::WriteTextFile(path, "服务器：srv\r\n", msg)) << msg;
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "服务器：srv\r\n");
    const std::string blocked = folder.write("plain-file", "x") + "/sub/report.txt";
    EXPECT_FALSE(qk::config::WriteTextFile(blocked, "x", msg));
    EXPECT_FALSE(msg.empty());
}

#ifndef _WIN32
// The documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs when it is set there, else
// $HOME/Documents; the file is looked for in $XDG_CONFIG_HOME, else in $HOME/.config.
TEST(DocumentsFolder, FollowsTheUsersXdgSettingElseHomeDocuments) {
    TempFolder home;
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    setenv("HOME", home.text().c_str(), 1);
    struct Case {
        const char* label;
        bool configHome;       // the file lies in $XDG_CONFIG_HOME rather than ~/.config
        const char* contents;  // nullptr: no file
        std::string expected;
    };
    const Case cases[] = {
        {"no file", false, nullptr, home.text() + "/Documents"},
        {"below home", false,
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n",
         home.text() + "/文档"},
        {"absolute, trailing slash", true, "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
        {"other keys only", true, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", home.text() + "/Documents"},
        {"relative value ignored", false, "XDG_DOCUMENTS_DIR=\"docs\"\n",
         home.text() + "/Documents"},
    };
    for (const Case& c : cases) {
        const std::string config = home.text(c.configHome ? "xdg" : ".config");
        fs::remove_all(home.path() / "xdg");
        fs::remove_all(home.path() / ".config");
        if (c.configHome)
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.contents) {
            fs::create_directories(config);
            std::ofstream(config + "/user-dirs.dirs") << c.contents;
        }
        EXPECT_EQ(qk::config::DocumentsFolder(), c.expected) << c.label;
    }
    setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
#else
TEST(DocumentsFolder, IsTheKnownFolderDocuments) {
    const std::string documents = qk::config::DocumentsFolder();
    EXPECT_FALSE(documents.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(std::u8string(documents.begin(), documents.end()))))
        << documents;
}
#endif

}  // namespace
