#pragma once
// A small late-binding automation layer: objects created by ProgID whose members
// are called and whose properties are read and written by name. Failures are
// values (an error number and description), never exceptions. On Windows this
// maps onto COM's IDispatch; elsewhere no object can be created.
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qk::erplogin {

// The runtime's error numbers that the login tests for.
enum AutomationErrorNumber : long {
    kErrInvalidCall = 5,  // invalid procedure call or argument
    kErrTypeMismatch = 13,
    kErrNoObject = 91,  // object variable not set
    kErrObjectRequired = 424,
    kErrCannotCreate = 429,  // the component cannot create the object
    kErrMemberNotSupported = 438,
};

// The description the runtime gives a failing automation call without a number of
// its own ("Automation error").
inline constexpr const char* kAutomationErrorText = "自动化错误";

// The error state: number 0 and empty description mean "no error".
struct AutomationError {
    long number = 0;
    std::string description;

    bool empty() const { return number == 0 && description.empty(); }
    void clear() { *this = AutomationError{}; }

    // The runtime's own errors with their standard descriptions.
    static AutomationError noObject();
    static AutomationError cannotCreate();
    static AutomationError memberNotSupported();
    static AutomationError typeMismatch();
    static AutomationError objectRequired();
    static AutomationError invalidCall();
};

class AutomationObject;
using ObjectRef = std::shared_ptr<AutomationObject>;

// The result of a member call or property read.
class Variant {
public:
    Variant() = default;
    Variant(double number) : value_(number) {}
    Variant(int number) : value_(static_cast<double>(number)) {}
    Variant(std::string text) : value_(std::move(text)) {}
    Variant(const char* text) : value_(std::string(text)) {}
    Variant(ObjectRef object) : value_(std::move(object)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    bool isNumber() const { return std::holds_alternative<double>(value_); }
    bool isText() const { return std::holds_alternative<std::string>(value_); }
    bool isObject() const { return std::holds_alternative<ObjectRef>(value_); }

    // Conversions as the runtime makes them in an expression: empty is "" or 0,
    // a number prints without a trailing ".0", text must read fully as a number.
    // A failing conversion returns false and fills `error` (13 or 438).
    bool toText(std::string& out, AutomationError& error) const;
    bool toNumber(double& out, AutomationError& error) const;
    // The object, or null with error 424 when the value is not an object.
    ObjectRef toObject(AutomationError& error) const;

private:
    std::variant<std::monostate, double, std::string, ObjectRef> value_;
};

// An object reached by late binding. Members are found by name (case as the
// component spells it). Each call returns false and fills `error` on failure.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    // Calls a method, or reads a property with arguments, with text arguments.
    virtual bool call(const std::string& member, const std::vector<std::string>& args,
                      Variant& result, AutomationError& error) = 0;
    // Reads a property (or calls a method) without arguments.
    virtual bool get(const std::string& property, Variant& result, AutomationError& error) = 0;
    // Writes a property.
    virtual bool put(const std::string& property, const Variant& value, AutomationError& error) = 0;
};

// Creates objects by ProgID. A failure gives a null object and the error the
// platform reports (429 when the component is not installed).
class AutomationFactory {
public:
    virtual ~AutomationFactory() = default;
    virtual ObjectRef create(const std::string& progId, AutomationError& error) = 0;
};

// The platform's factory. Without an automation runtime (Linux) it creates
// nothing and reports 429 for every ProgID.
std::shared_ptr<AutomationFactory> PlatformAutomationFactory();

// A factory that never creates an object (429).
class NoAutomationFactory : public AutomationFactory {
public:
    ObjectRef create(const std::string& progId, AutomationError& error) override;
};

}  // namespace qk::erplogin
