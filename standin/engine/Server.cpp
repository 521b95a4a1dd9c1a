#include "engine/Server.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/Messages.h"
#include "engine/Session.h"
#include "engine/Sql.h"
#include "tsql/Text.h"

namespace standin {
namespace {

using tsql::text::toLowerAscii;

// Maps a version's leading major number to its release name: "10.50.1600.1" gives "2008 R2",
// "9.00.5000.00" gives "2005", and an unlisted major gives an empty string.
std::string releaseYear(const std::string& version) {
    const int major = std::atoi(version.c_str());
    if (major == 10 && version.rfind("10.5", 0) == 0) return "2008 R2";
    static const std::map<int, std::string> years = {{8, "2000"},  {9, "2005"},  {10, "2008"},
                                                     {11, "2012"}, {12, "2014"}, {13, "2016"},
                                                     {14, "2017"}, {15, "2019"}, {16, "2022"}};
    auto it = years.find(major);
    return it == years.end() ? "" : it->second;
}

// SQLite calls this every 1000 virtual machine instructions, as set in initialise. Returning 1
// interrupts the current statement when the running session has asked to stop.
int progressHandler(void* context) {
    const SessionImpl* running = static_cast<Server*>(context)->running();
    return running && running->stopRequested() ? 1 : 0;
}

std::string hostName() {
    char buffer[256] = {};
    // Passing one byte less than the buffer leaves a terminating zero; a failure or an empty name
    // falls back to "STANDIN".
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "STANDIN";
    return buffer;
}

}  // namespace

Server::Server(const EngineOptions& options)
    : options_(options), backup_(options.dataDir + "/Backup") {}

Server::~Server() {
    if (db_) {
        // Any open transaction is rolled back before the connection closes.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
}

std::unique_ptr<Server> Server::open(const EngineOptions& options, std::string& error) {
    std::error_code ec;
    // The error from creating the folder is ignored, because the directory test below decides.
    std::filesystem::create_directories(options.dataDir, ec);
    if (options.dataDir.empty() || !std::filesystem::is_directory(options.dataDir, ec)) {
        error = "cannot use the data folder '" + options.dataDir + "'";
        return nullptr;
    }
    EngineOptions resolved = options;
    resolved.dataDir = std::filesystem::absolute(options.dataDir, ec).lexically_normal().string();
    // Trailing slashes are removed but a lone "/" stays, so a relative "data/" becomes the
    // absolute path ending in "/data".
    while (resolved.dataDir.size() > 1 && resolved.dataDir.back() == '/')
        resolved.dataDir.pop_back();
    std::unique_ptr<Server> server(new Server(resolved));
    if (!server->initialise(error)) return nullptr;
    return server;
}

bool Server::initialise(std::string& error) {
    // Leading number of productVersion, at least 8: "11.0.2100.60" gives 11, and an empty string
    // gives 8.
    majorVersion_ = std::max(8, std::atoi(options_.productVersion.c_str()));
    serverName_ = hostName();
    const std::string file = options_.dataDir + "/standin.sqlite3";
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        error = "cannot open " + file + ": " + sqlite3_errmsg(db_);
        return false;
    }
    if (!tsql::registerFunctions(db_, this, error)) return false;
    // WAL journaling lets readers run while a write is in progress, and SQLite's own foreign key
    // enforcement is switched off.
    if (!sql::exec(db_,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   " PRAGMA foreign_keys=OFF;",
                   error)) {
        return false;
    }
    // Waits up to 5000 ms for a SQLite lock before reporting busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_progress_handler(db_, 1000, progressHandler, this);
    if (!databases_.open(db_, majorVersion_, error) || !catalogue_.open(db_, error)) return false;
    std::error_code ec;
    std::filesystem::create_directories(backup_.defaultFolder(), ec);  // as setup makes it
    // A missing master means a fresh data folder, so the four system databases are created instead
    // of tempdb being cleared.
    if (!databases_.find("master")) return createSystemDatabases(error);
    const DatabaseInfo* tempdb = databases_.find("tempdb");
    // On later starts tempdb's objects are dropped; a missing tempdb is not treated as an error.
    return !tempdb || catalogue_.dropAll(tempdb->dbid, error);  // tempdb starts empty
}

bool Server::createSystemDatabases(std::string& error) {
    const struct {
        int id;
        const char* name;
        const char* data;
        const char* log;
    } system[] = {{1, "master", "master.mdf", "mastlog.ldf"},
                  {2, "tempdb", "tempdb.mdf", "templog.ldf"},
                  {3, "model", "model.mdf", "modellog.ldf"},
                  {4, "msdb", "MSDBData.mdf", "MSDBLog.ldf"}};
    for (const auto& entry : system) {
        DatabaseInfo info;
        info.dbid = entry.id;
        info.name = entry.name;
        info.dataFile = options_.dataDir + "/" + entry.data;
        info.logFile = options_.dataDir + "/" + entry.log;
        info.created = currentTimestamp();
        std::vector<ServerMessage> fileErrors;
        std::error_code ec;
        // Files are created only when the data file is absent. Errors from creating them do not
        // stop startup; only a failed insert does.
        if (!std::filesystem::exists(info.dataFile, ec)) createDatabaseFiles(info, fileErrors);
        if (!databases_.insert(info, error)) return false;
    }
    return true;
}

std::unique_ptr<SessionImpl> Server::newSession(const std::string& database) {
    // Picks the lowest spid from 51 that is not in sessions_; both callers hold mutex_.
    int spid = 51;
    while (sessions_.count(spid)) ++spid;
    auto session = std::make_unique<SessionImpl>(*this, spid, database);
    // Stores a raw pointer, while the caller owns the session through the returned unique_ptr.
    sessions_[spid] = session.get();
    return session;
}

std::unique_ptr<SessionImpl> Server::adminSession() {
    Lock guard(mutex_);
    // initialise ensures master exists, so the lookup result is used without a check.
    return newSession(databases_.find("master")->name);
}

LoginResult Server::login(const std::string& user, const std::string& password,
                          const std::string& database) {
    LoginResult result;
    // The user name is compared without regard to case, but the password must match exactly.
    if (toLowerAscii(user) != "sa" || password != options_.saPassword) {
        result.error = msg::make(18456, {user});
        return result;
    }
    Lock guard(mutex_);
    const std::string wanted = database.empty() ? "master" : database;
    const DatabaseInfo* info = databases_.find(wanted);
    // Missing and Offline databases both give 4060 naming the requested database, which is master
    // when none was given.
    if (!info || info->state == Offline) {
        result.error = msg::make(4060, {wanted});
        return result;
    }
    // A SingleUser database that already has a user rejects the new login with 924.
    if (info->userAccess == SingleUser && !usersOf(info->name, nullptr).empty()) {
        result.error = msg::make(924, {info->name});
        return result;
    }
    result.session = newSession(info->name);
    return result;
}

std::optional<long long> Server::databaseProperty(const std::string& db,
                                                  const std::string& property) const {
    // For an unknown database this returns nullopt, whereas databasePropertyEx returns an empty
    // Value.
    const DatabaseInfo* info = databases_.find(db);
    if (!info) return std::nullopt;
    return standin::databaseProperty(*info, property, majorVersion_);
}

Value Server::databasePropertyEx(const std::string& db, const std::string& property) const {
    const DatabaseInfo* info = databases_.find(db);
    if (!info) return std::monostate{};
    return standin::databasePropertyEx(*info, property, majorVersion_);
}

Value Server::serverProperty(const std::string& property) const {
    // Property names ignore case, and unknown names give an empty Value.
    const std::string key = toLowerAscii(property);
    const std::string edition = toLowerAscii(options_.edition);
    if (key == "productversion") return options_.productVersion;
    if (key == "edition") return options_.edition;
    if (key == "servername" || key == "machinename") return serverName_;
    if (key == "productlevel") return std::string("RTM");
    if (key == "collation") return std::string("Chinese_PRC_CI_AS");
    if (key == "lcid") return std::int64_t{2052};
    if (key == "processid") return std::int64_t{getpid()};
    if (key == "isclustered" || key == "isintegratedsecurityonly" || key == "isfulltextinstalled")
        return std::int64_t{0};
    if (key == "instancedefaultbackuppath") {  // SQL Server 2019 and later
        // Set only for major version 15 and above and only when a backup folder is known;
        // otherwise the result is an empty Value.
        return majorVersion_ >= 15 && backup_.folder ? Value(*backup_.folder) : Value();
    }
    // Searches the lowercased edition for keywords: "Express Edition" gives 4, "Standard Edition"
    // 2, text containing "desktop" or "personal" 1, and anything else 3.
    if (key == "engineedition") {
        if (edition.find("standard") != std::string::npos) return std::int64_t{2};
        if (edition.find("express") != std::string::npos) return std::int64_t{4};
        if (edition.find("desktop") != std::string::npos ||
            edition.find("personal") != std::string::npos)
            return std::int64_t{1};
        return std::int64_t{3};
    }
    return std::monostate{};
}

std::string Server::versionBanner() const {
    return "Microsoft SQL Server " + releaseYear(options_.productVersion) + " - " +
           options_.productVersion + " (Intel X86) \n\tCopyright (c) 1988-" +
           releaseYear(options_.productVersion).substr(0, 4) + " Microsoft Corporation\n\t" +
           options_.edition + " on Windows NT 5.2 (Build 3790: Service Pack 2)\n";
}

Value Server::globalVariable(const std::string& name) const {
    const std::string key = toLowerAscii(name);
    // Session values come from the session currently running. With none, spid, trancount, rowcount
    // and error read 0 and lock timeout reads -1.
    const SessionImpl* s = running_;
    if (key == "@@version") return versionBanner();
    if (key == "@@servername") return serverName_;
    if (key == "@@servicename") return std::string("MSSQLSERVER");
    if (key == "@@language") return std::string("us_english");
    if (key == "@@spid") return std::int64_t{s ? s->spid() : 0};
    if (key == "@@trancount") return std::int64_t{s ? s->tranCount() : 0};
    if (key == "@@rowcount") return s ? s->lastRowCount : 0;
    if (key == "@@error") return std::int64_t{s ? s->previousError : 0};
    if (key == "@@lock_timeout") return std::int64_t{s ? s->lockTimeoutMs : -1};
    if (key == "@@max_connections") return std::int64_t{32767};
    if (key == "@@textsize") return std::int64_t{2147483647};
    return std::monostate{};
}

// Matches the lowercased statement by substring against each fault in order. The first match is
// returned and its count decremented, and it is removed at zero or below, so a fault with
// remaining 2 fails the next two matching statements.
std::optional<ServerMessage> Server::takeFault(const std::string& statementText) {
    const std::string text = toLowerAscii(statementText);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (text.find(it->fragment) == std::string::npos) continue;
        // The error is copied before erase invalidates the iterator.
        ServerMessage error = it->error;
        if (--it->remaining <= 0) faults_.erase(it);
        return error;
    }
    return std::nullopt;
}

