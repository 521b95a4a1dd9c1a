#pragma once
// The stand-in program for the backup tests, and a raw ODBC runner that keeps every message
// of a batch with the time it reached the client (what the qk_db wrapper does not keep).
#include <string>
#include <vector>

#include "standin_tds/OdbcClient.h"
#include "support/StandinProcess.h"

namespace standin::testing {

struct Message {
    int number = 0;
    std::string text;    // without the "[FreeTDS][SQL Server]" prefix
    double seconds = 0;  // since the batch was sent
};

struct Reply {
    bool failed = false;                         // some result ended in SQL_ERROR
    std::vector<Message> messages;               // every diagnostic, in order
    std::vector<std::vector<std::string>> rows;  // the first result set, NULL as "<NULL>"
    double seconds = 0;                          // until the last result was read

    std::vector<int> numbers() const;
    // The text of the first message with that number ("" when there is none).
    std::string text(int number) const;
};

class BackupServer {
public:
    // Starts sqlstandin with these arguments and connects once.
    bool start(const std::vector<std::string>& arguments, std::string& error);
    Reply run(const std::string& sql);
    // The first column of every row, after the batch ran without error.
    std::vector<std::string> column(const std::string& sql);
    OdbcConnection& connection() { return *connection_; }
    std::string connectionString() const;
    qk::test::StandinProcess& process() { return process_; }

private:
    qk::test::StandinProcess process_;
    std::unique_ptr<OdbcConnection> connection_;
};

Reply runOn(OdbcConnection& connection, const std::string& sql);

}  // namespace standin::testing
