// Built-in functions of the subset and the SQLite expressions that implement them.
#include <algorithm>
#include <map>

#include "tsql/Text.h"
#include "tsql/Translator.h"

namespace standin::tsql {
namespace {

using text::toLowerAscii;

// A T-SQL function's SQLite counterpart and its allowed argument count range, inclusive.
struct FunctionSpec {
    const char* sqliteName;
    int minArgs;
    int maxArgs;
};

const std::map<std::string, FunctionSpec>& scalarFunctions() {
    // Keys are lower-case T-SQL names. isnull, coalesce, nullif, replace and abs map to SQLite's
    // own functions; the rest map to registered tsql_* functions.
    static const std::map<std::string, FunctionSpec> functions = {
        {"isnull", {"ifnull", 2, 2}},
        {"coalesce", {"coalesce", 2, 64}},
        {"nullif", {"nullif", 2, 2}},
        {"len", {"tsql_len", 1, 1}},
        {"left", {"tsql_left", 2, 2}},
        {"right", {"tsql_right", 2, 2}},
        {"substring", {"tsql_substring", 3, 3}},
        {"upper", {"tsql_upper", 1, 1}},
        {"lower", {"tsql_lower", 1, 1}},
        {"ltrim", {"tsql_ltrim", 1, 1}},
        {"rtrim", {"tsql_rtrim", 1, 1}},
        {"charindex", {"tsql_charindex", 2, 3}},
        {"replace", {"replace", 3, 3}},
        {"abs", {"abs", 1, 1}},
        {"databaseproperty", {"tsql_databaseproperty", 2, 2}},
        {"databasepropertyex", {"tsql_databasepropertyex", 2, 2}},
        {"serverproperty", {"tsql_serverproperty", 1, 1}},
    };
    return functions;
}

bool isAggregate(const std::string& lowerName) {
    return lowerName == "count" || lowerName == "min" || lowerName == "max" || lowerName == "sum" ||
           lowerName == "avg";
}

void checkArgumentCount(const std::string& lowerName, std::size_t count, int minArgs, int maxArgs) {
    // A fixed count gives error 174. A range gives 189, so charindex with one argument reports
    // "requires 2 to 3 arguments."
    if (static_cast<int>(count) >= minArgs && static_cast<int>(count) <= maxArgs) return;
    if (minArgs == maxArgs) {
        raise(
            174, 15,
            "The " + lowerName + " function requires " + std::to_string(minArgs) + " argument(s).");
    }
    raise(189, 15,
          "The " + lowerName + " function requires " + std::to_string(minArgs) + " to " +
              std::to_string(maxArgs) + " arguments.");
}

void rejectStar(const Expr& e) {
    // * is legal only as count(*). Anywhere else it gives error 102.
    for (const auto& arg : e.args) {
        if (arg->kind == Expr::Kind::Star) raise(102, 15, "Incorrect syntax near '*'.");
    }
}

}  // namespace

std::string Translator::function(const Expr& e) {
    std::string name = toLowerAscii(e.text);
    // Aggregates are dispatched before the star check, because count(*) must get through.
    if (isAggregate(name)) return aggregate(e, name);
    rejectStar(e);
    if (name == "getdate") {
        checkArgumentCount(name, e.args.size(), 0, 0);
        // The current local time as text, with fractional seconds from SQLite's %f.
        return "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')";
    }
    if (name == "db_name") {
        checkArgumentCount(name, e.args.size(), 0, 0);
        // DB_NAME() becomes a literal fixed at translation time from the catalogue.
        return quoteString(catalog_.currentDatabase());
    }
    auto found = scalarFunctions().find(name);
    // DATABASEPROPERTY counts as unknown, and so gives error 195, when the catalogue reports major
    // version 11 or later.
    bool missing = found == scalarFunctions().end() ||
                   (name == "databaseproperty" && catalog_.majorVersion() >= 11);
    if (missing) raise(195, 15, "'" + e.text + "' is not a recognized built-in function name.");
    const FunctionSpec& spec = found->second;
    checkArgumentCount(name, e.args.size(), spec.minArgs, spec.maxArgs);
    return std::string(spec.sqliteName) + "(" + args(e) + ")";
}

std::string Translator::aggregate(const Expr& e, const std::string& lowerName) {
    // Only count accepts *. sum(*) and the others give error 102.
    if (e.args.size() == 1 && e.args[0]->kind == Expr::Kind::Star) {
        if (lowerName != "count") raise(102, 15, "Incorrect syntax near '*'.");
        return "count(*)";
    }
    rejectStar(e);
    checkArgumentCount(lowerName, e.args.size(), 1, 1);
    std::string argument = expr(*e.args[0]);
    if (lowerName == "min" || lowerName == "max") {
        // min and max compare text with TSQL_CI, so 'abc' and 'ABC' count as equal when the
        // extreme is picked.
        return lowerName + "((" + argument + ") COLLATE TSQL_CI)";
    }
    // The collation makes values that differ only in case or trailing blanks count once under
    // DISTINCT.
    if (e.distinct) return lowerName + "(DISTINCT (" + argument + ") COLLATE TSQL_CI)";
    return lowerName + "(" + argument + ")";
}

}  // namespace standin::tsql
