/*
 * Gives error factories for automation calls, each pairing an error code with its Chinese message,
 * and Variant conversions to text, number and object that fail with those errors. Empty converts
 * to empty text or zero, and whole numbers print without decimals. Text becomes a number only when
 * all of it between blanks parses. The no-automation factory reports cannotCreate and returns null
 * on every call.
 */
#include "erplogin/Automation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qk::erplogin {

AutomationError AutomationError::noObject() {
    return {kErrNoObject, "对象变量或 With 块变量未设置"};
}
AutomationError AutomationError::cannotCreate() {
    return {kErrCannotCreate, "ActiveX 部件不能创建对象"};
}
AutomationError AutomationError::memberNotSupported() {
    return {kErrMemberNotSupported, "对象不支持该属性或方法"};
}
AutomationError AutomationError::typeMismatch() {
    return {kErrTypeMismatch, "类型不匹配"};
}
AutomationError AutomationError::objectRequired() {
    return {kErrObjectRequired, "要求对象"};
}
AutomationError AutomationError::invalidCall() {
    return {kErrInvalidCall, "无效的过程调用或参数"};
}

namespace {

std::string numberText(double number) {
    char buffer[64];
    // Whole finite values below 1e15 print without decimals (3.0 gives "3"); others get 15
    // significant digits.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", number);
    else
        std::snprintf(buffer, sizeof buffer, "%.15g", number);
    return buffer;
}

bool parseNumber(const std::string& text, double& out) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const auto last = text.find_last_not_of(' ');
    const std::string trimmed = text.substr(first, last - first + 1);
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // Any character left after the number rejects the text, for example "12a"; only blanks are
    // trimmed, not tabs.
    if (end != trimmed.c_str() + trimmed.size()) return false;
    out = value;
    return true;
}

}  // namespace

bool Variant::toText(std::string& out, AutomationError& error) const {
    if (isEmpty()) {
        out.clear();
    } else if (isNumber()) {
        out = numberText(std::get<double>(value_));
    } else if (isText()) {
        out = std::get<std::string>(value_);
    } else {
        error = AutomationError::memberNotSupported();  // an object without a default member
        return false;
    }
    return true;
}

bool Variant::toNumber(double& out, AutomationError& error) const {
    if (isEmpty()) {
        out = 0;
        return true;
    }
    if (isNumber()) {
        out = std::get<double>(value_);
        return true;
    }
    if (isText() && parseNumber(std::get<std::string>(value_), out)) return true;
    // An object gives member-not-supported, while text that does not parse gives a type mismatch.
    error = isObject() ? AutomationError::memberNotSupported() : AutomationError::typeMismatch();
    return false;
}

ObjectRef Variant::toObject(AutomationError& error) const {
    if (isObject() && std::get<ObjectRef>(value_)) return std::get<ObjectRef>(value_);
    // A null object reference gives noObject, and a value that is not an object gives
    // objectRequired.
    error = isObject() ? AutomationError::noObject() : AutomationError::objectRequired();
    return nullptr;
}

ObjectRef NoAutomationFactory::create(const std::string&, AutomationError& error) {
    error = AutomationError::cannotCreate();
    return nullptr;
}

}  // namespace qk::erplogin
