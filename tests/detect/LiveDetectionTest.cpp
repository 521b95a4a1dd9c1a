// Product type, V9N variant and type list on the stand-in's sample installations.
#include <gtest/gtest.h>

#include "db/Connection.h"
#include "detect/ProductDetection.h"
#include "support/StandinProcess.h"

namespace qk::detect {
namespace {

using Items = std::vector<std::string>;

// One sample installation. args start the server with its fixtures and version. loginVersion is
// what an ERP login reported, and is empty when there was none. The last three fields are the
// expected results of the three detection calls.
struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* loginVersion;
    const char* sqlVersion;
    const char* type;
    const char* variant;
    Items items;
};

class LiveDetection : public ::testing::TestWithParam<Case> {};

// Each case starts its own server and runs all three detections on one master connection as SA.
// error is shared by the calls and must still be empty after the last one.
TEST_P(LiveDetection, TypeVariantAndTypeList) {
    const Case& c = GetParam();
    test::StandinProcess server;
    std::string startError;
    ASSERT_TRUE(server.start(c.args, &startError)) << startError;
    db::Connection conn;
    db::DbError error;
    ASSERT_TRUE(conn.open({server.server(), "master", "SA", server.saPassword()}, error));
    const std::string type = DetectProductType(c.loginVersion, c.sqlVersion, conn, error);
    EXPECT_EQ(type, c.type) << c.label;
    EXPECT_EQ(DetectProductVariant(conn, error), c.variant) << c.label;
    EXPECT_EQ(TypeListItems(c.loginVersion, conn, error), c.items) << c.label;
    EXPECT_TRUE(error.empty()) << error.description();
}

// Case names are built from the index because the labels contain spaces and Chinese text, which
// are not valid in test names. In the last case, the login's "P6" becomes the type and replaces
// "P3|P6|V9" as the first list item, while "P+" still appears.
INSTANTIATE_TEST_SUITE_P(
    Installations, LiveDetection,
    ::testing::Values(
        Case{"both system databases",
             {"--fixture", "erp-p", "--fixture", "erp-pplus"},
             "",
             "SQL Server 2005 SP2 企业版",
             "P+",
             "",
             {"P3|P6|V9", "P+", "SQL"}},
        // The variant belongs to qxsystem, also when qxtsystem makes the title "P+".
        Case{"both system databases, V9N layout",
             {"--fixture", "erp-v9n", "--fixture", "erp-pplus"},
             "",
             "SQL Server 2005 SP2 企业版",
             "P+",
             "V9N",
             {"P3|P6|V9", "P+", "SQL"}},
        Case{"neither", {"--fixture", "plain"}, "", "SQL Server 2005 SP2 企业版", "", "", {"SQL"}},
        Case{"qxsystem on SQL Server 2000",
             {"--version", "8.00.2039", "--fixture", "erp-p"},
             "",
             "SQL Server 2000 SP4 标准版",
             "P",
             "",
             {"P3|P6|V9", "SQL"}},
        Case{"V9N layout",
             {"--fixture", "erp-v9n"},
             "",
             "SQL Server 2005 SP2 企业版",
             "P",
             "V9N",
             {"P3|P6|V9", "SQL"}},
        Case{"ERP login reported P6",
             {"--fixture", "erp-v9n", "--fixture", "erp-pplus"},
             "P6",
             "SQL Server 2005 SP2 企业版",
             "P6",
             "V9N",
             {"P6", "P+", "SQL"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace qk::detect
