// INSERT, UPDATE, DELETE and the FROM clause they share with SELECT.
#include "tsql/Parser.h"

namespace standin::tsql {

InsertStmt Parser::parseInsert() {
    expectKeyword("INSERT");
    // INTO is optional.
    acceptKeyword("INTO");
    InsertStmt insert;
    insert.target = parseObjectName();
    // A parenthesis directly followed by SELECT begins a parenthesized query, not a column list.
    // `INSERT t (a, b) VALUES ...` takes the list, while `INSERT t (SELECT ...)` goes to the query
    // branch below.
    if (isSymbol("(") && !isKeywordAt(1, "SELECT")) insert.columns = parseColumnList();
    if (acceptKeyword("VALUES")) {
        do {
            expectSymbol("(");
            std::vector<ExprPtr> row;
            do {
                // DEFAULT as a value inside a VALUES row is rejected.
                if (acceptKeyword("DEFAULT")) fail();
                row.push_back(parseExpr());
            } while (acceptSymbol(","));
            expectSymbol(")");
            // Rows are stored as written; their lengths are not compared to each other or to the
            // column list here.
            insert.rows.push_back(std::move(row));
        } while (acceptSymbol(","));
    } else if (acceptKeyword("DEFAULT")) {
        expectKeyword("VALUES");
        insert.defaultValues = true;
    } else if (isKeyword("SELECT")) {
        insert.select = parseSelect();
    } else if (acceptSymbol("(")) {
        insert.select = parseSelect();
        expectSymbol(")");
    } else {
        fail();
    }
    return insert;
}

UpdateStmt Parser::parseUpdate() {
    expectKeyword("UPDATE");
    UpdateStmt update;
    update.target = parseObjectName();
    expectKeyword("SET");
    do {
        // The target may be qualified, but only its final part is kept as the column, so `SET t.c
        // = 1` assigns `c`.
        std::vector<std::string> parts = parseNameParts();
        if (parts.back().empty()) fail();
        expectSymbol("=");
        update.assignments.push_back(Assignment{parts.back(), parseExpr()});
    } while (acceptSymbol(","));
    if (acceptKeyword("FROM")) update.from = parseFromList();
    if (acceptKeyword("WHERE")) update.where = parseExpr();
    return update;
}

DeleteStmt Parser::parseDelete() {
    expectKeyword("DELETE");
    // The first FROM is optional noise; a second FROM, handled below, introduces the join source
    // list.
    acceptKeyword("FROM");
    DeleteStmt del;
    del.target = parseObjectName();
    if (acceptKeyword("FROM")) del.from = parseFromList();
    if (acceptKeyword("WHERE")) del.where = parseExpr();
    return del;
}

std::vector<FromItem> Parser::parseFromList() {
    std::vector<FromItem> items;
    do {
        items.push_back(parseFromItem());
    } while (acceptSymbol(","));
    return items;
}

// Joins chain left to right on `first`: `a JOIN b ON x CROSS JOIN c` gives first = a and the joins
// [b with x, c].
FromItem Parser::parseFromItem() {
    FromItem item;
    item.first = parseTableSource();
    while (true) {
        Join join;
        if (acceptKeyword("JOIN")) {
            join.type = JoinType::Inner;
        } else if (acceptKeyword("INNER")) {
            join.type = JoinType::Inner;
            expectKeyword("JOIN");
        } else if (isKeyword("LEFT") || isKeyword("RIGHT") || isKeyword("FULL")) {
            // The keyword is read before `advance()` consumes it; OUTER is optional after LEFT,
            // RIGHT and FULL.
            join.type = isKeyword("LEFT")    ? JoinType::Left
                        : isKeyword("RIGHT") ? JoinType::Right
                                             : JoinType::Full;
            advance();
            acceptKeyword("OUTER");
            expectKeyword("JOIN");
        } else if (acceptKeyword("CROSS")) {
            join.type = JoinType::Cross;
            expectKeyword("JOIN");
        } else {
            break;
        }
        join.table = parseTableSource();
        // CROSS JOIN takes no ON clause; every other join type requires one.
        if (join.type != JoinType::Cross) {
            expectKeyword("ON");
            join.on = parseExpr();
        }
        item.joins.push_back(std::move(join));
    }
    return item;
}

TableSource Parser::parseTableSource() {
    TableSource source;
    if (acceptSymbol("(")) {
        // A parenthesized table source must be a SELECT and must carry an alias.
        if (!isKeyword("SELECT")) fail();
        source.derived = parseSelect();
        expectSymbol(")");
        source.alias = parseOptionalAlias(false);
        if (source.alias.empty()) fail();
        return source;
    }
    source.name = parseObjectName();
    source.alias = parseOptionalAlias(false);
    // Table hints such as `WITH (NOLOCK)` are skipped unread, but only when the next token's text
    // is `(`.
    if (isKeyword("WITH") && peekToken(1).text == "(") {
        advance();
        skipParenthesized();
    }
    return source;
}

std::vector<std::string> Parser::parseColumnList() {
    expectSymbol("(");
    std::vector<std::string> columns;
    do {
        columns.push_back(expectIdentifier());
        // ASC or DESC after each name is accepted and dropped; this list also serves PRIMARY KEY
        // and UNIQUE.
        if (!acceptKeyword("ASC")) acceptKeyword("DESC");
    } while (acceptSymbol(","));
    expectSymbol(")");
    return columns;
}

// Skips tokens up to the matching close parenthesis by counting nesting: `(a(b)c)` moves the depth
// 1, 2, 1, 0. Reaching End first fails.
void Parser::skipParenthesized() {
    expectSymbol("(");
    int depth = 1;
    while (depth > 0) {
        if (atEnd()) fail();
        if (isSymbol("(")) ++depth;
        if (isSymbol(")")) --depth;
        advance();
    }
}

}  // namespace standin::tsql
