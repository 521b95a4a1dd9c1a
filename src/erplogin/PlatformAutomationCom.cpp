// The Windows automation runtime: objects created by ProgID through COM and driven
// late-bound through IDispatch, member names resolved at each call. Failures become
// the runtime's error numbers (429 cannot create, 438 member not supported, 91 no
// object), or the HRESULT with "自动化错误" where there is no such number.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <oleauto.h>

#include "erplogin/Automation.h"
#include "text/Utf.h"

namespace qk::erplogin {
namespace {

std::string toUtf8(BSTR value) {
    return text::wideToUtf8({value, ::SysStringLen(value)});
}

BSTR allocBstr(const std::string& utf8) {
    const std::wstring wide = text::utf8ToWide(utf8);
    return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// COM for the calling thread, kept for the thread's life: the objects created here
// live as long as the program.
bool comReady() {
    thread_local const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

// Errors raised by a component that uses the runtime's own numbers (facility
// "control") carry the number in their low word.
bool runtimeNumberOf(HRESULT hr, long& number) {
    if (HRESULT_FACILITY(hr) != FACILITY_CONTROL) return false;
    number = HRESULT_CODE(hr);
    return true;
}

AutomationError runtimeError(long number, const std::string& description) {
    switch (number) {
        case kErrNoObject: return AutomationError::noObject();
        case kErrCannotCreate: return AutomationError::cannotCreate();
        case kErrMemberNotSupported: return AutomationError::memberNotSupported();
        case kErrTypeMismatch: return AutomationError::typeMismatch();
        default: break;
    }
    return {number, description.empty() ? kAutomationErrorText : description};
}

AutomationError creationError(HRESULT hr) {
    long number = 0;
    if (runtimeNumberOf(hr, number)) return runtimeError(number, {});
    switch (hr) {
        case E_OUTOFMEMORY:
        case E_UNEXPECTED:
        case E_FAIL: return {static_cast<long>(hr), kAutomationErrorText};
        default:
            return AutomationError::cannotCreate();  // not registered, not loadable, no IDispatch
    }
}

// The error of a failed IDispatch::Invoke; `info` holds a component's own error.
AutomationError invokeError(HRESULT hr, EXCEPINFO& info) {
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        const std::string description = info.bstrDescription ? toUtf8(info.bstrDescription) : "";
        long number = static_cast<long>(info.scode);
        if (info.wCode != 0)
            number = info.wCode;
        else
            runtimeNumberOf(info.scode, number);
        return runtimeError(number, description);
    }
    switch (hr) {
        case DISP_E_MEMBERNOTFOUND:
        case DISP_E_UNKNOWNNAME: return AutomationError::memberNotSupported();
        case DISP_E_TYPEMISMATCH: return AutomationError::typeMismatch();
        case DISP_E_BADPARAMCOUNT:
        case DISP_E_PARAMNOTOPTIONAL:
        case DISP_E_BADVARTYPE:
        case DISP_E_OVERFLOW: return AutomationError::invalidCall();
        default: return {static_cast<long>(hr), kAutomationErrorText};
    }
}

class ScopedVariant {
public:
    ScopedVariant() { ::VariantInit(&value); }
    ~ScopedVariant() { ::VariantClear(&value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT value;
};

class DispatchObject final : public AutomationObject {
public:
    explicit DispatchObject(IDispatch* dispatch) : dispatch_(dispatch) { dispatch_->AddRef(); }
    ~DispatchObject() override { dispatch_->Release(); }
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    IDispatch* dispatch() const { return dispatch_; }

    bool call(const std::string& member, const std::vector<std::string>& args, Variant& result,
              AutomationError& error) override;
    bool get(const std::string& property, Variant& result, AutomationError& error) override {
        return call(property, {}, result, error);
    }
    bool put(const std::string& property, const Variant& value, AutomationError& error) override;

private:
    bool memberId(const std::string& name, DISPID& id, AutomationError& error) const;
    bool invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result,
                AutomationError& error) const;

    IDispatch* dispatch_;
};

// A returned VARIANT as the automation layer's value: text, number, object or empty.
bool fromVariant(VARIANT& in, Variant& out, AutomationError& error) {
    ScopedVariant direct;
    if (FAILED(::VariantCopyInd(&direct.value, &in))) {
        error = AutomationError::typeMismatch();
        return false;
    }
    VARIANT& value = direct.value;
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL: out = Variant(); return true;
        case VT_BSTR: out = Variant(toUtf8(value.bstrVal)); return true;
        case VT_DISPATCH:
            out = Variant(value.pdispVal ? std::make_shared<DispatchObject>(value.pdispVal)
                                         : ObjectRef());
            return true;
        case VT_UNKNOWN: {
            IDispatch* dispatch = nullptr;
            if (value.punkVal)
                value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
            out = Variant(dispatch ? std::make_shared<DispatchObject>(dispatch) : ObjectRef());
            if (dispatch) dispatch->Release();
            return true;
        }
        default: break;
    }
    const VARTYPE wanted = value.vt == VT_DATE ? VT_BSTR : VT_R8;  // numbers, booleans as -1/0
    if (FAILED(::VariantChangeType(&value, &value, 0, wanted))) {
        error = AutomationError::typeMismatch();
        return false;
    }
    out = wanted == VT_BSTR ? Variant(toUtf8(value.bstrVal)) : Variant(value.dblVal);
    return true;
}

// The automation layer's value as a VARIANT argument.
bool toVariant(const Variant& in, VARIANT& out, AutomationError& error) {
    std::string text;
    double number = 0;
    if (in.isObject()) {
        const ObjectRef object = in.toObject(error);
        const auto* dispatch = dynamic_cast<const DispatchObject*>(object.get());
        if (object && !dispatch) error = AutomationError::typeMismatch();
        if (!dispatch) return false;
        out.vt = VT_DISPATCH;
        out.pdispVal = dispatch->dispatch();
        out.pdispVal->AddRef();
    } else if (in.isNumber() && in.toNumber(number, error)) {
        out.vt = VT_R8;
        out.dblVal = number;
    } else if (in.isText() && in.toText(text, error)) {
        out.vt = VT_BSTR;
        out.bstrVal = allocBstr(text);
    }
    return true;
}

bool DispatchObject::memberId(const std::string& name, DISPID& id, AutomationError& error) const {
    std::wstring wide = text::utf8ToWide(name);
    LPOLESTR names[] = {wide.data()};
    const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) return true;
    EXCEPINFO none{};
    error = invokeError(hr, none);
    return false;
}

bool DispatchObject::invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result,
                            AutomationError& error) const {
    EXCEPINFO info{};
    UINT badArgument = 0;
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                         &info, &badArgument);
    if (FAILED(hr)) error = invokeError(hr, info);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    return SUCCEEDED(hr);
}

