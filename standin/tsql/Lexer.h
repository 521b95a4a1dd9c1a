#pragma once
// Splits T-SQL text into tokens. Identifiers keep their spelling; keywords are
// identifiers that the reserved-word list knows.
#include <optional>
#include <string>
#include <vector>

namespace standin::tsql {

enum class TokenKind {
    Identifier,  // bare, [bracketed] or "quoted"
    Keyword,     // reserved word (bare only); text keeps its spelling
    Number,
    String,    // '...' or N'...'; text holds the value without quotes
    Variable,  // @x or @@x
    Symbol,    // operators and punctuation
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;       // value (strings: unquoted; identifiers: without brackets)
    std::string upper;      // upper-case ASCII spelling, for keyword and symbol tests
    bool unicode = false;   // N'...'
    bool quoted = false;    // [..] or ".." identifier
    std::size_t begin = 0;  // byte offsets into the batch
    std::size_t end = 0;
    int line = 1;
};

struct LexError {
    int number = 0;
    std::string text;
    int line = 1;
};

// Tokenizes the whole batch; the last token is End. Comments are skipped.
// On an unclosed string, bracket or comment returns the error instead.
std::optional<LexError> tokenize(const std::string& sql, std::vector<Token>& tokens);

bool isReservedWord(const std::string& upper);
std::string toUpperAscii(std::string text);

}  // namespace standin::tsql
