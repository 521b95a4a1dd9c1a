// SELECT: query specifications joined by UNION [ALL], then ORDER BY.
#include "tsql/Parser.h"

namespace standin::tsql {

// Parses a whole SELECT. unionAll[i] records whether the UNION between parts[i] and parts[i + 1]
// carried ALL, so it always holds one entry fewer than parts. ORDER BY is read only once, after
// the last part, so it belongs to the whole union rather than to one query specification.
SelectPtr Parser::parseSelect() {
    enter();
    auto select = std::make_shared<Select>();
    select->parts.push_back(parseQuerySpec());
    while (acceptKeyword("UNION")) {
        select->unionAll.push_back(acceptKeyword("ALL"));
        select->parts.push_back(parseQuerySpec());
    }
    if (acceptKeyword("ORDER")) {
        expectKeyword("BY");
        select->orderBy = parseOrderBy();
    }
    leave();
    return select;
}

QuerySpec Parser::parseQuerySpec() {
    expectKeyword("SELECT");
    QuerySpec spec;
    if (acceptKeyword("DISTINCT")) {
        spec.distinct = true;
    } else {
        // ALL is the default, so it is consumed and nothing is recorded.
        acceptKeyword("ALL");
    }
    if (acceptKeyword("TOP")) {
        if (acceptSymbol("(")) {
            spec.top = parseExpr();
            expectSymbol(")");
        } else {
            // Without parentheses TOP takes only a number token; any other token fails here.
            if (cur().kind != TokenKind::Number) fail();
            spec.top = parsePrimary();
        }
        // TOP ... PERCENT is rejected, as is SELECT ... INTO below.
        if (isKeyword("PERCENT")) fail();
    }
    do {
        spec.items.push_back(parseSelectItem());
    } while (acceptSymbol(","));
    if (isKeyword("INTO")) fail();
    if (acceptKeyword("FROM")) spec.from = parseFromList();
    if (acceptKeyword("WHERE")) spec.where = parseExpr();
    if (acceptKeyword("GROUP")) {
        expectKeyword("BY");
        do {
            spec.groupBy.push_back(parseExpr());
        } while (acceptSymbol(","));
    }
    if (acceptKeyword("HAVING")) spec.having = parseExpr();
    return spec;
}

SelectItem Parser::parseSelectItem() {
    SelectItem item;
    if (isSymbol("*")) {
        advance();
        auto star = std::make_shared<Expr>();
        star->kind = Expr::Kind::Star;
        item.expr = star;
        return item;
    }
    // The "alias = expression" form is an identifier followed by the symbol "="; the two advances
    // step over the name and the "=".
    if (isIdentifier() && peekToken(1).kind == TokenKind::Symbol && peekToken(1).text == "=") {
        item.alias = cur().text;
        item.hasAlias = true;
        advance();
        advance();
        item.expr = parseExpr();
        return item;
    }
    item.expr = parseExpr();
    // An expression that parses to a star takes no alias.
    if (item.expr->kind == Expr::Kind::Star) return item;
    bool hasAs = isKeyword("AS");
    item.alias = parseOptionalAlias(true);
    // hasAs keeps hasAlias true when AS is followed by a token whose text is empty, which the
    // empty-result test alone would miss.
    item.hasAlias = hasAs || !item.alias.empty();
    return item;
}

// After AS a name is required and anything else fails. Without AS, a following identifier (or a
// string, if allowString) becomes the alias. Otherwise nothing is consumed and "" is returned.
std::string Parser::parseOptionalAlias(bool allowString) {
    if (acceptKeyword("AS")) {
        if (isIdentifier() || (allowString && cur().kind == TokenKind::String)) {
            std::string alias = cur().text;
            advance();
            return alias;
        }
        fail();
    }
    if (isIdentifier() || (allowString && cur().kind == TokenKind::String)) {
        std::string alias = cur().text;
        advance();
        return alias;
    }
    return "";
}

std::vector<OrderItem> Parser::parseOrderBy() {
    std::vector<OrderItem> items;
    // Each item defaults to ascending; ASC is consumed without changing it.
    do {
        OrderItem item;
        item.expr = parseExpr();
        if (acceptKeyword("DESC")) {
            item.descending = true;
        } else {
            acceptKeyword("ASC");
        }
        items.push_back(std::move(item));
    } while (acceptSymbol(","));
    return items;
}

}  // namespace standin::tsql
