// The public entry points: parseBatch, translate, statementText; DML and DDL translation.
#include "tsql/Translate.h"

#include <cctype>

#include "tsql/Functions.h"
#include "tsql/Parser.h"
#include "tsql/Text.h"
#include "tsql/Translator.h"

namespace standin::tsql {
namespace {

// The source in FROM that an UPDATE/DELETE target names (by alias or table name).
const TableSource* findTargetSource(const std::vector<FromItem>& from, const ObjectName& target) {
    // A target qualified by database or schema never matches a FROM source, so the statement then
    // falls back to the target name as written.
    if (!target.database.empty() || !target.schema.empty()) return nullptr;
    // A source matches by its alias when it has one, otherwise by its table name, compared
    // case-insensitively. Derived tables never match. For example, FROM dbo.Orders o matches
    // target o but not target Orders.
    auto matches = [&](const TableSource& s) {
        const std::string& name = s.alias.empty() ? s.name.name : s.alias;
        return !s.derived && compareCaseInsensitive(name, target.name) == 0;
    };
    // Checks each FROM item's first source and then its joins, in order, so the first match wins
    // when a name occurs twice.
    for (const FromItem& item : from) {
        if (matches(item.first)) return &item.first;
        for (const Join& join : item.joins) {
            if (matches(join.table)) return &join.table;
        }
    }
    return nullptr;
}

// Visitor used with std::visit over a parsed node. DML nodes become SQLite text through sql_.
// CREATE TABLE gets its defaults translated. Every other node is returned unchanged. Any
// TranslateError propagates out to translate().
class StatementTranslator {
public:
    explicit StatementTranslator(const Catalog& catalog) : catalog_(catalog), sql_(catalog) {}

    Translated operator()(const Select& select) {
        // Column types are derived from the T-SQL select, not from the generated SQL. They are
        // empty when the first part's select list holds a *.
        DataStatement out{DataStatement::Kind::Select, sql_.select(select), {}, {}};
        out.columnTypes = resultColumnTypes(select);
        return out;
    }

    Translated operator()(const InsertStmt& insert) {
        // sql_.table raises 208 for an unresolved target before any other part of the statement is
        // built.
        std::string out = "INSERT INTO " + sql_.table(insert.target);
        if (!insert.columns.empty()) {
            out += " (";
            for (std::size_t i = 0; i < insert.columns.size(); ++i) {
                out += (i ? ", " : "") + quoteIdentifier(insert.columns[i]);
            }
            out += ")";
        }
        if (insert.defaultValues) {
            out += " DEFAULT VALUES";
        } else if (insert.select) {
            out += " " + sql_.select(*insert.select);
        } else {
            out += " VALUES ";
            // Each row becomes its own parenthesised tuple, so two rows give VALUES (1, 'a'), (2,
            // 'b').
            for (std::size_t r = 0; r < insert.rows.size(); ++r) {
                out += r ? ", (" : "(";
                for (std::size_t i = 0; i < insert.rows[r].size(); ++i) {
                    out += (i ? ", " : "") + sql_.expr(*insert.rows[r][i]);
                }
                out += ")";
            }
        }
        return DataStatement{DataStatement::Kind::Insert, out, insert.target, {}};
    }

    Translated operator()(const UpdateStmt& update) {
        const TableSource* source = findTargetSource(update.from, update.target);
        // When the target names a FROM source, the written table is that source's name. For
        // example, UPDATE o … FROM Orders o updates Orders.
        ObjectName target = source ? source->name : update.target;
        std::string sqliteTable = sql_.table(target);
        std::string out;
        if (update.from.empty()) {
            // Aliasing the table to the target name lets qualified references such as Orders.col
            // in SET and WHERE resolve against the updated table.
            out = "UPDATE " + sqliteTable + " AS " + quoteIdentifier(target.name) + " SET ";
            for (std::size_t i = 0; i < update.assignments.size(); ++i) {
                const Assignment& a = update.assignments[i];
                out += (i ? ", " : "") + quoteIdentifier(a.column) + " = " + sql_.expr(*a.value);
            }
            if (update.where) out += " WHERE " + sql_.expr(*update.where);
        } else {
            out = updateWithFrom(update, source, target, sqliteTable);
        }
        return DataStatement{DataStatement::Kind::Update, out, target, {}};
    }

    Translated operator()(const DeleteStmt& del) {
        const TableSource* source = findTargetSource(del.from, del.target);
        ObjectName target = source ? source->name : del.target;
        std::string sqliteTable = sql_.table(target);
        // Built once and reused inside the subqueries of the FROM forms.
        std::string where = del.where ? " WHERE " + sql_.expr(*del.where) : "";
        std::string out;
        if (del.from.empty()) {
            out = "DELETE FROM " + sqliteTable + " AS " + quoteIdentifier(target.name) + where;
        } else if (source) {
            std::string alias = source->alias.empty() ? source->name.name : source->alias;
            out = "DELETE FROM " + sqliteTable + " WHERE rowid IN (SELECT " +
                  quoteIdentifier(alias) + ".rowid FROM " + sql_.fromList(del.from) + where + ")";
        } else {
            // The outer table keeps the target name as its alias, so a WHERE inside EXISTS can
            // refer to it. A row is deleted when the FROM and WHERE yield at least one row for it.
            out = "DELETE FROM " + sqliteTable + " AS " + quoteIdentifier(target.name) +
                  " WHERE EXISTS (SELECT 1 FROM " + sql_.fromList(del.from) + where + ")";
        }
        return DataStatement{DataStatement::Kind::Delete, out, target, {}};
    }

