/*
 * Gives each test a running engine on its own temporary folder and reduces statement outcomes to
 * text that tests can compare. The fixture member creates the folder first. `open` then points the
 * engine's data directory inside that folder and logs in the main session. `batch`, `run` and
 * `query` build on one another. Each one checks more of the outcome and returns less: the whole
 * batch, then the last statement, then that statement's rows as text. `open` has to succeed before
 * any other member that uses `engine` or `session`.
 */
#include "EngineHarness.h"

#include <cstdlib>
#include <filesystem>

namespace standin::testing {

Rows rowsOf(const StatementOutcome& outcome) {
    Rows rows;
    // A statement without a result set gives empty Rows, so it compares equal to `Rows{}`.
    if (!outcome.rows) return rows;
    for (const auto& row : outcome.rows->rows) {
        std::vector<std::string> texts;
        for (const Value& value : row) {
            // Integers become decimal text, so 2 becomes "2". Strings are copied unchanged, and
            // every other alternative prints as "NULL".
            if (const auto* number = std::get_if<std::int64_t>(&value))
                texts.push_back(std::to_string(*number));
            else if (const auto* text = std::get_if<std::string>(&value))
                texts.push_back(*text);
            else
                texts.push_back("NULL");
        }
        rows.push_back(texts);
    }
    return rows;
}

std::string errorOf(const StatementOutcome& outcome) {
    for (const ServerMessage& m : outcome.messages) {
        // Only the first error counts, and messages that are not errors are skipped. For example,
        // {547, "The INSERT..."} becomes "547: The INSERT...".
        if (m.isError()) return std::to_string(m.number) + ": " + m.text;
    }
    return "";
}

int errorNumber(const StatementOutcome& outcome) {
    for (const ServerMessage& m : outcome.messages) {
        if (m.isError()) return m.number;
    }
    return 0;
}

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "standin-engine-XXXXXX").string();
    // `mkdtemp` fills in the XXXXXX in `pattern`'s own buffer. If it fails, `path_` stays empty
    // and the destructor removes nothing.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The `error_code` overload keeps the destructor from throwing, and a failed removal is
    // ignored.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void EngineTest::open(const std::string& version) {
    EngineOptions options;
    options.dataDir = folder->path() + "/data";
    options.saPassword = "secret";
    options.productVersion = version;
    std::string error;
    engine = openEngine(options, error);
    // A failed ASSERT in this helper returns only from `open`, which leaves `session` unset.
    ASSERT_TRUE(engine) << error;
    session = connect();
}

void EngineTest::reopen(const std::string& version) {
    // The session is dropped first, while the engine it came from still exists.
    session.reset();
    engine.reset();
    open(version);
}

std::unique_ptr<Session> EngineTest::connect(const std::string& database) {
    LoginResult login = engine->login("sa", "secret", database);
    // This is EXPECT rather than ASSERT, so a refused login returns a null session and the test
    // goes on.
    EXPECT_TRUE(login.session) << (login.error ? login.error->text : "");
    return std::move(login.session);
}

void EngineTest::load(const std::string& fixture) {
    std::string error;
    ASSERT_TRUE(loadFixture(*engine, fixture, error)) << error;
}

void EngineTest::script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(runScript(*engine, text, error)) << error;
}

BatchOutcome EngineTest::batch(Session& on, const std::string& sql) {
    BatchOutcome outcome = on.executeBatch(sql);
    EXPECT_FALSE(outcome.cancelled) << sql;
    return outcome;
}

StatementOutcome EngineTest::run(Session& on, const std::string& sql) {
    BatchOutcome outcome = batch(on, sql);
    // An empty batch gives a default outcome, with no rows and no messages.
    if (outcome.statements.empty()) return {};
    return outcome.statements.back();
}

Rows EngineTest::query(Session& on, const std::string& sql) {
    StatementOutcome outcome = run(on, sql);
    // Only errors fail the check. Informational messages pass.
    EXPECT_EQ(errorOf(outcome), "") << sql;
    return rowsOf(outcome);
}

bool EngineTest::exists(const std::string& path) const {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace standin::testing
