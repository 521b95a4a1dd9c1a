/*
 * Serialises a deletion Plan to JSON by hand. Object collects members as already-encoded JSON text
 * and joins them in insertion order, array joins items produced by a per-element function, and
 * each word overload maps an enum to a fixed lowercase word. PlanJson builds the totals object,
 * then one object for each plan row and each step, nesting them through raw so their text is not
 * quoted a second time. Keys come out in the order the code adds them.
 */
#include "cli/PlanJson.h"

#include <cstdint>
#include <vector>

#include "cli/CliOutput.h"

namespace qk::cli {
namespace {

using namespace qk::deletion;

// Members of one JSON object, in the order added.
class Object {
public:
    // Keys and text values go through JsonString; raw inserts its argument unchanged, so whatever
    // is passed to it must already be JSON.
    Object& text(const char* key, const std::string& value) { return raw(key, JsonString(value)); }
    // Numbers are written as 64-bit decimals, so byte sizes over the 32-bit range fit.
    Object& number(const char* key, std::int64_t value) { return raw(key, std::to_string(value)); }
    Object& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    Object& raw(const char* key, const std::string& json) {
        members_.push_back(JsonString(key) + ": " + json);
        return *this;
    }
    std::string str() const {
        std::string out = "{";
        // No separator before the first member; an object with no members comes out as {}.
        for (size_t i = 0; i < members_.size(); ++i) out += (i ? ", " : "") + members_[i];
        return out + "}";
    }

private:
    std::vector<std::string> members_;
};

// A JSON array of the items, each made by `item`; `separator` between them.
template <typename T, typename F>
std::string array(const std::vector<T>& items, F item, const char* separator = ", ") {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + item(items[i]);
    return out + "]";
}

// Each string is quoted and escaped through JsonString.
std::string texts(const std::vector<std::string>& items) {
    return array(items, [](const std::string& s) { return JsonString(s); });
}

const char* word(StepKind kind) {
    switch (kind) {
        case StepKind::Statement: return "statement";
        case StepKind::BeginTransaction: return "begin-transaction";
        case StepKind::CommitTransaction: return "commit-transaction";
        case StepKind::RestrictDatabase: return "restrict-database";
        case StepKind::DropDatabase: return "drop-database";
        case StepKind::RemoveFolder: return "remove-folder";
        case StepKind::StopService: return "stop-service";
        case StepKind::StartService: return "start-service";
        case StepKind::BackupDatabase: return "backup-database";
        case StepKind::VerifyBackup: return "verify-backup";
    }
    // A value outside the listed cases gives an empty word, which the text member then writes as
    // an empty JSON string.
    return "";
}

const char* word(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::NotReached: return "not-reached";
        case StepOutcome::Done: return "done";
        case StepOutcome::Failed: return "failed";
        case StepOutcome::RolledBack: return "rolled-back";
    }
    return "";
}

const char* word(Protection protection) {
    switch (protection) {
        case Protection::None: return "none";
        case Protection::NeedsTypedName: return "needs-typed-name";
        case Protection::Refused: return "refused";
    }
    return "";
}

const char* word(RowKind kind) {
    switch (kind) {
        case RowKind::Database: return "database";
        case RowKind::PlusAccount: return "plus-account";
        case RowKind::Account: return "account";
        case RowKind::AccountYear: return "account-year";
    }
    return "";
}

std::string tableJson(const TableRows& t) {
    return Object()
        .text("database", t.database)
        .text("table", t.table)
        .number("rows", t.rows)
        .flag("marksOnly", t.marksOnly)
        .str();
}

std::string databaseJson(const PlannedDatabase& d) {
    const std::string files = array(d.files, [](const DatabaseFile& f) {
        return Object().text("path", f.path).number("bytes", f.bytes).str();
    });
    return Object()
        .text("name", d.name)
        .raw("files", files)
        .number("bytes", d.bytes)
        .number("sessions", d.sessions)
        .text("protection", word(d.protection))
        .str();
}

std::string backupJson(const PlannedBackup& b) {
    return Object()
        .text("database", b.database)
        .text("file", b.file)
        .number("expectedBytes", b.expectedBytes)
        .number("bytes", b.bytes)
        .str();
}

std::string rowJson(const PlanRow& r) {
    return Object()
        .number("gridRow", r.gridRow)
        .text("kind", word(r.kind))
        .text("status", r.status)
        .text("account", r.account)
        .text("name", r.name)
        .raw("years", texts(r.years))
        .flag("wholeAccount", r.wholeAccount)
        .text("wholeAccountWords", r.wholeAccountWords)
        .raw("tables", array(r.tables, tableJson))
        .raw("databases", array(r.databases, databaseJson))
        .raw("folders", texts(r.folders))
        .raw("backups", array(r.backups, backupJson))
        .text("outcome", word(r.outcome))
        .str();
}

std::string stepJson(const PlanStep& s) {
    Object step;
    step.text("kind", word(s.kind)).text("text", s.text).number("row", s.row);
    // Statement steps always carry database, table and rowCount, even when empty; for other kinds
    // database is written only when set, and file and error only when non-empty, so readers must
    // treat those keys as optional.
    if (s.kind == StepKind::Statement)
        step.text("database", s.database).text("table", s.table).number("rowCount", s.rowCount);
    else if (!s.database.empty())
        step.text("database", s.database);
    if (!s.file.empty()) step.text("file", s.file);
    step.text("outcome", word(s.outcome));
    if (!s.error.empty()) step.text("error", s.error);
    return step.str();
}

}  // namespace

std::string PlanJson(const Plan& plan) {
    // The totals are computed once and nested as a ready-made object.
    const PlanTotals totals = plan.totals();
    const std::string totalsJson = Object()
                                       .number("databases", totals.databases)
                                       .number("rows", totals.rows)
                                       .number("bytes", totals.bytes)
                                       .number("sessions", totals.sessions)
                                       .number("folders", totals.folders)
                                       .number("backups", totals.backups)
                                       .number("backupBytes", totals.backupBytes)
                                       .str();
    // Rows and steps are separated by a comma, a newline and two blanks, so each element starts a
    // line; the whole text ends with a newline.
    return Object()
               .text("server", plan.server)
               .text("login", plan.login)
               .text("type", plan.type)
               .text("productVariant", plan.productVariant)
               .flag("deleteDatabases", plan.deleteDatabases)
               .text("plannedAt", plan.plannedAt)
               .flag("stopsService", plan.stopsService)
               .text("backupFolder", plan.backupFolder)
               .raw("namesToConfirm", texts(plan.namesToConfirm))
               .raw("totals", totalsJson)
               .raw("rows", array(plan.rows, rowJson, ",\n  "))
               .raw("steps", array(plan.steps, stepJson, ",\n  "))
               .str() +
           "\n";
}

}  // namespace qk::cli
