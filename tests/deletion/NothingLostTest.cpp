// Randomized: accounts with awkward numbers, their year and metadata databases, and
// look-alike databases; a random choice of whole accounts, years and plain databases
// is deleted. Exactly the chosen databases are dropped and the system rows of every
// account not chosen stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "deletion/ErpServer.h"

namespace qk::deletion {
namespace {

using test::ErpServer;

// The ids contain characters that SQL Server treats specially in LIKE patterns or quoting ('_',
// '%', '[', ']', the quote mark, a blank), plus near-misses such as "10_" and "_00" against "100".
// The first four, ordered as strings, are the sample accounts that populate() leaves alone.
const std::vector<std::string> kAccounts = {"001", "002", "003", "005", "100", "1_0", "1%0",
                                            "1[0", "1'0", "10_", "_00", "1 0", "1]0", "10["};
// Used both for the UA_Period rows of registered accounts and for the four-digit suffix of year
// database names.
const std::vector<std::string> kYears = {"2010", "2011", "2012"};

// ASCII lower-casing. Each char goes through unsigned char so that bytes above 127 never reach
// std::tolower as negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// qxdata_<account>_<four digits>: the ERP's name of one of the account's databases.
bool isYearDatabaseOf(const std::string& name, const std::string& account) {
    // The prefix comparison ignores case, and the length must be exactly prefix plus four. For
    // account "100" the prefix is "qxdata_100_" (11 chars), so "qxdata_1000_2010" (16 chars) and
    // "qxdata_100_old" (14 chars) are both rejected.
    const std::string prefix = lower("qxdata_" + account + "_");
    if (name.size() != prefix.size() + 4 || lower(name).rfind(prefix, 0) != 0) return false;
    // The last four characters must all be digits, so a name with the right length and prefix but
    // a non-numeric suffix does not count.
    return std::all_of(name.end() - 4, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Every '|'-separated field of a contents() row, trailing blanks removed.
bool belongsTo(const std::string& row, const std::string& account) {
    // Matching starts after the first '|', so the table name is never compared. With no '|' in the
    // row, npos + 1 wraps to 0 and the loop never runs.
    std::size_t start = row.find('|') + 1;
    // The last field ends at row.size(), which moves start to size + 1 and ends the loop. A row
    // ending in '|' gets one final empty field.
    while (start != 0 && start <= row.size()) {
        const std::size_t end = std::min(row.find('|', start), row.size());
        std::string field = row.substr(start, end - start);
        while (!field.empty() && field.back() == ' ') field.pop_back();
        // Example: "UA_Period|100 |2010|1" yields "100", "2010" and "1", so it belongs to account
        // "100" and to no look-alike such as "10_".
        if (field == account) return true;
        start = end + 1;
    }
    return false;
}

// The parameter seeds the engine, so every choice in a run is repeatable for a given seed.
class NothingLost : public ::testing::TestWithParam<unsigned> {
protected:
    // Both the name and the file path are quoted, because account ids carry brackets, quotes and
    // blanks. Each file goes into its own folder below the data folder, for example "ZT1'0/2010".
    void createDatabase(const std::string& name, const std::string& folder) {
        server.exec("create database " + db::quoteIdentifier(name) +
                    " on (name=" + db::quoteIdentifier(name) + ", filename=" +
                    db::quoteLiteral(server.path(folder + "/" + name + ".mdf")) + ")");
    }
    // Adds the non-sample accounts: some registered, with random years and databases.
    void populate() {
        for (const std::string& account : kAccounts) {
            // String order: "001" through "005" are at or below "005". "100", "1_0" and "_00" sort
            // after it, because '1' and '_' are above '0'.
            if (account <= "005") continue;
            // Registration and databases are drawn independently. A registered account may have no
            // database, and an unregistered one may still own year or metadata databases.
            if (coin()) {
                server.exec("insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values (" +
                            db::quoteLiteral(account) + ", 'random')");
                for (const std::string& year : kYears)
                    server.exec("insert into QXSystem..UA_Period (cAcc_Id, iYear, iId) values (" +
                                db::quoteLiteral(account) + ", " + year + ", 1)");
            }
            for (const std::string& year : kYears)
                if (coin())
                    createDatabase("qxdata_" + account + "_" + year, "ZT" + account + "/" + year);
            // The metadata database gets its own coin, so an account can have one without any year
            // database.
            if (coin()) createDatabase("QXMeta_" + account, "ZT" + account);
        }
        // These names would be taken for an account's databases only if '_' acted as a wildcard or
        // a prefix match skipped the four-digit rule. None of them may be dropped by an account or
        // year deletion.
        for (const char* name :
             {"qxdataX100X2010", "QXMetaX1_0", "qxdata_1000_2010", "qxdata_100_old", "plain_1"})
            if (coin()) createDatabase(name, "other");
    }
    // A new distribution on each call takes one draw from the engine. Adding or moving a coin()
    // call therefore changes every later choice for a given seed.
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(random); }

    // The server is shared with other tests, so the test body starts with reset().
    ErpServer& server = ErpServer::shared({"erp-p"});
    std::mt19937 random{GetParam()};
};

TEST_P(NothingLost, ExactlyTheChosenDatabasesAreDropped) {
    // Clears databases and rows that earlier seeds or other tests left on the shared server.
    server.reset();
    populate();
    // Snapshot taken before any action. Later actions still pick names from it, so they can choose
    // a database that is already gone.
    const auto databases = server.databases();
    const auto rowsBefore = server.contents("QXSystem");
    // Every database that must be missing at the end, built up as the actions run.
    std::set<std::string> expected;
    // Accounts whose system rows may legitimately change. Plain drops do not add to it.
    std::set<std::string> touchedAccounts;
    auto conn = server.connect();
    std::string msg, sqlVersion;
    // Eight actions. Each draws its account, then year, then kind, in that order from the same
    // engine.
    for (int action = 0; action < 8; ++action) {
        const std::string account = kAccounts[random() % kAccounts.size()];
        const std::string year = kYears[random() % kYears.size()];
        const int kind = static_cast<int>(random() % 3);
        SCOPED_TRACE("account '" + account + "' year " + year + " kind " + std::to_string(kind));
        // An unregistered account with no database left to drop is a failure.
        const bool registered =
            server.value("select count(*) from QXSystem..UA_Account where cAcc_Id=" +
                         db::quoteLiteral(account)) != "0";
        // Whole-account deletion is expected to succeed if the account is registered or still has
        // a database that has not yet been dropped. Example: unregistered "1%0", whose only
        // database an earlier plain drop removed, must return false.
        if (kind == 0) {
            std::set<std::string> ofAccount;
            for (const auto& name : databases)
                if (isYearDatabaseOf(name, account) || lower(name) == lower("QXMeta_" + account))
                    ofAccount.insert(name);
            // The check uses only earlier drops, because this account's names are added to
            // expected after the call.
            const bool anyLeft =
                std::any_of(ofAccount.begin(), ofAccount.end(),
                            [&](const std::string& name) { return !expected.count(name); });
            EXPECT_EQ(DeleteAccount(account, *conn, true, msg, sqlVersion), registered || anyLeft)
                << msg;
            expected.insert(ofAccount.begin(), ofAccount.end());
        } else if (kind == 1) {
            // The year's database is matched case-insensitively against the initial snapshot.
            // anyLeft records whether a drop is still due.
            bool anyLeft = false;
            for (const auto& name : databases)
                if (lower(name) == lower("qxdata_" + account + "_" + year)) {
                    anyLeft = anyLeft || !expected.count(name);
                    expected.insert(name);
                }
            EXPECT_EQ(DeleteAccountYear(account, year, *conn, true, msg, sqlVersion),
                      registered || anyLeft)
                << msg;
        } else {
            // A plain drop may target any initial database, including an account's year or
            // metadata database.
            std::vector<std::string> candidates(databases.begin(), databases.end());
            const std::string name = candidates[random() % candidates.size()];
            // System databases are never chosen. QXSystem also holds the rows compared at the end.
            const std::set<std::string> system = {"master", "model", "msdb", "tempdb", "QXSystem"};
            // This skip still uses up one of the eight actions.
            if (system.count(name) || expected.count(name)) continue;
            // A plain drop must succeed for any user database, whatever its name looks like.
            EXPECT_TRUE(DropDatabase(name, *conn, msg, sqlVersion)) << name << ": " << msg;
            expected.insert(name);
            // Skips touchedAccounts, because dropping a database must not change any account's
            // system rows.
            continue;
        }
        touchedAccounts.insert(account);
    }
    // std::set keeps its elements sorted, as set_difference requires. Databases that appeared are
    // ignored here.
    std::set<std::string> dropped;
    const auto after = server.databases();
    std::set_difference(databases.begin(), databases.end(), after.begin(), after.end(),
                        std::inserter(dropped, dropped.end()));
    // A wider pattern would show up as an extra name here, and a missed database as a missing one.
    EXPECT_EQ(dropped, expected);

    const auto rowsAfter = server.contents("QXSystem");
    // Only accounts that no account or year action chose are compared. They must keep every row,
    // even if plain drops took their databases.
    for (const std::string& account : kAccounts) {
        if (touchedAccounts.count(account)) continue;
        std::vector<std::string> before, now;
        std::copy_if(rowsBefore.begin(), rowsBefore.end(), std::back_inserter(before),
                     [&](const std::string& row) { return belongsTo(row, account); });
        std::copy_if(rowsAfter.begin(), rowsAfter.end(), std::back_inserter(now),
                     [&](const std::string& row) { return belongsTo(row, account); });
        EXPECT_EQ(before, now) << "rows of account '" << account << "'";
    }
}

// Four seeds give four different but repeatable sets of databases and actions.
INSTANTIATE_TEST_SUITE_P(Seeds, NothingLost, ::testing::Values(11u, 23u, 2024u, 77u));

}  // namespace
}  // namespace qk::deletion
