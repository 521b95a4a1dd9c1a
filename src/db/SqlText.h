#pragma once
// Quoting of values put into SQL text: the one place where identifiers and literals
// are escaped. Also the single-value lookup statement that the query helpers send.
#include <string>

namespace qk::db {

// [name] with every "]" doubled.
std::string quoteIdentifier(const std::string& name);
// The text with every single quote doubled (to stand between the caller's quotes).
std::string escapeLiteral(const std::string& text);
// 'text' with every single quote doubled.
std::string quoteLiteral(const std::string& text);
// N'text': a Unicode literal, so that names outside the server's code page still match.
std::string quoteUnicodeLiteral(const std::string& text);
// Text matched literally inside a LIKE pattern: "[", "%" and "_" in brackets,
// single quotes doubled.
std::string escapeLikeLiteral(const std::string& text);

// "select <field> from <table> where 1=1 and <condition>", the statement of
// LookupFieldValue; the pieces are the caller's statement text, put in unchanged.
std::string lookupStatement(const std::string& field, const std::string& table,
                            const std::string& condition);

}  // namespace qk::db
