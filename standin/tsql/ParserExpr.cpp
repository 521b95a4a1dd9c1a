// Expressions: OR > AND > NOT > predicates > + - > * / % > unary > primary.
#include "tsql/Parser.h"

#include <algorithm>
#include <optional>

namespace standin::tsql {
namespace {

ExprPtr makeBinary(std::string op, ExprPtr left, ExprPtr right) {
    // Operands go in `args` in source order, and the operator text goes in `text`.
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Binary;
    e->text = std::move(op);
    e->args = {std::move(left), std::move(right)};
    return e;
}

ExprPtr makeUnary(std::string op, ExprPtr operand) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Unary;
    e->text = std::move(op);
    e->args = {std::move(operand)};
    return e;
}

// The length or scale of a type name: digits only, at most `limit` (a larger number is
// cut to it); nullopt for any other token, such as ".5" or "1e3".
std::optional<int> typeSize(const Token& t, long long limit) {
    if (t.kind != TokenKind::Number || t.text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    long long value = 0;
    // Clamping at every digit keeps `value` at or under `limit`, so any number of digits cannot
    // overflow: "5000" with limit 1000 gives 5, 50, 500, then 1000.
    for (char c : t.text) value = std::min(limit, value * 10 + (c - '0'));
    return static_cast<int>(value);
}

bool isComparison(const Token& t) {
    // Only Symbol tokens qualify, so a keyword never counts as a comparison; the list includes the
    // `!<` and `!>` forms.
    if (t.kind != TokenKind::Symbol) return false;
    static const char* const ops[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    for (const char* op : ops) {
        if (t.text == op) return true;
    }
    return false;
}

}  // namespace

// One `enter()` covers the whole expression and one more covers each OR link; `depth_ -= links +
// 1` releases them all at once. OR is left-associative: `a OR b OR c` becomes OR(OR(a, b), c).
ExprPtr Parser::parseExpr() {
    enter();
    ExprPtr left = parseAnd();
    int links = 0;
    while (acceptKeyword("OR")) {
        enter();
        ++links;
        left = makeBinary("OR", left, parseAnd());
    }
    depth_ -= links + 1;
    return left;
}

ExprPtr Parser::parseAnd() {
    // AND calls `enter()` only per link, since `parseExpr` has already entered for the whole
    // expression.
    ExprPtr left = parseNot();
    int links = 0;
    while (acceptKeyword("AND")) {
        enter();
        ++links;
        left = makeBinary("AND", left, parseNot());
    }
    depth_ -= links;
    return left;
}

ExprPtr Parser::parseNot() {
    // NOT nests through recursion: `NOT NOT x` gives Unary(NOT, Unary(NOT, x)), with one depth
    // level per NOT.
    if (acceptKeyword("NOT")) {
        enter();
        ExprPtr operand = parseNot();
        leave();
        return makeUnary("NOT", operand);
    }
    return parsePredicate();
}

ExprPtr Parser::parsePredicate() {
    if (acceptKeyword("EXISTS")) {
        expectSymbol("(");
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::Exists;
        e->select = parseSelect();
        expectSymbol(")");
        return e;
    }
    ExprPtr left = parseAdditive();
    // At most one comparison is taken, with additive-level operands on both sides.
    if (isComparison(cur())) {
        std::string op = cur().text;
        advance();
        return makeBinary(op, left, parseAdditive());
    }
    if (acceptKeyword("IS")) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::IsNull;
        // Handles both `IS NULL` and `IS NOT NULL`; the single argument is the tested expression.
        e->negated = acceptKeyword("NOT");
        expectKeyword("NULL");
        e->args = {left};
        return e;
    }
    bool negated = false;
    // NOT is consumed here only when LIKE, BETWEEN or IN follows it; otherwise it is left for the
    // caller.
    if (isKeyword("NOT") &&
        (isKeywordAt(1, "LIKE") || isKeywordAt(1, "BETWEEN") || isKeywordAt(1, "IN"))) {
        advance();
        negated = true;
    }
    return parsePredicateTail(left, negated);
}

ExprPtr Parser::parsePredicateTail(ExprPtr left, bool negated) {
    auto e = std::make_shared<Expr>();
    e->negated = negated;
    // The tested expression is always `args[0]`. LIKE adds the pattern and an optional ESCAPE;
    // BETWEEN adds the low and high bounds.
    e->args = {left};
    if (acceptKeyword("LIKE")) {
        e->kind = Expr::Kind::Like;
        e->args.push_back(parseAdditive());
        if (acceptKeyword("ESCAPE")) e->args.push_back(parseAdditive());
    } else if (acceptKeyword("BETWEEN")) {
        e->kind = Expr::Kind::Between;
        e->args.push_back(parseAdditive());
        // The bounds are additive-level, so this AND belongs to BETWEEN. In `a BETWEEN 1 AND 2 AND
        // b`, the second AND returns to `parseAnd`.
        expectKeyword("AND");
        e->args.push_back(parseAdditive());
    } else if (acceptKeyword("IN")) {
        expectSymbol("(");
        if (isKeyword("SELECT")) {
            e->kind = Expr::Kind::InSelect;
            e->select = parseSelect();
        } else {
            e->kind = Expr::Kind::InList;
            do {
                // An IN list holds the tested value and then each item, so `x IN (1, 2)` gives
                // args [x, 1, 2].
                e->args.push_back(parseExpr());
            } while (acceptSymbol(","));
        }
        expectSymbol(")");
    } else {
        if (negated) fail();
        return left;
    }
    return e;
}

ExprPtr Parser::parseAdditive() {
    ExprPtr left = parseMultiplicative();
    int links = 0;
    // Bitwise `&`, `|` and `^` share precedence with `+` and `-`, and all are left-associative.
    while (isSymbol("+") || isSymbol("-") || isSymbol("&") || isSymbol("|") || isSymbol("^")) {
        std::string op = cur().text;
        advance();
        enter();
        ++links;
        left = makeBinary(op, left, parseMultiplicative());
    }
    depth_ -= links;
    return left;
}

ExprPtr Parser::parseMultiplicative() {
    ExprPtr left = parseUnary();
    int links = 0;
    while (isSymbol("*") || isSymbol("/") || isSymbol("%")) {
        std::string op = cur().text;
        advance();
        enter();
        ++links;
        left = makeBinary(op, left, parseUnary());
    }
    depth_ -= links;
    return left;
}

ExprPtr Parser::parseUnary() {
    // Sign and bitwise-not prefixes nest through recursion, each holding one depth level.
    if (isSymbol("-") || isSymbol("+") || isSymbol("~")) {
        std::string op = cur().text;
        advance();
        enter();
        ExprPtr operand = parseUnary();
        leave();
        return makeUnary(op, operand);
    }
    return parsePrimary();
}

ExprPtr Parser::parsePrimary() {
    const Token& t = cur();
    auto e = std::make_shared<Expr>();
    switch (t.kind) {
        case TokenKind::Number:
            // Text containing `.`, `e` or `E` is Decimal, but hex is reset to Integer: `0x1E`
            // contains E yet stays Integer.
            e->kind = t.text.find_first_of(".eE") == std::string::npos ? Expr::Kind::Integer
                                                                       : Expr::Kind::Decimal;
            if (t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X')) {
                e->kind = Expr::Kind::Integer;
            }
            e->text = t.text;
            advance();
            return e;
        case TokenKind::String:
            e->kind = Expr::Kind::String;
            e->text = t.text;
            e->unicode = t.unicode;
            advance();
            return e;
        case TokenKind::Variable:
            e->kind = Expr::Kind::Variable;
            e->text = t.text;
            advance();
            return e;
        case TokenKind::Identifier:
            // CAST is treated as a cast only when it is unquoted and followed by `(`; otherwise it
            // reads as a column or function name.
            if (t.upper == "CAST" && !t.quoted && peekToken(1).text == "(") return parseCast(false);
            return parseColumnOrFunction();
        case TokenKind::Symbol:
            if (t.text == "(") return parseParenthesized();
            break;
        case TokenKind::Keyword: return parseKeywordPrimary();
        case TokenKind::End: break;
    }
    fail();
}

// NULL, CASE, CAST/CONVERT, CURRENT_TIMESTAMP and the reserved words that are also
// function names (LEFT, RIGHT, COALESCE, NULLIF).
ExprPtr Parser::parseKeywordPrimary() {
    const Token& t = cur();
    auto e = std::make_shared<Expr>();
    // NULL returns a default-constructed Expr with no text or arguments.
    if (t.upper == "NULL") {
        advance();
        return e;
    }
    if (t.upper == "CASE") return parseCase();
    if (t.upper == "CONVERT") return parseCast(true);
    if (t.upper == "CURRENT_TIMESTAMP") {
        advance();
        e->kind = Expr::Kind::Function;
        // CURRENT_TIMESTAMP becomes a call to `getdate` with no arguments.
        e->text = "getdate";
        return e;
    }
    // These reserved words are function calls only before `(`, and the name keeps its source
    // spelling.
    if ((t.upper == "LEFT" || t.upper == "RIGHT" || t.upper == "COALESCE" || t.upper == "NULLIF") &&
        peekToken(1).text == "(") {
        std::string name = t.text;
        advance();
        return parseFunctionCall(name);
    }
    fail();
}

ExprPtr Parser::parseParenthesized() {
    expectSymbol("(");
    ExprPtr inner;
    // `(SELECT ...)` gives a Subquery node, while other parentheses only group and add no node.
    if (isKeyword("SELECT")) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::Subquery;
        e->select = parseSelect();
        inner = e;
    } else {
        inner = parseExpr();
    }
    expectSymbol(")");
    return inner;
}

