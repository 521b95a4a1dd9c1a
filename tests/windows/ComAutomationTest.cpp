// The COM automation layer against real COM: creation by ProgID with the runtime's
// error numbers, and members called, read and written by name through IDispatch on
// the fake ERP login component.
#include <gtest/gtest.h>

#include <algorithm>

#include "erplogin/Automation.h"
#include "erplogin/clsQXLogin.h"
#include "windows/FakeErpServer.h"
#include "windows/WinSupport.h"

namespace qk::erplogin {
namespace {

using test::FakeAnswer;
using test::FakeErp;

// One FakeErp serves the whole suite; its constructor loads and registers the fake automation
// server once. Each test then checks that this worked and clears the answers and call log left by
// the previous test.
class ComAutomation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fake_ = new FakeErp; }
    static void TearDownTestSuite() {
        delete fake_;
        fake_ = nullptr;
    }
    void SetUp() override {
        // A load or registration failure stops every test here, with the recorded reason as the
        // message.
        ASSERT_TRUE(fake_->loaded() && fake_->loadError().empty()) << fake_->loadError();
        fake_->reset();
    }

    // Creates by ProgID. A failure marks the test failed (without stopping it) with the runtime
    // number and description, and the null object is returned.
    ObjectRef create(const std::string& progId) {
        AutomationError error;
        ObjectRef object = factory_->create(progId, error);
        EXPECT_TRUE(object) << progId << ": " << error.number << " " << error.description;
        return object;
    }

    static FakeErp* fake_;
    // Each test gets its own factory from PlatformAutomationFactory.
    std::shared_ptr<AutomationFactory> factory_ = PlatformAutomationFactory();
};

FakeErp* ComAutomation::fake_ = nullptr;

TEST_F(ComAutomation, CreationFailuresGiveTheRuntimeNumbers) {
    // A ProgID that leads to an unregistered class.
    const test::TestRegistryKey orphan("SOFTWARE\\Classes\\QK.Orphan\\CLSID",
                                       "SOFTWARE\\Classes\\QK.Orphan",
                                       /*view32=*/false, test::kUnregisteredClassId);
    ASSERT_TRUE(orphan.created());
    // FailCreation makes the fake's class factory return an error built from 91. The layer reports
    // it as kErrNoObject, while ProgIDs with no usable class give kErrCannotCreate.
    fake_->answer(kDbKitProgId, "91", FakeAnswer::FailCreation);
    const struct {
        const char* progId;
        long number;
    } cases[] = {
        {kFrameworkLoginProgId, kErrCannotCreate},  // not installed
        {kP3LoginProgId, kErrCannotCreate},
        {"QK.Orphan", kErrCannotCreate},
        {kDbKitProgId, kErrNoObject},  // the component's own creation fails with 91
    };
    for (const auto& c : cases) {
        AutomationError error;
        EXPECT_EQ(factory_->create(c.progId, error), nullptr) << c.progId;
        EXPECT_EQ(error.number, c.number) << c.progId;
        // Every creation failure also carries a non-empty description.
        EXPECT_NE(error.description, "") << c.progId;
    }
}

// Member names resolve without regard to case, which is why "logstate" reads LogState. Number
// answers arrive as doubles. Object-valued reads return new fake objects, and a put value is what
// a later get returns.
TEST_F(ComAutomation, MembersAreCalledReadAndWrittenByName) {
    fake_->answer("V9Login.clsLogin.LogState", "100", FakeAnswer::Number);
    fake_->answer("V9Login.clsLogin.cServer", "服务器一");
    fake_->answer("V9Login.clsLogin.QxSystemDb.DbConnect", "Data Source=srv;Password=pw;");
    const ObjectRef login = create(kP6LoginProgId);
    ASSERT_TRUE(login);
    Variant result;
    AutomationError error;
    // The seven arguments are logged joined by "|", so the empty ones leave adjacent bars:
    // "AA|||admin|||主机".
    ASSERT_TRUE(login->call("Login", {"AA", "", "", "admin", "", "", "主机"}, result, error));
    double state = 0;
    ASSERT_TRUE(login->get("logstate", result, error) && result.toNumber(state, error));
    EXPECT_EQ(state, 100);
    std::string text;
    ASSERT_TRUE(login->get("cServer", result, error) && result.toText(text, error));
    EXPECT_EQ(text, "服务器一");
    // QxSystemDb has no answer of its own, so the fake returns a child object whose DbConnect
    // answer was set above.
    ASSERT_TRUE(login->get("QxSystemDb", result, error));
    const ObjectRef systemDb = result.toObject(error);
    ASSERT_TRUE(systemDb);
    ASSERT_TRUE(systemDb->get("DbConnect", result, error) && result.toText(text, error));
    EXPECT_EQ(text, "Data Source=srv;Password=pw;");
    ASSERT_TRUE(login->put("cUsername", Variant("Admin"), error));
    ASSERT_TRUE(login->get("cUsername", result, error) && result.toText(text, error));
    EXPECT_EQ(text, "Admin");
    const auto calls = fake_->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "V9Login.clsLogin.Login(AA|||admin|||主机)"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "put V9Login.clsLogin.cUsername=Admin"),
              calls.end());
}

// Member failures map to runtime numbers. A name the fake hides (Missing) fails like an unknown
// name. A null object (Nothing) reads successfully but fails on conversion. Raised errors keep the
// component's number and description.
TEST_F(ComAutomation, MemberFailuresGiveTheRuntimeNumbers) {
    fake_->answer("V9Login.clsLogin.SysPassword", "", FakeAnswer::Missing);
    fake_->answer("V9Login.clsLogin.QxSystemDb", "", FakeAnswer::Nothing);
    fake_->answer("V9Login.clsLogin.ClearError", "1001:登录组件出错", FakeAnswer::Raise);
    fake_->answer("V9Login.clsLogin.LoginAs", "91:", FakeAnswer::Raise);
    const ObjectRef login = create(kP6LoginProgId);
    ASSERT_TRUE(login);
    Variant result;
    AutomationError error;
    EXPECT_FALSE(login->call("NoSuchMember", {"x"}, result, error));
    EXPECT_EQ(error.number, kErrMemberNotSupported);
    // Errors are cleared between checks so each expectation sees only its own call's error.
    error.clear();
    EXPECT_FALSE(login->get("SysPassword", result, error));
    EXPECT_EQ(error.number, kErrMemberNotSupported);
    error.clear();
    EXPECT_FALSE(login->put("NoSuchMember", Variant("x"), error));
    EXPECT_EQ(error.number, kErrMemberNotSupported);
    error.clear();
    ASSERT_TRUE(login->get("QxSystemDb", result, error));
    EXPECT_EQ(result.toObject(error), nullptr);
    EXPECT_EQ(error.number, kErrNoObject);
    error.clear();
    EXPECT_FALSE(login->call("ClearError", {}, result, error));
    EXPECT_EQ(error.number, 1001);
    EXPECT_EQ(error.description, "登录组件出错");
    error.clear();
    // "91:" raises 91 with an empty description, and the layer then reports noObject's
    // description.
    EXPECT_FALSE(login->call("LoginAs", {"DP"}, result, error));
    EXPECT_EQ(error.number, kErrNoObject);
    EXPECT_EQ(error.description, AutomationError::noObject().description);
}

}  // namespace
}  // namespace qk::erplogin
