// Section "Backup" of Config.ini: reading the folder and the time-out, and writing the
// folder back without disturbing the rest of the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TempFolder.h"
#include "config/Config.h"

namespace {

using qk::config::LoadBackupSettingsFrom;
using qk::config::LoadLoginDefaultsFrom;
using qk::config::SaveBackupFolder;
using qk::config::WriteIniValue;
using qk::testing::TempFolder;

// Reads the file as raw bytes, so expected texts are compared with their CR, LF and byte order
// mark bytes exactly.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One reading scenario: the Config.ini bytes to plant, and the folder and time-out
// LoadBackupSettingsFrom should return.
struct ReadCase {
    const char* name;
    std::string fileText;  // "" = no file
    std::string folder;
    int timeout;
};

// The cases show the folder taken as written apart from its trailing blank, even with a leading
// //, while the time-out loses its // remark. A time-out that is not a plain non-negative number,
// or keys under another section, give the same 0 and empty folder as the missing-file case.
TEST(BackupSettings, ReadsFolderAsItStandsAndASaneTimeOut) {
    const ReadCase cases[] = {
        {"no file", "", "", 0},
        {"both keys", "[Backup]\r\nFolder = D:\\备份\\清库 \r\nTimeoutSeconds=600\r\n",
         "D:\\备份\\清库", 600},
        {"names in any case, a folder with //",
         "[backup]\nfolder=//nas/bak\ntimeoutseconds=900 // 15 min\n", "//nas/bak", 900},
        {"a time-out that is no number", "[Backup]\nTimeoutSeconds=10m\n", "", 0},
        {"a negative time-out", "[Backup]\nTimeoutSeconds=-5\n", "", 0},
        {"keys of another section", "[Login]\nFolder=x\nTimeoutSeconds=5\n", "", 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // An empty text means no Config.ini is written, which gives the missing-file case.
        if (!c.fileText.empty()) folder.write("Config.ini", c.fileText);
        const auto settings = LoadBackupSettingsFrom(folder.text());
        EXPECT_EQ(settings.folder, c.folder);
        EXPECT_EQ(settings.timeoutSeconds, c.timeout);
    }
}

// A file the program makes itself gets the platform's line ends.
#ifdef _WIN32
const std::string kNewLine = "\r\n";
#else
const std::string kNewLine = "\n";
#endif

// before is the file planted ahead of saving; after is the exact bytes expected once
// SaveBackupFolder has run.
struct WriteCase {
    const char* name;
    std::string before;  // "" = no file
    std::string after;
};

// The expected texts show the rule. An existing Folder line in the first Backup section is
// rewritten as Folder=value with that file's line ends. A missing key goes after the section's
// last key line, before the blank line ahead of the next section. A missing section is appended
// after one blank line, with a line break added first when the file ends without one.
TEST(BackupSettings, WritesTheFolderAndKeepsEveryOtherLine) {
    const WriteCase cases[] = {
        {"no file yet", "", "[Backup]" + kNewLine + "Folder=E:\\备份" + kNewLine},
        {"another section only", "[Login]\nServer=a // x\n",
         "[Login]\nServer=a // x\n\n[Backup]\nFolder=E:\\备份\n"},
        {"no line break at the end", "[Login]\nServer=a",
         "[Login]\nServer=a\n\n[Backup]\nFolder=E:\\备份\n"},
        {"the key replaced, CRLF kept",
         "[Backup]\r\nFolder = old\r\nTimeoutSeconds=5\r\n[Login]\r\nPwd=p\r\n",
         "[Backup]\r\nFolder=E:\\备份\r\nTimeoutSeconds=5\r\n[Login]\r\nPwd=p\r\n"},
        {"the key added to its section", "[Backup]\nTimeoutSeconds=5\n\n[Login]\nSa=x\n",
         "[Backup]\nTimeoutSeconds=5\nFolder=E:\\备份\n\n[Login]\nSa=x\n"},
        {"only the first section counts", "[Backup]\n[Backup]\nFolder=second\n",
         "[Backup]\nFolder=E:\\备份\n[Backup]\nFolder=second\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[backup]\nfolder=old\n",
         "\xEF\xBB\xBF[backup]\nFolder=E:\\备份\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (!c.before.empty()) folder.write("Config.ini", c.before);
        std::string msg;
        ASSERT_TRUE(SaveBackupFolder("E:\\备份", folder.text(), msg)) << msg;
        EXPECT_EQ(fileText(folder.text("Config.ini")), c.after);
        // Reading the value back shows the written file is one that LoadBackupSettingsFrom
        // accepts.
        EXPECT_EQ(LoadBackupSettingsFrom(folder.text()).folder, "E:\\备份");
    }
}

// Saving the folder rewrites this non-UTF-8 file as UTF-8; both the Login password read afterwards
// and the file bytes show the old value converted, not lost.
TEST(BackupSettings, AnAnsiFileBecomesUtf8WithItsChineseValuesIntact) {
    TempFolder folder;
    folder.write("Config.ini", "[Login]\nPwd=\xC3\xDC\xC2\xEB\n");  // 密码 in GBK
    std::string msg;
    ASSERT_TRUE(SaveBackupFolder("D:\\Bak", folder.text(), msg)) << msg;
    EXPECT_EQ(LoadLoginDefaultsFrom(folder.text()).password, "密码");
    EXPECT_EQ(fileText(folder.text("Config.ini")),
              "[Login]\nPwd=密码\n\n[Backup]\nFolder=D:\\Bak\n");
}

TEST(BackupSettings, RefusesLineBreaksAndReportsAFileItCannotWrite) {
    TempFolder folder;
    std::string msg;
    // A value with a line break is refused before anything is written, so no file appears.
    EXPECT_FALSE(WriteIniValue("Backup", "Folder", "a\nb", folder.text("Config.ini"), msg));
    EXPECT_FALSE(msg.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.text("Config.ini")));
    msg.clear();
    // A path inside a folder that does not exist fails, and the message names that folder.
    EXPECT_FALSE(WriteIniValue("Backup", "Folder", "x", folder.text("missing/Config.ini"), msg));
    EXPECT_NE(msg.find("missing"), std::string::npos) << msg;
}

}  // namespace
