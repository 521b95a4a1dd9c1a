#pragma once
// UTF-8 text helpers with SQL Server's case-insensitive rules.
#include <string>
#include <string_view>
#include <vector>

namespace standin::tsql::text {

// One decoded character: its code point and its bytes in the source.
struct Char {
    char32_t code = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Decodes UTF-8; an invalid byte becomes one character with its byte value.
std::vector<Char> decode(std::string_view s);
// The character at byte i (advancing i past it); i must be inside s.
char32_t nextChar(std::string_view s, std::size_t& i);

char32_t foldCase(char32_t c);  // to lower case (ASCII, Latin-1, Greek, Cyrillic, full-width)
char32_t upperCase(char32_t c);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
// Lower case for A-Z only; every other byte stays as it is.
std::string toLowerAscii(std::string s);

// s between two quote characters, each quote character inside doubled.
std::string quoted(std::string_view s, char quote);

std::string_view trimTrailingBlanks(std::string_view s);
std::string_view trimLeadingBlanks(std::string_view s);

// Case-insensitive comparison, trailing blanks ignored: <0, 0, >0.
int compare(std::string_view a, std::string_view b);

// The bytes of characters [first, first + count) (0-based, clipped to the text).
std::string slice(std::string_view s, const std::vector<Char>& chars, long long first,
                  long long count);

// SQL Server LIKE: %, _, [set], [a-f], [^set]; escape (0 = none) makes the next
// pattern character literal. Case-insensitive; the value's trailing blanks are ignored.
class LikePattern {
public:
    LikePattern(std::string_view pattern, char32_t escape);
    bool matches(std::string_view value) const;

    struct Item {
        enum class Kind { AnyText, AnyChar, Literal, Set } kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;  // folded, inclusive
        bool matches(char32_t folded) const;
    };

private:
    std::vector<Item> items_;
};

bool like(std::string_view value, std::string_view pattern, char32_t escape);

}  // namespace standin::tsql::text
