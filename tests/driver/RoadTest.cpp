// Randomized, through the whole road: generated servers with look-alike names, a view's
// catalogue statement, the grid, random ticks (or "全选"), the driver and the deletion
// procedures. What is dropped and deleted is exactly what the ticked rows showed, by
// the rules of the ERP's naming and registration, and nothing else changes.
//
// The expected state is computed here from the rows the grid showed and the server's
// state before the run (read over a connection of the test's own), independently of
// the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "catalogue/Catalogue.h"
#include "db/SqlText.h"
#include "deletion/DeletionDriver.h"
#include "deletion/ErpServer.h"

namespace qk::deletion {
namespace {

using catalogue::CatalogueKind;
using catalogue::Grid;
using test::ErpServer;
using Row = std::vector<std::string>;

// ---- text as the server compares it (case-insensitive, trailing blanks ignored) ----

std::string folded(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Trailing blanks are trimmed first, then each byte is lowered through unsigned char so that
    // bytes above 127 are valid input to tolower. Leading blanks are kept, so "QXMeta_006  " folds
    // to "qxmeta_006" but " QXMeta_006" keeps its blank.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
// Equal after folding: "UA_Account" matches "ua_account  ", but "01" never matches "1". Numeric
// matching is done separately through number().
bool same(const std::string& a, const std::string& b) {
    return folded(a) == folded(b);
}
// Empty text gives 0, and atol also gives 0 for text with no leading digits such as "NULL". A NULL
// year field therefore never equals one of the generated years.
long number(const std::string& text) {
    return text.empty() ? 0 : std::atol(text.c_str());
}

// qxdata_<account>_<four digits> and QXMeta_<account>: the ERP's names of an account's databases.
bool isAccountDatabase(const std::string& name, const std::string& account) {
    // The meta name must match whole. A data name must be the folded prefix followed by exactly
    // four digits. For account "006", "qxdata_006_2011" passes, while "qxdata_006_20101" (five
    // digits) and "qxdata_006_2011_copy" fail.
    if (same(name, "QXMeta_" + account)) return true;
    // Folding both sides makes the test case-insensitive. The "_" and "%" in account names are
    // taken literally here, with no pattern meaning.
    const std::string prefix = folded("qxdata_" + account + "_");
    const std::string text = folded(name);
    // The size check comes first and guarantees at least four characters, so text.end() - 4 is a
    // valid iterator lying past the prefix.
    return text.size() == prefix.size() + 4 && text.rfind(prefix, 0) == 0 &&
           std::all_of(text.end() - 4, text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// ---- the system tables as the test reads them ----

struct TableSpec {
    // readState reads each table as database..name. The indexes in account and years count fields
    // in the order of columns. In UA_ProjectItem, for example, index 2 is cAcc_Id.
    std::string database;
    std::string name;
    std::string columns;     // what is read, in this order
    int account = -1;        // the column that ties a row to a company account
    std::vector<int> years;  // year columns of the year-bound tables
};

// Both lists extend common and are built once by immediately invoked lambdas. The V9N list gives
// UA_Task a second year column, iBeginYear, so a task row goes when either year matches. It also
// adds UA_AccountDatabase, which has an account column but no year columns, so only account()
// removes its rows. Tables with account -1 (UA_TaskLog, UA_BackupPlan) are handled only by tidyQx.
const std::vector<TableSpec>& qxTables(bool v9n) {
    static const std::vector<TableSpec> common = {
        {"QXSystem", "UA_Account", "cAcc_Id,cAcc_Name", 0},
        {"QXSystem", "UA_Period", "cAcc_Id,iYear,iId,bIsDelete", 0},
        {"QXSystem", "UA_HoldAuth", "cAcc_Id,cUser_Id,cAuth_Id,iYear", 0},
        {"QXSystem", "UA_TaskLog", "cTaskId,TaskState,cSubId"},
        {"QXSystem", "UA_BackupPlan", "cPlan_Id,cPlanName"},
        {"QXSystem", "UA_BackupPlans", "cPlan_Id,cAcc_Id,cYear", 1, {2}},
        {"QXSystem", "UA_Message", "iMsgId,Account", 1},
        {"QXSystem", "UA_AccountUser", "cAcc_Id,cUser_Id", 0},
        {"QXSystem", "UA_Log", "iLogId,accid", 1},
        {"QXSystem", "UA_Subsystem", "caccid,cSubId", 0},
        {"QXSystem", "UA_Remote", "accountid,cHost", 0},
        {"QXSystem", "UA_AccountContact", "iContactId,cAccCode", 1},
        {"QXSystem", "UA_Project", "cProjectId,cAcc_Id", 1},
        {"QXSystem", "UA_ProjectItem", "cItemId,cProjectId,cAcc_Id", 2},
    };
    static const std::vector<TableSpec> classic = [] {
        auto tables = common;
        tables.push_back({"QXSystem", "UA_Task", "cTaskId,cAcc_Id,iYear", 1, {2}});
        return tables;
    }();
    static const std::vector<TableSpec> spans = [] {
        auto tables = common;
        tables.push_back({"QXSystem", "UA_Task", "cTaskId,cAcc_Id,iYear,iBeginYear", 1, {2, 3}});
        tables.push_back(
            {"QXSystem", "UA_AccountDatabase", "cAcc_Id,cDatabase,iBeginYear,iEndYear", 0});
        return tables;
    }();
    return v9n ? spans : classic;
}

// These specs carry no account or year index. Expectation::plus reads their fields by fixed
// position instead, such as EAP_Account's row[1] for cAcc_Num and row[2] for DSName.
const std::vector<TableSpec>& plusTables() {
    static const std::vector<TableSpec> tables = {
        {"QXTSystem", "EAP_Account", "ID,cAcc_Num,DSName"},
        {"QXTSystem", "EAP_BackUp", "iId,DatabaseDBName"},
        {"QXTSystem", "eap_backupplan", "plan_id"},
        {"QXTSystem", "eap_backupplans", "plan_id,cAcc_id"},
        {"QXTSystem", "EAP_Period", "cAcc_id,iYear,iPeriod"},
        {"QXTSystem", "EAP_PeroidCarryForwarDate", "AccountID,iYear"},
    };
    return tables;
}

// The server as far as a deletion can change it.
struct State {
    // Keys are the names exactly as sysdatabases returns them. Map lookup is case-sensitive, so
    // Expectation matches names with same() in a loop instead of find().
    std::map<std::string, std::string> databases;  // name → primary file
    std::map<std::string, std::vector<Row>> rows;  // table → rows (fields, NULL as "NULL")

    // Creates an empty table on first use, so Expectation can ask for a table that readState never
    // filled.
    std::vector<Row>& table(const std::string& name) { return rows[name]; }
    // Each row becomes "table|field|field…", so a UA_Account row {"006","gen"} gives
    // "UA_Account|006|gen". Sorting makes two states compare equal regardless of row order, while
    // duplicate rows still count.
    std::vector<std::string> flat() const {
        std::vector<std::string> out;
        for (const auto& [name, tableRows] : rows)
            for (const Row& row : tableRows) {
                std::string text = name;
                for (const auto& field : row) text += "|" + field;
                out.push_back(text);
            }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Splits at every bar and keeps empty fields: "a||b" gives {"a","","b"}, and "" gives {""}. The
// result always has at least one field.
Row split(const std::string& joined) {
    Row fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = joined.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(joined.substr(start, bar - start));
    fields.push_back(joined.substr(start));
    return fields;
}

// Every table of both lists is read in every view. That way the comparison also sees the P+ tables
// stay untouched during a V9N or SQL run, and the other way round.
State readState(ErpServer& server, bool v9n) {
    State state;
    // Field 0 is the database name and field 1 its primary file. years() later matches the file
    // against the path a grid row showed.
    for (const std::string& row : server.rows("select name,filename from master..sysdatabases")) {
        const Row fields = split(row);
        state.databases[fields[0]] = fields[1];
    }
    for (const auto* tables : {&qxTables(v9n), &plusTables()})
        for (const TableSpec& spec : *tables)
            for (const std::string& row : server.rows("select " + spec.columns + " from " +
                                                      spec.database + ".." + spec.name))
                state.table(spec.name).push_back(split(row));
    return state;
}

// Erase–remove: matching rows go, and the rest keep their order.
template <typename Predicate>
void removeRows(std::vector<Row>& rows, Predicate predicate) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), predicate), rows.end());
}

// ---- what each ticked row means, applied to the expected state ----

class Expectation {
public:
    // The expectation works on its own copy of the state. Each public method returns whether the
    // row had anything to delete, and expect() stops at the first false.
    Expectation(State state, bool v9n, bool dropDatabases)
        : state_(std::move(state)), v9n_(v9n), drop_(dropDatabases) {}

    const State& state() const { return state_; }

    // A plain database of the "SQL" view.
    bool database(const std::string& name) { return dropByName(name); }

    // A whole company account: its rows in every table tied to accounts, then (when
    // asked) the databases of its naming.
    bool account(const std::string& account) {
        // Registration is checked before any rows are removed, since removing the UA_Account row
        // would make the account look unregistered.
        const bool registered = isRegistered(account);
        if (registered) {
            // Only tables with an account column are cleared. That includes the year-bound ones,
            // whose rows go for every year at once.
            for (const TableSpec& spec : qxTables(v9n_))
                if (spec.account >= 0)
                    removeRows(state_.table(spec.name),
                               [&](const Row& row) { return same(row[spec.account], account); });
            // Removing UA_BackupPlans and UA_Task rows can leave plans without lines and finished
            // logs without tasks. tidyQx clears those for every account.
            tidyQx();
        }
        // Without dropping, an unregistered account has nothing to delete and the row fails.
        if (!drop_) return registered;
        bool dropped = false;
        // erase returns the next iterator, so the loop advances only when nothing was erased.
        for (auto it = state_.databases.begin(); it != state_.databases.end();)
            if (isAccountDatabase(it->first, account)) {
                it = state_.databases.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        // An unregistered account still succeeds when a database of its naming existed, for
        // example "qxdata_007_2012" with no UA_Account row for "007".
        return registered || dropped;
    }

    // One year of a registered account (its database named by the row's path), or each
    // year of a V9N span, the span's database dropped once.
    bool years(const std::string& account, int first, int last, const std::string& path) {
        // The database is found by its primary file, compared exactly and not folded. Only the
        // first match is dropped, so a span's database goes once however many years the span
        // covers.
        bool dropped = false;
        // An empty path means the row showed no database, so nothing is dropped.
        if (drop_ && !path.empty())
            for (auto it = state_.databases.begin(); it != state_.databases.end(); ++it)
                if (it->second == path) {
                    state_.databases.erase(it);
                    dropped = true;
                    break;
                }
        // An unregistered account's row succeeds only through the drop.
        if (!isRegistered(account)) return dropped;
        // Runs first..last inclusive. A year row passes the same year twice, and a span
        // "2011…2013" clears three years.
        for (int year = first; year <= last; ++year) {
            const std::string text = std::to_string(year);
            for (const TableSpec& spec : qxTables(v9n_))
                if (!spec.years.empty())
                    removeRows(state_.table(spec.name), [&](const Row& row) {
                        // A row goes when it belongs to the account and any of its year columns
                        // equals the year. With V9N, a task whose iBeginYear is 2011 goes for 2011
                        // even if its iYear differs.
                        if (!same(row[spec.account], account)) return false;
                        return std::any_of(spec.years.begin(), spec.years.end(),
                                           [&](int column) { return number(row[column]) == year; });
                    });
            // Periods are kept but marked deleted by setting field 3, bIsDelete, to "1". The year
            // is compared as exact text.
            for (Row& period : state_.table("UA_Period"))
                if (same(period[0], account) && period[1] == text) period[3] = "1";
        }
        tidyQx();
        // A registered account's year always counts as deleted, even when no row matched.
        return true;
    }

    // A P+ row: its database (named by the row, or by the one register row of its exact
    // account number), the register rows tied to it, the database itself when asked.
    bool plus(const std::string& shownName, const std::string& accountNumber) {
        // With no database name shown, exactly one register row must carry the account number,
        // compared as folded text, and it must have a non-empty DSName. Otherwise the row fails.
        std::string name = shownName;
        if (name.empty()) {
            std::vector<std::string> names;
            for (const Row& row : state_.table("EAP_Account"))
                if (same(row[1], accountNumber)) names.push_back(row[2]);
            // An empty account number fails even when a register row with an empty number exists.
            if (accountNumber.empty() || names.size() != 1 || names.front().empty()) return false;
            name = names.front();
        }
        std::vector<std::string> ids;
        std::vector<long> numbers;
        // Collects every register row naming the database. The IDs key the period tables, and the
        // numeric account numbers key the backup plan lines.
        for (const Row& row : state_.table("EAP_Account"))
            if (same(row[2], name)) {
                ids.push_back(row[0]);
                numbers.push_back(number(row[1]));
            }
        const bool registered = !ids.empty();
        if (registered) {
            auto isId = [&](const std::string& id) {
                return std::find(ids.begin(), ids.end(), id) != ids.end();
            };
            removeRows(state_.table("EAP_BackUp"),
                       [&](const Row& row) { return same(row[1], name); });
            // Lines are matched numerically, so the number "01" also removes lines whose cAcc_id
            // is "1", since both give 1.
            removeRows(state_.table("eap_backupplans"), [&](const Row& row) {
                return std::find(numbers.begin(), numbers.end(), number(row[1])) != numbers.end();
            });
            // Runs after the line removal above, because the lambda reads eap_backupplans as it
            // stands at call time. Any plan left without lines goes, whichever account it belonged
            // to.
            removeRows(state_.table("eap_backupplan"), [&](const Row& plan) {
                const auto& lines = state_.table("eap_backupplans");
                return std::none_of(lines.begin(), lines.end(),
                                    [&](const Row& line) { return same(line[0], plan[0]); });
            });
            // IDs are compared as exact text through isId, not folded.
            removeRows(state_.table("EAP_Period"), [&](const Row& row) { return isId(row[0]); });
            removeRows(state_.table("EAP_PeroidCarryForwarDate"),
                       [&](const Row& row) { return isId(row[0]); });
            // The register rows go last, because ids and numbers were gathered from them before
            // any removal.
            removeRows(state_.table("EAP_Account"),
                       [&](const Row& row) { return same(row[2], name); });
        }
        if (!drop_) return registered;
        // dropByName comes first so the database is dropped even when the account was registered.
        // Reversing the operands would skip the drop through short-circuiting.
        return dropByName(name) || registered;
    }

private:
    // Reads the expected state as it stands, so once account() has removed an account, later rows
    // of it find it unregistered.
    bool isRegistered(const std::string& account) {
        const auto& accounts = state_.table("UA_Account");
        return std::any_of(accounts.begin(), accounts.end(),
                           [&](const Row& row) { return same(row[0], account); });
    }
    // The match is case-insensitive and blank-tolerant, and only the first match is removed.
    bool dropByName(const std::string& name) {
        for (auto it = state_.databases.begin(); it != state_.databases.end(); ++it)
            if (same(it->first, name)) {
                state_.databases.erase(it);
                return true;
            }
        return false;
    }
    // Backup plans without lines and finished log rows of tasks that are gone, of any account.
    void tidyQx() {
        // Plans are removed only once no line of any account or year refers to them. The generator
        // gives every line the plan "P02", so that plan stays while any line remains.
        const auto& lines = state_.table("UA_BackupPlans");
        removeRows(state_.table("UA_BackupPlan"), [&](const Row& plan) {
            return std::none_of(lines.begin(), lines.end(),
                                [&](const Row& line) { return same(line[0], plan[0]); });
        });
        const auto& tasks = state_.table("UA_Task");
        removeRows(state_.table("UA_TaskLog"), [&](const Row& log) {
            // Only logs whose TaskState is "1" go, and only when no task shares their cTaskId.
            // Other logs of vanished tasks remain.
            return log[1] == "1" && std::none_of(tasks.begin(), tasks.end(), [&](const Row& task) {
                       return same(task[0], log[0]);
                   });
        });
    }

    // The expected server state, changed in place by each ticked row.
    State state_;
    // Chooses the V9N table list.
    bool v9n_;
    // Whether databases are dropped as well as register rows.
    bool drop_;
};

// ---- generated servers ----

enum class View { Databases, Accounts, Years, Spans, Plus };

// Indexed by the View enumerators' order, which the array must follow.
const char* viewName(View view) {
    static const char* names[] = {"SQL", "accounts", "years", "V9N spans", "P+"};
    return names[static_cast<int>(view)];
}

// The generator draws from the test's engine by reference, so one seed fixes both the generated
// server and the ticks. Adding or removing a draw shifts every later outcome for that seed.
class Generator {
public:
    explicit Generator(std::mt19937& random) : random_(random) {}

    std::vector<std::string> statements(bool v9n) {
        std::vector<std::string> out;
        // Each database gets its own data file under a folder of its account, or "other" for the
        // look-alike names. Those paths are what sysdatabases reports as filename.
        auto createIn = [&](const std::string& name, const std::string& folder) {
            out.push_back("create database " + db::quoteIdentifier(name) +
                          " on (name=" + db::quoteIdentifier(name) + ", filename=" +
                          db::quoteLiteral("$(DATA)/" + folder + "/" + name + ".mdf") + ")");
        };
        // "_" and "%" are the wildcards of SQL LIKE. A pattern match on "0_1" or "1%0" that
        // treated them as wildcards would reach names of other accounts.
        for (const std::string account : {"0_1", "006", "1%0", "007"}) {
            // Unregistered accounts still receive databases (one chance in three per year). This
            // exercises account() succeeding through the drop alone.
            const bool registered = coin();
            if (registered)
                out.push_back("insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values (" +
                              db::quoteLiteral(account) + ", 'gen')");
            std::vector<int> begins;
            for (int year = 2010; year <= 2013; ++year) {
                const std::string y = std::to_string(year);
                // Half the years get a period, and a quarter of those are already marked deleted.
                if (registered && coin())
                    out.push_back(
                        "insert into QXSystem..UA_Period (cAcc_Id, iYear, iId, bIsDelete) values "
                        "(" +
                        db::quoteLiteral(account) + ", " + y + ", 1, " + (chance(4) ? "1" : "0") +
                        ")");
                // All lines share plan "P02", so the plan outlives a deletion while lines of other
                // accounts or years remain.
                if (registered && chance(3))
                    out.push_back(
                        "insert into QXSystem..UA_BackupPlans (cPlan_Id, cAcc_Id, cYear) values "
                        "('P02', " +
                        db::quoteLiteral(account) + ", '" + y + "')");
                // The task ID joins the account and year, so each account-year has at most one
                // generated task.
                if (registered && chance(3))
                    out.push_back(
                        "insert into QXSystem..UA_Task (cTaskId, cAcc_Id, iYear) values ('G" +
                        account + y + "', " + db::quoteLiteral(account) + ", " + y + ")");
                // A span start gets its database three times in four (coin() || coin()). Other
                // years get one a third of the time.
                const bool spanBegins = v9n && registered && chance(3);
                if (spanBegins) begins.push_back(year);
                if (spanBegins ? coin() || coin() : chance(3))
                    createIn("qxdata_" + account + "_" + y, "ZT" + account + "/" + y);
            }
            // Each span ends NULL half the time, otherwise at begin plus 0, 1 or 2. Its cDatabase
            // names the begin year's database even when that database was not created.
            for (std::size_t i = 0; i < begins.size(); ++i) {
                const int begin = begins[i];
                const std::string end =
                    coin() ? "NULL" : std::to_string(begin + static_cast<int>(random_() % 3));
                out.push_back(
                    "insert into QXSystem..UA_AccountDatabase (cAcc_Id, cDatabase, iBeginYear, "
                    "iEndYear) "
                    "values (" +
                    db::quoteLiteral(account) + ", " +
                    db::quoteLiteral("qxdata_" + account + "_" + std::to_string(begin)) + ", " +
                    std::to_string(begin) + ", " + end + ")");
            }
            // The meta database is created independently of registration.
            if (coin()) createIn("QXMeta_" + account, "ZT" + account);
        }
        // Each of these names either misses an account prefix or has something other than exactly
        // four digits after it. None of them satisfies isAccountDatabase for the generated
        // accounts.
        for (const char* name :
             {"qxdataX004Y2013", "qxdataA123B2010", "qxdata_002_old", "qxdata_002_2011_copy",
              "QXMeta_002_bak", "qxdata_0011_2010", "qxdata_001_20101", "qxtdata_x"})
            if (coin()) createIn(name, "other");
        // Named after a later year of one of account 001's spans: no span's database.
        if (v9n)
            for (const char* name : {"qxdata_001_2011", "qxdata_001_2013"})
                if (coin()) createIn(name, "other");
        // P+ accounts "01" beside "001", "1", and one without a number; some without a database.
        int id = 4;
        // IDs start at 4 and grow only for created register rows. The empty number exercises
        // plus()'s refusal of an empty account number.
        for (const std::string accountNumber : {"01", "1", ""}) {
            if (!coin()) continue;
            const std::string name = "qxtdata_n" + std::to_string(id);
            out.push_back(
                "insert into QXTSystem..EAP_Account (ID, cAcc_Num, cAcc_Name, DSName, iYear) "
                "values (" +
                std::to_string(id) + ", " + db::quoteLiteral(accountNumber) + ", 'gen', " +
                db::quoteLiteral(name) + ", 2018)");
            if (coin())
                out.push_back(
                    "insert into QXTSystem..EAP_Period (cAcc_id, iYear, iPeriod) values (" +
                    std::to_string(id) + ", 2018, 1)");
            // A register row may have no database, so plus() can succeed through the register rows
            // alone.
            if (coin()) createIn(name, "QXT/" + name);
            ++id;
        }
        return out;
    }

    // chance(n) is true when the draw is divisible by n, which happens about once in n draws.
    bool coin() { return chance(2); }
    bool chance(int oneIn) { return random_() % oneIn == 0; }

private:
    std::mt19937& random_;
};

// ---- the road ----

class Road : public ::testing::TestWithParam<unsigned> {
protected:
    // The driver's result plus every message it showed, in order. The last message explains a
    // wrong outcome.
    struct Outcome {
        DeletionOutcome outcome;
        std::vector<std::pair<MsgKind, std::string>> messages;
    };

    // The UI answers every question Yes and everything else Confirm, so the driver always proceeds
    // past its confirmations. Progress, status and reload are ignored.
    Outcome runDriver(const Grid& grid, const std::string& type, const std::string& filter,
                      const std::string& account, bool dropDatabases, bool v9n,
                      db::Connection& conn) {
        Outcome out;
        DeletionUi ui;
        ui.showMsg = [&](MsgKind kind, const std::string& text) {
            out.messages.push_back({kind, text});
            return kind == MsgKind::Question ? MsgAnswer::Yes : MsgAnswer::Confirm;
        };
        ui.showProgress = [](bool) {};
        ui.setProgressMaximum = [](int) {};
        ui.setProgressValue = [](int) {};
        ui.setStatus = [](const std::string&) {};
        ui.reload = [] {};
        DeletionRequest request{&grid, type, filter, account, dropDatabases, v9n ? "V9N" : "",
                                "",    "",   {}};
        std::string msg, sqlVersion;
        DeletionSession session{conn, msg, sqlVersion};
        bool bDeleteDB = false;
        out.outcome = RunDeletion(request, session, ui, bDeleteDB);
        return out;
    }

    // Ticks a random choice of rows as the window's toggle does, or every row through
    // "全选"; the system databases of the "SQL" view are left alone (the snapshot reads them).
    void tickRandomly(Grid& grid, View view) {
        // In a non-SQL view, one run in four ticks every row at once instead of choosing rows.
        if (view != View::Databases && generator.chance(4)) {
            grid.setAllTicks(true);
            return;
        }
        // Row 0 is the header.
        for (int r = 1; r < grid.rowCount(); ++r) {
            // Column 1 of the SQL view is the database name. Dropping the system databases would
            // break the reads of the second snapshot.
            if (view == View::Databases &&
                (same(grid.cell(r, 1), "QXSystem") || same(grid.cell(r, 1), "QXTSystem")))
                continue;
            // The SQL view ticks about a third of its rows, and the other views about half.
            if (generator.chance(view == View::Databases ? 3 : 2)) grid.setTick(r, true);
        }
    }

    // A row that stands for a result row: every view gives each of them a state word
    // (the placeholder of an empty result has none).
    static bool shown(const Grid& grid, int r, View view) {
        // Indexed by View order: column 2 for SQL, 3 for accounts, 4 for both year views, 5 for
        // P+.
        static const int stateColumn[] = {2, 3, 4, 4, 5};
        return !grid.cell(r, stateColumn[static_cast<int>(view)]).empty();
    }
    static bool ticked(const Grid& grid, int r, View view) {
        // The tick cell holds "Y" when ticked. A placeholder row never counts, even under
        // select-all.
        return shown(grid, r, view) && grid.cell(r, 0) == "Y";
    }
    static int tickedCount(const Grid& grid, View view) {
        int count = 0;
        for (int r = 1; r < grid.rowCount(); ++r) count += ticked(grid, r, view) ? 1 : 0;
        return count;
    }

    // The expected state after the ticked rows, in grid order; false at the first row that
    // has nothing to delete (the plan then foretells the failure and nothing at all is
    // deleted). Every row of a year view ticked means the whole account.
    bool expect(Expectation& expected, const Grid& grid, View view, const std::string& account) {
        // Year views only: when every shown row is ticked, and at least one is, the whole account
        // goes through account() instead of year by year.
        if (view == View::Years || view == View::Spans) {
            bool all = tickedCount(grid, view) > 0;
            for (int r = 1; r < grid.rowCount(); ++r)
                all = all && (!shown(grid, r, view) || ticked(grid, r, view));
            if (all) return expected.account(account);
        }
        for (int r = 1; r < grid.rowCount(); ++r) {
            if (!ticked(grid, r, view)) continue;
            bool ok = true;
            switch (view) {
                case View::Databases: ok = expected.database(grid.cell(r, 1)); break;
                case View::Accounts: ok = expected.account(grid.cell(r, 1)); break;
                case View::Years: {
                    // The year sits in column 3 and the database's file path in column 5.
                    const int year = std::atoi(grid.cell(r, 3).c_str());
                    ok = expected.years(grid.cell(r, 1), year, year, grid.cell(r, 5));
                    break;
                }
                case View::Spans: {
                    // The first four characters give the first year and the last four the last
                    // year. A span text beginning "2011" and ending "2013" clears 2011 to 2013.
                    const std::string& span = grid.cell(r, 3);
                    ok = expected.years(grid.cell(r, 1), std::atoi(span.substr(0, 4).c_str()),
                                        std::atoi(span.substr(span.size() - 4).c_str()),
                                        grid.cell(r, 5));
                    break;
                }
                // The database name is in column 1 and the account number in column 2.
                case View::Plus: ok = expected.plus(grid.cell(r, 1), grid.cell(r, 2)); break;
            }
            // The partly changed expectation is abandoned here. travel() then expects the
            // unchanged state.
            if (!ok) return false;
        }
        return true;
    }

    // The server is prepared, snapshotted, catalogued, ticked, predicted, run and snapshotted
    // again. The prediction uses only the first snapshot and the grid.
    void travel(View view) {
        const bool v9n = view == View::Spans;
        ErpServer& server = ErpServer::shared({v9n ? "erp-v9n" : "erp-p", "erp-pplus"});
        // The generated statements are applied to the shared server before the first snapshot.
        server.prepare(generator.statements(v9n));
        const State before = readState(server, v9n);

        // The account of a year view: a registered one, perhaps one without any year; in
        // the V9N view mostly one with account databases.
        const auto& accounts =
            before.rows.at(v9n && generator.coin() ? "UA_AccountDatabase" : "UA_Account");
        const std::string account = accounts[random() % accounts.size()][0];
        const CatalogueKind kind = view == View::Databases  ? CatalogueKind::Databases
                                   : view == View::Accounts ? CatalogueKind::Accounts
                                   : view == View::Plus     ? CatalogueKind::PlusAccounts
                                                            : CatalogueKind::AccountYears;
        auto conn = server.connect();
        Grid grid;
        db::DbError error;
        // ASSERT_TRUE returns from travel on failure. The test then stops on HasFatalFailure.
        ASSERT_TRUE(catalogue::LoadCatalogue(kind, {9, v9n, account}, *conn, grid, error))
            << error.description();
        tickRandomly(grid, view);
        // The SQL view exists to drop databases, so it always drops. The other views drop half the
        // time.
        const bool drop = view == View::Databases || generator.coin();
        const std::string type = view == View::Databases ? "SQL"
                                 : view == View::Plus    ? "P+"
                                                         : "P3|P6|V9";
        const std::string filter =
            kind == CatalogueKind::AccountYears ? "[" + account + "]gen" : "全部";
        SCOPED_TRACE(std::string(viewName(view)) + " view, account '" + account + "', drop " +
                     (drop ? "yes" : "no") + ", " + std::to_string(tickedCount(grid, view)) +
                     " of " + std::to_string(grid.rowCount() - 1) + " rows ticked");

        // The expectation is computed before the driver runs, from the grid and the first snapshot
        // only.
        Expectation planned(before, v9n, drop);
        const bool ok = expect(planned, grid, view, account);
        const Expectation unchanged(before, v9n, drop);
        // When some ticked row has nothing to delete, the whole run must change nothing.
        const Expectation& expected = ok ? planned : unchanged;
        const Outcome run = runDriver(grid, type, filter, account, drop, v9n, *conn);
        // With no row ticked, the driver must report NothingSelected and, through the checks
        // below, change nothing.
        if (tickedCount(grid, view) == 0) {
            EXPECT_EQ(run.outcome, DeletionOutcome::NothingSelected);
        } else {
            EXPECT_EQ(run.outcome, ok ? DeletionOutcome::Succeeded : DeletionOutcome::Failed)
                << (run.messages.empty() ? "" : run.messages.back().second);
        }
        const State after = readState(server, v9n);
        // Both lists are built in the before-map's key order, so they compare element by element.
        std::vector<std::string> droppedExpected, droppedActual;
        for (const auto& [name, file] : before.databases) {
            if (!expected.state().databases.count(name)) droppedExpected.push_back(name);
            if (!after.databases.count(name)) droppedActual.push_back(name);
        }
        EXPECT_EQ(droppedActual, droppedExpected);
        // No database may appear: the after count plus the dropped count must equal the before
        // count.
        EXPECT_EQ(after.databases.size() + droppedActual.size(), before.databases.size())
            << "a database appeared";
        // Every read table must match the prediction row for row, order aside.
        EXPECT_EQ(after.flat(), expected.state().flat());
    }

    // Seeded by the test parameter. random is declared before generator, so it is initialised
    // first.
    std::mt19937 random{GetParam()};
    // The generator shares the engine above, so the generated server and the tick choices draw
    // from one stream.
    Generator generator{random};
};

// All five views run in turn on one engine. A fatal failure stops the remaining views.
TEST_P(Road, EveryViewDeletesExactlyWhatTheTickedRowsShowed) {
    for (View view : {View::Databases, View::Accounts, View::Years, View::Spans, View::Plus}) {
        travel(view);
        if (HasFatalFailure()) return;
    }
}

// Seeds 1 to 20; the range's upper bound is exclusive.
INSTANTIATE_TEST_SUITE_P(Seeds, Road, ::testing::Range(1u, 21u));

}  // namespace
}  // namespace qk::deletion
