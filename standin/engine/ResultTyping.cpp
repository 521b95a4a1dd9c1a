/*
 * Reads every row of a prepared SQLite statement into a ResultSet, then chooses a SQL Server
 * column type and width for each column. columnValue converts each cell into an integer, a string
 * or an empty value. typeColumn then uses the declared type, or a caller's hint, to pick a type.
 * For columns with no fixed type it also looks at the collected values and may rewrite them as
 * text. Columns are typed only after all rows are read, because integer range and text width
 * depend on every value.
 */
#include "engine/ResultTyping.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tsql/Text.h"

namespace standin {
namespace {

using tsql::text::toLowerAscii;

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Reads the number after the first '(': "varchar(50)" gives 50, while no parenthesis or
// non-numeric content such as "(max)" gives 0.
int declaredLength(const std::string& declared) {
    std::size_t open = declared.find('(');
    return open == std::string::npos ? 0 : std::atoi(declared.c_str() + open + 1);
}

// Lengths of UTF-8 text in UTF-16 code units and in GBK bytes.
void measure(const std::string& text, std::size_t& utf16Units, std::size_t& gbkBytes) {
    utf16Units = gbkBytes = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte, and a stray continuation byte counts as
        // one. For "a中😀" the UTF-16 units are 1+1+2 = 4 and the GBK bytes are 1+2+4 = 7.
        int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        utf16Units += length == 4 ? 2 : 1;
        gbkBytes += length == 1 ? 1 : length == 4 ? 4 : 2;
        i += static_cast<std::size_t>(length);
    }
}

// Converts one cell by its SQLite storage class: integers stay int64, floats and blobs become
// strings, and NULL becomes monostate.
Value columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(statement, column)};
        case SQLITE_FLOAT: {
            char buffer[64];
            // %.15g keeps at most 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
            std::snprintf(buffer, sizeof buffer, "%.15g", sqlite3_column_double(statement, column));
            return std::string(buffer);
        }
        case SQLITE_BLOB: {
            const auto* data =
                static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            // Each byte becomes two uppercase hex digits after "0x": bytes 1 and 171 give
            // "0x01AB", and an empty blob gives "0x".
            std::string hex = "0x";
            char digits[3];
            for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
                std::snprintf(digits, sizeof digits, "%02X", data[i]);
                hex += digits;
            }
            return hex;
        }
        case SQLITE_TEXT: {
            const auto* text = sqlite3_column_text(statement, column);
            // The length comes from sqlite3_column_bytes, taken after fetching the text, so the
            // string can contain zero bytes.
            return std::string(reinterpret_cast<const char*>(text),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        default: return std::monostate{};
    }
}

// datetime, money, decimal(p,s), float and bit declarations; false for any other.
bool typeFromDeclaration(ResultColumn& column, const std::string& declared) {
    // Fixed types report a width of 0. The 4000 set in the fallthrough is replaced by typeColumn
    // in both of its later paths.
    column.maxChars = 0;
    if (startsWith(declared, "datetime") || startsWith(declared, "smalldatetime") ||
        declared == "date") {
        column.type = ColumnType::DateTime;
    } else if (startsWith(declared, "money") || startsWith(declared, "smallmoney")) {
        column.type = ColumnType::Money;
    } else if (startsWith(declared, "float") || startsWith(declared, "real") ||
               startsWith(declared, "double")) {
        column.type = ColumnType::Float;
    } else if (startsWith(declared, "bit")) {
        column.type = ColumnType::Bit;
    } else if (startsWith(declared, "decimal") || startsWith(declared, "numeric")) {
        column.type = ColumnType::Decimal;
        const std::size_t open = declared.find('(');
        const std::size_t comma = declared.find(',');
        // Precision defaults to 18 and is clamped to 1..38; scale defaults to 0 and is clamped to
        // 0..precision. "decimal(10,2)" gives 10,2, "numeric(50,60)" gives 38,38, and a bare
        // "numeric" gives 18,0.
        column.precision = open == std::string::npos
                               ? 18
                               : std::clamp(std::atoi(declared.c_str() + open + 1), 1, 38);
        column.scale =
            comma == std::string::npos
                ? 0
                : std::clamp(std::atoi(declared.c_str() + comma + 1), 0, column.precision);
    } else {
        column.maxChars = 4000;
        return false;
    }
    return true;
}

}  // namespace

