#pragma once
// Turns parsed statements into SQLite SQL. Internal to standin_tsql.
#include <string>

#include "tsql/Ast.h"

namespace standin::tsql {

// Thrown inside the translator only; translate() turns it into its result.
struct TranslateError {
    ServerMessage message;
};

std::string quoteIdentifier(const std::string& name);
std::string quoteString(const std::string& text);
// "db..t", "dbo.t", "t": the name as SQL Server prints it in messages.
std::string writtenName(const ObjectName& name);

class Translator {
public:
    explicit Translator(const Catalog& catalog) : catalog_(catalog) {}

    std::string select(const Select& select);         // TranslateSelect.cpp
    std::string expr(const Expr& e);                  // TranslateExpr.cpp
    std::string table(const ObjectName& name) const;  // resolved SQLite table
    std::string fromList(const std::vector<FromItem>& from);

private:
    const Catalog& catalog_;

    std::string querySpec(const QuerySpec& spec, bool wrapTop);
    std::string selectItem(const SelectItem& item);
    std::string tableSource(const TableSource& source);
    std::string orderBy(const Select& select);
    std::string compoundOrderTerm(const Select& select, const OrderItem& item);
    void checkDistinctOrder(const Select& select);

    std::string binary(const Expr& e);
    std::string comparison(const std::string& op, const Expr& left, const Expr& right);
    std::string comparedOperand(const Expr& operand, const Expr& other);
    std::string predicate(const Expr& e);
    std::string caseExpr(const Expr& e);
    std::string cast(const Expr& e);
    std::string function(const Expr& e);
    std::string aggregate(const Expr& e, const std::string& lowerName);
    std::string variable(const Expr& e);
    std::string column(const Expr& e);
    std::string args(const Expr& e, std::size_t from = 0);
};

[[noreturn]] void raise(int number, int severity, const std::string& text);

// The T-SQL types a SELECT's result columns have where SQLite cannot tell them
// (see DataStatement::columnTypes).
std::vector<std::string> resultColumnTypes(const Select& select);
// "decimal(p,s)" for a decimal/numeric type, the type's name otherwise.
std::string typeText(const TypeName& type);

// Case-insensitive structural text of an expression, for matching ORDER BY items.
std::string canonical(const Expr& e);

}  // namespace standin::tsql
