#pragma once
// SQL Server's implicit and explicit conversions on SQLite values.
#include <cstdint>
#include <optional>
#include <string>

namespace standin::tsql {

// A SQL Server error raised inside a SQLite function.
struct FunctionError {
    int number = 0;
    int severity = 16;
    std::string text;
};

// Text to int as CAST does: blanks around, optional sign, digits; '' is 0.
// Sets error (245 or 248) when the text is no int.
std::optional<std::int64_t> textToInt(const std::string& text, FunctionError& error);
std::optional<double> textToFloat(const std::string& text, FunctionError& error);

// Text of a number as CAST(... AS varchar) writes it.
std::string integerText(std::int64_t value);
std::string floatText(double value);

// Length of text in varchar bytes (code page 936: non-ASCII characters take 2) and
// in nvarchar units (UTF-16).
std::size_t varcharBytes(const std::string& text);
// The longest prefix that fits into n varchar bytes or n nvarchar units.
std::string truncateVarchar(const std::string& text, long long n);
std::string truncateNVarchar(const std::string& text, long long n);

}  // namespace standin::tsql
