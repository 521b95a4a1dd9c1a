#pragma once
// A scripted automation layer for tests: which ProgIDs can be created, what each
// member returns or which error it raises, and a log of every creation, call,
// read and write in order.
//
//   auto automation = std::make_shared<FakeAutomation>();
//   auto login = automation->object("login");
//   login->property("LogState", {100}).method("ClearError");
//   automation->provide("V9Login.clsLogin", login);
//   automation->fail("QXSoft.V9.Framework.Login.UI.clsLogin", AutomationError::cannotCreate());
//
// Log lines: "create <ProgID>", "<object>.<member>(a|b|c)" for a call,
// "<object>.<member>" for a read, "<object>.<member>=<text>" for a write.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "erplogin/Automation.h"

namespace qk::erplogin::test {

using CallLog = std::vector<std::string>;

// One scripted answer: a value or an error.
struct Answer {
    Answer() = default;
    Answer(int number) : value(number) {}
    Answer(const char* text) : value(text) {}
    Answer(std::string text) : value(std::move(text)) {}
    Answer(ObjectRef object) : value(std::move(object)) {}
    Answer(AutomationError raised) : error(std::move(raised)) {}
    Variant value;
    AutomationError error;
};

class FakeObject : public AutomationObject {
public:
    FakeObject(std::string name, std::shared_ptr<CallLog> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    // Each call (read) takes the next answer; the last one repeats. Members without
    // a script raise 438. A written property answers later reads with the value.
    FakeObject& method(const std::string& member, std::vector<Answer> answers = {Answer{}});
    FakeObject& property(const std::string& member, std::vector<Answer> answers);

    bool call(const std::string& member, const std::vector<std::string>& args, Variant& result,
              AutomationError& error) override;
    bool get(const std::string& property, Variant& result, AutomationError& error) override;
    bool put(const std::string& property, const Variant& value, AutomationError& error) override;

private:
    struct Script {
        std::vector<Answer> answers;
        std::size_t next = 0;
    };
    static bool answer(std::map<std::string, Script>& scripts, const std::string& member,
                       Variant& result, AutomationError& error);

    std::string name_;
    std::shared_ptr<CallLog> log_;
    std::map<std::string, Script> methods_;
    std::map<std::string, Script> properties_;
};

class FakeAutomation : public AutomationFactory {
public:
    FakeAutomation() : log_(std::make_shared<CallLog>()) {}

    // A new scripted object named `name` in the log, sharing this factory's log.
    std::shared_ptr<FakeObject> object(const std::string& name);
    // `progId` creates `object` (the same one every time).
    void provide(const std::string& progId, ObjectRef object);
    // `progId` fails with `error`. ProgIDs neither provided nor failed give 429.
    void fail(const std::string& progId, AutomationError error);

    ObjectRef create(const std::string& progId, AutomationError& error) override;

    const CallLog& log() const { return *log_; }
    // The log without the creations.
    CallLog memberLog() const;
    int count(const std::string& line) const;

private:
    std::shared_ptr<CallLog> log_;
    std::map<std::string, ObjectRef> provided_;
    std::map<std::string, AutomationError> failures_;
};

}  // namespace qk::erplogin::test
