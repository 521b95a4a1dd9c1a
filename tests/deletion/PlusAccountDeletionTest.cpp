// DeleteAccountPN on the "erp-pplus" sample: register rows in one transaction, then
// the account's database and its folder.
#include <gtest/gtest.h>

#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "deletion/ErpServer.h"

namespace qk::deletion {
namespace {

using test::ErpServer;
using test::FolderExists;
using RowCounts = std::map<std::string, int>;

// One row of the P+ deletion table. The first four fields are passed to DeleteAccountPN, and setup
// is handed to prepare before the call. The remaining fields are what test::ExpectCaseChange
// compares: the return value, the message (skipped when empty), removed QXTSystem rows per table,
// dropped databases, and folders that must be gone or must remain.
struct PlusCase {
    const char* name;
    std::string database;
    std::string accountNumber;  // as the grid shows it
    bool deleteDb;
    std::vector<std::string> setup;
    bool ok;
    std::string msg;        // checked when not empty
    RowCounts removedRows;  // of QXTSystem
    std::set<std::string> dropped;
    std::vector<std::string> foldersGone;
    std::vector<std::string> foldersKept;
};

// Account 1 (qxtdata_001): its backup, its plan line ('1' = 001 as numbers) and then
// plan BP1 itself, plan BP9 without lines, two periods, a carry-forward date.
const RowCounts kRowsOf001 = {
    {"EAP_BackUp", 1}, {"eap_backupplans", 1},           {"eap_backupplan", 2},
    {"EAP_Period", 2}, {"EAP_PeroidCarryForwarDate", 1}, {"EAP_Account", 1}};

// The cases where ok is false expect no rows removed, nothing dropped and no folder gone. The
// quote-and-bracket case writes one name three ways: as a literal, the quote is doubled
// ('qxtdata_it''s]'); as a bracketed identifier, the closing bracket is doubled
// ([qxtdata_it's]]]); DeleteAccountPN receives it as plain text.
const std::vector<PlusCase> kCases = {
    {"registered account with its database",
     "qxtdata_001",
     "001",
     true,
     {},
     true,
     "",
     kRowsOf001,
     {"qxtdata_001"},
     {"QXT/qxtdata_001"},
     {"QXT", "QXT/qxtdata_002"}},
    {"registered account, rows only",
     "qxtdata_001",
     "001",
     false,
     {},
     true,
     "",
     kRowsOf001,
     {},
     {},
     {"QXT/qxtdata_001"}},
    {"registered account whose database is missing",
     "qxtdata_003",
     "003",
     true,
     {},
     true,
     "",
     {{"eap_backupplan", 1}, {"EAP_Period", 1}, {"EAP_Account", 1}},
     {},
     {},
     {}},
    {"database outside the system's control",
     "qxtdata_009",
     "",
     true,
     {},
     true,
     "",
     {},
     {"qxtdata_009"},
     {"QXT/qxtdata_009"},
     {"QXT"}},
    {"database outside the system's control, rows only: nothing to delete",
     "qxtdata_009",
     "",
     false,
     {},
     false,
     "数据库[qxtdata_009]未在系统管理中注册，没有可删除的系统登记，未做任何删除。",
     {},
     {},
     {},
     {"QXT/qxtdata_009"}},
    {"neither registered nor present: nothing to delete",
     "qxtdata_404",
     "",
     true,
     {},
     false,
     "数据库[qxtdata_404]未在系统管理中注册，且该数据库不存在，没有可删除的内容。",
     {},
     {},
     {},
     {}},
    {"no database name found for the account",
     "",
     "004",
     true,
     {},
     false,
     "账套[004]未找到对应的数据库名称，无法删除。",
     {},
     {},
     {},
     {}},
    {"optional tables missing",
     "qxtdata_002",
     "002",
     true,
     {"drop table QXTSystem..EAP_PeroidCarryForwarDate", "drop table QXTSystem..EAP_BackUp"},
     true,
     "",
     {{"eap_backupplans", 1}, {"eap_backupplan", 2}, {"EAP_Period", 1}, {"EAP_Account", 1}},
     {"qxtdata_002"},
     {"QXT/qxtdata_002"},
     {}},
    {"database name with a quote and a bracket",
     "qxtdata_it's]",
     "004",
     true,
     {"insert into QXTSystem..EAP_Account (ID, cAcc_Num, cAcc_Name, DSName) values "
      "(4, '004', 'quote', 'qxtdata_it''s]')",
      "create database [qxtdata_it's]]] on (name=q4, filename='$(DATA)/QXT/q4/q4.mdf')"},
     true,
     "",
     {{"eap_backupplan", 1}, {"EAP_Account", 1}},
     {"qxtdata_it's]"},
     {"QXT/q4"},
     {"QXT"}},
};

// Every case shares one server and runs in a single test. Each case starts with prepare(c.setup),
// so a case's own inserts or dropped tables are in place before the call.
TEST(DeleteAccountPN, LeavesTheDocumentedState) {
    ErpServer& server = ErpServer::shared({"erp-pplus"});
    for (const PlusCase& c : kCases) {
        // The case name is attached to any failure, because the loop reports all cases under one
        // test.
        SCOPED_TRACE(c.name);
        server.prepare(c.setup);
        std::string msg, sqlVersion;
        // Observe records what changed in QXTSystem while the lambda runs. The connection is
        // opened inside the lambda so that it belongs to the observed run.
        const auto change = test::Observe(server, "QXTSystem", [&] {
            auto conn = server.connect();
            EXPECT_EQ(
                DeleteAccountPN(c.database, *conn, c.deleteDb, msg, sqlVersion, c.accountNumber),
                c.ok)
                << msg;
        });
        test::ExpectCaseChange(server, change, msg, c);
        // Deleting an account only removes rows; any added row means the procedure wrote something
        // it should not have.
        EXPECT_TRUE(change.addedRows.empty());
    }
}

// The drop is made to fail with error 5030, which happens only after the register rows are
// committed. So the call returns false, yet EAP_Account has lost its row. The message states both
// facts, nothing is dropped, and the database must be back in MULTI_USER access.
TEST(DeleteAccountPN, DropFailingAfterTheCommitKeepsTheDatabaseUsable) {
    ErpServer& server = ErpServer::shared({"erp-pplus"});
    // The shared server may have been changed by the previous test, so it is reset before the
    // failure is armed.
    server.reset();
    server.failNext("drop database [qxtdata_002]", 5030,
                    "The database could not be exclusively locked.");
    std::string msg, sqlVersion;
    const auto change = test::Observe(server, "QXTSystem", [&] {
        auto conn = server.connect();
        EXPECT_FALSE(DeleteAccountPN("qxtdata_002", *conn, true, msg, sqlVersion, "002"));
    });
    EXPECT_EQ(msg,
              "P+账套[qxtdata_002]的系统登记已删除。\n删除数据库[qxtdata_002]失败：\n"
              "The database could not be exclusively locked.");
    EXPECT_EQ(change.removedRows.at("EAP_Account"), 1);
    EXPECT_TRUE(change.dropped.empty());
    EXPECT_EQ(server.userAccess("qxtdata_002"), "MULTI_USER");
}

}  // namespace
}  // namespace qk::deletion