    Translated operator()(const CreateTableStmt& create) {
        // Copied so the defaults can be filled in. create.defaults is indexed by column position,
        // so it needs an entry for each column.
        CreateTable definition = create.definition;
        for (std::size_t i = 0; i < definition.columns.size(); ++i) {
            if (create.defaults[i]) {
                // The parentheses keep an operator expression a single term wherever defaultSql is
                // placed.
                definition.columns[i].defaultSql = "(" + sql_.expr(*create.defaults[i]) + ")";
            }
        }
        return definition;
    }

    // Every other statement type (DROP, USE, transactions, SET, BACKUP, RESTORE …) needs no
    // catalogue lookup and is returned as the Translated alternative of the same type.
    template <typename Other>
    Translated operator()(const Other& statement) {
        return statement;
    }

private:
    const Catalog& catalog_;
    // Translates expressions, selects, FROM lists and table names, resolving tables through the
    // same catalogue.
    Translator sql_;

    std::string updateWithFrom(const UpdateStmt& update, const TableSource* source,
                               const ObjectName& target, const std::string& sqliteTable) {
        // The FROM list and WHERE are translated once, then reused in each SET subquery and in the
        // outer filter.
        std::string from = sql_.fromList(update.from);
        std::string where = update.where ? " WHERE " + sql_.expr(*update.where) : "";
        std::string out = "UPDATE " + sqliteTable + " AS ";
        if (source) {
            std::string alias = source->alias.empty() ? source->name.name : source->alias;
            // The outer table is aliased __target so that the FROM's own alias for the same table
            // stays distinct. This condition ties each subquery row back to the row being updated.
            std::string rowMatch =
                quoteIdentifier(alias) + ".rowid = " + quoteIdentifier("__target") + ".rowid";
            std::string condition =
                where.empty() ? " WHERE " + rowMatch : where + " AND " + rowMatch;
            out += quoteIdentifier("__target") + " SET ";
            for (std::size_t i = 0; i < update.assignments.size(); ++i) {
                const Assignment& a = update.assignments[i];
                // Each value is a correlated scalar subquery over the full FROM. When the join
                // yields several rows for one target row, SQLite takes the first.
                out += (i ? ", " : "") + quoteIdentifier(a.column) + " = (SELECT " +
                       sql_.expr(*a.value) + " FROM " + from + condition + ")";
            }
            // The outer filter restricts the update to target rows that the FROM and WHERE select.
            // Rows without a match keep their values instead of being set to NULL.
            return out + " WHERE rowid IN (SELECT " + quoteIdentifier(alias) + ".rowid FROM " +
                   from + where + ")";
        }
        // The target is not among the FROM sources, so the outer alias is the target name. This
        // lets WHERE refer to the updated row, which makes each value subquery and the EXISTS
        // guard correlated.
        out += quoteIdentifier(target.name) + " SET ";
        for (std::size_t i = 0; i < update.assignments.size(); ++i) {
            const Assignment& a = update.assignments[i];
            out += (i ? ", " : "") + quoteIdentifier(a.column) + " = (SELECT " +
                   sql_.expr(*a.value) + " FROM " + from + where + ")";
        }
        // Rows for which the FROM and WHERE yield nothing are left untouched.
        return out + " WHERE EXISTS (SELECT 1 FROM " + from + where + ")";
    }
};

}  // namespace

std::string quoteIdentifier(const std::string& name) {
    // Backticks make the name one SQLite identifier.
    return text::quoted(name, '`');
}

std::string quoteString(const std::string& text) {
    return text::quoted(text, '\'');
}

std::string writtenName(const ObjectName& name) {
    // When a database is given, the schema slot is still written, so an empty schema comes out as
    // db..name.
    if (!name.database.empty()) return name.database + "." + name.schema + "." + name.name;
    if (!name.schema.empty()) return name.schema + "." + name.name;
    return name.name;
}

std::string Translator::table(const ObjectName& name) const {
    std::optional<std::string> resolved = catalog_.resolveTable(name);
    // raise throws, so the dereference below runs only for a resolved name.
    if (!resolved) raise(208, 16, "Invalid object name '" + writtenName(name) + "'.");
    return quoteIdentifier(*resolved);  // the engine's table name, as one identifier
}

ParsedBatch parseBatch(const std::string& sqlUtf8) {
    ParsedBatch batch;
    std::vector<Token> tokens;
    // A lexer error becomes a severity 15 message carrying the lexer's number, text and line, with
    // no statements.
    if (auto lexError = tokenize(sqlUtf8, tokens)) {
        ServerMessage m;
        m.number = lexError->number;
        m.severity = 15;
        m.text = lexError->text;
        m.line = lexError->line;
        batch.syntaxError = m;
        return batch;
    }
    try {
        batch.statements = Parser(sqlUtf8, std::move(tokens)).parseAll();
    } catch (const SyntaxError& error) {
        // A syntax error discards every statement already parsed, so nothing in the batch runs.
        batch.statements.clear();
        batch.syntaxError = error.message;
    }
    return batch;
}

std::variant<Translated, ServerMessage> translate(const ParsedStatement& statement,
                                                  const Catalog& catalog) {
    try {
        // A fresh translator is built for each call, so each statement is translated against the
        // catalogue as it is at that moment.
        StatementTranslator translator(catalog);
        return std::visit(translator, statement.node);
    } catch (const TranslateError& error) {
        ServerMessage m = error.message;
        // raise sites don't know the statement's position, so the line is added here.
        m.line = statement.line;
        return m;
    }
}

std::string statementText(const ParsedStatement& statement) {
    return statement.text;
}

}  // namespace standin::tsql