ExprPtr Parser::parseCase() {
    expectKeyword("CASE");
    enter();
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Case;
    // Argument layout: an optional operand, then WHEN/THEN pairs, then an optional ELSE. For `CASE
    // x WHEN 1 THEN 'a' ELSE 'b' END` the args are [x, 1, 'a', 'b'], with `hasOperand` and
    // `hasElse` both set.
    if (!isKeyword("WHEN")) {
        e->hasOperand = true;
        e->args.push_back(parseExpr());
    }
    if (!isKeyword("WHEN")) fail();
    while (acceptKeyword("WHEN")) {
        e->args.push_back(parseExpr());
        expectKeyword("THEN");
        e->args.push_back(parseExpr());
    }
    if (acceptKeyword("ELSE")) {
        e->hasElse = true;
        e->args.push_back(parseExpr());
    }
    expectKeyword("END");
    leave();
    return e;
}

ExprPtr Parser::parseCast(bool convert) {
    // Skips the CAST or CONVERT token itself.
    advance();
    expectSymbol("(");
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Cast;
    if (convert) {
        e->type = parseTypeName();
        expectSymbol(",");
        e->args.push_back(parseExpr());
        // A third CONVERT argument (the style) is parsed for syntax and not kept.
        if (acceptSymbol(",")) parseExpr();  // style: ignored
    } else {
        e->args.push_back(parseExpr());
        expectKeyword("AS");
        e->type = parseTypeName();
    }
    expectSymbol(")");
    return e;
}

