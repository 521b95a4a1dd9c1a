/*
 * Builds SQL text by escaping. Identifiers get their closing brackets doubled, literals get their
 * single quotes doubled, and LIKE wildcards are wrapped in brackets. lookupStatement concatenates
 * its pieces without any escaping.
 */
#include "db/SqlText.h"

namespace qk::db {

std::string quoteIdentifier(const std::string& name) {
    std::string out = "[";
    for (char c : name) {
        out += c;
        // Example: a]b becomes [a]]b].
        if (c == ']') out += ']';
    }
    return out + "]";
}

std::string escapeLiteral(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // Example: O'Neil becomes O''Neil.
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string quoteLiteral(const std::string& text) {
    return "'" + escapeLiteral(text) + "'";
}

std::string quoteUnicodeLiteral(const std::string& text) {
    return "N" + quoteLiteral(text);
}

std::string escapeLikeLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Example: 50%_a becomes 50[%][_]a, and a lone [ becomes [[], which matches itself
        // literally.
        if (c == '[' || c == '%' || c == '_') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
            if (c == '\'') out += '\'';
        }
    }
    return out;
}

std::string lookupStatement(const std::string& field, const std::string& table,
                            const std::string& condition) {
    // No piece is escaped, so callers must quote any values inside condition themselves.
    return "select " + field + " from " + table + " where 1=1 and " + condition;
}

}  // namespace qk::db
