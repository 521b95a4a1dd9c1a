// File and folder procedures on Windows paths, on drive D: of the prefix (the test
// script maps it to a folder inside the prefix): drive letters, "\" and "/", hidden
// and system entries as content, and the deletion's account-folder rule on
// "D:\…\ZT001\2010\x.mdf" paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "config/Files.h"
#include "deletion/DeletionSteps.h"
#include "windows/WinSupport.h"

namespace qk {
namespace {

using config::PathExists;
using config::RemoveEmptyFolder;
using deletion::detail::accountFolderOf;
namespace fs = std::filesystem;

// Each test works in a folder D:\qk-paths-<process id>, created in SetUp and removed with all its
// content in TearDown.
class DriveD : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR))
            << "drive D: is not mapped; run through scripts/test-windows";
        root_ = "D:\\qk-paths-" + std::to_string(GetCurrentProcessId());
        // An empty relative part makes the path the root folder itself.
        fs::create_directories(path(""));
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(path(""), ignored);
    }

    // root + "\" + relative (which may use either separator)
    std::string at(const std::string& relative) const { return root_ + "\\" + relative; }
    // Converting through Wide passes the UTF-8 names to the filesystem as UTF-16.
    fs::path path(const std::string& relative) const { return fs::path(test::Wide(at(relative))); }
    std::string makeFolder(const std::string& relative) const {
        fs::create_directories(path(relative));
        return at(relative);
    }
    // Creates the parent folders, writes one byte and then sets the attributes; a failure of
    // SetFileAttributesW is not checked.
    void makeFile(const std::string& relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
        fs::create_directories(path(relative).parent_path());
        // The temporary stream closes at the end of this statement, before the attributes are set.
        std::ofstream(path(relative)) << "x";
        SetFileAttributesW(path(relative).c_str(), attributes);
    }

    std::string root_;
};

// What the account deletion does after its drops: the folder of each primary file,
// then the account's "ZT<account>" folder.
TEST_F(DriveD, YearFoldersThenTheAccountFolderGoWhenEmpty) {
    // 2010 stays empty while 2011 holds a file, so the account folder is not empty after 2010
    // goes.
    makeFolder("QXData\\ZT001\\2010");
    makeFile("QXData\\ZT001\\2011\\qxdata_001_2011.mdf");
    const std::string year2010 = at("QXData\\ZT001\\2010\\qxdata_001_2010.mdf");
    // For "…\QXData\ZT001\2010\qxdata_001_2010.mdf" and "001" the result is "…\QXData\ZT001\",
    // with the trailing separator.
    const std::string account = accountFolderOf(year2010, "001");
    EXPECT_EQ(account, at("QXData\\ZT001\\"));

    // msg is filled in advance to show that none of the calls below changes it (checked at the
    // end).
    std::string msg = "earlier";
    // The call acts on the folder of the given file: the empty 2010 folder goes even though the
    // .mdf file was never created.
    EXPECT_TRUE(RemoveEmptyFolder(year2010, msg));
    EXPECT_FALSE(fs::exists(path("QXData\\ZT001\\2010")));
    // With a trailing separator the path names ZT001 itself, which still contains 2011, so nothing
    // is removed.
    EXPECT_FALSE(RemoveEmptyFolder(account, msg)) << "2011 is still there";

    fs::remove(path("QXData\\ZT001\\2011\\qxdata_001_2011.mdf"));
    // Forward slashes are accepted too; 2011 is empty now, so it goes.
    EXPECT_TRUE(RemoveEmptyFolder(at("QXData/ZT001/2011/qxdata_001_2011.mdf"), msg));
    EXPECT_TRUE(RemoveEmptyFolder(account, msg));
    EXPECT_FALSE(fs::exists(path("QXData\\ZT001")));
    // Only ZT001 is removed; its parent QXData stays.
    EXPECT_TRUE(fs::is_directory(path("QXData")));
    EXPECT_EQ(msg, "earlier");
}

