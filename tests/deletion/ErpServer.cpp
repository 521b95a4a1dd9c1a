#include "deletion/ErpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/QueryHelpers.h"
#include "db/SqlText.h"

namespace qk::test {
namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<db::Value>& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i].value_or("NULL");
    return out;
}

void copyFolder(const std::string& from, const std::string& to) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(to)) fs::remove_all(entry.path(), error);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) ADD_FAILURE() << "copying " << from << " to " << to << ": " << error.message();
}

}  // namespace

ErpServer& ErpServer::shared(const std::vector<std::string>& fixtures, const std::string& version) {
    static std::map<std::pair<std::vector<std::string>, std::string>, std::unique_ptr<ErpServer>>
        servers;
    auto& server = servers[{fixtures, version}];
    if (!server) {
        server.reset(new ErpServer(fixtures, version));
        server->start();
    }
    return *server;
}

ErpServer::ErpServer(std::vector<std::string> fixtures, std::string version)
    : fixtures_(std::move(fixtures)), version_(std::move(version)) {}

std::vector<std::string> ErpServer::versionArgs() const {
    if (version_.empty()) return {};
    return {"--version", version_};
}

void ErpServer::start() {
    std::vector<std::string> args = versionArgs();
    for (const std::string& fixture : fixtures_) {
        args.push_back("--fixture");
        args.push_back(fixture);
    }
    std::string error;
    if (!process_.start(args, &error)) {
        ADD_FAILURE() << "stand-in did not start: " << error;
        return;
    }
    process_.stop();
    copyFolder(process_.dataDir(), snapshot_.path());
    if (!process_.restart(versionArgs(), &error)) ADD_FAILURE() << "restart: " << error;
}

void ErpServer::reset() {
    admin_.reset();
    process_.stop();
    copyFolder(snapshot_.path(), process_.dataDir());
    std::string error;
    if (!process_.restart(versionArgs(), &error)) ADD_FAILURE() << "restart: " << error;
}

void ErpServer::prepare(const std::vector<std::string>& steps) {
    reset();
    for (const std::string& step : steps) {
        if (step.rfind("file:", 0) == 0) {
            std::ofstream(path(step.substr(5))) << "x";
            continue;
        }
        std::string sql = step;
        for (std::size_t at; (at = sql.find("$(DATA)")) != std::string::npos;)
            sql.replace(at, 7, dataDir());
        exec(sql);
    }
}

std::unique_ptr<db::Connection> ErpServer::connect(const std::string& database) const {
    auto conn = std::make_unique<db::Connection>();
    db::DbError error;
    if (!conn->open({process_.server(), database, "sa", process_.saPassword()}, error))
        ADD_FAILURE() << "connect to " << database << ": " << error.description();
    return conn;
}

db::Connection& ErpServer::admin() {
    if (!admin_) admin_ = connect();
    return *admin_;
}

void ErpServer::exec(const std::string& sql) {
    const std::string error = execError(sql);
    if (!error.empty()) ADD_FAILURE() << sql << ": " << error;
}

std::string ErpServer::execError(const std::string& sql) {
    db::DbError error;
    if (admin().execute(sql, error)) return {};
    return error.description().empty() ? "failed" : error.description();
}

std::vector<std::string> ErpServer::rows(const std::string& sql) {
    db::Recordset rs;
    db::DbError error;
    if (!admin().query(sql, rs, error)) ADD_FAILURE() << sql << ": " << error.description();
    std::vector<std::string> out;
    for (const auto& row : rs.rows) out.push_back(joined(row));
    return out;
}

std::string ErpServer::value(const std::string& sql) {
    db::Recordset rs;
    db::DbError error;
    if (!admin().query(sql, rs, error)) ADD_FAILURE() << sql << ": " << error.description();
    if (rs.rows.empty() || rs.rows.front().empty()) return {};
    return rs.rows.front().front().value_or("NULL");
}

std::set<std::string> ErpServer::databases() {
    const auto names = rows("select name from master..sysdatabases");
    return {names.begin(), names.end()};
}

std::string ErpServer::userAccess(const std::string& database) {
    return value("select DATABASEPROPERTYEX(" + db::quoteLiteral(database) + ", 'UserAccess')");
}

std::vector<std::string> ErpServer::contents(const std::string& database) {
    std::vector<std::string> out;
    for (const std::string& table :
         rows("select name from " + database + "..sysobjects where xtype='U'")) {
        for (const std::string& row : rows("select * from " + database + ".." + table))
            out.push_back(table + "|" + row);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void ErpServer::failNext(const std::string& fragment, int number, const std::string& message,
                         int times) {
    exec("exec sp_standin_fail N" + db::quoteLiteral(fragment) + ", " + std::to_string(number) +
         ", N" + db::quoteLiteral(message) + ", 16, " + std::to_string(times));
}

std::vector<std::string> ErpServer::statementsOf(int spid) {
    db::Recordset rs;
    db::DbError error;
    if (!admin().query("exec sp_standin_statements", rs, error))
        ADD_FAILURE() << "statement log: " << error.description();
    std::vector<std::string> out;
    for (const auto& row : rs.rows) {
        if (row[1] == std::to_string(spid)) out.push_back(row[2].value_or(""));
    }
    return out;
}

std::vector<std::string> ErpServer::statementsDuring(db::Connection& conn,
                                                     const std::function<void()>& action) {
    const int spid = SpidOf(conn);
    const std::size_t before = statementsOf(spid).size();
    action();
    const auto all = statementsOf(spid);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
}

int SpidOf(db::Connection& conn) {
    const db::FieldValue spid = db::QueryFieldValue("spid", "select @@spid as spid", conn);
    return spid.ok() ? std::stoi(db::NullToStr(spid.value)) : -1;
}

std::map<std::string, int> RemovedRowsPerTable(const std::vector<std::string>& before,
                                               const std::vector<std::string>& after,
                                               std::vector<std::string>& added) {
    std::vector<std::string> removed;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(removed));
    added.clear();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::map<std::string, int> perTable;
    for (const std::string& row : removed) ++perTable[row.substr(0, row.find('|'))];
    return perTable;
}

StateChange Observe(ErpServer& server, const std::string& systemDatabase,
                    const std::function<void()>& action) {
    const auto rowsBefore = server.contents(systemDatabase);
    std::map<std::string, std::string> files;
    for (const std::string& row : server.rows("select name,filename from master..sysdatabases")) {
        const auto bar = row.find('|');
        files[row.substr(0, bar)] = row.substr(bar + 1);
    }
    action();
    StateChange change;
    change.removedRows =
        RemovedRowsPerTable(rowsBefore, server.contents(systemDatabase), change.addedRows);
    const auto after = server.databases();
    for (const auto& [name, file] : files) {
        if (after.count(name)) continue;
        change.dropped.insert(name);
        std::error_code error;
        if (fs::exists(file, error)) change.filesLeft.push_back(file);
    }
    for (const auto& name : after)
        if (!files.count(name)) change.created.insert(name);
    return change;
}

bool FolderExists(const ErpServer& server, const std::string& relative) {
    std::error_code error;
    return fs::is_directory(server.path(relative), error);
}

}  // namespace qk::test
