/*
 * Turns the token vector of one SQL batch into statement nodes by recursive descent. The grammar
 * is split by area across several source files, and every method reads and moves the one shared
 * cursor `pos_` through `tokens_`. `depth_` counts nesting through `enter()` and `leave()`, which
 * the expression and CASE parsers call in balanced pairs. Errors never return through the call
 * chain: `fail()` and `failWith()` throw `SyntaxError`, which unwinds out of `parseAll()`.
 */
#pragma once
// Recursive-descent parser of the T-SQL subset. Internal to standin_tsql.
#include <optional>
#include <string>
#include <vector>

#include "tsql/Ast.h"
#include "tsql/Lexer.h"

namespace standin::tsql {

// Thrown inside the parser only; parseBatch turns it into a ServerMessage.
struct SyntaxError {
    // The message that `fail()` or `failWith()` built, carrying the number, severity and text it
    // was given.
    ServerMessage message;
};

class Parser {
public:
    // `sql` is kept by reference, not copied, so the caller's string must outlive the Parser.
    Parser(const std::string& sql, std::vector<Token> tokens);
    // Parses every statement of the batch; throws SyntaxError.
    std::vector<StatementPtr> parseAll();

private:
    const std::string& sql_;
    // `cur()` indexes this vector without a bounds check, so `pos_` must stay inside it; `atEnd()`
    // detects the End token.
    std::vector<Token> tokens_;
    // Index of the current token, shared by every parse method; only `advance()` and the
    // per-method skips move it forward.
    std::size_t pos_ = 0;
    // Nesting counter raised by `enter()` and lowered by `leave()`, or in bulk by the
    // left-associative loops in ParserExpr.cpp.
    int depth_ = 0;

    // Token helpers (Parser.cpp)
    const Token& cur() const { return tokens_[pos_]; }
    const Token& peekToken(std::size_t ahead) const;
    bool atEnd() const { return cur().kind == TokenKind::End; }
    void advance();
    bool isKeyword(const char* upper) const;
    bool isKeywordAt(std::size_t ahead, const char* upper) const;
    bool isWord(const char* upper) const;  // keyword or bare identifier with that spelling
    bool acceptKeyword(const char* upper);
    bool acceptWord(const char* upper);
    void expectKeyword(const char* upper);
    void expectWord(const char* upper);
    bool isSymbol(const char* symbol) const;
    bool acceptSymbol(const char* symbol);
    void expectSymbol(const char* symbol);
    bool isIdentifier() const { return cur().kind == TokenKind::Identifier; }
    std::string expectIdentifier();
    // Both fail methods throw and never return, so callers such as `parseCreate` may end without a
    // return statement.
    [[noreturn]] void fail() const;
    [[noreturn]] void failWith(int number, int severity, const std::string& text) const;
    // Must be matched by `leave()` or an equal direct decrement of `depth_` on the normal path.
    void enter();
    void leave() { --depth_; }

    // Statements (Parser.cpp)
    bool startsStatement() const;
    // `extra` receives further statements that one source statement expands into, such as the
    // second and later tables of `DROP TABLE a, b`.
    StatementNode parseStatement(bool firstInBatch, std::vector<StatementNode>& extra);
    StatementNode parseBeginTran();
    StatementNode parseCommitOrRollback(bool commit);
    ExecProcedure parseExec(std::string procedure);
    Value parseExecArgument();
    StatementNode parseSet(std::vector<StatementNode>& extra);
    WaitForDelay parseWaitFor();
    RaiseError parseRaiseError();
    UseDatabase parseUse();

    // Names (Parser.cpp)
    ObjectName parseObjectName();
    // Returns the dotted parts of a name; `parseUpdate` keeps only the last part and rejects an
    // empty one.
    std::vector<std::string> parseNameParts();

    // DML (ParserDml.cpp)
    InsertStmt parseInsert();
    UpdateStmt parseUpdate();
    DeleteStmt parseDelete();
    std::vector<FromItem> parseFromList();
    FromItem parseFromItem();
    TableSource parseTableSource();
    // `allowString` chooses whether a string literal may act as an alias; table sources pass
    // false.
    std::string parseOptionalAlias(bool allowString);

    // SELECT (ParserSelect.cpp)
    SelectPtr parseSelect();
    QuerySpec parseQuerySpec();
    SelectItem parseSelectItem();
    std::vector<OrderItem> parseOrderBy();

    // Expressions (ParserExpr.cpp)
    ExprPtr parseExpr();
    ExprPtr parseAnd();
    ExprPtr parseNot();
    ExprPtr parsePredicate();
    ExprPtr parsePredicateTail(ExprPtr left, bool negated);
    ExprPtr parseAdditive();
    ExprPtr parseMultiplicative();
    ExprPtr parseUnary();
    ExprPtr parsePrimary();
    ExprPtr parseKeywordPrimary();
    ExprPtr parseParenthesized();
    ExprPtr parseCase();
    ExprPtr parseCast(bool convert);
    ExprPtr parseFunctionCall(std::string name);
    ExprPtr parseColumnOrFunction();
    TypeName parseTypeName();

    // DDL (ParserDdl.cpp)
    StatementNode parseCreate();
    StatementNode parseDrop(std::vector<StatementNode>& extra);
    CreateTableStmt parseCreateTable();
    void parseColumnDefinition(CreateTableStmt& table);
    void parseColumnConstraint(CreateTableStmt& table, ColumnDef& column, ExprPtr& def);
    void parseTableConstraint(CreateTableStmt& table);
    ForeignKeyDef parseReferences(std::string name, std::vector<std::string> columns);
    std::vector<std::string> parseColumnList();
    void skipParenthesized();
    CreateDatabase parseCreateDatabase();
    DatabaseFile parseFileSpec();
    AlterDatabase parseAlterDatabase();

    // BACKUP and RESTORE (ParserBackup.cpp)
    BackupDatabase parseBackup();
    RestoreDatabase parseRestore();
    std::string parseDatabaseOperand();
    std::vector<std::string> parseDevices();
    void parseMediaOptions(std::vector<MediaOption>& options, std::vector<FileMove>* moves);
    std::string expectText();
};

}  // namespace standin::tsql
