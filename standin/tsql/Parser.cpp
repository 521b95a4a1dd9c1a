/*
 * Recursive-descent parser over the lexer's tokens that turns a batch into ParsedStatement
 * objects, each carrying its node, the source text of its statement and the statement's first
 * line. parseAll loops over statements and lets a statement parser push extra nodes that share
 * that text, such as a SET naming several options. Between statements it accepts ';', a statement
 * keyword or the end of the batch. Every syntax problem is thrown as a SyntaxError carrying a SQL
 * Server-style ServerMessage, so callers catch once per batch. The token vector must end with the
 * End token that tokenize appends, because peekToken falls back to the last token.
 */
#include "tsql/Parser.h"

#include <cctype>
#include <cstring>

namespace standin::tsql {
namespace {

// Keywords that may begin a statement. parseAll and parseExec stop at them, so "EXEC p SELECT 1"
// ends the call without a semicolon.
const char* const kStatementKeywords[] = {
    "SELECT",  "INSERT",   "UPDATE",    "DELETE", "CREATE",  "DROP",     "ALTER",
    "EXEC",    "EXECUTE",  "USE",       "BEGIN",  "COMMIT",  "ROLLBACK", "SET",
    "WAITFOR", "TRUNCATE", "RAISERROR", "BACKUP", "RESTORE",
};

// Bounds the depth of the expression tree (nesting and chains of operators alike), so
// that neither parsing nor translating can exhaust the stack.
constexpr int kMaxNesting = 400;

// 'hh:mm[:ss[.mmm]]' in milliseconds, or nullopt when the text is no such time.
std::optional<int> delayMilliseconds(const std::string& text) {
    // Reads one to three colon-separated parts of up to three digits each. "01:30" gives
    // ((1*60+30)*60+0)*1000 = 5400000. Fractions are read only after a full hh:mm:ss. Their first
    // digit counts 100, the next 10, the next 1, and any later digits add 0, so "00:00:01.25"
    // gives 1250.
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    while (count < 3) {
        std::size_t digitsStart = i;
        int value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               i - digitsStart < 3) {
            value = value * 10 + (text[i++] - '0');
        }
        if (i == digitsStart) return std::nullopt;
        parts[count++] = value;
        if (i >= text.size() || text[i] != ':') break;
        ++i;
    }
    int millis = 0;
    if (i < text.size() && text[i] == '.' && count == 3) {
        ++i;
        for (int scale = 100; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
             scale /= 10) {
            millis += (text[i++] - '0') * scale;
        }
    }
    // A single part such as "5" is rejected. So is trailing text, or any part out of range such as
    // "24:00".
    if (i != text.size() || count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        return std::nullopt;
    }
    return ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + millis;
}

}  // namespace

Parser::Parser(const std::string& sql, std::vector<Token> tokens)
    : sql_(sql), tokens_(std::move(tokens)) {}

const Token& Parser::peekToken(std::size_t ahead) const {
    std::size_t index = pos_ + ahead;
    // Any lookahead past the end returns the last token, which is End, so no index goes out of
    // range.
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
}

void Parser::advance() {
    // pos_ never moves past End, so repeated advances at the end of the batch keep returning End.
    if (!atEnd()) ++pos_;
}

bool Parser::isKeyword(const char* upper) const {
    return isKeywordAt(0, upper);
}

bool Parser::isKeywordAt(std::size_t ahead, const char* upper) const {
    const Token& t = peekToken(ahead);
    return t.kind == TokenKind::Keyword && t.upper == upper;
}

bool Parser::isWord(const char* upper) const {
    // Also matches unreserved words that lex as bare identifiers, such as WORK, OUTPUT, DELAY or
    // ISOLATION. A bracketed or quoted identifier never matches.
    return (cur().kind == TokenKind::Keyword ||
            (cur().kind == TokenKind::Identifier && !cur().quoted)) &&
           cur().upper == upper;
}

bool Parser::acceptKeyword(const char* upper) {
    if (!isKeyword(upper)) return false;
    advance();
    return true;
}

bool Parser::acceptWord(const char* upper) {
    if (!isWord(upper)) return false;
    advance();
    return true;
}

void Parser::expectKeyword(const char* upper) {
    if (!acceptKeyword(upper)) fail();
}

void Parser::expectWord(const char* upper) {
    if (!acceptWord(upper)) fail();
}

bool Parser::isSymbol(const char* symbol) const {
    return cur().kind == TokenKind::Symbol && cur().text == symbol;
}

