#pragma once
// The SQLite callbacks behind the tsql_* functions. Internal to standin_tsql.
#include <string>

#include "common/ServerTypes.h"
#include "tsql/Conversions.h"

struct sqlite3_context;
struct sqlite3_value;

namespace standin::tsql::detail {

void resultError(sqlite3_context* ctx, const FunctionError& error);
void resultText(sqlite3_context* ctx, const std::string& text);
void resultValue(sqlite3_context* ctx, const Value& value);
std::string textOf(sqlite3_value* value);
bool anyNull(int argc, sqlite3_value** argv);

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void addFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
// '/' and '%': integer or float arithmetic; 8134 for a zero divisor.
void divideFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void moduloFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
// tsql_compared_text(other, text): the text side of a comparison as SQL Server sees it.
// Beside a number it converts to that number's type (245/8114 when it is no number);
// otherwise it stays the text.
void comparedTextFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void castVarcharFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void castNVarcharFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void castIntFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void lenFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void leftFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void rightFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void substringFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void upperFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void lowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void ltrimFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void rtrimFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void charindexFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace standin::tsql::detail