void typeColumn(ResultColumn& column, const std::string& declaredType,
                std::vector<std::vector<Value>>& rows, std::size_t index) {
    // Lowercased once here, so every prefix test below ignores case.
    const std::string declared = toLowerAscii(declaredType);
    if (typeFromDeclaration(column, declared)) return;
    // Matches "int" anywhere in the name, so "bigint", "smallint" and "tinyint" count, as does any
    // "bit" declaration.
    const bool declaredInt =
        declared.find("int") != std::string::npos || startsWith(declared, "bit");
    bool allIntegers = true, anyInteger = false, wide = false;
    // NULL cells are neither integer nor string, so they never clear allIntegers. Float cells
    // arrive as strings and do clear it.
    for (const auto& row : rows) {
        if (const auto* number = std::get_if<std::int64_t>(&row[index])) {
            anyInteger = true;
            // Any value outside the 32-bit signed range, for example 3000000000, makes the column
            // BigInt.
            wide = wide || *number > 2147483647LL || *number < -2147483648LL;
        } else if (std::holds_alternative<std::string>(row[index])) {
            allIntegers = false;
        }
    }
    // An undeclared column holding only NULLs has anyInteger false and is typed as text below.
    if (allIntegers && (anyInteger || declaredInt)) {
        column.type = wide ? ColumnType::BigInt : ColumnType::Int;
        column.maxChars = 0;
        return;
    }
    // "nvarchar" and "nchar" do not start with these prefixes, so they, like undeclared columns,
    // become NVarChar.
    const bool narrow = startsWith(declared, "varchar") || startsWith(declared, "char") ||
                        startsWith(declared, "text");
    column.type = narrow ? ColumnType::VarChar : ColumnType::NVarChar;
    // Starts from the declared length, with a minimum of 1: "nvarchar(max)" starts at 1 and
    // "varchar(20)" at 20.
    std::size_t width = static_cast<std::size_t>(std::max(declaredLength(declared), 1));
    for (auto& row : rows) {
        if (const auto* number = std::get_if<std::int64_t>(&row[index])) {
            // Integer cells in a text column are rewritten in place as decimal text, so every
            // non-NULL cell of the column ends up a string.
            row[index] = std::to_string(*number);
        }
        if (const auto* text = std::get_if<std::string>(&row[index])) {
            std::size_t units = 0, bytes = 0;
            measure(*text, units, bytes);
            // VarChar width counts GBK bytes and NVarChar width counts UTF-16 units, so "中文"
            // measures 4 or 2 respectively.
            width = std::max(width, narrow ? bytes : units);
        }
    }
    // Capped at 4000, however long the values are.
    column.maxChars = static_cast<int>(std::min<std::size_t>(width, 4000));
}

// Rows are appended to result.rows, and columns are added only once stepping reaches SQLITE_DONE.
int readResultSet(sqlite3_stmt* statement, ResultSet& result,
                  const std::vector<std::string>& typeHints) {
    const int count = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) row.push_back(columnValue(statement, i));
        result.rows.push_back(std::move(row));
    }
    // On a step error, the rows read so far stay in result but no columns are added.
    if (rc != SQLITE_DONE) return rc;
    for (int i = 0; i < count; ++i) {
        ResultColumn column;
        const char* name = sqlite3_column_name(statement, i);
        const char* declared = sqlite3_column_decltype(statement, i);
        const auto at = static_cast<std::size_t>(i);
        std::string type = declared ? declared : "";
        // A hint is used only when SQLite reports no declared type; columns beyond the end of a
        // short hint list keep an empty type.
        if (type.empty() && at < typeHints.size()) type = typeHints[at];
        column.name = name ? name : "";
        typeColumn(column, type, result.rows, at);
        result.columns.push_back(std::move(column));
    }
    return SQLITE_DONE;
}

}  // namespace standin
