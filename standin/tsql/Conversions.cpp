/*
 * Converts text to int or float, reporting failures as an error number, severity and message in a
 * FunctionError. It also formats numbers as text and measures and cuts varchar and nvarchar
 * values. Both parsers trim blanks first and treat blank text as zero. The length helpers decode
 * UTF-8 into code points and count varchar bytes or nvarchar UTF-16 units.
 */
#include "tsql/Conversions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tsql/Text.h"

namespace standin::tsql {
namespace {

constexpr std::int64_t kIntMin = -2147483648LL;
constexpr std::int64_t kIntMax = 2147483647LL;

std::string trimmed(const std::string& text) {
    std::string_view v = text::trimLeadingBlanks(text::trimTrailingBlanks(text));
    return std::string(v);
}

}  // namespace

std::optional<std::int64_t> textToInt(const std::string& text, FunctionError& error) {
    std::string t = trimmed(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // digits starts false when nothing follows the sign, so "+" or "-" alone is a conversion
    // error.
    bool digits = i < t.size();
    std::int64_t value = 0;
    bool overflow = false;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') {
            digits = false;
            break;
        }
        value = value * 10 + (t[i] - '0');
        // Clamping at kIntMax + 1 keeps long digit strings from overflowing the int64. 2147483648
        // stays exact, so "-2147483648" can still become kIntMin.
        if (value > kIntMax + 1) overflow = true, value = kIntMax + 1;
    }
    // Blank text converts to 0 without error.
    if (t.empty()) return 0;
    if (!digits) {
        error = {
            245, 16,
            "Conversion failed when converting the varchar value '" + text + "' to data type int."};
        return std::nullopt;
    }
    value = negative ? -value : value;
    // Example: "2147483648" fails with 248, but "-2147483648" passes.
    if (overflow || value > kIntMax || value < kIntMin) {
        error = {248, 16,
                 "The conversion of the varchar value '" + text + "' overflowed an int column."};
        return std::nullopt;
    }
    return value;
}

std::optional<double> textToFloat(const std::string& text, FunctionError& error) {
    std::string t = trimmed(text);
    if (t.empty()) return 0.0;
    char* end = nullptr;
    double value = std::strtod(t.c_str(), &end);
    // strtod must consume the whole trimmed text. Leftover characters, infinity or NaN give error
    // 8114.
    if (end != t.c_str() + t.size() || !std::isfinite(value)) {
        error = {8114, 16, "Error converting data type varchar to float."};
        return std::nullopt;
    }
    return value;
}

std::string integerText(std::int64_t value) {
    return std::to_string(value);
}

std::string floatText(double value) {
    char buffer[64];
    // Six significant digits: 1234567.0 becomes "1.23457e+06", and 0.1 becomes "0.1".
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

std::size_t varcharBytes(const std::string& text) {
    std::size_t bytes = 0;
    // Code points below 0x80 count one byte and all others two, so "aé" counts 3.
    for (const auto& ch : text::decode(text)) bytes += ch.code < 0x80 ? 1 : 2;
    return bytes;
}

std::string truncateVarchar(const std::string& text, long long n) {
    // A negative n means no limit.
    if (n < 0) return text;
    long long used = 0;
    std::size_t end = 0;
    for (const auto& ch : text::decode(text)) {
        used += ch.code < 0x80 ? 1 : 2;
        // Stops before the first character that does not fit whole, so "aé" at n = 2 gives "a".
        if (used > n) break;
        end = ch.offset + ch.length;
    }
    return text.substr(0, end);
}

std::string truncateNVarchar(const std::string& text, long long n) {
    if (n < 0) return text;
    long long used = 0;
    std::size_t end = 0;
    for (const auto& ch : text::decode(text)) {
        // Code points from 0x10000 up take two UTF-16 units, all others one.
        used += ch.code >= 0x10000 ? 2 : 1;
        if (used > n) break;
        end = ch.offset + ch.length;
    }
    return text.substr(0, end);
}

}  // namespace standin::tsql
