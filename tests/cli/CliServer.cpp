/*
 * Test helper for CLI runs against a local database server process. It starts the process with
 * fixtures and the SA password, then opens a direct master connection for setting up data and
 * inspecting it. It also appends login options to each CLI run, reads the statement log, loads
 * catalogues as the window does, and parses list JSON. Failures are gtest expectations rather than
 * aborts, so the object is always built, and started tells tests whether the server came up.
 */
#include "cli/CliServer.h"

#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "detect/ProductDetection.h"
#include "detect/SqlVersion.h"

namespace qk::test {

std::string Trimmed(const std::string& text) {
    // Only spaces are trimmed, and an all-space text becomes empty.
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

CliServer::CliServer(std::vector<std::string> fixtures) {
    process.setSaPassword(kPassword);
    std::vector<std::string> args;
    // Each fixture becomes its own --fixture pair, in the given order.
    for (auto& f : fixtures) args.insert(args.end(), {"--fixture", f});
    std::string error;
    started = process.start(args, &error);
    EXPECT_TRUE(started) << error;
    db::DbError dbError;
    // The connection is opened only when the server started.
    if (started) {
        EXPECT_TRUE(conn.open({process.server(), "master", "SA", kPassword}, dbError))
            << dbError.description();
    }
}

std::vector<std::string> CliServer::login() const {
    // The password travels through the named environment variable, never on the command line.
    return {"--server", process.server(), "--user", "SA", "--password-env", "QK_TEST_PWD"};
}

CliRun CliServer::run(std::vector<std::string> args, Environment env) {
    const auto connection = login();
    // Login options go after the test's own arguments.
    args.insert(args.end(), connection.begin(), connection.end());
    return RunCli(args, env);
}

void CliServer::exec(const std::string& sql) {
    db::DbError error;
    EXPECT_TRUE(conn.execute(sql, error)) << sql << ": " << error.description();
}

std::vector<std::string> CliServer::statements() {
    db::Recordset rs;
    db::DbError error;
    EXPECT_TRUE(conn.query("exec sp_standin_statements", rs, error)) << error.description();
    std::vector<std::string> texts;
    const int column = rs.columnIndex("statement");
    // A null statement cell becomes an empty string.
    for (const auto& row : rs.rows) texts.push_back(row[column].value_or(""));
    return texts;
}

catalogue::Grid CliServer::windowGrid(catalogue::CatalogueKind kind, const std::string& account,
                                      std::string* statement) {
    std::string msg;
    db::DbError error;
    catalogue::CatalogueContext context;
    // Version and variant are detected from the live connection on every call.
    context.majorVersion = catalogue::MajorVersionFromText(detect::GetSqlServerVersion(msg, conn));
    context.v9n = detect::DetectProductVariant(conn, error) == "V9N";
    context.account = account;
    catalogue::Grid grid;
    EXPECT_TRUE(catalogue::LoadCatalogue(kind, context, conn, grid, error)) << error.description();
    if (statement) *statement = Trimmed(catalogue::CatalogueStatement(kind, context));
    return grid;
}

ParsedList ParseListJson(const std::string& json) {
    ParsedList parsed;
    std::string error;
    EXPECT_TRUE(ParseJson(json, parsed.doc, error)) << error << "\n" << json;
    // On a parse error columns and rows stay empty.
    if (!error.empty()) return parsed;
    for (const auto& c : parsed.doc.at("columns").array()) parsed.columns.push_back(c.text());
    for (const auto& row : parsed.doc.at("rows").array()) {
        parsed.rows.emplace_back();
        // Cells follow the order of the "columns" array, so each row lines up with the headers.
        for (const auto& c : parsed.columns) parsed.rows.back().push_back(row.at(c).text());
    }
    return parsed;
}

}  // namespace qk::test
