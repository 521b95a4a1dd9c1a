// String, conversion, '+' and LIKE functions with SQL Server's semantics.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "tsql/FunctionsImpl.h"
#include "tsql/Text.h"

namespace standin::tsql::detail {
namespace {

// Blobs count as text, so '+' concatenates them and the conversions read their bytes through
// textOf.
bool isText(sqlite3_value* v) {
    int type = sqlite3_value_type(v);
    return type == SQLITE_TEXT || type == SQLITE_BLOB;
}

// Builds error 8115 at severity 16, naming the target type in the message.
FunctionError overflow(const char* type) {
    return {
        8115, 16,
        std::string("Arithmetic overflow error converting expression to data type ") + type + "."};
}

// Two integers give a checked 64-bit sum, so 9223372036854775807 + 1 fails with the bigint
// overflow. Any other pair is added as doubles, so 1 + 2.5 gives 3.5.
void addNumbers(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b) {
    if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &sum)) {
            return resultError(ctx, overflow("bigint"));
        }
        return sqlite3_result_int64(ctx, sum);
    }
    sqlite3_result_double(ctx, sqlite3_value_double(a) + sqlite3_value_double(b));
}

// text + number: the text converts to the number's type (int outranks varchar).
void addTextToNumber(sqlite3_context* ctx, sqlite3_value* textValue, sqlite3_value* number) {
    FunctionError error;
    std::string text = textOf(textValue);
    // An integer operand makes the text parse as an integer, e.g. '12' + 3 gives 15. A parse
    // failure reports the error that textToInt filled in, and an overflowing sum is reported
    // against int.
    if (sqlite3_value_type(number) == SQLITE_INTEGER) {
        std::optional<std::int64_t> converted = textToInt(text, error);
        if (!converted) return resultError(ctx, error);
        std::int64_t sum = 0;
        if (__builtin_add_overflow(*converted, sqlite3_value_int64(number), &sum)) {
            return resultError(ctx, overflow("int"));
        }
        return sqlite3_result_int64(ctx, sum);
    }
    // Otherwise the text parses as a float, e.g. '1.5' + 2.0 gives 3.5.
    std::optional<double> converted = textToFloat(text, error);
    if (!converted) return resultError(ctx, error);
    sqlite3_result_double(ctx, *converted + sqlite3_value_double(number));
}

long long argInt(sqlite3_value* v) {
    return sqlite3_value_int64(v);
}

// A numeric operand of '/' or '%': text converts as it would for '+'.
bool numericOperand(sqlite3_context* ctx, sqlite3_value* v, bool& isInteger, std::int64_t& integer,
                    double& real) {
    FunctionError error;
    // Only a true integer stays integral; text always converts to a float. So '7' / 2 takes the
    // mixed path below and gives 3.5, not 3.
    isInteger = sqlite3_value_type(v) == SQLITE_INTEGER;
    if (isInteger) {
        integer = sqlite3_value_int64(v);
    } else if (isText(v)) {
        std::optional<double> converted = textToFloat(textOf(v), error);
        if (!converted) {
            // The error is already set on ctx, so false tells the caller to return without setting
            // a second result.
            resultError(ctx, error);
            return false;
        }
        real = *converted;
    } else {
        // Any remaining type is read as a double.
        real = sqlite3_value_double(v);
    }
    return true;
}

const FunctionError kDivideByZero{8134, 16, "Divide by zero error encountered."};
const FunctionError kInvalidLeftLength{537, 16,
                                       "Invalid length parameter passed to the LEFT or "
                                       "SUBSTRING function."};

// Both operands are resolved first. If either conversion fails, the error result is already set
// and nothing more is done.
void divideOrModulo(sqlite3_context* ctx, sqlite3_value** argv, bool modulo) {
    bool intA = false, intB = false;
    std::int64_t a = 0, b = 0;
    double realA = 0, realB = 0;
    if (!numericOperand(ctx, argv[0], intA, a, realA) ||
        !numericOperand(ctx, argv[1], intB, b, realB))
        return;
    if (intA && intB) {
        // Integer division truncates toward zero, e.g. -7 / 2 gives -3 and -7 % 2 gives -1.
        if (b == 0) return resultError(ctx, kDivideByZero);
        // INT64_MIN / -1 (and % -1) is not representable in C++, so it is reported as a bigint
        // overflow instead of being computed.
        if (b == -1 && a == INT64_MIN) return resultError(ctx, overflow("bigint"));
        return sqlite3_result_int64(ctx, modulo ? a % b : a / b);
    }
    const double x = intA ? static_cast<double>(a) : realA;
    const double y = intB ? static_cast<double>(b) : realB;
    // Both 0.0 and an integer 0 mixed with a float land here. fmod keeps the sign of x.
    if (y == 0) return resultError(ctx, kDivideByZero);
    sqlite3_result_double(ctx, modulo ? std::fmod(x, y) : x / y);
}

}  // namespace

void divideFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Any NULL argument makes the result NULL before any conversion is tried.
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    divideOrModulo(ctx, argv, false);
}

void moduloFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    divideOrModulo(ctx, argv, true);
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    char32_t escape = 0;
    // With three arguments the escape text must decode to exactly one character. Zero or several
    // characters raise error 506.
    if (argc == 3) {
        std::string escapeText = textOf(argv[2]);
        auto chars = text::decode(escapeText);
        if (chars.size() != 1) {
            return resultError(ctx, {506, 16,
                                     "The invalid escape character \"" + escapeText +
                                         "\" was specified in a LIKE predicate."});
        }
        escape = chars[0].code;
    }
    std::string value = textOf(argv[0]);
    // With an escape, the pattern is matched through text::like on every call and nothing is
    // cached.
    if (argc == 3) return sqlite3_result_int(ctx, text::like(value, textOf(argv[1]), escape));
    // A constant pattern is compiled once per statement and kept with the argument.
    if (auto* cached = static_cast<text::LikePattern*>(sqlite3_get_auxdata(ctx, 1))) {
        return sqlite3_result_int(ctx, cached->matches(value) ? 1 : 0);
    }
    auto compiled = std::make_unique<text::LikePattern>(textOf(argv[1]), 0);
    sqlite3_result_int(ctx, compiled->matches(value) ? 1 : 0);
    // Ownership of the compiled pattern passes to SQLite, which runs the deleter when it discards
    // the slot.
    sqlite3_set_auxdata(ctx, 1, compiled.release(),
                        [](void* p) { delete static_cast<text::LikePattern*>(p); });
}

// Two texts concatenate, e.g. '1' + '2' gives '12'. Two non-texts add numerically. A mixed pair
// converts the text to the number's type, e.g. 1 + '2' gives 3. addTextToNumber always takes the
// text first, whichever side it came from.
void addFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    bool textA = isText(argv[0]), textB = isText(argv[1]);
    if (textA && textB) return resultText(ctx, textOf(argv[0]) + textOf(argv[1]));
    if (!textA && !textB) return addNumbers(ctx, argv[0], argv[1]);
    if (textA) return addTextToNumber(ctx, argv[0], argv[1]);
    addTextToNumber(ctx, argv[1], argv[0]);
}

// Converts argv[1] to the numeric type of argv[0] so that a comparison between them is done on
// numbers, e.g. 5 against '05' yields the integer 5. When argv[0] is not numeric, or argv[1] is
// not text (including NULL), argv[1] is returned unchanged.
void comparedTextFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_value* other = argv[0];
    sqlite3_value* text = argv[1];
    const int type = sqlite3_value_type(other);
    if (!isText(text) || (type != SQLITE_INTEGER && type != SQLITE_FLOAT)) {
        return sqlite3_result_value(ctx, text);
    }
    FunctionError error;
    if (type == SQLITE_INTEGER) {
        std::optional<std::int64_t> converted = textToInt(textOf(text), error);
        if (!converted) return resultError(ctx, error);
        return sqlite3_result_int64(ctx, *converted);
    }
    std::optional<double> converted = textToFloat(textOf(text), error);
    if (!converted) return resultError(ctx, error);
    sqlite3_result_double(ctx, *converted);
}

// A number whose text is longer than n becomes "*", e.g. 12345 cast to length 3 gives '*'. A
// negative n skips the length check. Text goes through truncateVarchar.
void castVarcharFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    long long n = argInt(argv[1]);
    int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        std::string text = type == SQLITE_INTEGER ? integerText(sqlite3_value_int64(argv[0]))
                                                  : floatText(sqlite3_value_double(argv[0]));
        return resultText(ctx, n >= 0 && static_cast<long long>(text.size()) > n ? "*" : text);
    }
    resultText(ctx, truncateVarchar(textOf(argv[0]), n));
}

void castNVarcharFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    long long n = argInt(argv[1]);
    int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        std::string text = type == SQLITE_INTEGER ? integerText(sqlite3_value_int64(argv[0]))
                                                  : floatText(sqlite3_value_double(argv[0]));
        // Unlike varchar, an nvarchar target too short for the number raises error 8115.
        if (n >= 0 && static_cast<long long>(text.size()) > n) {
            return resultError(ctx, overflow("nvarchar"));
        }
        return resultText(ctx, text);
    }
    resultText(ctx, truncateNVarchar(textOf(argv[0]), n));
}

void castIntFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
    // Integers pass through with no 32-bit range check.
    if (type == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
    if (type == SQLITE_FLOAT) {
        // Floats truncate toward zero (2.9 gives 2, -2.9 gives -2) and are then range-checked, so
        // 3e9 fails. The negated test also rejects NaN.
        double value = std::trunc(sqlite3_value_double(argv[0]));
        if (!(value >= -2147483648.0 && value <= 2147483647.0)) {
            return resultError(ctx, overflow("int"));
        }
        return sqlite3_result_int64(ctx, static_cast<std::int64_t>(value));
    }
    FunctionError error;
    std::optional<std::int64_t> value = textToInt(textOf(argv[0]), error);
    if (!value) return resultError(ctx, error);
    sqlite3_result_int64(ctx, *value);
}

void lenFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string value = textOf(argv[0]);
    // Counts characters, not bytes, after dropping trailing spaces, e.g. 'ab  ' gives 2.
    sqlite3_result_int64(
        ctx, static_cast<std::int64_t>(text::decode(text::trimTrailingBlanks(value)).size()));
}

void leftFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    long long n = argInt(argv[1]);
    // A negative length raises error 537. A length past the end is clipped by slice.
    if (n < 0) {
        return resultError(ctx, kInvalidLeftLength);
    }
    std::string value = textOf(argv[0]);
    resultText(ctx, text::slice(value, text::decode(value), 0, n));
}

void rightFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    long long n = argInt(argv[1]);
    if (n < 0) {
        return resultError(ctx, {536, 16,
                                 "Invalid length parameter passed to the RIGHT "
                                 "function."});
    }
    std::string value = textOf(argv[0]);
    auto chars = text::decode(value);
    long long size = static_cast<long long>(chars.size());
    // For 'abcde' with n = 2, count is 2 and the slice starts at 3, giving 'de'. A larger n
    // returns the whole text.
    long long count = std::min(n, size);
    resultText(ctx, text::slice(value, chars, size - count, count));
}

void substringFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    long long start = argInt(argv[1]);
    long long length = argInt(argv[2]);
    if (length < 0) {
        // This shares error 537 with LEFT.
        return resultError(ctx, kInvalidLeftLength);
    }
    std::string value = textOf(argv[0]);
    auto chars = text::decode(value);
    // start is 1-based. It is clamped to plus or minus 2^40 and length to 2^41 so that end cannot
    // overflow. first is clamped to 0 only after end is computed, so positions before the text use
    // up length: SUBSTRING('abcde', 0, 3) gives first -1, end 2, and the result 'ab'.
    long long first = std::max(-(1LL << 40), std::min(start, 1LL << 40)) - 1;
    long long end = first + std::min(length, 1LL << 41);
    first = std::max(0LL, first);
    resultText(ctx, text::slice(value, chars, first, end - first));
}

void upperFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    resultText(ctx, text::toUpper(textOf(argv[0])));
}

void lowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    resultText(ctx, text::toLower(textOf(argv[0])));
}

void ltrimFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string value = textOf(argv[0]);
    // Only the space character is trimmed, here and in rtrim.
    resultText(ctx, std::string(text::trimLeadingBlanks(value)));
}

void rtrimFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string value = textOf(argv[0]);
    resultText(ctx, std::string(text::trimTrailingBlanks(value)));
}

void charindexFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    auto needle = text::decode(textOf(argv[0]));
    auto hay = text::decode(textOf(argv[1]));
    // The result is a 1-based position, or 0 when nothing is found; a start below 1 counts as 1.
    // For CHARINDEX('b', 'abcb', 3) the scan begins at index 2, skips 'c', and matches at index 3,
    // returning 4. A start past the end returns 0.
    long long start = argc == 3 ? std::max(1LL, argInt(argv[2])) : 1;
    if (needle.empty()) return sqlite3_result_int64(ctx, 0);
    for (long long i = start - 1;
         i + static_cast<long long>(needle.size()) <= static_cast<long long>(hay.size()); ++i) {
        bool found = true;
        for (std::size_t k = 0; k < needle.size() && found; ++k) {
            // Characters compare after foldCase, so the search ignores case.
            found = text::foldCase(hay[i + k].code) == text::foldCase(needle[k].code);
        }
        if (found) return sqlite3_result_int64(ctx, i + 1);
    }
    sqlite3_result_int64(ctx, 0);
}

}  // namespace standin::tsql::detail