TEST_F(DriveD, HiddenSystemAndReadOnlyEntriesKeepTheFolder) {
    const struct {
        const char* entry;
        DWORD attributes;
        bool folder;
    } cases[] = {
        {"hidden.dat", FILE_ATTRIBUTE_HIDDEN, false},
        {"system.dat", FILE_ATTRIBUTE_SYSTEM, false},
        {"both.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
        {"readonly.dat", FILE_ATTRIBUTE_READONLY, false},
        {"hiddenfolder", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY, true},
    };
    // Each entry gets its own holder folder under ZT002, so every case starts with a folder that
    // holds exactly one entry.
    for (const auto& c : cases) {
        const std::string folder = std::string("ZT002\\") + c.entry + "-holder";
        const std::string entry = folder + "\\" + c.entry;
        if (c.folder) {
            makeFolder(entry);
            // A folder entry gets its attributes after it is created.
            SetFileAttributesW(path(entry).c_str(), c.attributes);
        } else {
            makeFolder(folder);
            makeFile(entry, c.attributes);
        }
        std::string msg;
        EXPECT_TRUE(PathExists(at(entry))) << c.entry;
        // x.mdf only names the holder folder. The call returns false because the entry is content,
        // and msg stays empty, so a non-empty folder counts as no error.
        EXPECT_FALSE(RemoveEmptyFolder(at(folder + "\\x.mdf"), msg)) << c.entry;
        EXPECT_TRUE(fs::is_directory(path(folder))) << c.entry;
        EXPECT_EQ(msg, "") << c.entry;
        // The normal attribute is restored so that TearDown's remove_all can delete the entry.
        SetFileAttributesW(path(entry).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(DriveD, DriveLettersAndBothSeparators) {
    makeFile("QXData\\a.mdf");
    makeFolder("mixed\\empty");
    // Either separator, file-name case ("qxdata/A.MDF"), folders and drive roots are all accepted.
    for (const std::string& exists : {at("QXData\\a.mdf"), at("qxdata/A.MDF"), at("QXData"),
                                      std::string("D:\\"), std::string("d:/")}) {
        EXPECT_TRUE(PathExists(exists)) << exists;
    }
    EXPECT_FALSE(PathExists(at("QXData\\b.mdf")));

    std::string msg;
    // A file directly under the drive root, including the drive-relative "D:x.mdf", gives no
    // folder to remove.
    for (const char* rootFile : {"D:\\x.mdf", "D:/x.mdf", "D:x.mdf"}) {
        EXPECT_FALSE(RemoveEmptyFolder(rootFile, msg)) << rootFile;
    }
    // A missing folder gives false, and msg stays empty (checked below).
    EXPECT_FALSE(RemoveEmptyFolder(at("missing\\x.mdf"), msg));
    // Mixed separators in one path still find and remove the empty folder.
    EXPECT_TRUE(RemoveEmptyFolder(at("mixed/empty\\x.mdf"), msg));
    EXPECT_FALSE(fs::exists(path("mixed\\empty")));
    EXPECT_EQ(msg, "");
}

// Matching "ZT"+account ignores case and must cover a whole path component (ZT0011 does not
// match), and the component must be followed by more path ("D:\QXData\ZT001" gives ""). The result
// keeps the file's own separators up to and including the one after the component.
TEST(AccountFolderRule, FindsTheAccountFolderInWindowsPaths) {
    const struct {
        const char* file;
        const char* account;
        const char* folder;
    } cases[] = {
        {"D:\\QXData\\ZT001\\2010\\x.mdf", "001", "D:\\QXData\\ZT001\\"},
        {"D:/QXData/zt001/2010/x.mdf", "001", "D:/QXData/zt001/"},
        {"D:\\ZT001\\x.mdf", "001", "D:\\ZT001\\"},
        {"D:\\QXData\\ZT0011\\2010\\x.mdf", "001", ""},
        {"D:\\QXData\\ZT002\\2010\\x.mdf", "001", ""},
        {"D:\\QXData\\ZT001", "001", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accountFolderOf(c.file, c.account), c.folder) << c.file;
    }
}

}  // namespace
}  // namespace qk
