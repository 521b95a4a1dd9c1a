// SELECT, FROM and ORDER BY, with SQL Server's rules for DISTINCT and UNION ordering.
#include <algorithm>

#include "tsql/Translator.h"

namespace standin::tsql {
namespace {

// Folds case only for ASCII letters. Bytes of 0x80 and above, as in UTF-8 sequences, must match
// exactly.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x < 0x80) x = static_cast<unsigned char>(std::tolower(x));
        if (y < 0x80) y = static_cast<unsigned char>(std::tolower(y));
        if (x != y) return false;
    }
    return true;
}

// True when any select item is * or alias.*.
bool hasStar(const QuerySpec& spec) {
    return std::any_of(spec.items.begin(), spec.items.end(),
                       [](const SelectItem& i) { return i.expr->kind == Expr::Kind::Star; });
}

bool columnsMatch(const Expr& order, const Expr& item) {
    if (order.kind != Expr::Kind::Column || item.kind != Expr::Kind::Column) return false;
    if (!sameName(order.names.back(), item.names.back())) return false;
    // An unqualified name on either side matches on the column name alone. ORDER BY name matches
    // o.name, but o.name does not match c.name.
    if (order.names.size() == 1 || item.names.size() == 1) return true;
    return sameName(order.names[order.names.size() - 2], item.names[item.names.size() - 2]);
}

// Index of the select item an ORDER BY item names, or -1.
int matchSelectItem(const Expr& order, const QuerySpec& spec) {
    // An integer item is a 1-based position. Zero, or a value past the list size, raises 108, as
    // in ORDER BY 3 with two items.
    if (order.kind == Expr::Kind::Integer) {
        long long position = std::atoll(order.text.c_str());
        if (position < 1 || position > static_cast<long long>(spec.items.size())) {
            raise(108, 15,
                  "The ORDER BY position number " + order.text +
                      " is out of range of the number of items in the select list.");
        }
        return static_cast<int>(position - 1);
    }
    // Aliases are tried first, so ORDER BY x picks a AS x even when another item is the column x.
    for (std::size_t i = 0; i < spec.items.size(); ++i) {
        const SelectItem& item = spec.items[i];
        if (order.kind == Expr::Kind::Column && order.names.size() == 1 && item.hasAlias &&
            sameName(item.alias, order.names[0])) {
            return static_cast<int>(i);
        }
    }
    // Next, a column is matched by name or any expression by its canonical key, so ORDER BY
    // len(name) matches the item LEN(Name).
    std::string key = canonical(order);
    for (std::size_t i = 0; i < spec.items.size(); ++i) {
        const Expr& item = *spec.items[i].expr;
        if (item.kind == Expr::Kind::Star) continue;
        if (columnsMatch(order, item) || canonical(item) == key) return static_cast<int>(i);
    }
    return -1;
}

std::string outputName(const SelectItem& item) {
    if (item.hasAlias) return item.alias;
    // An unaliased column is named after its last name part; any other unaliased expression gets
    // an empty name.
    if (item.expr->kind == Expr::Kind::Column) return item.expr->names.back();
    return "";
}

// The type an expression fixes for its column, where the front end must know it and
// SQLite keeps no declared type: datetime, money, decimal, float, bit.
std::string fixedType(const Expr& e) {
    if (e.kind == Expr::Kind::Cast) {
        const std::string& name = e.type.name;
        if (name == "datetime" || name == "smalldatetime") return "datetime";
        if (name == "money" || name == "smallmoney") return "money";
        if (name == "float" || name == "real") return "float";
        if (name == "decimal" || name == "numeric" || name == "bit") return typeText(e.type);
        return "";
    }
    // A decimal literal without an exponent gets the smallest decimal type that holds it, and
    // leading zeros don't count. 012.50 gives digits 2 and scale 2, so decimal(4,2); 0.5 gives
    // decimal(1,1).
    if (e.kind == Expr::Kind::Decimal && e.text.find_first_of("eE") == std::string::npos) {
        const std::size_t point = e.text.find('.');
        const std::string whole = e.text.substr(0, point);
        const int scale =
            point == std::string::npos ? 0 : static_cast<int>(e.text.size() - point - 1);
        const int digits =
            static_cast<int>(whole.size() - std::min(whole.find_first_not_of('0'), whole.size()));
        return "decimal(" + std::to_string(std::clamp(digits + scale, 1, 38)) + "," +
               std::to_string(std::min(scale, 38)) + ")";
    }
    if (e.kind == Expr::Kind::Function) {
        std::string name = e.text;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "getdate") return "datetime";
        // ISNULL and COALESCE take the type fixed by their first argument.
        if ((name == "isnull" || name == "coalesce") && !e.args.empty())
            return fixedType(*e.args[0]);
    }
    return "";
}

}  // namespace

std::string typeText(const TypeName& type) {
    if (type.name != "decimal" && type.name != "numeric") return type.name;
    // A missing precision becomes 18 and a larger one is cut to 38. The scale never exceeds the
    // precision, so numeric(50,60) gives decimal(38,38).
    const int precision = type.length > 0 ? std::min(type.length, 38) : 18;
    return "decimal(" + std::to_string(precision) + "," +
           std::to_string(std::min(type.scale, precision)) + ")";
}

std::vector<std::string> resultColumnTypes(const Select& select) {
    const QuerySpec& first = select.parts[0];
    // Only the first part of a UNION is read.
    if (hasStar(first)) return {};
    std::vector<std::string> types;
    for (const SelectItem& item : first.items) types.push_back(fixedType(*item.expr));
    return types;
}

