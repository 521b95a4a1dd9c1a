/*
 * Turns a T-SQL batch into a flat vector of tokens ending in an End token, or stops at the first
 * unclosed string, bracket or block comment with a numbered LexError. tokenize clears the output
 * and runs a one-shot Scanner that walks the text byte by byte, tracking the byte offset and the
 * current line. Each token takes its start offset and line when it begins and its end offset when
 * finish pushes it. Bare identifiers are upper-cased on ASCII only and become Keyword tokens when
 * the reserved-word set holds that spelling. Bytes at or above 0x80 count as identifier
 * characters, so UTF-8 names stay whole.
 */
#include "tsql/Lexer.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace standin::tsql {
namespace {

// Built once on first use and looked up by exact upper-case spelling. A word missing from this set
// lexes as a plain Identifier, so the parser has to test such words with isWord rather than
// isKeyword.
const std::set<std::string>& reservedWords() {
    static const std::set<std::string> words = {
        "ADD",
        "ALL",
        "ALTER",
        "AND",
        "ANY",
        "AS",
        "ASC",
        "AUTHORIZATION",
        "BACKUP",
        "BEGIN",
        "BETWEEN",
        "BREAK",
        "BROWSE",
        "BULK",
        "BY",
        "CASCADE",
        "CASE",
        "CHECK",
        "CHECKPOINT",
        "CLOSE",
        "CLUSTERED",
        "COALESCE",
        "COLLATE",
        "COLUMN",
        "COMMIT",
        "COMPUTE",
        "CONSTRAINT",
        "CONTAINS",
        "CONTINUE",
        "CONVERT",
        "CREATE",
        "CROSS",
        "CURRENT",
        "CURRENT_DATE",
        "CURRENT_TIME",
        "CURRENT_TIMESTAMP",
        "CURRENT_USER",
        "CURSOR",
        "DATABASE",
        "DBCC",
        "DEALLOCATE",
        "DECLARE",
        "DEFAULT",
        "DELETE",
        "DENY",
        "DESC",
        "DISK",
        "DISTINCT",
        "DISTRIBUTED",
        "DOUBLE",
        "DROP",
        "DUMP",
        "ELSE",
        "END",
        "ERRLVL",
        "ESCAPE",
        "EXCEPT",
        "EXEC",
        "EXECUTE",
        "EXISTS",
        "EXIT",
        "EXTERNAL",
        "FETCH",
        "FILE",
        "FILLFACTOR",
        "FOR",
        "FOREIGN",
        "FREETEXT",
        "FROM",
        "FULL",
        "FUNCTION",
        "GOTO",
        "GRANT",
        "GROUP",
        "HAVING",
        "HOLDLOCK",
        "IDENTITY",
        "IDENTITY_INSERT",
        "IDENTITYCOL",
        "IF",
        "IN",
        "INDEX",
        "INNER",
        "INSERT",
        "INTERSECT",
        "INTO",
        "IS",
        "JOIN",
        "KEY",
        "KILL",
        "LEFT",
        "LIKE",
        "LINENO",
        "LOAD",
        "MERGE",
        "NATIONAL",
        "NOCHECK",
        "NONCLUSTERED",
        "NOT",
        "NULL",
        "NULLIF",
        "OF",
        "OFF",
        "OFFSETS",
        "ON",
        "OPEN",
        "OPENDATASOURCE",
        "OPENQUERY",
        "OPENROWSET",
        "OPENXML",
        "OPTION",
        "OR",
        "ORDER",
        "OUTER",
        "OVER",
        "PERCENT",
        "PIVOT",
        "PLAN",
        "PRECISION",
        "PRIMARY",
        "PRINT",
        "PROC",
        "PROCEDURE",
        "PUBLIC",
        "RAISERROR",
        "READ",
        "READTEXT",
        "RECONFIGURE",
        "REFERENCES",
        "REPLICATION",
        "RESTORE",
        "RESTRICT",
        "RETURN",
        "REVERT",
        "REVOKE",
        "RIGHT",
        "ROLLBACK",
        "ROWCOUNT",
        "ROWGUIDCOL",
        "RULE",
        "SAVE",
        "SCHEMA",
        "SELECT",
        "SESSION_USER",
        "SET",
        "SETUSER",
        "SHUTDOWN",
        "SOME",
        "STATISTICS",
        "SYSTEM_USER",
        "TABLE",
        "TABLESAMPLE",
        "TEXTSIZE",
        "THEN",
        "TO",
        "TOP",
        "TRAN",
        "TRANSACTION",
        "TRIGGER",
        "TRUNCATE",
        "TSEQUAL",
        "UNION",
        "UNIQUE",
        "UNPIVOT",
        "UPDATE",
        "UPDATETEXT",
        "USE",
        "USER",
        "VALUES",
        "VARYING",
        "VIEW",
        "WAITFOR",
        "WHEN",
        "WHERE",
        "WHILE",
        "WITH",
        "WRITETEXT",
    };
    return words;
}

bool isIdentStart(unsigned char c) {
    // '#' lets #temp and ##temp names lex as one identifier. Any byte from 0x80 up, whether a
    // UTF-8 lead byte or a continuation byte, counts as an identifier character.
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}

bool isIdentPart(unsigned char c) {
    // Digits, '@' and '$' may follow but not begin a name, so "1abc" lexes as the number "1"
    // followed by the identifier "abc".
    return isIdentStart(c) || std::isdigit(c) || c == '@' || c == '$';
}

class Scanner {
public:
    // Holds references only, so sql and out must outlive the scanner; tokenize ensures this by
    // using a temporary.
    Scanner(const std::string& sql, std::vector<Token>& out) : sql_(sql), out_(out) {}

