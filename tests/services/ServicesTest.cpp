// Service lookup, start and stop over a fake platform whose services change state a
// few checks after a NET command.
#include <gtest/gtest.h>

#include "services/FakeServicePlatform.h"
#include "services/Services.h"

namespace qk::services {
namespace {

using test::FakeServicePlatform;

// The display name every test looks up. addTask files it under the key name "V9Task", which is the
// name the NET commands must quote.
const std::string kTask = "V9TaskService";

class Services : public ::testing::Test {
protected:
    // Adding again under the same display name replaces the entry, so the state loop reuses one
    // service. A count of 0 settles on the first lookup after a command.
    void addTask(const std::string& state, int checksToSettle) {
        fake.addService(kTask, {"V9Task", state, checksToSettle});
    }
    FakeServicePlatform fake;
    // Tests compare msg with this text afterwards, because success and a missing service must
    // leave it alone.
    std::string msg = "earlier text";
};

TEST_F(Services, StateTextsAndExistenceByExactDisplayName) {
    // Pending and paused states are expected to give an empty text.
    const std::vector<std::pair<std::string, std::string>> states = {
        {"Running", "已启动"}, {"Stopped", "停止"}, {"Stop Pending", ""}, {"Paused", ""}};
    for (const auto& [state, text] : states) {
        addTask(state, 0);
        EXPECT_EQ(GetServiceState(kTask, msg, fake), text) << state;
    }
    EXPECT_TRUE(ServiceExists(kTask, msg, fake));
    EXPECT_FALSE(ServiceExists("v9taskservice", msg, fake));  // display names compare exactly
    EXPECT_FALSE(ServiceExists("V9Task", msg, fake));         // the key name is not a display name
    EXPECT_EQ(GetServiceState("Missing", msg, fake), "");
    EXPECT_EQ(msg, "earlier text");
    EXPECT_TRUE(fake.commands.empty());
}

struct ControlCase {
    const char* name;
    bool start;
    std::string initialState;
    int checksToSettle;  // negative: never settles
    bool expectedResult;
    std::size_t expectedSleeps;  // one second each
};

TEST_F(Services, StartAndStopRunNetWithTheKeyNameAndPollOncePerSecond) {
    // A service set to settle after n checks is seen pending on n lookups after the NET command,
    // with one 1000 ms sleep each. For example, 3 gives three sleeps and the fourth lookup sees
    // Stopped. Ten sleeps is the most the cases expect before false, so a count of 10 settles one
    // lookup too late.
    const std::vector<ControlCase> cases = {
        {"stop after three checks", false, "Running", 3, true, 3},
        {"start after one check", true, "Stopped", 1, true, 1},
        {"stop at once", false, "Running", 0, true, 0},
        {"already stopped", false, "Stopped", 5, true, 0},
        {"stays stop-pending", false, "Running", -1, false, 10},
        {"start never completes", true, "Stopped", -1, false, 10},
        {"settles just after the last check", false, "Running", 10, false, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fake, since commands, sleeps and pending states would otherwise
        // carry into the exact comparisons.
        fake = FakeServicePlatform();
        addTask(c.initialState, c.checksToSettle);
        const bool ok = c.start ? StartService(kTask, msg, fake) : StopService(kTask, msg, fake);
        EXPECT_EQ(ok, c.expectedResult);
        EXPECT_EQ(fake.commands,
                  (std::vector<std::string>{c.start ? "cmd /c NET START \"V9Task\""
                                                    : "cmd /c NET STOP \"V9Task\""}));
        EXPECT_EQ(fake.sleeps, std::vector<int>(c.expectedSleeps, 1000));
        EXPECT_EQ(msg, "earlier text");
    }
}

// The key name holds a blank and must be quoted whole in the command.
TEST_F(Services, DisplayNameWithBlanksIsControlledThroughItsQuotedKeyName) {
    fake.addService("V9 Task Service", {"V9 Task", "Running", 0});
    EXPECT_TRUE(StopService("V9 Task Service", msg, fake));
    EXPECT_EQ(fake.commands, (std::vector<std::string>{"cmd /c NET STOP \"V9 Task\""}));
}

TEST_F(Services, MissingServiceRunsNothing) {
    EXPECT_FALSE(StartService(kTask, msg, fake));
    EXPECT_FALSE(StopService(kTask, msg, fake));
    EXPECT_TRUE(fake.commands.empty());
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_EQ(msg, "earlier text");
}

TEST_F(Services, LookupAndRunFailuresGoIntoTheMessage) {
    addTask("Running", 0);
    // A failed run puts the platform's error into msg and leaves nothing to poll. A failed lookup
    // does the same for both queries.
    fake.failRuns("The system cannot find the file specified.");
    EXPECT_FALSE(StopService(kTask, msg, fake));
    EXPECT_EQ(msg, "The system cannot find the file specified.");
    EXPECT_TRUE(fake.sleeps.empty());

    fake.failLookups("Access denied");
    msg.clear();
    EXPECT_EQ(GetServiceState(kTask, msg, fake), "");
    EXPECT_EQ(msg, "Access denied");
    msg.clear();
    EXPECT_FALSE(ServiceExists(kTask, msg, fake));
    EXPECT_EQ(msg, "Access denied");
}

// With the fake installed, the calls without a platform argument use it. nullptr returns them to
// the default, which off Windows is expected to know no service and leave msg unchanged.
TEST_F(Services, DefaultPlatformCanBeReplacedAndHasNoServicesHere) {
    addTask("Running", 0);
    UseServicePlatform(&fake);
    EXPECT_TRUE(StopService(kTask, msg));
    EXPECT_EQ(fake.stateOf(kTask), "Stopped");
    UseServicePlatform(nullptr);
#ifndef _WIN32
    EXPECT_FALSE(ServiceExists(kTask, msg));
    EXPECT_FALSE(StopService(kTask, msg));
    EXPECT_EQ(GetServiceState(kTask, msg), "");
    EXPECT_EQ(msg, "earlier text");
#endif
}

}  // namespace
}  // namespace qk::services
