/*
 * Runs SQL batches over raw ODBC for the backup tests and keeps each diagnostic with the time it
 * was read. runOn executes a batch and walks each result with SQLMoreResults. It takes messages
 * through collect and the first non-empty row set through fetchRows. BackupServer starts the
 * server process, connects once to master as sa through the FreeTDS driver, and sends run and
 * column through runOn. start must be called first, since run dereferences the connection it
 * creates.
 */
#include "standin_backup/BackupClient.h"

#include <chrono>
#include <memory>

#include "db/ConnectionText.h"

namespace standin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Reads records 1, 2, … until SQLGetDiagRecW fails. Text through the last ']' is cut, so
// "[FreeTDS][SQL Server]Done" becomes "Done". The time is taken as each record is read.
void collect(SQLHSTMT statement, Clock::time_point sent, std::vector<Message>& messages) {
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLWCHAR text[2048] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, statement, record, state, &native, text,
                                          2048, &length))) {
            return;
        }
        std::string message = fromSqlWide(text, static_cast<std::size_t>(length));
        const std::size_t prefix = message.rfind(']');
        if (prefix != std::string::npos) message.erase(0, prefix + 1);
        messages.push_back(
            {native, message, std::chrono::duration<double>(Clock::now() - sent).count()});
    }
}

void fetchRows(SQLHSTMT statement, std::vector<std::vector<std::string>>& rows) {
    SQLSMALLINT columns = 0;
    // Zero columns means the result has no row set to fetch.
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement, &columns)) || columns == 0) return;
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c)
            row.push_back(readText(statement, c));
        rows.push_back(std::move(row));
    }
}

}  // namespace

std::vector<int> Reply::numbers() const {
    std::vector<int> out;
    for (const Message& m : messages) out.push_back(m.number);
    return out;
}

std::string Reply::text(int number) const {
    for (const Message& m : messages) {
        if (m.number == number) return m.text;
    }
    return {};
}

Reply runOn(OdbcConnection& connection, const std::string& sql) {
    Reply reply;
    SQLHSTMT statement = connection.statement(0);
    const auto text = toSqlWide(sql);
    const auto sent = Clock::now();
    SQLRETURN rc = SQLExecDirectW(statement, const_cast<SQLWCHAR*>(text.data()),
                                  static_cast<SQLINTEGER>(text.size()));
    bool rowsRead = false;
    // Diagnostics are read before SQLMoreResults, which clears them. The cap of 1000 bounds the
    // loop. rowsRead stays false after an empty set, so rows come from the first result that has
    // any.
    for (int results = 0; rc != SQL_NO_DATA && results < 1000; ++results) {
        collect(statement, sent, reply.messages);
        if (rc == SQL_ERROR) reply.failed = true;
        if (rc == SQL_INVALID_HANDLE) break;
        if (SQL_SUCCEEDED(rc) && !rowsRead) {
            fetchRows(statement, reply.rows);
            rowsRead = !reply.rows.empty();
        }
        rc = SQLMoreResults(statement);
    }
    reply.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return reply;
}

bool BackupServer::start(const std::vector<std::string>& arguments, std::string& error) {
    if (!process_.start(arguments, &error)) return false;
    connection_ = std::make_unique<OdbcConnection>();
    if (connection_->connect(connectionString())) return true;
    error = connection_->lastError().message;
    return false;
}

std::string BackupServer::connectionString() const {
    return qk::db::ConnectionText{process_.server(), "master", "sa", process_.saPassword()}
        .odbcText("{FreeTDS}");
}

Reply BackupServer::run(const std::string& sql) {
    return runOn(*connection_, sql);
}

std::vector<std::string> BackupServer::column(const std::string& sql) {
    std::vector<std::string> values;
    const Reply reply = run(sql);
    // Takes column 0 of each row, or "" for a row without columns. A failed batch gets "<failed:
    // first message text>" in front, e.g. {"<failed: X>", "3"}, so comparisons with expected lists
    // fail visibly.
    for (const auto& row : reply.rows) values.push_back(row.empty() ? std::string() : row[0]);
    if (reply.failed) {
        values.insert(
            values.begin(),
            "<failed: " + (reply.messages.empty() ? "" : reply.messages.front().text) + ">");
    }
    return values;
}

}  // namespace standin::testing
