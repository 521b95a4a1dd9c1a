#pragma once
// The parsed form of the T-SQL subset. Nodes are immutable once parsed.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tsql/Translate.h"

namespace standin::tsql {

struct Select;
struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;
using SelectPtr = std::shared_ptr<const Select>;

struct TypeName {
    std::string name;  // lower case
    int length = 0;    // 0 = not given, -1 = max
    int scale = 0;
};

struct Expr {
    enum class Kind {
        Null,
        Integer,
        Decimal,
        String,
        Column,
        Variable,
        Star,
        Unary,
        Binary,
        Like,
        Between,
        InList,
        InSelect,
        Exists,
        IsNull,
        Case,
        Cast,
        Function,
        Subquery,
    };
    Kind kind = Kind::Null;
    std::string text;                // literal value, operator, function name as written
    std::vector<std::string> names;  // column parts as written
    std::vector<ExprPtr> args;       // operands; Case: [operand?] when/then pairs [else]
    SelectPtr select;                // InSelect, Exists, Subquery
    TypeName type;                   // Cast
    bool negated = false;            // NOT LIKE / NOT IN / NOT BETWEEN / IS NOT NULL
    bool unicode = false;            // N'...'
    bool distinct = false;           // count(distinct x)
    bool hasOperand = false;         // simple CASE
    bool hasElse = false;
};

struct SelectItem {
    ExprPtr expr;  // Star for * and t.*
    std::string alias;
    bool hasAlias = false;
};

struct TableSource {
    ObjectName name;    // a named table …
    SelectPtr derived;  // … or a derived table
    std::string alias;  // as written; empty when none
};

enum class JoinType { Inner, Left, Right, Full, Cross };

struct Join {
    JoinType type = JoinType::Inner;
    TableSource table;
    ExprPtr on;
};

// One comma-separated item of FROM: a table followed by its joins.
struct FromItem {
    TableSource first;
    std::vector<Join> joins;
};

struct QuerySpec {
    bool distinct = false;
    ExprPtr top;
    std::vector<SelectItem> items;
    std::vector<FromItem> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

struct Select {
    std::vector<QuerySpec> parts;  // joined by UNION [ALL]
    std::vector<bool> unionAll;    // parts.size() - 1 entries
    std::vector<OrderItem> orderBy;
};

struct InsertStmt {
    ObjectName target;
    std::vector<std::string> columns;
    std::vector<std::vector<ExprPtr>> rows;
    SelectPtr select;
    bool defaultValues = false;
};

struct Assignment {
    std::string column;
    ExprPtr value;
};

struct UpdateStmt {
    ObjectName target;  // may name an alias of FROM
    std::vector<Assignment> assignments;
    std::vector<FromItem> from;
    ExprPtr where;
};

struct DeleteStmt {
    ObjectName target;  // may name an alias of FROM
    std::vector<FromItem> from;
    ExprPtr where;
};

struct CreateTableStmt {
    CreateTable definition;         // defaultSql still empty
    std::vector<ExprPtr> defaults;  // one per column, null when none
};

using StatementNode =
    std::variant<Select, InsertStmt, UpdateStmt, DeleteStmt, CreateTableStmt, DropTable,
                 CreateDatabase, DropDatabase, AlterDatabase, UseDatabase, BeginTran, CommitTran,
                 RollbackTran, WaitForDelay, ExecProcedure, SetOption, RaiseError, BackupDatabase,
                 RestoreDatabase>;

class ParsedStatement {
public:
    StatementNode node;
    std::string text;
    int line = 1;
};

}  // namespace standin::tsql
