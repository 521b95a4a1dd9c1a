// CREATE/DROP TABLE, CREATE/DROP/ALTER DATABASE.
#include "tsql/Parser.h"

namespace standin::tsql {

// Only TABLE and DATABASE may follow CREATE; `fail()` is noreturn, so no return is needed after
// it.
StatementNode Parser::parseCreate() {
    expectKeyword("CREATE");
    if (acceptKeyword("TABLE")) return parseCreateTable();
    if (acceptKeyword("DATABASE")) return parseCreateDatabase();
    fail();
}

StatementNode Parser::parseDrop(std::vector<StatementNode>& extra) {
    expectKeyword("DROP");
    bool table = acceptKeyword("TABLE");
    // Without TABLE, DATABASE is required, so a bare `DROP x` fails here.
    if (!table) expectKeyword("DATABASE");
    if (!table) {
        DropDatabase drop;
        do {
            // `DROP DATABASE a, b` stays one statement that holds both names.
            drop.names.push_back(expectIdentifier());
        } while (acceptSymbol(","));
        return drop;
    }
    // `DROP TABLE a, b` returns the statement for `a` and pushes one for `b` into `extra`, so each
    // table becomes its own statement.
    DropTable first{parseObjectName()};
    while (acceptSymbol(",")) extra.push_back(DropTable{parseObjectName()});
    return first;
}

CreateTableStmt Parser::parseCreateTable() {
    CreateTableStmt table;
    table.definition.table = parseObjectName();
    expectSymbol("(");
    do {
        // Column names lex as identifiers, while CONSTRAINT, PRIMARY, FOREIGN, UNIQUE and CHECK
        // lex as keywords and lead to table-level constraints.
        if (isIdentifier()) {
            parseColumnDefinition(table);
        } else {
            parseTableConstraint(table);
        }
    } while (acceptSymbol(","));
    expectSymbol(")");
    // A filegroup given with ON or TEXTIMAGE_ON is consumed and not stored.
    if (acceptKeyword("ON")) {
        if (!acceptKeyword("PRIMARY")) expectIdentifier();
    }
    if (acceptWord("TEXTIMAGE_ON")) {
        if (!acceptKeyword("PRIMARY")) expectIdentifier();
    }
    // A table made only of constraints, with no columns, is rejected.
    if (table.definition.columns.empty()) fail();
    return table;
}

void Parser::parseColumnDefinition(CreateTableStmt& table) {
    ColumnDef column;
    column.name = expectIdentifier();
    TypeName type = parseTypeName();
    column.type = type.name;
    column.length = type.length;
    column.scale = type.scale;
    ExprPtr def;
    while (!isSymbol(",") && !isSymbol(")")) parseColumnConstraint(table, column, def);
    // Applied after every constraint has been read, so a primary-key column is non-nullable even
    // when written `PRIMARY KEY NULL`.
    if (column.primaryKey) column.nullable = false;
    table.definition.columns.push_back(std::move(column));
    // `defaults` stays index-parallel to `columns`; the entry is null when the column has no
    // DEFAULT.
    table.defaults.push_back(def);
}

void Parser::parseColumnConstraint(CreateTableStmt& table, ColumnDef& column, ExprPtr& def) {
    std::string constraintName;
    if (acceptKeyword("CONSTRAINT")) constraintName = expectIdentifier();
    if (acceptKeyword("NULL")) {
        column.nullable = true;
    } else if (acceptKeyword("NOT")) {
        if (acceptKeyword("FOR")) {
            expectKeyword("REPLICATION");
        } else {
            expectKeyword("NULL");
            column.nullable = false;
        }
    } else if (acceptKeyword("DEFAULT")) {
        // Only a unary-level expression is read, so a following `NOT NULL` is left for the next
        // constraint. `DEFAULT 1 + 2` fails on `+`; it must be written `DEFAULT (1 + 2)`.
        def = parseUnary();
    } else if (acceptKeyword("IDENTITY")) {
        column.identity = true;
        // Any IDENTITY seed and increment are skipped unread.
        if (isSymbol("(")) skipParenthesized();
    } else if (acceptKeyword("PRIMARY")) {
        expectKeyword("KEY");
        if (!acceptKeyword("CLUSTERED")) acceptKeyword("NONCLUSTERED");
        column.primaryKey = true;
        // A column-level PRIMARY KEY sets the table key to this single column, replacing any key
        // set earlier.
        table.definition.primaryKey = {column.name};
        table.definition.primaryKeyName = constraintName;
    } else if (acceptKeyword("UNIQUE")) {
        if (!acceptKeyword("CLUSTERED")) acceptKeyword("NONCLUSTERED");
    } else if (acceptKeyword("FOREIGN")) {
        expectKeyword("KEY");
        expectKeyword("REFERENCES");
        table.definition.foreignKeys.push_back(parseReferences(constraintName, {column.name}));
    } else if (acceptKeyword("REFERENCES")) {
        table.definition.foreignKeys.push_back(parseReferences(constraintName, {column.name}));
    } else if (acceptKeyword("CHECK")) {
        // The CHECK condition is skipped unread, and no check is recorded.
        skipParenthesized();
    } else if (acceptKeyword("COLLATE")) {
        expectIdentifier();
    } else if (!acceptKeyword("ROWGUIDCOL")) {
        fail();
    }
}

void Parser::parseTableConstraint(CreateTableStmt& table) {
    std::string constraintName;
    if (acceptKeyword("CONSTRAINT")) constraintName = expectIdentifier();
    if (acceptKeyword("PRIMARY")) {
        expectKeyword("KEY");
        if (!acceptKeyword("CLUSTERED")) acceptKeyword("NONCLUSTERED");
        // A table-level key replaces any key set earlier, including one from a column constraint.
        table.definition.primaryKey = parseColumnList();
        table.definition.primaryKeyName = constraintName;
    } else if (acceptKeyword("FOREIGN")) {
        expectKeyword("KEY");
        std::vector<std::string> columns = parseColumnList();
        expectKeyword("REFERENCES");
        table.definition.foreignKeys.push_back(parseReferences(constraintName, columns));
    } else if (acceptKeyword("UNIQUE")) {
        if (!acceptKeyword("CLUSTERED")) acceptKeyword("NONCLUSTERED");
        // UNIQUE columns are checked for syntax, then dropped.
        parseColumnList();
    } else if (acceptKeyword("CHECK")) {
        skipParenthesized();
    } else {
        fail();
    }
}

ForeignKeyDef Parser::parseReferences(std::string name, std::vector<std::string> columns) {
    ForeignKeyDef fk;
    fk.name = std::move(name);
    fk.columns = std::move(columns);
    fk.refTable = parseObjectName();
    if (isSymbol("(")) fk.refColumns = parseColumnList();
    // When referenced columns are given, their count must match the local columns; when omitted,
    // `refColumns` stays empty.
    if (!fk.refColumns.empty() && fk.refColumns.size() != fk.columns.size()) fail();
    // Any number of ON DELETE or ON UPDATE actions are checked for syntax and discarded; only
    // names, columns and the referenced table are kept.
    while (acceptKeyword("ON")) {
        if (!acceptKeyword("DELETE")) expectKeyword("UPDATE");
        if (acceptKeyword("CASCADE") || acceptWord("NO")) {
            acceptWord("ACTION");
        } else {
            expectKeyword("SET");
            if (!acceptKeyword("NULL")) expectKeyword("DEFAULT");
        }
    }
    if (acceptKeyword("NOT")) {
        expectKeyword("FOR");
        expectKeyword("REPLICATION");
    }
    return fk;
}

CreateDatabase Parser::parseCreateDatabase() {
    CreateDatabase create;
    create.name = expectIdentifier();
    if (acceptKeyword("ON")) {
        acceptKeyword("PRIMARY");
        // Only the first data file spec is kept; any further ones are parsed and discarded.
        create.data = parseFileSpec();
        while (acceptSymbol(",")) parseFileSpec();
    }
    if (acceptWord("LOG")) {
        expectKeyword("ON");
        // Only the first log file spec is kept, as with the data files.
        create.log = parseFileSpec();
        while (acceptSymbol(",")) parseFileSpec();
    }
    if (acceptKeyword("COLLATE")) expectIdentifier();
    return create;
}

DatabaseFile Parser::parseFileSpec() {
    expectSymbol("(");
    DatabaseFile file;
    do {
        if (!isIdentifier() && cur().kind != TokenKind::Keyword) fail();
        std::string option = cur().upper;
        advance();
        expectSymbol("=");
        const Token& value = cur();
        // A value may be any token except a symbol or the end, so NAME accepts an identifier or a
        // string.
        if (value.kind == TokenKind::End || value.kind == TokenKind::Symbol) fail();
        if (option == "NAME") file.logicalName = value.text;
        if (option == "FILENAME") {
            // FILENAME alone must be a string literal.
            if (value.kind != TokenKind::String) fail();
            file.fileName = value.text;
        }
        advance();
        // Skips a size unit after the value; for example `SIZE = 10 MB` or `FILEGROWTH = 10 %`.
        if (isIdentifier() || isSymbol("%")) advance();  // size unit: KB, MB, GB, TB, %
    } while (acceptSymbol(","));
    expectSymbol(")");
    return file;
}

AlterDatabase Parser::parseAlterDatabase() {
    expectKeyword("ALTER");
    expectKeyword("DATABASE");
    AlterDatabase alter;
    alter.name = expectIdentifier();
    expectKeyword("SET");
    // Upper-cased words are joined with single spaces until `;`, WITH or the start of the next
    // statement: `SET RECOVERY simple` stores "RECOVERY SIMPLE".
    while (!atEnd() && !isSymbol(";") && !isKeyword("WITH") && !startsStatement()) {
        // Any symbol, including `=` and `,`, ends the parse with an error, so only space-separated
        // word options are accepted.
        if (isSymbol(",") || cur().kind == TokenKind::Symbol) fail();
        alter.option += (alter.option.empty() ? "" : " ") + cur().upper;
        advance();
    }
    if (alter.option.empty()) fail();
    if (acceptKeyword("WITH")) {
        if (acceptWord("NO_WAIT")) {
            alter.termination = "NO_WAIT";
        } else {
            expectKeyword("ROLLBACK");
            // Both `ROLLBACK AFTER n [SECONDS]` and `ROLLBACK IMMEDIATE` store "ROLLBACK
            // IMMEDIATE"; the seconds count is consumed and not kept.
            if (acceptWord("AFTER")) {
                if (cur().kind != TokenKind::Number) fail();
                advance();
                acceptWord("SECONDS");
            } else {
                expectWord("IMMEDIATE");
            }
            alter.termination = "ROLLBACK IMMEDIATE";
        }
    }
    return alter;
}

}  // namespace standin::tsql