void Server::logStatement(int spid, const std::string& text) {
    std::string kept = text;
    if (kept.size() > kLoggedTextBytes) {
        // Backs up over UTF-8 continuation bytes so no multi-byte character is split, then appends
        // a three-byte ellipsis.
        std::size_t cut = kLoggedTextBytes;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
        kept.resize(cut);
        kept += "\u2026";
    }
    logBytes_ += kept.size();
    log_.push_back({nextSeq_++, spid, std::move(kept)});
    // Drops the oldest entries until the total text size fits within kStatementLogBytes; sequence
    // numbers keep rising regardless.
    while (logBytes_ > kStatementLogBytes && !log_.empty()) {
        logBytes_ -= log_.front().text.size();
        log_.pop_front();
    }
}

std::optional<InjectedPause> Server::takePause(const std::string& statementText) {
    // Returns early so statements are not lowercased when no pauses are set.
    if (pauses_.empty()) return std::nullopt;
    const std::string text = toLowerAscii(statementText);
    for (auto it = pauses_.begin(); it != pauses_.end(); ++it) {
        if (text.find(it->fragment) == std::string::npos) continue;
        InjectedPause pause = *it;
        // A remaining of 0 or less never counts down, so that pause matches every time; a
        // remaining of 1 is removed after one use.
        if (it->remaining > 0 && --it->remaining == 0) pauses_.erase(it);
        return pause;
    }
    return std::nullopt;
}

void Server::resetInjection() {
    faults_.clear();
    pauses_.clear();
    ++stallReleases_;
    // Swapping with an empty deque releases the log's storage. malloc_trim then asks glibc to hand
    // freed heap memory back to the system.
    std::deque<LoggedStatement>().swap(log_);
    logBytes_ = 0;
    malloc_trim(0);
    backup_.reset();
}

}  // namespace standin