bool Parser::acceptSymbol(const char* symbol) {
    if (!isSymbol(symbol)) return false;
    advance();
    return true;
}

void Parser::expectSymbol(const char* symbol) {
    if (!acceptSymbol(symbol)) fail();
}

std::string Parser::expectIdentifier() {
    if (!isIdentifier()) fail();
    std::string name = cur().text;
    advance();
    return name;
}

void Parser::fail() const {
    // At End the message points at the previous token, so "SELECT 1 +" reports near '+'. Keyword
    // tokens give 156 and all others give 102, both at severity 15, with the token's source
    // spelling.
    const Token* t = &cur();
    if (t->kind == TokenKind::End && pos_ > 0) t = &tokens_[pos_ - 1];
    ServerMessage m;
    m.severity = 15;
    m.line = t->line;
    if (t->kind == TokenKind::Keyword) {
        m.number = 156;
        m.text = "Incorrect syntax near the keyword '" + t->text + "'.";
    } else {
        m.number = 102;
        m.text = "Incorrect syntax near '" + t->text + "'.";
    }
    throw SyntaxError{m};
}

void Parser::failWith(int number, int severity, const std::string& text) const {
    ServerMessage m;
    m.number = number;
    m.severity = severity;
    m.text = text;
    m.line = cur().line;
    // Unlike fail, this raises the given number and text at the current token's line.
    throw SyntaxError{m};
}

void Parser::enter() {
    // Only increments depth_, so the first entry past 400 levels fails with message 191.
    if (++depth_ > kMaxNesting) {
        failWith(191, 15,
                 "Some part of your SQL statement is nested too deeply. "
                 "Rewrite the query or break it up into smaller queries.");
    }
}

bool Parser::startsStatement() const {
    if (cur().kind != TokenKind::Keyword) return false;
    for (const char* keyword : kStatementKeywords) {
        if (cur().upper == keyword) return true;
    }
    return false;
}

std::vector<StatementPtr> Parser::parseAll() {
    std::vector<StatementPtr> out;
    // first lets parseStatement read a bare name as a procedure call, which holds only for the
    // batch's first statement. A statement's text runs from the begin of its first token to the
    // end of its last consumed token, so a following ';' or comment is left out.
    bool first = true;
    while (!atEnd()) {
        if (acceptSymbol(";")) continue;
        std::size_t startToken = pos_;
        std::vector<StatementNode> extra;
        StatementNode node = parseStatement(first, extra);
        first = false;
        const Token& last = tokens_[pos_ - 1];
        std::string text =
            sql_.substr(tokens_[startToken].begin, last.end - tokens_[startToken].begin);
        int line = tokens_[startToken].line;
        // The main node goes first and the extra nodes follow in order, all sharing the same text
        // and line.
        extra.insert(extra.begin(), std::move(node));
        for (auto& each : extra) {
            auto statement = std::make_shared<ParsedStatement>();
            statement->node = std::move(each);
            statement->text = text;
            statement->line = line;
            out.push_back(std::move(statement));
        }
        // Statements may follow one another without ';' only when the next one begins with a
        // statement keyword. Anything else, such as a stray identifier, is a syntax error.
        if (!atEnd() && !isSymbol(";") && !startsStatement()) fail();
    }
    return out;
}

StatementNode Parser::parseStatement(bool firstInBatch, std::vector<StatementNode>& extra) {
    if (isKeyword("SELECT")) return *parseSelect();
    if (isKeyword("INSERT")) return parseInsert();
    if (isKeyword("UPDATE")) return parseUpdate();
    if (isKeyword("DELETE")) return parseDelete();
    if (isKeyword("CREATE")) return parseCreate();
    if (isKeyword("DROP")) return parseDrop(extra);
    if (isKeyword("ALTER")) return parseAlterDatabase();
    // The keyword is consumed here, unlike the others, because parseExec also serves the bare
    // procedure call.
    if (acceptKeyword("EXEC") || acceptKeyword("EXECUTE")) {
        return parseExec("");
    }
    if (isKeyword("USE")) return parseUse();
    if (isKeyword("BEGIN")) return parseBeginTran();
    if (isKeyword("COMMIT")) return parseCommitOrRollback(true);
    if (isKeyword("ROLLBACK")) return parseCommitOrRollback(false);
    if (isKeyword("SET")) return parseSet(extra);
    if (isKeyword("WAITFOR")) return parseWaitFor();
    if (isKeyword("RAISERROR")) return parseRaiseError();
    if (isKeyword("BACKUP")) return parseBackup();
    if (isKeyword("RESTORE")) return parseRestore();
    // TRUNCATE TABLE becomes a DeleteStmt with only its target set.
    if (acceptKeyword("TRUNCATE")) {
        expectKeyword("TABLE");
        DeleteStmt d;
        d.target = parseObjectName();
        return d;
    }
    // A batch whose first statement starts with a name, such as "sp_who", runs that procedure as
    // EXEC would.
    if (firstInBatch && isIdentifier()) return parseExec("");
    fail();
}

