/*
 * Converts engine text into the fields of binary wire values. parseDateTime checks a fixed date
 * layout and range and hands any time part to parseTime. It counts days from 1900-01-01 as the
 * difference of two daysFromCivil results, so that helper's own epoch cancels out.
 * parseScaledDecimal turns plain or exponent notation into an integer scaled to a column's scale,
 * rounding on the first dropped digit. decimalWireLength gives the byte width a precision needs.
 */
#include "tds/Values.h"

#include <algorithm>
#include <cctype>

namespace standin::tds {

namespace {

// 300 ticks per second gives 25,920,000 ticks per day.
constexpr std::uint32_t kTicksPerDay = 300u * 86400u;

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as the last months of the previous year, with March as month
    // index 0. Example: 1970-01-01 gives era 4, yearOfEra 369, dayOfYear 306 and finally 0.
    year -= month <= 2;
    // Rounds the division toward minus infinity for negative years, so yearOfEra always falls in
    // 0–399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool leapYear(int year) {
    // Example: 1900 is not a leap year, while 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1–12; parseDateTime checks this before calling.
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Reads exactly `count` digits at `at`.
bool digits(const std::string& text, std::size_t& at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
        // Returns false at the end of the text or at a non-digit. No sign is accepted.
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool expect(const std::string& text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// hh:mm[:ss[.fff…]] → 1/300 seconds, rounded.
std::optional<std::uint32_t> parseTime(const std::string& text, std::size_t at) {
    int hour = 0, minute = 0, second = 0;
    if (!digits(text, at, 2, hour) || !expect(text, at, ':') || !digits(text, at, 2, minute))
        return std::nullopt;
    std::int64_t fractionNumerator = 0, fractionDenominator = 1;
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!digits(text, at, 2, second)) return std::nullopt;
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                // Only the first nine fraction digits count; further digits are consumed and
                // ignored.
                if (fractionDenominator < 1'000'000'000) {
                    fractionNumerator = fractionNumerator * 10 + (text[at] - '0');
                    fractionDenominator *= 10;
                }
                ++at;
            }
        }
    }
    // The time must run to the end of the text.
    if (at != text.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t fractionTicks =
        (fractionNumerator * 300 * 2 + fractionDenominator) / (2 * fractionDenominator);
    return static_cast<std::uint32_t>((hour * 3600 + minute * 60 + second) * 300 + fractionTicks);
}

}  // namespace

std::optional<DateTimeValue> parseDateTime(const std::string& text) {
    std::size_t at = 0;
    int year = 0, month = 0, day = 0;
    // Exactly four year digits, so the year is never above 9999.
    if (!digits(text, at, 4, year) || !expect(text, at, '-') || !digits(text, at, 2, month) ||
        !expect(text, at, '-') || !digits(text, at, 2, day))
        return std::nullopt;
    // The day is checked against its month, so February 29 fails in a non-leap year.
    if (year < 1753 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    std::uint32_t ticks = 0;
    if (at < text.size()) {
        // Only a single space or a 'T' may separate date and time.
        if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
        auto time = parseTime(text, at + 1);
        if (!time) return std::nullopt;
        ticks = *time;
    }
    // Example: 1900-01-01 gives 0 days, and 1753-01-01 gives a negative count.
    std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        daysFromCivil(1900, 1, 1);
    if (ticks >= kTicksPerDay) {  // 23:59:59.999 rounds up to the next day
        ticks -= kTicksPerDay;
        ++days;
        // Rolling over past the last supported day would leave the range, so it is rejected.
        if (year == 9999 && month == 12 && day == 31) return std::nullopt;
    }
    return DateTimeValue{static_cast<std::int32_t>(days), ticks};
}

std::optional<__int128> parseScaledDecimal(const std::string& text, int scale) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::string mantissa;  // every digit, the decimal point dropped
    int pointShift = 0;    // digits after the point
    bool seenPoint = false, seenDigit = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            seenDigit = true;
            // Leading zeros are not stored but still count as places after the point, so "0.05"
            // gives mantissa "5" with pointShift 2.
            if (mantissa.empty() && c == '0') {
                pointShift += seenPoint;
                continue;
            }
            mantissa += c;
            pointShift += seenPoint;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // A sign or point without any digit is not a number.
    if (!seenDigit) return std::nullopt;
    int exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            negativeExponent = text[at++] == '-';
        // An exponent marker with nothing after it fails here; a non-digit after it fails the end
        // check below.
        if (at >= text.size()) return std::nullopt;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            exponent = exponent * 10 + (text[at] - '0');
            if (exponent > 400) return std::nullopt;
        }
        exponent = negativeExponent ? -exponent : exponent;
    }
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at != text.size()) return std::nullopt;
    // value = mantissa × 10^(exponent − pointShift); wanted: value × 10^scale
    const int shift = exponent - pointShift + scale;
    std::size_t keep = mantissa.size();
    if (shift < 0)
        keep =
            static_cast<std::size_t>(std::max<long>(0, static_cast<long>(mantissa.size()) + shift));
    // width is the result's digit count, trailing zeros included; more than 38 gives nullopt.
    const std::size_t width = keep + static_cast<std::size_t>(std::max(shift, 0));
    if (width > 38) return std::nullopt;
    __int128 result = 0;
    for (std::size_t i = 0; i < keep; ++i) result = result * 10 + (mantissa[i] - '0');
    for (int i = 0; i < shift; ++i) result *= 10;
    // When even the first dropped digit lies left of the mantissa, that digit is an implied zero
    // and nothing rounds. "0.0004" at scale 2 has shift −2 and gives 0, while "0.005" has shift −1
    // and keep 0 and rounds to 1.
    const bool firstDroppedIsOurs = shift < 0 && static_cast<long>(mantissa.size()) + shift >= 0;
    if (firstDroppedIsOurs && keep < mantissa.size() && mantissa[keep] >= '5')
        ++result;  // round half away from zero on the first dropped digit
    // Rounding is done on the magnitude, so negative values also round away from zero.
    return negative ? -result : result;
}

int decimalWireLength(int precision) {
    // Precision up to 9 needs 5 bytes, a sign byte plus 4 for the magnitude. Up to 19 needs 9, up
    // to 28 needs 13, and anything larger 17.
    if (precision <= 9) return 5;
    if (precision <= 19) return 9;
    if (precision <= 28) return 13;
    return 17;
}

}  // namespace standin::tds