    std::optional<LexError> run() {
        // The byte order mark is skipped so that it never becomes a symbol. Token offsets still
        // count from the start of sql, including those three bytes.
        if (sql_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // UTF-8 byte order mark
        while (true) {
            skipBlanksAndComments();
            // skipBlanksAndComments reports an unclosed block comment through error_, because it
            // has no return value.
            if (error_) return error_;
            if (pos_ >= sql_.size()) break;
            if (auto err = scanToken()) return err;
        }
        // The End token is empty and placed at the text's size, carrying the final line. A parser
        // reading past the last real token therefore always meets this sentinel.
        Token end;
        end.kind = TokenKind::End;
        end.begin = end.end = sql_.size();
        end.line = line_;
        out_.push_back(end);
        return std::nullopt;
    }

private:
    const std::string& sql_;
    std::vector<Token>& out_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::optional<LexError> error_;

    char peek(std::size_t ahead = 0) const {
        // Returns '\0' beyond the end, so look-ahead tests need no bounds checks. A real NUL byte
        // in the text reads the same way.
        return pos_ + ahead < sql_.size() ? sql_[pos_ + ahead] : '\0';
    }

    void advance() {
        // Lines are counted only here. Every step past a character must go through advance, or the
        // lines reported in tokens and errors drift.
        if (sql_[pos_] == '\n') ++line_;
        ++pos_;
    }

    void skipBlanksAndComments() {
        while (pos_ < sql_.size()) {
            unsigned char c = sql_[pos_];
            if (std::isspace(c)) {
                advance();
            } else if (c == '-' && peek(1) == '-') {
                while (pos_ < sql_.size() && sql_[pos_] != '\n') advance();
            } else if (c == '/' && peek(1) == '*') {
                skipBlockComment();
                if (error_) return;
            } else {
                return;
            }
        }
    }

    void skipBlockComment() {
        int depth = 0;
        while (pos_ < sql_.size()) {
            if (peek() == '/' && peek(1) == '*') {
                ++depth;
                advance();
                advance();
            } else if (peek() == '*' && peek(1) == '/') {
                --depth;
                advance();
                advance();
                if (depth == 0) return;
            } else {
                advance();
            }
        }
        error_ = LexError{113, "Missing end comment mark '*/'.", line_};
    }

    Token start(TokenKind kind) const {
        Token t;
        t.kind = kind;
        t.begin = pos_;
        t.line = line_;
        return t;
    }

    void finish(Token& t) {
        t.end = pos_;
        // Fills upper from text when scanning did not already set it. For a string token this
        // upper-cases the unquoted value, which callers use only for keyword and symbol tests.
        if (t.upper.empty()) t.upper = toUpperAscii(t.text);
        out_.push_back(std::move(t));
    }

    std::optional<LexError> scanToken() {
        unsigned char c = sql_[pos_];
        // N or n directly followed by a quote is a Unicode string. The N is consumed here and the
        // quote in scanQuoted, so begin still points at the N.
        if ((c == 'N' || c == 'n') && peek(1) == '\'') {
            Token t = start(TokenKind::String);
            t.unicode = true;
            advance();
            return scanQuoted(t, '\'');
        }
        if (c == '\'') return scanQuoted(start(TokenKind::String), '\'');
        if (c == '[') return scanBracketed();
        // Double-quoted text is a quoted identifier, not a string.
        if (c == '"') {
            Token t = start(TokenKind::Identifier);
            t.quoted = true;
            return scanQuoted(t, '"');
        }
        // A dot followed by a digit starts a number, as in ".5". A lone dot stays a symbol, as in
        // names like a.b.
        if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
            scanNumber();
        } else if (c == '@') {
            Token t = start(TokenKind::Variable);
            while (pos_ < sql_.size() && (peek() == '@' || isIdentPart(peek()))) advance();
            t.text = sql_.substr(t.begin, pos_ - t.begin);
            finish(t);
        } else if (isIdentStart(c)) {
            Token t = start(TokenKind::Identifier);
            while (pos_ < sql_.size() && isIdentPart(peek())) advance();
            t.text = sql_.substr(t.begin, pos_ - t.begin);
            t.upper = toUpperAscii(t.text);
            if (isReservedWord(t.upper)) t.kind = TokenKind::Keyword;
            finish(t);
        } else {
            scanSymbol();
        }
        return std::nullopt;
    }

