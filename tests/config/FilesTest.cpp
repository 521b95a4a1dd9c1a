#include <gtest/gtest.h>

#include <filesystem>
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
    for (const char* filePath : {"/qxdata_001_2009.mdf", "//x.mdf", "empty/x.mdf", "x.mdf",
                                 "/no/such/folder/x.mdf"}) {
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
    const HANDLE holder = CreateFileW(fs::path(empty).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

}  // namespace
