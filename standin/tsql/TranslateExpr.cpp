// Expressions: SQL Server semantics through the tsql_* functions and TSQL_CI.
#include <algorithm>
#include <set>

#include "tsql/Text.h"
#include "tsql/Translator.h"

namespace standin::tsql {
namespace {

using text::toLowerAscii;

// Appended to comparisons, BETWEEN and IN so that SQLite compares text with TSQL_CI rather than
// BINARY.
const char* const kCollate = " COLLATE TSQL_CI";

bool isGlobalVariable(const std::string& lowerName) {
    // Lower-case names of the only variables that translate to tsql_global calls. Any other name,
    // including every @local variable, gives error 137.
    static const std::set<std::string> names = {
        "@@version",
        "@@trancount",
        "@@spid",
        "@@rowcount",
        "@@servername",
        "@@error",
        "@@identity",
        "@@language",
        "@@langid",
        "@@options",
        "@@microsoftversion",
        "@@servicename",
        "@@max_connections",
        "@@textsize",
        "@@datefirst",
        "@@lock_timeout",
        "@@nestlevel",
        "@@procid",
        "@@dbts",
    };
    return names.count(lowerName) > 0;
}

// 0x… literals: SQLite takes up to 15 hex digits as an integer; longer ones become a blob.
std::string integerLiteral(const std::string& text) {
    // Only 0x/0X literals are rewritten; decimal integer text passes through unchanged.
    if (text.size() < 2 || (text[1] != 'x' && text[1] != 'X')) return text;
    std::string digits = text.substr(2);
    // One to fifteen hex digits stay an integer literal, for example 0xFF.
    if (!digits.empty() && digits.size() <= 15) return text;
    // A blob literal needs an even digit count, so an odd count gets a leading zero. A 17-digit 0x
    // literal therefore becomes X'0' followed by its 17 digits.
    if (digits.size() % 2) digits.insert(0, "0");
    return "X'" + digits + "'";
}

// Optional blanks and sign, then digits with at most one ".": text that converts to
// a number without error.
bool isNumberText(const std::string& text) {
    // Empty or all-blank text is not a number.
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    // end points just past the last non-blank character, so leading and trailing blanks are
    // allowed but inner blanks fail, as in "1 2".
    const std::size_t end = text.find_last_not_of(' ') + 1;
    bool digit = false, point = false;
    for (; i < end; ++i) {
        // A second point fails, and so does a sign or point with no digit. "-" and "." return
        // false, while "-.5" and "5." return true.
        if (text[i] == '.' && !point) {
            point = true;
        } else if (text[i] >= '0' && text[i] <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

// Every translation error is thrown from here. translate() catches it and adds the statement's
// line.
void raise(int number, int severity, const std::string& text) {
    ServerMessage m;
    m.number = number;
    m.severity = severity;
    m.text = text;
    throw TranslateError{m};
}

std::string Translator::expr(const Expr& e) {
    switch (e.kind) {
        case Expr::Kind::Null: return "NULL";
        case Expr::Kind::Integer: return integerLiteral(e.text);
        case Expr::Kind::Decimal: return e.text;
        case Expr::Kind::String: return quoteString(e.text);
        case Expr::Kind::Column: return column(e);
        case Expr::Kind::Variable: return variable(e);
        // raise throws, so this case never falls through.
        case Expr::Kind::Star: raise(102, 15, "Incorrect syntax near '*'.");
        case Expr::Kind::Unary:
            // NOT and the other unary operators are parenthesised to keep their grouping when
            // nested. Unary plus is dropped.
            if (e.text == "NOT") return "(NOT " + expr(*e.args[0]) + ")";
            if (e.text == "+") return expr(*e.args[0]);
            return "(" + e.text + " " + expr(*e.args[0]) + ")";
        case Expr::Kind::Binary: return binary(e);
        case Expr::Kind::Like:
        case Expr::Kind::Between:
        case Expr::Kind::InList:
        case Expr::Kind::InSelect:
        case Expr::Kind::Exists:
        case Expr::Kind::IsNull: return predicate(e);
        case Expr::Kind::Case: return caseExpr(e);
        case Expr::Kind::Cast: return cast(e);
        case Expr::Kind::Function: return function(e);
        case Expr::Kind::Subquery: return "(" + select(*e.select) + ")";
    }
    return "NULL";
}

std::string Translator::column(const Expr& e) {
    const auto& names = e.names;
    // Only the last two name parts are kept, so a.b.t.col becomes `t`.`col`. An empty qualifier
    // part is left out.
    std::string text = quoteIdentifier(names.back());
    if (names.size() >= 2 && !names[names.size() - 2].empty()) {
        text = quoteIdentifier(names[names.size() - 2]) + "." + text;
    }
    return text;
}

std::string Translator::variable(const Expr& e) {
    std::string name = toLowerAscii(e.text);
    if (!isGlobalVariable(name)) {
        raise(137, 15, "Must declare the scalar variable \"" + e.text + "\".");
    }
    // The name is passed lower-cased as a string, so @@VERSION becomes tsql_global('@@version').
    return "tsql_global(" + quoteString(name) + ")";
}

std::string Translator::binary(const Expr& e) {
    const std::string& op = e.text;
    const Expr& left = *e.args[0];
    const Expr& right = *e.args[1];
    // AND and OR are parenthesised as a unit so that nesting keeps its grouping.
    if (op == "AND" || op == "OR") return "(" + expr(left) + " " + op + " " + expr(right) + ")";
    // '+' goes through tsql_add because, depending on the operand values, it means either
    // concatenation or addition.
    if (op == "+") return "tsql_add(" + expr(left) + ", " + expr(right) + ")";
    if (op == "^") {
        std::string a = expr(left), b = expr(right);
        // Exclusive or is computed as OR minus AND: 6 ^ 3 gives 7 - 2 = 5. Each operand's text
        // appears twice, so it is evaluated twice.
        return "((" + a + " | " + b + ") - (" + a + " & " + b + "))";
    }
    if (op == "/") return "tsql_divide(" + expr(left) + ", " + expr(right) + ")";
    if (op == "%") return "tsql_modulo(" + expr(left) + ", " + expr(right) + ")";
    // These operators keep SQLite's own meaning. Every remaining operator is treated as a
    // comparison.
    if (op == "-" || op == "*" || op == "&" || op == "|") {
        return "(" + expr(left) + " " + op + " " + expr(right) + ")";
    }
    return comparison(op, left, right);
}

// A text literal that is no number, compared with a column: SQL Server converts it to
// the column's type when that is a number, and fails when it cannot. Literals that are
// numbers keep SQLite's own comparison (and its use of indexes).
std::string Translator::comparedOperand(const Expr& operand, const Expr& other) {
    // Only a non-numeric string literal compared directly with a column gets wrapped. col = 'abc'
    // becomes tsql_compared_text(col, 'abc'), while col = '12' stays as written.
    if (operand.kind != Expr::Kind::String || other.kind != Expr::Kind::Column ||
        isNumberText(operand.text)) {
        return expr(operand);
    }
    return "tsql_compared_text(" + expr(other) + ", " + expr(operand) + ")";
}

std::string Translator::comparison(const std::string& op, const Expr& left, const Expr& right) {
    std::string sqliteOp = op;
    // SQL Server's !=, !< and !> are rewritten to SQLite's <>, >= and <=.
    if (op == "!=") sqliteOp = "<>";
    if (op == "!<") sqliteOp = ">=";
    if (op == "!>") sqliteOp = "<=";
    // The collation goes on the parenthesised right operand, so a = 'x' becomes (`a` = ('x')
    // COLLATE TSQL_CI). In SQLite an explicit COLLATE takes precedence over column collations.
    return "(" + comparedOperand(left, right) + " " + sqliteOp + " (" +
           comparedOperand(right, left) + ")" + kCollate + ")";
}

std::string Translator::predicate(const Expr& e) {
    // The NOT is placed before the function for LIKE and before the keyword for BETWEEN and IN.
    std::string no = e.negated ? "NOT " : "";
    switch (e.kind) {
        case Expr::Kind::Like:
            // A third argument is the ESCAPE character.
            if (e.args.size() == 3) {
                return "(" + no + "tsql_like_escape(" + args(e) + "))";
            }
            return "(" + no + "tsql_like(" + args(e) + "))";
        case Expr::Kind::Between:
            // The collation sits on the tested value, so both bounds are compared with TSQL_CI.
            return "((" + expr(*e.args[0]) + ")" + kCollate + " " + no + "BETWEEN " +
                   expr(*e.args[1]) + " AND " + expr(*e.args[2]) + ")";
        case Expr::Kind::InList:
            // The list starts at the second argument; the first is the tested value.
            return "((" + expr(*e.args[0]) + ")" + kCollate + " " + no + "IN (" + args(e, 1) + "))";
        case Expr::Kind::InSelect:
            return "((" + expr(*e.args[0]) + ")" + kCollate + " " + no + "IN (" +
                   select(*e.select) + "))";
        case Expr::Kind::Exists: return "(EXISTS (" + select(*e.select) + "))";
        case Expr::Kind::IsNull:
            // IS NULL takes no collation, and negation is written into the operator.
            return "(" + expr(*e.args[0]) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
        default: return "NULL";
    }
}

std::string Translator::caseExpr(const Expr& e) {
    std::string out = "CASE";
    std::size_t i = 0;
    const Expr* operand = nullptr;
    // A simple CASE stores its operand first, then the WHEN/THEN pairs, then the ELSE value when
    // there is one.
    if (e.hasOperand) operand = e.args[i++].get();
    // For CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END, the args are x,1,'a',2,'b','c'. i
    // starts at 1 and pairsEnd is 5, so the pairs sit at 1–2 and 3–4.
    std::size_t pairsEnd = e.args.size() - (e.hasElse ? 1 : 0);
    for (; i + 1 < pairsEnd; i += 2) {
        // A simple CASE is rewritten as a searched CASE with x = value in each WHEN, so each test
        // gets TSQL_CI and the text-literal conversion. The operand's text is repeated in every
        // WHEN.
        std::string condition = operand ? comparison("=", *operand, *e.args[i]) : expr(*e.args[i]);
        out += " WHEN " + condition + " THEN " + expr(*e.args[i + 1]);
    }
    if (e.hasElse) out += " ELSE " + expr(*e.args.back());
    return out + " END";
}

std::string Translator::cast(const Expr& e) {
    const std::string& type = e.type.name;
    std::string value = expr(*e.args[0]);
    // When no length is given, 30 is used.
    auto lengthOr = [&](int fallback) {
        return std::to_string(e.type.length == 0 ? fallback : e.type.length);
    };
    if (type == "varchar" || type == "char") {
        return "CAST(tsql_cast_varchar(" + value + ", " + lengthOr(30) + ") AS TEXT)";
    }
    if (type == "nvarchar" || type == "nchar") {
        return "CAST(tsql_cast_nvarchar(" + value + ", " + lengthOr(30) + ") AS TEXT)";
    }
    // sysname is treated as nvarchar(128).
    if (type == "sysname") return "CAST(tsql_cast_nvarchar(" + value + ", 128) AS TEXT)";
    if (type == "text" || type == "ntext")
        return "CAST(tsql_cast_varchar(" + value + ", -1) AS TEXT)";
    if (type == "int" || type == "bigint" || type == "smallint" || type == "tinyint") {
        return "CAST(tsql_cast_int(" + value + ") AS INTEGER)";
    }
    if (type == "bit") {
        // NULL stays NULL, any nonzero integer becomes 1 and zero becomes 0. tsql_cast_int is
        // called twice.
        return "(CASE WHEN tsql_cast_int(" + value + ") IS NULL THEN NULL WHEN tsql_cast_int(" +
               value + ") <> 0 THEN 1 ELSE 0 END)";
    }
    if (type == "float" || type == "real" || type == "decimal" || type == "numeric" ||
        type == "money") {
        // Every approximate and exact numeric type, money included, becomes a SQLite REAL, so a
        // decimal's scale isn't kept in the value.
        return "CAST(" + value + " AS REAL)";
    }
    // Date types return the value's translation unchanged.
    if (type == "datetime" || type == "smalldatetime") return value;
    raise(243, 16, "Type " + e.type.name + " is not a defined system type.");
}

std::string Translator::args(const Expr& e, std::size_t from) {
    std::string out;
    // from skips leading arguments, such as the tested value of IN.
    for (std::size_t i = from; i < e.args.size(); ++i) {
        if (i > from) out += ", ";
        out += expr(*e.args[i]);
    }
    return out;
}

std::string canonical(const Expr& e) {
    // Builds a structural key from the kind, lower-cased text and names, flags, cast type, and
    // each argument recursively. Two expressions with equal keys count as the same select item. A
    // subquery adds only a marker, not its content.
    std::string out = std::to_string(static_cast<int>(e.kind)) + "{" + toLowerAscii(e.text);
    for (const auto& name : e.names) out += "|" + toLowerAscii(name);
    if (e.negated) out += "!";
    if (e.distinct) out += "d";
    out += "/" + e.type.name + std::to_string(e.type.length);
    for (const auto& arg : e.args) out += "(" + canonical(*arg) + ")";
    if (e.select) out += "(select)";
    return out + "}";
}

}  // namespace standin::tsql
