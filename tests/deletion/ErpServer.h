#pragma once
// A stand-in server loaded with sample installations, which a test can put back into
// its initial state (database files and folders included) at any time. One server per
// (fixtures, version) is shared by all tests of a program.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"

namespace qk::test {

class ErpServer {
public:
    // The shared server for these fixtures and this product version ("" = default).
    static ErpServer& shared(const std::vector<std::string>& fixtures,
                             const std::string& version = {});

    // Back to the state right after the fixtures were loaded (a fresh process).
    void reset();
    // reset(), then each step: a statement ("$(DATA)" stands for the data folder) or
    // "file:<relative path>", which creates a small file.
    void prepare(const std::vector<std::string>& steps);

    const std::string& dataDir() const { return process_.dataDir(); }
    std::string path(const std::string& relative) const { return dataDir() + "/" + relative; }
    std::unique_ptr<db::Connection> connect(const std::string& database = "master") const;

    // Through a connection of its own; a failure fails the running test.
    void exec(const std::string& sql);
    std::string execError(const std::string& sql);          // "" on success
    std::vector<std::string> rows(const std::string& sql);  // fields joined by '|'
    std::string value(const std::string& sql);              // first field of the first row

    std::set<std::string> databases();                    // every name in sysdatabases
    std::string userAccess(const std::string& database);  // DATABASEPROPERTYEX UserAccess
    // Every row of every user table of a database, as "table|field|field…", sorted.
    std::vector<std::string> contents(const std::string& database);

    // Makes the next `times` statements containing `fragment` fail with that error.
    void failNext(const std::string& fragment, int number, const std::string& message,
                  int times = 1);
    // Statements the session `spid` sent since the server (re)started, oldest first.
    std::vector<std::string> statementsOf(int spid);
    // The statements `conn` sends while `action` runs.
    std::vector<std::string> statementsDuring(db::Connection& conn,
                                              const std::function<void()>& action);

private:
    ErpServer(std::vector<std::string> fixtures, std::string version);
    void start();
    std::vector<std::string> versionArgs() const;
    db::Connection& admin();

    std::vector<std::string> fixtures_;
    std::string version_;
    StandinProcess process_;
    TempDir snapshot_{"qk-erp-snapshot"};
    std::unique_ptr<db::Connection> admin_;
};

int SpidOf(db::Connection& conn);

// How many rows each table lost between two contents() snapshots; rows that appeared
// are listed in `added`.
std::map<std::string, int> RemovedRowsPerTable(const std::vector<std::string>& before,
                                               const std::vector<std::string>& after,
                                               std::vector<std::string>& added);

// What an action changed: rows of one database removed (per table) and added, the
// databases dropped, and primary files of dropped databases still on disk.
struct StateChange {
    std::map<std::string, int> removedRows;
    std::vector<std::string> addedRows;
    std::set<std::string> dropped;
    std::vector<std::string> filesLeft;
    // Databases that appeared (never expected).
    std::set<std::string> created;
};
StateChange Observe(ErpServer& server, const std::string& systemDatabase,
                    const std::function<void()>& action);

// True when the folder (relative to the data folder) exists.
bool FolderExists(const ErpServer& server, const std::string& relative);

// The checks every deletion case makes of what its deletion changed: the message (when
// the case names one), the rows removed from the system database, exactly the databases
// dropped with no file of theirs left, the folders removed and those kept. A case has
// the fields msg, removedRows, dropped, foldersGone and foldersKept.
template <class Case>
void ExpectCaseChange(const ErpServer& server, const StateChange& change, const std::string& msg,
                      const Case& c) {
    if (!c.msg.empty()) {
        EXPECT_EQ(msg, c.msg);
    }
    EXPECT_EQ(change.removedRows, c.removedRows);
    EXPECT_EQ(change.dropped, c.dropped);
    EXPECT_TRUE(change.filesLeft.empty());
    for (const auto& folder : c.foldersGone) EXPECT_FALSE(FolderExists(server, folder)) << folder;
    for (const auto& folder : c.foldersKept) EXPECT_TRUE(FolderExists(server, folder)) << folder;
}

}  // namespace qk::test
