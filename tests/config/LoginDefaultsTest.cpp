#include <gtest/gtest.h>

#include "TempFolder.h"
#include "config/Config.h"
#include "config/Files.h"

namespace {

using qk::config::LoadLoginDefaultsFrom;
using qk::testing::TempFolder;

// A file with another name does not count, even with a [Login] section: fileFound stays false and
// all three values keep their defaults.
TEST(LoginDefaults, WithoutFileKeepsTheWindowDefaults) {
    TempFolder folder;
    folder.write("other.ini", "[Login]\nServer=x\n");
    const auto defaults = LoadLoginDefaultsFrom(folder.text());
    EXPECT_FALSE(defaults.fileFound);
    EXPECT_EQ(defaults.server, "127.0.0.1");
    EXPECT_EQ(defaults.user, "SA");
    EXPECT_EQ(defaults.password, "");
}

TEST(LoginDefaults, ReadsServerSaAndPwd) {
    TempFolder folder;
    // CRLF line ends, blanks around '=' and a trailing // comment are all cut, so "Server =
    // db01\\ERP // main" yields db01\\ERP. The user comes from the key Sa, and the password from
    // Pwd, where ';' and '@' stay as ordinary characters.
    folder.write("Config.ini",
                 "[Login]\r\nServer = db01\\ERP // main\r\nSa=erpadmin\r\nPwd=p@ss;1\r\n");
    const auto defaults = LoadLoginDefaultsFrom(folder.text());
    EXPECT_TRUE(defaults.fileFound);
    EXPECT_EQ(defaults.server, "db01\\ERP");
    EXPECT_EQ(defaults.user, "erpadmin");
    EXPECT_EQ(defaults.password, "p@ss;1");
}

TEST(LoginDefaults, MissingKeysTakeTheirDefaults) {
    TempFolder folder;
    // User is not one of the keys read, so even with the file found all three values keep their
    // defaults.
    folder.write("Config.ini", "[Login]\nUser=ignored\n");
    const auto defaults = LoadLoginDefaultsFrom(folder.text());
    EXPECT_TRUE(defaults.fileFound);
    EXPECT_EQ(defaults.server, "127.0.0.1");
    EXPECT_EQ(defaults.user, "SA");
    EXPECT_EQ(defaults.password, "");
}

TEST(LoginDefaults, ValueStartingWithCommentIsEmptyAndLaterKeysAreRead) {
    TempFolder folder;
    // A value that is only a comment gives an empty server, not the default, and reading goes on
    // to the following lines.
    folder.write("Config.ini", "[Login]\nServer=//no server yet\nSa=sa2\nPwd=pw\n");
    const auto defaults = LoadLoginDefaultsFrom(folder.text());
    EXPECT_EQ(defaults.server, "");
    EXPECT_EQ(defaults.user, "sa2");
    EXPECT_EQ(defaults.password, "pw");
}

TEST(LoginDefaults, FindsTheFileInAnyLetterCase) {
    // Each spelling gets its own folder, so only one name exists per run, and the streamed name
    // shows which spelling failed.
    for (const char* name : {"CONFIG.INI", "config.ini", "Config.INI"}) {
        TempFolder folder;
        folder.write(name, "[Login]\nServer=mixed\n");
        const auto defaults = LoadLoginDefaultsFrom(folder.text());
        EXPECT_TRUE(defaults.fileFound) << name;
        EXPECT_EQ(defaults.server, "mixed") << name;
    }
}

// With two spellings side by side, which is possible only where names are case-sensitive,
// Config.ini wins over CONFIG.INI.
TEST(LoginDefaults, PrefersConfigDotIniWhenSeveralCasesExist) {
    TempFolder folder;
    folder.write("CONFIG.INI", "[Login]\nServer=upper\n");
    folder.write("Config.ini", "[Login]\nServer=proper\n");
    EXPECT_EQ(LoadLoginDefaultsFrom(folder.text()).server, "proper");
}

TEST(LoginDefaults, FolderNamedLikeTheFileIsNotTheFile) {
    TempFolder folder;
    // Only a folder exists under the file's name. Where names are case-sensitive it is not taken
    // for the file, so fileFound is false.
    folder.makeFolder("config.ini");
#ifdef _WIN32
    // Names are case-insensitive here: the folder is "Config.ini" itself, and it yields
    // nothing but the defaults.
    const auto defaults = LoadLoginDefaultsFrom(folder.text());
    EXPECT_EQ(defaults.server, "127.0.0.1");
    EXPECT_EQ(defaults.user, "SA");
    EXPECT_EQ(defaults.password, "");
#else
    EXPECT_FALSE(LoadLoginDefaultsFrom(folder.text()).fileFound);
#endif
}

// The build puts "CONFIG.ini" beside this test program: the production path must
// find it in the executable's folder.
TEST(LoginDefaults, ProductionPathUsesTheExecutableFolder) {
#ifdef _WIN32
    // The program name is appended to ProgramFolder(), so the existence check first proves that
    // ProgramFolder() is the executable's own folder before LoadLoginDefaults is judged.
    const char* program = "/qk_config_test.exe";
#else
    const char* program = "/qk_config_test";
#endif
    EXPECT_TRUE(qk::config::PathExists(qk::config::ProgramFolder() + program));
    const auto defaults = qk::config::LoadLoginDefaults();
    EXPECT_TRUE(defaults.fileFound);
    // The server must come from the CONFIG.ini placed by the build, while the user is expected to
    // stay SA.
    EXPECT_EQ(defaults.server, "exe-folder-server");
    EXPECT_EQ(defaults.user, "SA");
}

}  // namespace
