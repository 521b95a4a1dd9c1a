/*
 * Loads both fixture databases into one engine session and prints what the tool's listing,
 * discovery and version queries return on standard output, with no assertions, so the fixtures can
 * be read against the statements the tool sends.
 */
#include "EngineHarness.h"
#include "ToolStatements.h"
#include <iostream>

namespace standin::testing {
namespace {

// Prints the error text, then the columns as name(type as an integer,maxChars) when the outcome
// has a result set, then each row with its cells separated by bars.
void dump(const StatementOutcome& o) {
    std::cout << "error: " << errorOf(o) << "\n";
    if (o.rows) {
        for (auto& c : o.rows->columns) std::cout << c.name << "(" << int(c.type) << "," << c.maxChars << ") | ";
        std::cout << "\n";
    }
    for (auto& r : rowsOf(o)) { for (auto& v : r) std::cout << v << " | "; std::cout << "\n"; }
}

using Explore = EngineTest;
TEST_F(Explore, Dump) {
    load("erp-v9n");
    load("erp-pplus");
    dump(run(tool::loadQx));
    dump(run(tool::loadQxYearV9n("001")));
    dump(run(tool::loadQxYearV9n("002")));
    dump(run(tool::loadQxYearV9n("003")));
    dump(run(tool::loadQxYearV9n("004")));
    dump(run(tool::loadPn));
    dump(run(tool::yearColumns));
    dump(run(tool::variantQuery));
    dump(run(tool::versionQuery));
    dump(run("select @@version, @@trancount, @@spid"));
}

}  // namespace
}  // namespace standin::testing