TypeName Parser::parseTypeName() {
    TypeName type;
    // The name ends up lower-case: `NVarChar` becomes "nvarchar".
    type.name = toUpperAscii(expectIdentifier());
    for (char& c : type.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!acceptSymbol("(")) return type;
    // MAX is stored as length -1. Numeric lengths clamp at 1073741824 and scales at 1000.
    if (acceptWord("MAX")) {
        type.length = -1;
    } else {
        const std::optional<int> length = typeSize(cur(), 1 << 30);
        if (!length) fail();
        type.length = *length;
        advance();
        if (acceptSymbol(",")) {
            const std::optional<int> scale = typeSize(cur(), 1000);
            if (!scale) fail();
            type.scale = *scale;
            advance();
        }
    }
    expectSymbol(")");
    return type;
}

ExprPtr Parser::parseFunctionCall(std::string name) {
    expectSymbol("(");
    enter();
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Function;
    e->text = std::move(name);
    // `f()` has no args; `COUNT(*)` has a single Star argument; DISTINCT sets a flag, and ALL is
    // accepted and ignored.
    if (!acceptSymbol(")")) {
        if (isSymbol("*")) {
            advance();
            auto star = std::make_shared<Expr>();
            star->kind = Expr::Kind::Star;
            e->args.push_back(star);
        } else {
            if (acceptKeyword("DISTINCT")) {
                e->distinct = true;
            } else {
                acceptKeyword("ALL");
            }
            do {
                e->args.push_back(parseExpr());
            } while (acceptSymbol(","));
        }
        expectSymbol(")");
    }
    leave();
    return e;
}

ExprPtr Parser::parseColumnOrFunction() {
    // A function call needs an unquoted name followed by a `(` symbol, so `[f](x)` is not read as
    // a call.
    if (!cur().quoted && peekToken(1).text == "(" && peekToken(1).kind == TokenKind::Symbol) {
        std::string name = cur().text;
        advance();
        return parseFunctionCall(name);
    }
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Column;
    e->names.push_back(expectIdentifier());
    // Dotted names keep each part. The second dot of `a..b` is left for the next pass, adding an
    // empty part: ["a", "", "b"]. `t.*` becomes Star with names [t]. More than four parts fails,
    // and so does an empty last part.
    while (isSymbol(".")) {
        advance();
        if (isSymbol("*")) {
            advance();
            e->kind = Expr::Kind::Star;
            return e;
        }
        if (isIdentifier()) {
            e->names.push_back(cur().text);
            advance();
        } else if (isSymbol(".")) {
            e->names.push_back("");
        } else {
            fail();
        }
        if (e->names.size() > 4) fail();
    }
    if (e->names.back().empty()) fail();
    return e;
}

}  // namespace standin::tsql