bool DispatchObject::call(const std::string& member, const std::vector<std::string>& args,
                          Variant& result, AutomationError& error) {
    DISPID id = 0;
    if (!memberId(member, id, error)) return false;
    std::vector<ScopedVariant> arguments(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {  // IDispatch takes them last first
        VARIANT& argument = arguments[args.size() - 1 - i].value;
        argument.vt = VT_BSTR;
        argument.bstrVal = allocBstr(args[i]);
    }
    DISPPARAMS params{arguments.empty() ? nullptr : &arguments.front().value, nullptr,
                      static_cast<UINT>(arguments.size()), 0};
    ScopedVariant returned;
    if (!invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &returned.value, error))
        return false;
    return fromVariant(returned.value, result, error);
}

bool DispatchObject::put(const std::string& property, const Variant& value,
                         AutomationError& error) {
    DISPID id = 0;
    if (!memberId(property, id, error)) return false;
    ScopedVariant argument;
    if (!toVariant(value, argument.value, error)) return false;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&argument.value, &named, 1, 1};
    const WORD flags = value.isObject() ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    return invoke(id, flags, params, nullptr, error);
}

class ComAutomationFactory final : public AutomationFactory {
public:
    ObjectRef create(const std::string& progId, AutomationError& error) override {
        if (!comReady()) {
            error = AutomationError::cannotCreate();
            return nullptr;
        }
        CLSID classId{};
        const std::wstring name = text::utf8ToWide(progId);
        HRESULT hr = ::CLSIDFromProgID(name.c_str(), &classId);
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(hr))
            hr = ::CoCreateInstance(classId, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&dispatch));
        if (FAILED(hr) || !dispatch) {
            error = creationError(FAILED(hr) ? hr : E_NOINTERFACE);
            return nullptr;
        }
        auto object = std::make_shared<DispatchObject>(dispatch);
        dispatch->Release();
        return object;
    }
};

}  // namespace

std::shared_ptr<AutomationFactory> PlatformAutomationFactory() {
    return std::make_shared<ComAutomationFactory>();
}

}  // namespace qk::erplogin
