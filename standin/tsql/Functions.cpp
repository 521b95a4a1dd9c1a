// The tsql_* SQLite functions and the TSQL_CI collation.
#include "tsql/Functions.h"

#include <sqlite3.h>

#include "tsql/Conversions.h"
#include "tsql/FunctionsImpl.h"
#include "tsql/Text.h"

namespace standin::tsql {
namespace detail {

// Packs the error into one message of the form "tsql:<number>:<severity>:<text>", so whoever reads
// SQLite's error text can recover the SQL Server number and severity. For example, number 245 with
// the default severity 16 gives a message starting "tsql:245:16:".
void resultError(sqlite3_context* ctx, const FunctionError& error) {
    std::string message = "tsql:" + std::to_string(error.number) + ":" +
                          std::to_string(error.severity) + ":" + error.text;
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

std::string textOf(sqlite3_value* value) {
    // The text is fetched before the byte count so that the length matches this UTF-8 form. The
    // explicit length keeps embedded NUL bytes, and a null pointer yields an empty string.
    const unsigned char* p = sqlite3_value_text(value);
    if (!p) return "";
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// The host-backed callbacks below return NULL as soon as this finds any NULL argument.
bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    }
    return false;
}

void resultText(sqlite3_context* ctx, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because the string belongs to the caller and
    // may be destroyed right after this returns.
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Maps the variant: int64 becomes an integer result and string becomes text. Every other
// alternative becomes NULL.
void resultValue(sqlite3_context* ctx, const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_result_int64(ctx, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        resultText(ctx, *text);
    } else {
        sqlite3_result_null(ctx);
    }
}

}  // namespace detail

namespace {

using detail::anyNull;
using detail::resultValue;
using detail::textOf;

const FunctionHost* hostOf(sqlite3_context* ctx) {
    // The user data is the host given to registerFunctions for functions flagged usesHost. It is
    // null for the others, and also when registerFunctions received a null host.
    return static_cast<const FunctionHost*>(sqlite3_user_data(ctx));
}

void databaseProperty(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Returns NULL for any NULL argument or a missing host, and also when the host answers nullopt
    // for an unknown database or property.
    if (anyNull(argc, argv) || !hostOf(ctx)) return sqlite3_result_null(ctx);
    std::optional<long long> v = hostOf(ctx)->databaseProperty(textOf(argv[0]), textOf(argv[1]));
    if (v) return sqlite3_result_int64(ctx, *v);
    sqlite3_result_null(ctx);
}

void databasePropertyEx(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv) || !hostOf(ctx)) return sqlite3_result_null(ctx);
    resultValue(ctx, hostOf(ctx)->databasePropertyEx(textOf(argv[0]), textOf(argv[1])));
}

void serverProperty(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv) || !hostOf(ctx)) return sqlite3_result_null(ctx);
    resultValue(ctx, hostOf(ctx)->serverProperty(textOf(argv[0])));
}

void globalVariable(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv) || !hostOf(ctx)) return sqlite3_result_null(ctx);
    // Lower-cases the name first, so @@ROWCOUNT and @@rowcount reach the host as the same key.
    resultValue(ctx, hostOf(ctx)->globalVariable(text::toLower(textOf(argv[0]))));
}

// SQLite passes lengths rather than terminated strings, so each side is wrapped in a string_view
// of exactly those bytes.
int collate(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return text::compare(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

// One row per SQL function: the SQL name, the fixed argument count, whether the callback reads the
// FunctionHost through user data, and the callback itself.
struct Registration {
    const char* name;
    int arguments;
    bool usesHost;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
};

// tsql_like and tsql_like_escape share one callback. tsql_charindex is registered twice, with 2
// and 3 arguments. SQLite keeps one entry per name and argument count, so shared callbacks tell
// the cases apart by argc.
const Registration registrations[] = {
    {"tsql_like", 2, false, detail::likeFunction},
    {"tsql_like_escape", 3, false, detail::likeFunction},
    {"tsql_add", 2, false, detail::addFunction},
    {"tsql_divide", 2, false, detail::divideFunction},
    {"tsql_modulo", 2, false, detail::moduloFunction},
    {"tsql_compared_text", 2, false, detail::comparedTextFunction},
    {"tsql_cast_varchar", 2, false, detail::castVarcharFunction},
    {"tsql_cast_nvarchar", 2, false, detail::castNVarcharFunction},
    {"tsql_cast_int", 1, false, detail::castIntFunction},
    {"tsql_len", 1, false, detail::lenFunction},
    {"tsql_left", 2, false, detail::leftFunction},
    {"tsql_right", 2, false, detail::rightFunction},
    {"tsql_substring", 3, false, detail::substringFunction},
    {"tsql_upper", 1, false, detail::upperFunction},
    {"tsql_lower", 1, false, detail::lowerFunction},
    {"tsql_ltrim", 1, false, detail::ltrimFunction},
    {"tsql_rtrim", 1, false, detail::rtrimFunction},
    {"tsql_charindex", 2, false, detail::charindexFunction},
    {"tsql_charindex", 3, false, detail::charindexFunction},
    {"tsql_databaseproperty", 2, true, databaseProperty},
    {"tsql_databasepropertyex", 2, true, databasePropertyEx},
    {"tsql_serverproperty", 1, true, serverProperty},
    {"tsql_global", 1, true, globalVariable},
};

}  // namespace

int compareCaseInsensitive(const std::string& a, const std::string& b) {
    return text::compare(a, b);
}

bool registerFunctions(sqlite3* db, const FunctionHost* host, std::string& error) {
    for (const Registration& r : registrations) {
        int flags = SQLITE_UTF8;
        // Only host-free functions are flagged deterministic and innocuous, which lets SQLite fold
        // them and allow them in schema code. Host functions read engine state that can change
        // between calls, so they stay unflagged.
        if (!r.usesHost) flags |= SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        // const_cast is needed only because SQLite's user data is void*; hostOf casts it back to
        // const FunctionHost*.
        void* userData = r.usesHost ? const_cast<FunctionHost*>(host) : nullptr;
        int rc = sqlite3_create_function_v2(db, r.name, r.arguments, flags, userData, r.function,
                                            nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // Stops at the first failure, and functions registered before it stay on the
            // connection.
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    // The collation needs no user data and no destructor. It uses text::compare, the same
    // comparison that compareCaseInsensitive exposes.
    if (sqlite3_create_collation_v2(db, "TSQL_CI", SQLITE_UTF8, nullptr, collate, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

}  // namespace standin::tsql