std::string Translator::select(const Select& s) {
    // Runs before any part is translated, so ORDER BY errors are raised first.
    checkDistinctOrder(s);
    bool compound = s.parts.size() > 1;
    std::string out;
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
        if (i > 0) out += s.unionAll[i - 1] ? " UNION ALL " : " UNION ";
        // In a compound select, querySpec wraps each part's own TOP.
        out += querySpec(s.parts[i], compound);
    }
    out += orderBy(s);
    // A single query's TOP becomes a LIMIT after ORDER BY, so it limits the sorted rows.
    if (!compound && s.parts[0].top) out += " LIMIT " + expr(*s.parts[0].top);
    return out;
}

void Translator::checkDistinctOrder(const Select& s) {
    const QuerySpec& first = s.parts[0];
    bool compound = s.parts.size() > 1;
    // Only DISTINCT or compound selects constrain ORDER BY. A select list with * skips the check.
    if ((!compound && !first.distinct) || hasStar(first)) return;
    for (const OrderItem& item : s.orderBy) {
        if (matchSelectItem(*item.expr, first) >= 0) continue;
        if (compound) {
            raise(104, 16,
                  "ORDER BY items must appear in the select list if the statement "
                  "contains a UNION, INTERSECT or EXCEPT operator.");
        }
        raise(145, 15,
              "ORDER BY items must appear in the select list if SELECT DISTINCT "
              "is specified.");
    }
}

std::string Translator::orderBy(const Select& s) {
    if (s.orderBy.empty()) return "";
    const QuerySpec& first = s.parts[0];
    // For DISTINCT and UNION the sort refers to the matched item's position, which
    // checkDistinctOrder has ensured exists. SELECT DISTINCT a AS x … ORDER BY a becomes ORDER BY
    // 1.
    bool byPosition = (s.parts.size() > 1 || first.distinct) && !hasStar(first);
    std::string out = " ORDER BY ";
    for (std::size_t i = 0; i < s.orderBy.size(); ++i) {
        const OrderItem& item = s.orderBy[i];
        if (i > 0) out += ", ";
        if (byPosition) {
            out += std::to_string(matchSelectItem(*item.expr, first) + 1);
        } else {
            std::string term = expr(*item.expr);
            bool simple =
                item.expr->kind == Expr::Kind::Column || item.expr->kind == Expr::Kind::Integer;
            // Any term other than a bare column or number is parenthesised, so COLLATE applies to
            // the whole term.
            out += simple ? term : "(" + term + ")";
        }
        // Every ORDER BY term sorts with TSQL_CI.
        out += " COLLATE TSQL_CI";
        if (item.descending) out += " DESC";
    }
    return out;
}

std::string Translator::querySpec(const QuerySpec& spec, bool wrapTop) {
    std::string out = spec.distinct ? "SELECT DISTINCT " : "SELECT ";
    for (std::size_t i = 0; i < spec.items.size(); ++i) {
        if (i > 0) out += ", ";
        out += selectItem(spec.items[i]);
    }
    if (!spec.from.empty()) out += " FROM " + fromList(spec.from);
    if (spec.where) out += " WHERE " + expr(*spec.where);
    if (!spec.groupBy.empty()) {
        out += " GROUP BY ";
        for (std::size_t i = 0; i < spec.groupBy.size(); ++i) {
            if (i > 0) out += ", ";
            // Each grouping expression gets TSQL_CI, so text that differs only in case or trailing
            // blanks forms one group.
            out += "(" + expr(*spec.groupBy[i]) + ") COLLATE TSQL_CI";
        }
    }
    if (spec.having) out += " HAVING " + expr(*spec.having);
    // The part is wrapped as SELECT * FROM (… LIMIT n), keeping its TOP inside that part of the
    // UNION.
    if (wrapTop && spec.top) out = "SELECT * FROM (" + out + " LIMIT " + expr(*spec.top) + ")";
    return out;
}

std::string Translator::selectItem(const SelectItem& item) {
    const Expr& e = *item.expr;
    if (e.kind == Expr::Kind::Star) {
        // A bare * passes through; alias.* keeps only the last name part.
        if (e.names.empty()) return "*";
        return quoteIdentifier(e.names.back()) + ".*";
    }
    std::string name = quoteIdentifier(outputName(item));
    // A bare column keeps its declared type and collation; anything else gets TSQL_CI
    // so that DISTINCT, UNION and outer queries compare it as SQL Server would.
    if (e.kind == Expr::Kind::Column) return expr(e) + " AS " + name;
    return "(" + expr(e) + ") COLLATE TSQL_CI AS " + name;
}

std::string Translator::fromList(const std::vector<FromItem>& from) {
    std::string out;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (i > 0) out += ", ";
        out += tableSource(from[i].first);
        // Each FROM item's joins follow its first source, and FROM items are joined by commas.
        for (const Join& join : from[i].joins) {
            switch (join.type) {
                case JoinType::Inner: out += " INNER JOIN "; break;
                case JoinType::Left: out += " LEFT JOIN "; break;
                case JoinType::Right: out += " RIGHT JOIN "; break;
                case JoinType::Full: out += " FULL JOIN "; break;
                case JoinType::Cross: out += " CROSS JOIN "; break;
            }
            out += tableSource(join.table);
            if (join.on) out += " ON " + expr(*join.on);
        }
    }
    return out;
}

std::string Translator::tableSource(const TableSource& source) {
    if (source.derived) {
        // A derived table is always emitted with its alias.
        return "(" + select(*source.derived) + ") AS " + quoteIdentifier(source.alias);
    }
    // A table without an alias is aliased to its own name, so references like Orders.id still
    // resolve after the name is replaced by the engine's table.
    std::string alias = source.alias.empty() ? source.name.name : source.alias;
    return table(source.name) + " AS " + quoteIdentifier(alias);
}

}  // namespace standin::tsql
