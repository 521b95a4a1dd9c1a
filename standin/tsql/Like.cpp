// SQL Server's LIKE on code points: %, _, [..], [^..], ranges, ESCAPE.
#include "tsql/Text.h"

namespace standin::tsql::text {
namespace {

using PatternItem = LikePattern::Item;

// Parses "[...]" starting after '['; returns false when no ']' closes it.
bool parseSet(const std::vector<Char>& p, std::size_t& i, PatternItem& item) {
    // Members are case-folded, and "a-z" becomes one range. A '-' just before ']' is an ordinary
    // member. A ']' directly after "[" or "[^" is also taken as a member, so "[]]" matches ']'.
    std::size_t j = i;
    item.kind = PatternItem::Kind::Set;
    if (j < p.size() && p[j].code == '^') {
        item.negated = true;
        ++j;
    }
    bool first = true;
    while (j < p.size() && (p[j].code != ']' || first)) {
        char32_t low = foldCase(p[j].code);
        if (j + 2 < p.size() && p[j + 1].code == '-' && p[j + 2].code != ']') {
            char32_t high = foldCase(p[j + 2].code);
            item.ranges.emplace_back(low, high);
            j += 3;
        } else {
            item.ranges.emplace_back(low, low);
            ++j;
        }
        first = false;
    }
    // An unclosed set fails here, and compile then takes the '[' as a literal and rescans what
    // follows it.
    if (j >= p.size()) return false;
    i = j + 1;
    return true;
}

// An escape of 0 means no ESCAPE clause. An escape character in last position has nothing to
// escape, so it falls through to the ordinary cases below.
std::vector<PatternItem> compile(std::string_view pattern, char32_t escape) {
    std::vector<Char> p = decode(pattern);
    std::vector<PatternItem> items;
    std::size_t i = 0;
    while (i < p.size()) {
        char32_t c = p[i].code;
        PatternItem item;
        if (escape != 0 && c == escape && i + 1 < p.size()) {
            item.literal = foldCase(p[i + 1].code);
            i += 2;
        } else if (c == '%') {
            item.kind = PatternItem::Kind::AnyText;
            ++i;
        } else if (c == '_') {
            item.kind = PatternItem::Kind::AnyChar;
            ++i;
        } else if (c == '[') {
            std::size_t next = i + 1;
            if (parseSet(p, next, item)) {
                i = next;
            } else {
                item = PatternItem{};
                item.literal = '[';
                ++i;
            }
        } else {
            item.literal = foldCase(c);
            ++i;
        }
        // Consecutive % items collapse into one, since "%%" matches exactly what "%" matches. This
        // spares the backtracking in matches from retrying equivalent positions.
        if (item.kind == PatternItem::Kind::AnyText && !items.empty() &&
            items.back().kind == PatternItem::Kind::AnyText) {
            continue;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// Takes an already folded character. A set checks every range and then flips the result when
// negated, so "[^a-c]" accepts 'd' and rejects 'b'.
bool LikePattern::Item::matches(char32_t folded) const {
    if (kind == Kind::AnyChar) return true;
    if (kind == Kind::Literal) return literal == folded;
    bool inSet = false;
    for (const auto& [low, high] : ranges) {
        if (folded >= low && folded <= high) inSet = true;
    }
    return inSet != negated;
}

LikePattern::LikePattern(std::string_view pattern, char32_t escape)
    : items_(compile(pattern, escape)) {}

bool like(std::string_view value, std::string_view pattern, char32_t escape) {
    return LikePattern(pattern, escape).matches(value);
}

bool LikePattern::matches(std::string_view value) const {
    const std::vector<Item>& items = items_;
    // Trailing blanks of the value are dropped before matching, so 'abc  ' LIKE 'abc' is true; the
    // pattern keeps its own blanks.
    std::vector<Char> chars = decode(trimTrailingBlanks(value));
    std::vector<char32_t> v;
    v.reserve(chars.size());
    for (const Char& c : chars) v.push_back(foldCase(c.code));
    // Every item but % consumes exactly one character, so backtracking to the last %
    // is enough (the classic wildcard algorithm).
    std::size_t vi = 0, pi = 0;
    // starItem stays SIZE_MAX until a % is seen. Example: "a%c" on "abc". 'a' matches. The %
    // records value position 1. 'c' fails on 'b', so the % absorbs 'b' and 'c' is retried at
    // position 2, where it matches.
    std::size_t starItem = SIZE_MAX, starValue = 0;
    while (vi < v.size()) {
        if (pi < items.size() && items[pi].kind == PatternItem::Kind::AnyText) {
            starItem = pi++;
            starValue = vi;
        } else if (pi < items.size() && items[pi].matches(v[vi])) {
            ++pi;
            ++vi;
        } else if (starItem != SIZE_MAX) {
            pi = starItem + 1;
            vi = ++starValue;
        } else {
            return false;
        }
    }
    while (pi < items.size() && items[pi].kind == PatternItem::Kind::AnyText) ++pi;
    return pi == items.size();
}

}  // namespace standin::tsql::text
