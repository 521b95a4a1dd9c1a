// Which drivers a login tries, and when a failed login is tried with the next one.
#include <gtest/gtest.h>

#include "db/DriverChoice.h"

namespace qk::db {
namespace {

using Names = std::vector<std::string>;

// installed lists driver names as registered, without braces. expected is what LoginDrivers
// returns, braced names or a library path, in the order they are tried.
struct ChoiceCase {
    const char* name;
    Names installed;
    DriverPlatform platform;
    Names expected;
};

TEST(DriverChoice, LoginDriversPerPlatform) {
    // On Posix with no FreeTDS registered, the driver is named by this library path instead of a
    // braced name.
    const std::string tdsLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
    // On Windows only the newest Microsoft driver present, 18 over 17 or the native client, is
    // kept, followed by {SQL Server}. {SQL Server} is also used when nothing is listed. FreeTDS is
    // chosen only when it is the only entry. On Posix Microsoft drivers are skipped, and a FreeTDS
    // entry is used under its registered name, as in FreeTDS 1.3.
    const ChoiceCase cases[] = {
        {"newest Microsoft driver, then the old one",
         {"SQL Server", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
         DriverPlatform::Windows,
         {"{ODBC Driver 18 for SQL Server}", "{SQL Server}"}},
        {"driver 17",
         {"SQL Server", "ODBC Driver 17 for SQL Server"},
         DriverPlatform::Windows,
         {"{ODBC Driver 17 for SQL Server}", "{SQL Server}"}},
        {"native client",
         {"SQL Server Native Client 11.0", "FreeTDS"},
         DriverPlatform::Windows,
         {"{SQL Server Native Client 11.0}", "{SQL Server}"}},
        {"only the old driver",
         {"SQL Server", "FreeTDS"},
         DriverPlatform::Windows,
         {"{SQL Server}"}},
        {"FreeTDS under Wine", {"FreeTDS"}, DriverPlatform::Windows, {"{FreeTDS}"}},
        {"nothing listed", {}, DriverPlatform::Windows, {"{SQL Server}"}},
        {"Linux ignores Microsoft drivers",
         {"ODBC Driver 18 for SQL Server", "FreeTDS"},
         DriverPlatform::Posix,
         {"{FreeTDS}"}},
        {"FreeTDS under another name", {"FreeTDS 1.3"}, DriverPlatform::Posix, {"{FreeTDS 1.3}"}},
        {"unregistered FreeTDS", {}, DriverPlatform::Posix, {tdsLibrary}},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(LoginDrivers(c.installed, c.platform), c.expected) << c.name;
}

// Builds an error with a single diagnostic record of state, native number and text.
DbError failure(const std::string& state, int native, const std::string& text) {
    DbError error;
    error.records.push_back({state, native, text});
    return error;
}

// A retry is expected after a newer Microsoft driver or the native client, whatever the failure,
// except when a record carries 18456. In refusedSecond that record sits behind an earlier message,
// so the check must look past the first record. {SQL Server}, FreeTDS and the library path never
// lead to a retry.
TEST(DriverChoice, RetryAfterANewerMicrosoftDriverUnlessTheLoginWasRefused) {
    struct RetryCase {
        const char* driver;
        DbError error;
        bool retry;
    };
    const DbError refused = failure("28000", 18456, "Login failed for user 'sa'.");
    const DbError refusedSecond = [] {
        DbError e = failure("01000", 0, "changed language");
        e.records.push_back({"28000", 18456, "Login failed for user 'sa'."});
        return e;
    }();
    const DbError protocol = failure("08001", 0, "SSL Provider: unsupported protocol");
    const DbError timeout = failure("HYT00", 0, "Login timeout expired");
    const DbError noDatabase = failure("42000", 4060, "Cannot open database \"x\"");
    const RetryCase cases[] = {
        {"{ODBC Driver 18 for SQL Server}", protocol, true},
        {"{ODBC Driver 17 for SQL Server}", timeout, true},
        {"{SQL Server Native Client 11.0}", noDatabase, true},
        {"{ODBC Driver 18 for SQL Server}", refused, false},
        {"{ODBC Driver 17 for SQL Server}", refusedSecond, false},
        {"{SQL Server}", protocol, false},  // the old driver is the last one
        {"{FreeTDS}", timeout, false},
        {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", protocol, false},
    };
    // The streamed driver and description show which case failed.
    for (const RetryCase& c : cases)
        EXPECT_EQ(RetryWithNextDriver(c.driver, c.error), c.retry)
            << c.driver << " " << c.error.description();
}

}  // namespace
}  // namespace qk::db
