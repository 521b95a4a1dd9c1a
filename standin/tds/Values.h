#pragma once
// Typed values on the wire: the engine hands over numbers and text, the front end sends
// datetime, money, decimal and float in SQL Server's binary forms. Pure functions.
#include <cstdint>
#include <optional>
#include <string>

namespace standin::tds {

// datetime: days since 1900-01-01 and 1/300 seconds since midnight.
struct DateTimeValue {
    std::int32_t days = 0;
    std::uint32_t ticks = 0;
};

// 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm[:ss[.fff…]]' (or a 'T' between date and time);
// nullopt for anything else or a date outside 1753-01-01 … 9999-12-31. The time is
// rounded to SQL Server's 1/300 second.
std::optional<DateTimeValue> parseDateTime(const std::string& text);

// A decimal number as an integer scaled by 10^scale, rounded half away from zero:
// "12.345" at scale 2 → 1235. Accepts a sign, digits, a fraction and an exponent
// ("1e+20"). nullopt when the text is no number or the result needs more than 38 digits.
std::optional<__int128> parseScaledDecimal(const std::string& text, int scale);

// The byte length of a decimal value of this precision on the wire (sign byte included).
int decimalWireLength(int precision);

}  // namespace standin::tds
