/*
 * Table-driven checks of ReadIniValue against INI files written to a temporary folder. They cover
 * case-insensitive names, first-match rules, the // comment cut, a 255-character limit, and the
 * UTF-8, UTF-16LE and GBK encodings. Each IniCase is planted as test.ini and one key is read back,
 * and the parameterized suite names each test after its case. Separate tests cover a missing file,
 * a folder in place of a file, and an empty path.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "TempFolder.h"
#include "config/Config.h"

namespace {

using qk::config::ReadIniValue;
using qk::testing::TempFolder;

// One lookup: the file's bytes, the section and key asked for, the default passed in, and the
// value expected back.
struct IniCase {
    const char* name;
    std::string fileText;
    std::string section;
    std::string key;
    std::string defaultValue;
    std::string expected;
};

// Concatenates piece count times. repeated("库", 3) is three characters but nine bytes, which the
// character-limit cases depend on.
std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Encodes each UTF-16 unit as two little-endian bytes, low byte first: '[' (0x005B) becomes 0x5B
// 0x00.
std::string utf16le(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// The expected values show the comment rule. The first // ends the value, the character just
// before it is dropped too whatever it is, and blanks are then trimmed, so abc//x gives ab and
// 服务器//x gives 服务. The value is first cut to 255 characters. So 260 y followed by // never shows
// the comment, while 250 y, a blank and //c make 254 characters, keep the comment, drop the blank
// and give 250 y. Defaults go through the same trimming and comment rule.
const IniCase kIniCases[] = {
    {"address and comment", "[Login]\nServer=192.168.1.10 //office\n", "Login", "Server", "d",
     "192.168.1.10"},
    {"comment right after three letters drops the third", "[Login]\nServer=abc//x\n", "Login",
     "Server", "d", "ab"},
    {"comment right after one letter", "[Login]\nServer=a//x\n", "Login", "Server", "d", ""},
    {"value beginning with comment", "[Login]\nServer=//x\n", "Login", "Server", "d", ""},
    {"character before comment dropped whole", "[Login]\nServer=服务器//x\n", "Login", "Server",
     "d", "服务"},
    {"blanks left after the cut are trimmed", "[Login]\nServer=srv   x//c\n", "Login", "Server",
     "d", "srv"},
    {"section and key ignore case", "[lOGIN]\nsERVER=host1\n", "Login", "Server", "d", "host1"},
    {"first key wins", "[Login]\nServer=first\nSERVER=second\n", "Login", "Server", "d", "first"},
    {"first section wins", "[Login]\nServer=one\n[login]\nServer=two\nSa=sa2\n", "Login", "Server",
     "d", "one"},
    {"later section of the same name not searched", "[Login]\nServer=one\n[login]\nSa=sa2\n",
     "Login", "Sa", "SA", "SA"},
    {"key of another section not taken", "[Other]\nServer=x\n[Login]\nSa=y\n", "Login", "Server",
     "127.0.0.1", "127.0.0.1"},
    {"blanks around section, key and value", "  [ Login ]  \n \t Server \t=  a b  \t\n", "Login",
     "Server", "d", "a b"},
    {"CRLF lines", "[Login]\r\nServer=crlf\r\nSa=x\r\n", "Login", "Server", "d", "crlf"},
    {"enclosing quotes removed", "[Login]\nPwd=\" p w \"\n", "Login", "Pwd", "", "p w"},
    {"empty value is not the default", "[Login]\nPwd=\n", "Login", "Pwd", "dflt", ""},
    {"missing key gives default", "[Login]\nServer=x\n", "Login", "Pwd", "secret", "secret"},
    {"missing section gives default", "[Other]\nPwd=x\n", "Login", "Pwd", "secret", "secret"},
    {"default is trimmed", "", "Login", "Pwd", "  spaced  ", "spaced"},
    {"default follows the comment rule", "", "Login", "Pwd", "abc//x", "ab"},
    {"value cut to 255 characters", "[Login]\nServer=" + repeated("x", 300) + "\n", "Login",
     "Server", "d", repeated("x", 255)},
    {"cut counts characters, not bytes", "[Login]\nServer=" + repeated("库", 300) + "\n", "Login",
     "Server", "d", repeated("库", 255)},
    {"comment beyond the cut stays unseen", "[Login]\nServer=" + repeated("y", 260) + "//c\n",
     "Login", "Server", "d", repeated("y", 255)},
    {"comment inside the cut applies", "[Login]\nServer=" + repeated("y", 250) + " //c\n", "Login",
     "Server", "d", repeated("y", 250)},
    {"UTF-8 BOM", "\xEF\xBB\xBF[Login]\nServer=bom\n", "Login", "Server", "d", "bom"},
    {"UTF-16LE with BOM", "\xFF\xFE" + utf16le(u"[Login]\r\nServer=中文 //x\r\n"), "Login",
     "Server", "d", "中文"},
    {"GBK text", "[Login]\nServer=\xD6\xD0\xCE\xC4\xB7\xFE\xCE\xF1\xC6\xF7\n", "Login", "Server",
     "d", "中文服务器"},
    {"GBK text with comment", "[\xB5\xC7\xC2\xBC]\nPwd=\xC3\xDC\xC2\xEB //x\n", "登录", "Pwd", "d",
     "密码"},
};

// A fixture with no members; it only binds the tests to IniCase parameters.
class IniValueTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniValueTest, ReadsLikeTheProfileReader) {
    const IniCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("test.ini", c.fileText);
    EXPECT_EQ(ReadIniValue(c.section, c.key, c.defaultValue, path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniValueTest, ::testing::ValuesIn(kIniCases),
                         [](const ::testing::TestParamInfo<IniCase>& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other byte of the case name becomes _; "first key wins" turns into
                             // first_key_wins.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(IniValue, MissingFileGivesDefault) {
    TempFolder folder;
    // A file that does not exist yields the default unchanged.
    EXPECT_EQ(ReadIniValue("Login", "Server", "127.0.0.1", folder.text("absent.ini")), "127.0.0.1");
}

TEST(IniValue, FolderInsteadOfFileGivesDefault) {
    // The temporary folder itself, which cannot be read as a file, also yields the default.
    TempFolder folder;
    EXPECT_EQ(ReadIniValue("Login", "Server", "127.0.0.1", folder.text()), "127.0.0.1");
}

// The build puts "CONFIG.ini" (server "exe-folder-server") beside this test program.
TEST(IniValue, EmptyPathReadsConfigBesideTheExecutable) {
    // An empty path makes ReadIniValue read the CONFIG.ini beside the test program. Its Server
    // value comes back, while Pwd, which the test expects that file to lack, falls back to the
    // default.
    EXPECT_EQ(ReadIniValue("Login", "Server", "fallback", ""), "exe-folder-server");
    EXPECT_EQ(ReadIniValue("Login", "Pwd", "fallback", ""), "fallback");
}

}  // namespace