    // Reads up to the closing character (a doubled one stands for itself) and past it;
    // false at the end of the text. value receives what was read either way.
    bool readDelimited(char close, std::string& value) {
        // For it''s' the first quote of the pair is skipped and the second appended. The final
        // lone quote then ends reading with value it's.
        while (pos_ < sql_.size()) {
            if (sql_[pos_] == close) {
                advance();
                if (pos_ >= sql_.size() || sql_[pos_] != close) return true;
            }
            value += sql_[pos_];
            advance();
        }
        return false;
    }

    std::optional<LexError> scanQuoted(Token t, char quote) {
        // contentStart lies just past the opening quote. The error message quotes everything from
        // there to the end of the batch, and the line is the last line reached.
        std::size_t contentStart = pos_ + 1;
        advance();
        if (!readDelimited(quote, t.text)) {
            return LexError{105,
                            "Unclosed quotation mark after the character string '" +
                                sql_.substr(contentStart) + "'.",
                            line_};
        }
        finish(t);
        return std::nullopt;
    }

    std::optional<LexError> scanBracketed() {
        Token t = start(TokenKind::Identifier);
        t.quoted = true;
        advance();
        // The bracket error quotes the name read so far, rather than the raw rest of the batch.
        if (!readDelimited(']', t.text)) {
            return LexError{
                105, "Unclosed quotation mark after the character string '" + t.text + "'.", line_};
        }
        finish(t);
        return std::nullopt;
    }

    void scanNumber() {
        Token t = start(TokenKind::Number);
        // A hex literal keeps its 0x prefix in text and takes as many hex digits as follow,
        // including none.
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            advance();
            advance();
            while (std::isxdigit(static_cast<unsigned char>(peek()))) advance();
        } else {
            while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
            if (peek() == '.') {
                advance();
                while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
            }
            // An exponent is taken only when a digit follows the e, directly or after a sign. "1e"
            // therefore lexes as the number "1" followed by the identifier "e", while "1e+5" stays
            // one number.
            bool exponent = (peek() == 'e' || peek() == 'E') &&
                            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
                             ((peek(1) == '+' || peek(1) == '-') &&
                              std::isdigit(static_cast<unsigned char>(peek(2)))));
            if (exponent) {
                advance();
                advance();
                while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
            }
        }
        t.text = sql_.substr(t.begin, pos_ - t.begin);
        finish(t);
    }

    void scanSymbol() {
        // Two-character operators are tried first so that "<>" is one token. Every other symbol is
        // a single character, so "< =" with a space lexes as two tokens.
        static const char* const twoChar[] = {"<>", "!=", "<=", ">=", "!<", "!>"};
        Token t = start(TokenKind::Symbol);
        for (const char* op : twoChar) {
            if (peek() == op[0] && peek(1) == op[1]) {
                advance();
                advance();
                t.text = op;
                finish(t);
                return;
            }
        }
        std::size_t length = 1;
        unsigned char c = sql_[pos_];
        if (c >= 0x80) {  // never reached for identifiers; keeps a stray byte whole
            while (pos_ + length < sql_.size() &&
                   (static_cast<unsigned char>(sql_[pos_ + length]) & 0xC0) == 0x80) {
                ++length;
            }
        }
        for (std::size_t i = 0; i < length; ++i) advance();
        t.text = sql_.substr(t.begin, length);
        finish(t);
    }
};

}  // namespace

std::string toUpperAscii(std::string text) {
    // Only bytes below 0x80 are upper-cased; every byte of a UTF-8 sequence passes through
    // unchanged.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::toupper(c) : c);
    });
    return text;
}

bool isReservedWord(const std::string& upper) {
    return reservedWords().count(upper) > 0;
}

std::optional<LexError> tokenize(const std::string& sql, std::vector<Token>& tokens) {
    // On error the vector keeps the tokens scanned before the failure, with no End token after
    // them.
    tokens.clear();
    return Scanner(sql, tokens).run();
}

}  // namespace standin::tsql
