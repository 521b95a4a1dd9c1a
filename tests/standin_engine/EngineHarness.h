#pragma once
// Test harness: an engine on a fresh temporary data folder, sessions, and outcome helpers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace standin::testing {

using Rows = std::vector<std::vector<std::string>>;

// Values as text; NULL shows as "NULL".
Rows rowsOf(const StatementOutcome& outcome);
// "number: text" of the first error, or "" when the statement succeeded.
std::string errorOf(const StatementOutcome& outcome);
int errorNumber(const StatementOutcome& outcome);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void open(const std::string& version = "9.00.3042.00");
    void reopen(const std::string& version = "9.00.3042.00");
    std::unique_ptr<Session> connect(const std::string& database = "");
    void load(const std::string& fixture);
    void script(const std::string& text);

    // Runs one batch on the main session; expects it to end without cancel.
    BatchOutcome batch(const std::string& sql) { return batch(*session, sql); }
    BatchOutcome batch(Session& on, const std::string& sql);
    // The last statement's outcome of a batch.
    StatementOutcome run(const std::string& sql) { return run(*session, sql); }
    StatementOutcome run(Session& on, const std::string& sql);
    Rows query(const std::string& sql) { return query(*session, sql); }
    Rows query(Session& on, const std::string& sql);
    bool exists(const std::string& path) const;
    std::string dir() const { return folder->path(); }

    std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Session> session;
};

}  // namespace standin::testing
