// Each statement inside a deletion's transaction made to fail in turn: the procedure
// reports that failure and every system row is as before.
#include <gtest/gtest.h>

#include <functional>

#include "deletion/Deletion.h"
#include "deletion/ErpServer.h"

namespace qk::deletion {
namespace {

using test::ErpServer;
using Procedure = std::function<bool(db::Connection&, std::string& msg, std::string& sqlVersion)>;

// One procedure under test. fixture picks the sample loaded on the shared server, and
// systemDatabase is the register database whose rows are observed. droppedBeforeTransaction holds
// the databases a run deletes before its transaction begins, which therefore stay dropped even
// when the transaction fails.
struct FaultCase {
    const char* name;
    std::string fixture;
    std::string systemDatabase;
    Procedure run;
    std::set<std::string> droppedBeforeTransaction;
};

const std::vector<FaultCase> kCases = {
    {"account",
     "erp-p",
     "QXSystem",
     [](db::Connection& c, std::string& m, std::string& v) {
         return DeleteAccount("001", c, true, m, v);
     },
     {}},
    {"account with foreign keys among its tables",
     "erp-p",
     "QXSystem",
     [](db::Connection& c, std::string& m, std::string& v) {
         return DeleteAccount("003", c, true, m, v);
     },
     {}},
    {"account-year",
     "erp-p",
     "QXSystem",
     [](db::Connection& c, std::string& m, std::string& v) {
         // The account-year run drops qxdata_001_2010 before its transaction, hence the non-empty
         // droppedBeforeTransaction below.
         return DeleteAccountYear("001", "2010", c, true, m, v);
     },
     {"qxdata_001_2010"}},
    {"P+ account",
     "erp-pplus",
     "QXTSystem",
     [](db::Connection& c, std::string& m, std::string& v) {
         // No account number is passed here; the call relies on the parameter's default.
         return DeleteAccountPN("qxtdata_001", c, true, m, v);
     },
     {}},
};

// The statements a clean run sends from the start of its transaction to the commit.
std::vector<std::string> transactionStatements(ErpServer& server, const Procedure& run) {
    // The statement list comes from an undisturbed run on a freshly reset server. The list is
    // filtered by this connection's spid, so other sessions' statements are excluded.
    server.reset();
    auto conn = server.connect();
    const int spid = test::SpidOf(*conn);
    std::string msg, sqlVersion;
    EXPECT_TRUE(run(*conn, msg, sqlVersion)) << msg;
    const auto sent = server.statementsOf(spid);
    const auto begin = std::find(sent.begin(), sent.end(), "<tm: begin transaction>");
    const auto commit = std::find(begin, sent.end(), "<tm: commit transaction>");
    EXPECT_NE(commit, sent.end());
    // The end iterator is moved past the commit so that a failing commit is injected as well. If
    // there is no begin marker, both finds return end, the range is empty, and the size check in
    // the test fails.
    return {begin, commit == sent.end() ? commit : commit + 1};
}

// Every statement of the clean transaction is made to fail in turn on a freshly reset server, each
// time with error 50001 and a text carrying its index. Each run must return false, name the
// outcome, end with the server's text, and leave the register rows untouched.
TEST(TransactionFaults, AnyFailingStatementLeavesEverySystemRow) {
    for (const FaultCase& c : kCases) {
        ErpServer& server = ErpServer::shared({c.fixture});
        const auto statements = transactionStatements(server, c.run);
        // More than eight statements shows the markers were found and the range is a real
        // transaction, not a near-empty slice.
        EXPECT_GT(statements.size(), 8u) << c.name;
        for (std::size_t i = 0; i < statements.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + ": " + statements[i]);
            server.reset();
            const std::string injected = "injected failure " + std::to_string(i);
            server.failNext(statements[i], 50001, injected);
            std::string msg, sqlVersion;
            const auto change = test::Observe(server, c.systemDatabase, [&] {
                auto conn = server.connect();
                EXPECT_FALSE(c.run(*conn, msg, sqlVersion));
            });
            // What failed and that nothing (or only the year's database) was deleted,
            // then the server's text.
            EXPECT_NE(msg.find(c.droppedBeforeTransaction.empty() ? "已全部撤销，未做任何删除"
                                                                  : "已删除，但清理其系统登记失败"),
                      std::string::npos)
                << msg;
            // The injected text must come last, after the procedure's own explanation.
            EXPECT_EQ(msg.substr(msg.size() - injected.size()), injected);
            EXPECT_TRUE(change.removedRows.empty());
            EXPECT_TRUE(change.addedRows.empty());
            EXPECT_EQ(change.dropped, c.droppedBeforeTransaction);
        }
    }
}

}  // namespace
}  // namespace qk::deletion
