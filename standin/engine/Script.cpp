// Opening the engine, T-SQL scripts with "GO" separators, and the built-in fixtures.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/Server.h"
#include "engine/Session.h"
#include "engine/Sql.h"

#ifndef STANDIN_FIXTURE_DIR
// Fixture folder used when the build does not define STANDIN_FIXTURE_DIR; being relative, it
// resolves against the working directory.
#define STANDIN_FIXTURE_DIR "standin/fixtures"
#endif

namespace standin {
namespace {

// A separator is a line whose trimmed text is exactly two characters with foldName form "go".
// Lines such as "GO 2" or "GO;" stay ordinary text.
bool isGoLine(const std::string& line) {
    std::size_t start = line.find_first_not_of(" \t\r");
    std::size_t end = line.find_last_not_of(" \t\r");
    return start != std::string::npos && end - start == 1 &&
           foldName(line.substr(start, 2)) == "go";
}

// Drops separator lines and pairs each batch with the number of its first line. "a\nGO\nb" gives
// (1, "a\n") and (3, "b\n"). The last batch is added even when empty, so callers skip blank ones.
std::vector<std::pair<int, std::string>> splitBatches(const std::string& script) {
    std::vector<std::pair<int, std::string>> batches;
    std::istringstream in(script);
    std::string line, current;
    int lineNo = 0, firstLine = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (isGoLine(line)) {
            batches.emplace_back(firstLine, current);
            current.clear();
            firstLine = lineNo + 1;
        } else {
            current += line + "\n";
        }
    }
    batches.emplace_back(firstLine, current);
    return batches;
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The search resumes after the inserted text, so a replacement that contains from is not expanded
// again.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The first database the script creates; a fixture whose first database exists is loaded.
std::string firstCreatedDatabase(const std::string& script) {
    std::string folded = foldName(script);
    std::size_t at = folded.find("create database ");
    if (at == std::string::npos) return {};
    // 16 is the length of "create database "; the name then runs up to whitespace or ';'.
    std::size_t start = at + 16;
    std::size_t end = script.find_first_of(" \t\r\n;", start);
    std::string name =
        script.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Surrounding brackets are stripped, so "[Sales]" gives Sales.
    if (name.size() > 1 && name.front() == '[') name = name.substr(1, name.size() - 2);
    return name;
}

bool readFixtureFile(const std::string& name, std::string& text) {
    // Binary mode keeps the file's bytes, carriage returns included, exactly as stored.
    std::ifstream in(std::string(STANDIN_FIXTURE_DIR) + "/" + name, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Lines ":r <file>" (as in sqlcmd) are replaced by that fixture file.
bool expandIncludes(std::string& script, int depth, std::string& error) {
    std::istringstream in(script);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind(":r ", 0) != 0) {
            out += line + "\n";
            continue;
        }
        // The file name follows ":r ", and trailing spaces and carriage returns are trimmed next.
        std::string file = line.substr(3);
        while (!file.empty() && (file.back() == '\r' || file.back() == ' ')) file.pop_back();
        std::string included;
        // Nesting stops once depth passes 4, so a chain of five included files expands and a sixth
        // fails. The first error set, from the innermost failure, is the one kept.
        if (depth > 4 || !readFixtureFile(file, included) ||
            !expandIncludes(included, depth + 1, error)) {
            if (error.empty()) error = "cannot include fixture file '" + file + "'";
            return false;
        }
        // A separator after each included file keeps its last batch apart from the text that
        // follows.
        out += included + "\nGO\n";
    }
    script = out;
    return true;
}

// Creates databases plain_00001 up to the count inside one SQLite transaction under the server
// lock. Names that already exist are skipped, so a repeated call adds only the missing ones.
bool loadMany(Server& server, int count, std::string& error) {
    Lock lock = server.lock();
    if (!sql::exec(server.db(), "BEGIN", error)) return false;
    const std::string dir = server.options().dataDir + "/many/";
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "plain_%05d", i);
        if (server.databases().find(name)) continue;
        DatabaseInfo info;
        info.dbid = server.databases().nextId();
        info.name = name;
        info.dataFile = dir + name + ".mdf";
        info.logFile = dir + name + "_log.ldf";
        info.created = currentTimestamp();
        std::vector<ServerMessage> errors;
        // On failure the transaction is rolled back, and the first file error, if there is one,
        // replaces the message.
        if (!createDatabaseFiles(info, errors) || !server.databases().insert(info, error)) {
            if (!errors.empty()) error = errors.front().text;
            std::string ignored;
            sql::exec(server.db(), "ROLLBACK", ignored);
            return false;
        }
    }
    return sql::exec(server.db(), "COMMIT", error);
}

}  // namespace

std::unique_ptr<Engine> openEngine(const EngineOptions& options, std::string& error) {
    return Server::open(options, error);
}

bool runScript(Engine& engine, const std::string& scriptUtf8, std::string& error) {
    // Only the SQLite-backed Server can run scripts, because batches go through its admin session.
    auto* server = dynamic_cast<Server*>(&engine);
    if (!server) {
        error = "runScript needs the SQLite engine";
        return false;
    }
    std::unique_ptr<SessionImpl> session = server->adminSession();
    for (const auto& [line, batch] : splitBatches(scriptUtf8)) {
        // Blank batches, such as the text between two consecutive separators, are skipped.
        if (blank(batch)) continue;
        BatchOutcome outcome = session->executeBatch(batch);
        for (const StatementOutcome& statement : outcome.statements) {
            if (!statement.failed) continue;
            error = "batch at line " + std::to_string(line) + ":";
            for (const ServerMessage& m : statement.messages) {
                if (m.isError()) error += " Msg " + std::to_string(m.number) + ": " + m.text;
            }
            return false;
        }
    }
    return true;
}

bool loadFixture(Engine& engine, const std::string& name, std::string& error) {
    auto* server = dynamic_cast<Server*>(&engine);
    if (!server) {
        error = "loadFixture needs the SQLite engine";
        return false;
    }
    if (name.rfind("many:", 0) == 0) {
        // "many:abc" and "many:0" both give a count of 0 and are rejected below.
        const int count = std::atoi(name.c_str() + 5);
        if (count <= 0) {
            error = "many:N needs a positive N";
            return false;
        }
        return loadMany(*server, count, error);
    }
    std::string script;
    if (!readFixtureFile(name + ".sql", script)) {
        error = "no fixture named '" + name + "'";
        return false;
    }
    if (!expandIncludes(script, 0, error)) return false;
    // Each $(DATA) in the script becomes the server's normalised data folder.
    replaceAll(script, "$(DATA)", server->options().dataDir);
    const std::string marker = firstCreatedDatabase(script);
    {
        Lock lock = server->lock();
        // A fixture whose first created database already exists counts as loaded and is not run
        // again. The lock is held only for this lookup and released before the script runs.
        if (!marker.empty() && server->databases().find(marker)) return true;
    }
    return runScript(engine, script, error);
}

}  // namespace standin