StatementNode Parser::parseBeginTran() {
    expectKeyword("BEGIN");
    acceptKeyword("DISTRIBUTED");
    if (!acceptKeyword("TRAN") && !acceptKeyword("TRANSACTION")) fail();
    // An optional transaction name or variable is skipped, not kept.
    if (isIdentifier() || cur().kind == TokenKind::Variable) advance();
    return BeginTran{};
}

StatementNode Parser::parseCommitOrRollback(bool commit) {
    advance();
    // A name is read only after TRAN, TRANSACTION or WORK. In "COMMIT x", the x is left for
    // parseAll, which fails on it.
    bool hasTranWord = acceptKeyword("TRAN") || acceptKeyword("TRANSACTION") || acceptWord("WORK");
    if (hasTranWord && (isIdentifier() || cur().kind == TokenKind::Variable)) advance();
    if (commit) return CommitTran{};
    return RollbackTran{};
}

ExecProcedure Parser::parseExec(std::string procedure) {
    // In "EXEC @rc = proc" the return variable and the '=' are skipped.
    if (cur().kind == TokenKind::Variable && peekToken(1).text == "=") {
        advance();
        advance();
    }
    if (!isIdentifier()) fail();
    std::vector<std::string> parts = parseNameParts();
    // Parts are joined with dots and empty parts are kept, so "db..proc" stays "db..proc".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        procedure += (i ? "." : "") + parts[i];
    }
    ExecProcedure exec;
    exec.procedure = procedure;
    // The call has no arguments when the name is followed by the end, a ';' or another statement.
    if (atEnd() || isSymbol(";") || startsStatement()) return exec;
    do {
        exec.arguments.push_back(parseExecArgument());
    } while (acceptSymbol(","));
    return exec;
}

Value Parser::parseExecArgument() {
    if (cur().kind == TokenKind::Variable && peekToken(1).text == "=") {
        advance();
        advance();
    }
    Value value;
    bool negative = acceptSymbol("-");
    const Token& t = cur();
    // A bare identifier is passed as text, so "EXEC p abc" passes 'abc'; after a minus sign it is
    // rejected.
    if (t.kind == TokenKind::String || (t.kind == TokenKind::Identifier && !negative)) {
        value = t.text;
    } else if (t.kind == TokenKind::Number) {
        // Only all-digit literals shorter than 19 characters become integers, which keeps stoll
        // within int64. Decimals, exponents, hex and longer digit runs are passed as text with the
        // sign prepended, as in "-1.5".
        bool integral =
            t.text.find_first_not_of("0123456789") == std::string::npos && t.text.size() < 19;
        if (integral) {
            value = static_cast<std::int64_t>(std::stoll(t.text)) * (negative ? -1 : 1);
        } else {
            value = (negative ? "-" : "") + t.text;
        }
    } else if (t.kind == TokenKind::Keyword && (t.upper == "NULL" || t.upper == "DEFAULT")) {
        // NULL and DEFAULT both become the empty alternative.
        value = std::monostate{};
    } else if (t.kind == TokenKind::Variable) {
        // Any variable argument raises 137 naming that variable.
        failWith(137, 15, "Must declare the scalar variable \"" + t.text + "\".");
    } else {
        fail();
    }
    advance();
    // A trailing OUTPUT or OUT is accepted and dropped.
    if (!acceptWord("OUTPUT")) acceptWord("OUT");
    return value;
}

