/*
 * Owns ODBC handles through move-only wrappers and creates the process's single ODBC 3 environment
 * on first use. Diagnostic records of any handle are collected into a DbError. SQLWCHAR text is
 * converted to and from UTF-8 through the UTF-16 routines of the text module.
 */
#include "db/OdbcHandles.h"

#include <mutex>
#include <utility>

#include "text/Utf.h"

// The reinterpret_casts in toWide and fromWide depend on this equality.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16");

namespace qk::db::odbc {

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    // A failed allocation leaves the handle null, so valid() reports false and reset frees
    // nothing.
    if (!succeeded(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
}

Handle::~Handle() {
    reset();
}

// The moved-from object is left null, so its destructor frees nothing.
Handle::Handle(Handle&& other) noexcept
    : type_(other.type_), handle_(std::exchange(other.handle_, SQLHANDLE{})) {}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        // The current handle is freed first, so assigning over a live handle does not leak it.
        reset();
        type_ = other.type_;
        handle_ = std::exchange(other.handle_, SQLHANDLE{});
    }
    return *this;
}

void Handle::reset() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
}

SQLHENV environment() {
    static Handle env;
    static std::once_flag once;
    // call_once allocates only once, even when the first calls come at the same time; if that
    // allocation fails, every later call returns the null handle without retrying.
    std::call_once(once, [] {
        env = Handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
        if (env.valid()) {
            // ODBC requires the version attribute on the environment before connection handles are
            // allocated from it.
            SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0);
        }
    });
    return env.get();
}

void readDiagnostics(SQLSMALLINT type, SQLHANDLE handle, DbError& error) {
    if (handle == SQL_NULL_HANDLE) return;
    // Records are numbered from 1; the loop stops at the first record the call does not return, so
    // all available records are appended in order.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // This first call passes no buffer and only learns the message length in characters.
        SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, nullptr, 0, &length);
        if (!succeeded(rc)) break;
        // The +1 leaves room for the terminating null, which the reported length does not count.
        std::basic_string<SQLWCHAR> message(static_cast<size_t>(length) + 1, 0);
        rc = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                            static_cast<SQLSMALLINT>(message.size()), &length);
        if (!succeeded(rc)) break;
        error.records.push_back(
            {fromWide(state, 5), static_cast<int>(native), fromWide(message.data(), length)});
    }
}

std::basic_string<SQLWCHAR> toWide(const std::string& utf8) {
    const std::u16string wide = text::utf8ToUtf16(utf8);
    return {reinterpret_cast<const SQLWCHAR*>(wide.data()), wide.size()};
}

std::string fromWide(const SQLWCHAR* text, size_t length) {
    std::u16string_view view(reinterpret_cast<const char16_t*>(text), length);
    // Text is cut at the first null, so buffer padding does not reach the UTF-8 result.
    const auto nul = view.find(u'\0');
    if (nul != std::u16string_view::npos) view = view.substr(0, nul);
    return text::utf16ToUtf8(view);
}

}  // namespace qk::db::odbc
