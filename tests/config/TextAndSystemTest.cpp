/*
 * Tests ReplaceCharCode, which replaces every match of one character code in UTF-8 text with
 * another, or removes it when the target is 0. Away from Windows, it also tests the registry and
 * host-name helpers.
 */
#include <gtest/gtest.h>

#include "config/SystemInfo.h"
#include "config/Text.h"

namespace {

using qk::config::ReplaceCharCode;

TEST(ReplaceCharCode, ReplacesOrRemovesEveryMatch) {
    struct Case {
        std::string text;
        char32_t from;
        char32_t to;
        std::string expected;
    };
    // A target of 0 removes each match, so 1-2-3 becomes 123. Codes above ASCII are matched and
    // written as whole UTF-8 sequences, so the one-byte '-' can become the three-byte 库. The first
    // text is built with an explicit length of 6 so that its embedded NUL bytes are kept.
    const Case cases[] = {
        {std::string("a\0b\0\0c", 6), 0, 0, "abc"},
        {"1-2-3", '-', '_', "1_2_3"},
        {"1-2-3", '-', 0, "123"},
        {"abc", 'x', 'y', "abc"},
        {"", 'a', 'b', ""},
        {"账套账", U'账', U'库', "库套库"},
        {"a-b", '-', U'库', "a库b"},
        {"\xFF-\xC3", '-', 0, "\xFF\xC3"},  // bytes that are not UTF-8 stay as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceCharCode(c.text, c.from, c.to), c.expected) << c.text;
    }
}

#ifndef _WIN32
// Away from Windows, RegKeyExists reports false even for a common key. GetComputerNameText returns
// a name that is not empty and holds no dot.
TEST(SystemInfo, LinuxHasNoRegistryAndAShortHostName) {
    EXPECT_FALSE(qk::config::RegKeyExists("SOFTWARE", qk::config::RegistryRoot::LocalMachine));
    const std::string name = qk::config::GetComputerNameText();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('.'), std::string::npos);
}
#endif

}  // namespace