StatementNode Parser::parseSet(std::vector<StatementNode>& extra) {
    expectKeyword("SET");
    // Assigning a variable with SET always raises 137.
    if (cur().kind == TokenKind::Variable) {
        failWith(137, 15, "Must declare the scalar variable \"" + cur().text + "\".");
    }
    if (acceptKeyword("TRANSACTION")) {
        expectWord("ISOLATION");
        expectWord("LEVEL");
        std::string level;
        // Level words are collected in upper case and joined with spaces, as in "READ
        // UNCOMMITTED"; which combinations are valid is not checked.
        while (isWord("READ") || isWord("COMMITTED") || isWord("UNCOMMITTED") ||
               isWord("REPEATABLE") || isWord("SERIALIZABLE") || isWord("SNAPSHOT")) {
            level += (level.empty() ? "" : " ") + cur().upper;
            advance();
        }
        if (level.empty()) fail();
        return SetOption{"TRANSACTION ISOLATION LEVEL", level};
    }
    std::vector<std::string> options;
    do {
        // Options are read as upper-case words. IDENTITY_INSERT is followed by a table name, which
        // is parsed and discarded. "SET ANSI_NULLS, QUOTED_IDENTIFIER ON" gives two options, both
        // with value "ON".
        if (cur().kind != TokenKind::Identifier && cur().kind != TokenKind::Keyword) fail();
        options.push_back(cur().upper);
        advance();
        if (options.back() == "IDENTITY_INSERT") parseObjectName();
    } while (acceptSymbol(","));
    std::string value;
    // A leading minus is kept, so "SET LOCK_TIMEOUT -1" gives "-1". Words give their upper-case
    // spelling, while numbers and strings give their text.
    if (acceptSymbol("-")) value = "-";
    const Token& t = cur();
    if (t.kind == TokenKind::End || t.kind == TokenKind::Symbol) fail();
    value += (t.kind == TokenKind::Keyword || t.kind == TokenKind::Identifier) ? t.upper : t.text;
    advance();
    // Options after the first share the value and go to extra, so parseAll emits each as its own
    // statement after the first.
    for (std::size_t i = 1; i < options.size(); ++i) {
        extra.push_back(SetOption{options[i], value});
    }
    return SetOption{options[0], value};
}

RaiseError Parser::parseRaiseError() {
    expectKeyword("RAISERROR");
    expectSymbol("(");
    RaiseError raise;
    raise.message = parseExecArgument();
    expectSymbol(",");
    // Severity and state are read like EXEC arguments and must come out as integers, negatives
    // included; text or NULL fails.
    const auto number = [&] {
        Value v = parseExecArgument();
        const auto* n = std::get_if<std::int64_t>(&v);
        if (!n) fail();
        return static_cast<int>(*n);
    };
    raise.severity = number();
    expectSymbol(",");
    raise.state = number();
    while (acceptSymbol(",")) raise.arguments.push_back(parseExecArgument());
    expectSymbol(")");
    // LOG, SETERROR and NOWAIT may be combined with commas. NOWAIT is accepted but not recorded.
    if (acceptKeyword("WITH")) {
        do {
            if (acceptWord("LOG"))
                raise.withLog = true;
            else if (acceptWord("SETERROR"))
                raise.setError = true;
            else if (!acceptWord("NOWAIT"))
                fail();
        } while (acceptSymbol(","));
    }
    return raise;
}

WaitForDelay Parser::parseWaitFor() {
    expectKeyword("WAITFOR");
    expectWord("DELAY");
    // Only the DELAY form with a string time is parsed. An invalid time raises 148 quoting the
    // string.
    if (cur().kind != TokenKind::String) fail();
    std::string text = cur().text;
    std::optional<int> milliseconds = delayMilliseconds(text);
    if (!milliseconds) {
        failWith(148, 15, "Incorrect time syntax in time string '" + text + "' used with WAITFOR.");
    }
    advance();
    return WaitForDelay{*milliseconds};
}

UseDatabase Parser::parseUse() {
    expectKeyword("USE");
    return UseDatabase{expectIdentifier()};
}

std::vector<std::string> Parser::parseNameParts() {
    // Reads at most four dot-separated parts, and a fifth fails. A part left empty between two
    // dots is kept as "", so "db..t" gives three parts.
    std::vector<std::string> parts;
    parts.push_back(expectIdentifier());
    while (isSymbol(".")) {
        advance();
        if (isIdentifier()) {
            parts.push_back(cur().text);
            advance();
        } else if (isSymbol(".")) {
            parts.push_back("");
        } else {
            fail();
        }
        if (parts.size() > 4) fail();
    }
    return parts;
}

ObjectName Parser::parseObjectName() {
    // Parts are taken from the right: the last is the name, the one before it the schema, and the
    // one before that the database. The first part of a four-part name is dropped. An empty last
    // part, such as [], fails.
    std::vector<std::string> parts = parseNameParts();
    ObjectName name;
    name.name = parts.back();
    if (name.name.empty()) fail();
    if (parts.size() >= 2) name.schema = parts[parts.size() - 2];
    if (parts.size() >= 3) name.database = parts[parts.size() - 3];
    return name;
}

}  // namespace standin::tsql
