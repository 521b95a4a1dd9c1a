/*
 * Pins the pure text mapping without a server. GetVersionName picks a release name from the major
 * version, then a service pack from the build, read as the third dot-separated component. Unknown
 * majors give the version back with a final dot. GetEditionName maps a fixed set of English
 * edition names, compared trimmed and case-sensitively, and returns anything else as given. The
 * joined text and the exact query are checked last.
 */
#include <gtest/gtest.h>

#include <string>

#include "detect/SqlVersion.h"

namespace {

using qk::detect::GetEditionName;
using qk::detect::GetVersionName;

// Each service-pack range is checked at its lowest and highest build. For example, 8.00.383 is
// still plain 2000 while 8.00.384 is SP1. A name without a service pack ends in a blank.
TEST(GetVersionName, EveryServicePackRangeAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"8.00.194", "SQL Server 2000 "},     {"8.00.383", "SQL Server 2000 "},
        {"8.00.384", "SQL Server 2000 SP1"},  {"8.00.533", "SQL Server 2000 SP1"},
        {"8.00.534", "SQL Server 2000 SP2"},  {"8.00.759", "SQL Server 2000 SP2"},
        {"8.00.760", "SQL Server 2000 SP3"},  {"8.00.2038", "SQL Server 2000 SP3"},
        {"8.00.2039", "SQL Server 2000 SP4"}, {"8.00.2282", "SQL Server 2000 SP4"},
        {"9.00.2046", "SQL Server 2005 "},    {"9.00.2047.00", "SQL Server 2005 SP1"},
        {"9.00.3041", "SQL Server 2005 SP1"}, {"9.00.3042.00", "SQL Server 2005 SP2"},
        {"9.00.4034", "SQL Server 2005 SP2"}, {"9.00.4035.00", "SQL Server 2005 SP3"},
        {"9.00.5000", "SQL Server 2005 SP3"}, {"10.0.1600.22", "SQL Server 2008 "},
        {"10.0.2530", "SQL Server 2008 "},    {"10.0.2531.0", "SQL Server 2008 SP1"},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(GetVersionName(version), expected) << version;
    }
}

TEST(GetVersionName, BuildIsTheThirdComponentAsAWholeNumber) {
    EXPECT_EQ(GetVersionName("10.50.1600.1"), "SQL Server 2008 ");  // minor plays no part
    EXPECT_EQ(GetVersionName("9.00.1399.06"), "SQL Server 2005 ");  // nor does the fourth
    // A huge fourth component does not change the result; only the build 3042 counts.
    EXPECT_EQ(GetVersionName("9.00.3042.99999"), "SQL Server 2005 SP2");
    EXPECT_EQ(GetVersionName("9.00"), "SQL Server 2005 ");          // no third "." → build 0
    EXPECT_EQ(GetVersionName("9.00.4035"), "SQL Server 2005 SP3");  // "." appended makes a third
    EXPECT_EQ(GetVersionName("8"), "SQL Server 2000 ");
}

// A dot is added only when the text does not already end in one, so "15.0.2000.5." comes back
// unchanged and an empty version becomes ".".
TEST(GetVersionName, UnknownMajorGivesTheVersionWithAFinalDot) {
    EXPECT_EQ(GetVersionName("11.0.2100.60"), "11.0.2100.60.");
    EXPECT_EQ(GetVersionName("7.00.623"), "7.00.623.");
    EXPECT_EQ(GetVersionName("15.0.2000.5."), "15.0.2000.5.");
    EXPECT_EQ(GetVersionName(""), ".");
}

// Trimming applies only to the comparison. Unmatched input, including a padded or lower-case name,
// is returned exactly as passed.
TEST(GetEditionName, EveryKnownEditionAndTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"Desktop Engine", "MSDE"},
        {"Developer Edition", "开发版"},
        {"Enterprise Edition", "企业版"},
        {"Enterprise Evaluation Edition", "企业评估版"},
        {"Personal Edition", "个人版"},
        {"Standard Edition", "标准版"},
        {"  Standard Edition  ", "标准版"},        // compared trimmed
        {"standard edition", "standard edition"},  // case matters
        {"Enterprise Edition (64-bit)", "Enterprise Edition (64-bit)"},
        {" Express Edition ", " Express Edition "},  // returned untrimmed
        {"", ""},
    };
    for (const auto& [edition, expected] : cases) {
        EXPECT_EQ(GetEditionName(edition), expected) << edition;
    }
}

// The version text joins both with one blank, as GetSqlServerVersion does.
TEST(SqlVersionText, ExamplesOfServersInTheField) {
    const auto text = [](const char* version, const char* edition) {
        return GetVersionName(version) + " " + GetEditionName(edition);
    };
    EXPECT_EQ(text("8.00.2039", "Standard Edition"), "SQL Server 2000 SP4 标准版");
    EXPECT_EQ(text("9.00.3042.00", "Enterprise Edition"), "SQL Server 2005 SP2 企业版");
    // The double blank is expected: 2008 without a service pack ends in a blank, and the join adds
    // another.
    EXPECT_EQ(text("10.0.1600.22", "Developer Edition"), "SQL Server 2008  开发版");
    EXPECT_EQ(text("11.0.2100.60", "Enterprise Edition (64-bit)"),
              "11.0.2100.60. Enterprise Edition (64-bit)");
}

// Compared byte for byte, including the two blanks after SELECT and the alias "version" given to
// the edition column.
TEST(SqlVersionText, QueryIsSentExactly) {
    EXPECT_STREQ(qk::detect::kSqlVersionQuery,
                 "SELECT  SERVERPROPERTY('productversion') as productversion,"
                 "SERVERPROPERTY ('edition') as version");
}

}  // namespace
