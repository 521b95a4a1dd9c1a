// A fake of the ERP's login components for tests: an in-process automation server
// (qk_fake_erp.dll) with the classes "V9Login.clsLogin" and "QZDbKit.QxDatabase" and
// the members the ERP login calls. Every member answers what the test set through
// FakeErpAnswer (nothing when unset) and is recorded for FakeErpCalls. Members that
// return objects ("QxSystemDb", "Login" read without arguments) return fake objects
// of the same kind. See FakeErpServer.h for the keys and answer kinds.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <oleauto.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace {

// Kinds arrive as plain ints through FakeErpAnswer, so these values line up with the int the
// client casts FakeAnswer to.
enum Kind { kText = 0, kNumber = 1, kMissing = 2, kNothing = 3, kRaise = 4, kFailCreation = 5 };

struct Answer {
    int kind = kText;
    std::wstring value;
};

// path is both the object's name and the prefix of its answer keys. A member's position plus one
// is its DISPID.
struct ObjectKind {
    const wchar_t* path;
    std::vector<const wchar_t*> members;
};

// A child kind's path is its parent's path, a dot and a member name. This lets objectKind(key)
// find the object returned by reading QxSystemDb or Login without arguments.
const ObjectKind kObjects[] = {
    {L"V9Login.clsLogin",
     {L"Login", L"LoginAs", L"LogState", L"ClearError", L"cAccName", L"cUsername", L"QxDbName",
      L"QxSystemDb", L"SysPassword", L"cServer", L"cacc_id", L"ciyear", L"sharestring"}},
    {L"V9Login.clsLogin.QxSystemDb", {L"DbConnect"}},
    {L"V9Login.clsLogin.Login", {L"cUsername"}},
    {L"QZDbKit.QxDatabase", {L"OpenDatabase"}},
};

struct FakeClass {
    const wchar_t* progId;
    CLSID clsid;
};

const FakeClass kClasses[] = {
    {L"V9Login.clsLogin",
     {0x6f1d2a10, 0x3c4b, 0x4e5f, {0x9a, 0x01, 0x51, 0x6b, 0x7a, 0x00, 0x00, 0x01}}},
    {L"QZDbKit.QxDatabase",
     {0x6f1d2a10, 0x3c4b, 0x4e5f, {0x9a, 0x01, 0x51, 0x6b, 0x7a, 0x00, 0x00, 0x02}}},
};

HMODULE gModule = nullptr;
// Keys are stored lower-cased, so answers match members whatever case the caller used. Both
// FakeErpAnswer and property puts write here.
std::map<std::wstring, Answer> gAnswers;  // lower-case keys
// Filled only by Invoke (calls and puts), never by name lookups.
std::vector<std::wstring> gCalls;

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

const Answer* answerFor(const std::wstring& key) {
    const auto found = gAnswers.find(lower(key));
    return found == gAnswers.end() ? nullptr : &found->second;
}

const ObjectKind* objectKind(const std::wstring& path) {
    for (const ObjectKind& kind : kObjects)
        if (lower(kind.path) == lower(path)) return &kind;
    return nullptr;
}

// Converts any variant to text through VariantChangeType. A value that cannot convert gives an
// empty string, and the converted copy is freed either way.
std::wstring textOf(const VARIANT& value) {
    VARIANT copy;
    ::VariantInit(&copy);
    std::wstring text;
    if (SUCCEEDED(::VariantChangeType(&copy, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        text.assign(copy.bstrVal, ::SysStringLen(copy.bstrVal));
    ::VariantClear(&copy);
    return text;
}

// The value reads "number:description"; the number comes from the leading digits. For example,
// "1001:登录组件出错" gives code 1001 under FACILITY_CONTROL and that description, while a value with no
// colon gives an empty description. DISP_E_EXCEPTION tells the caller to read the details from
// EXCEPINFO.
HRESULT raise(const std::wstring& value, EXCEPINFO* info) {
    const std::size_t colon = value.find(L':');
    const long number = std::wcstol(value.c_str(), nullptr, 10);
    if (info) {
        *info = EXCEPINFO{};
        info->scode = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
        const std::wstring description =
            colon == std::wstring::npos ? L"" : value.substr(colon + 1);
        info->bstrDescription = ::SysAllocString(description.c_str());
    }
    return DISP_E_EXCEPTION;
}

// A dispatch-only object of one ObjectKind. Lookups and calls go through the global answers, so
// every object of a kind answers alike.
class FakeObject final : public IDispatch {
public:
    explicit FakeObject(const ObjectKind& kind) : kind_(kind) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

    // Resolves one name at a time, ignoring case. A member answered kMissing is reported as an
    // unknown name, as if the component lacked it.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (count != 1) return DISP_E_UNKNOWNNAME;
        for (std::size_t i = 0; i < kind_.members.size(); ++i) {
            if (lower(kind_.members[i]) != lower(names[0])) continue;
            const Answer* answer = answerFor(keyOf(static_cast<DISPID>(i + 1)));
            if (answer && answer->kind == kMissing) break;
            ids[0] = static_cast<DISPID>(i + 1);
            return S_OK;
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    // DISPIDs outside 1..members are rejected. Puts store a value, and every other access is
    // logged as "path.member(args)" before answering.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT*) override {
        if (id < 1 || static_cast<std::size_t>(id) > kind_.members.size())
            return DISP_E_MEMBERNOTFOUND;
        const std::wstring key = keyOf(id);
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return put(key, *params);
        std::wstring call = key + L"(";
        // rgvarg holds the arguments last to first, so the loop runs backwards to log them in call
        // order. For example, seven arguments with empty ones give "Login(AA|||admin|||主机)".
        for (UINT i = params->cArgs; i > 0; --i)
            call += textOf(params->rgvarg[i - 1]) + (i > 1 ? L"|" : L"");
        gCalls.push_back(call + L")");
        // A read is an access with no arguments, and only a read can produce a child object.
        return answer(key, params->cArgs == 0, result, info);
    }

private:
    std::wstring keyOf(DISPID id) const {
        return std::wstring(kind_.path) + L"." + kind_.members[static_cast<std::size_t>(id - 1)];
    }

    // Exactly one value is accepted. It is logged as "put key=value" and stored as a text answer,
    // so a later read returns it.
    static HRESULT put(const std::wstring& key, const DISPPARAMS& params) {
        if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
        const std::wstring value = textOf(params.rgvarg[0]);
        gCalls.push_back(L"put " + key + L"=" + value);
        gAnswers[lower(key)] = Answer{kText, value};
        return S_OK;
    }

    // Checks in order: a kRaise answer raises; with no result slot the call succeeds with nothing
    // returned; Nothing gives a null dispatch; Number gives a double; any other answer gives text;
    // an unset member with a child kind gives a new object; otherwise the result stays empty.
    static HRESULT answer(const std::wstring& key, bool read, VARIANT* result, EXCEPINFO* info) {
        const Answer* answer = answerFor(key);
        if (answer && answer->kind == kRaise) return raise(answer->value, info);
        if (!result) return S_OK;
        ::VariantInit(result);
        const ObjectKind* child = read ? objectKind(key) : nullptr;
        if (answer && answer->kind == kNothing) {
            result->vt = VT_DISPATCH;
            result->pdispVal = nullptr;
        } else if (answer && answer->kind == kNumber) {
            result->vt = VT_R8;
            result->dblVal = std::wcstod(answer->value.c_str(), nullptr);
        } else if (answer) {
            result->vt = VT_BSTR;
            result->bstrVal = ::SysAllocString(answer->value.c_str());
        } else if (child) {
            result->vt = VT_DISPATCH;
            // The new object starts with one reference, which goes to the caller with the variant.
            result->pdispVal = new FakeObject(*child);
        }
        return S_OK;
    }

    const ObjectKind& kind_;
    // Starts at 1 for whoever created the object. Release deletes it when the count reaches zero.
    ULONG references_ = 1;
};

// One static factory per class. AddRef and Release return fixed counts and never delete it.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const FakeClass& fake) : fake_(fake) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the DLL
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // A creation failure is keyed by ProgID. Its value is the error code, so "91" yields an
        // HRESULT with code 91 under FACILITY_CONTROL.
        const Answer* failure = answerFor(fake_.progId);
        if (failure && failure->kind == kFailCreation)
            return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL,
                                std::wcstol(failure->value.c_str(), nullptr, 10));
        FakeObject* object = new FakeObject(*objectKind(fake_.progId));
        // QueryInterface adds the caller's reference and Release drops the creator's, leaving the
        // caller as sole owner. When the interface is refused, the count reaches zero and the
        // object is deleted.
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const FakeClass& fake_;
};

std::wstring guidText(const CLSID& clsid) {
    // 40 wide characters hold a braced GUID string and its terminator.
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, 40);
    return text;
}

// Creates or opens the key under HKEY_LOCAL_MACHINE and writes a REG_SZ value. The byte size
// counts the terminating null.
bool setValue(const std::wstring& keyPath, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc =
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) gModule = instance;
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    // Created once on first use and kept for the life of the process.
    static ClassFactory factories[] = {ClassFactory(kClasses[0]), ClassFactory(kClasses[1])};
    for (std::size_t i = 0; i < 2; ++i)
        if (kClasses[i].clsid == clsid) return factories[i].QueryInterface(iid, out);
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The answers must outlive every object, so the DLL stays loaded.
HRESULT WINAPI DllCanUnloadNow() {
    return S_FALSE;
}

// ProgID → CLSID → this DLL, under HKEY_LOCAL_MACHINE\Software\Classes.
HRESULT WINAPI DllRegisterServer() {
    // This DLL's own path, so InprocServer32 points COM back here.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(gModule, path, MAX_PATH);
    for (const FakeClass& fake : kClasses) {
        const std::wstring classKey = L"Software\\Classes\\CLSID\\" + guidText(fake.clsid);
        // Each class gets four values: ProgID to CLSID, CLSID back to ProgID, the server path, and
        // the Apartment threading model. Any failed write returns E_ACCESSDENIED at once.
        if (!setValue(L"Software\\Classes\\" + std::wstring(fake.progId) + L"\\CLSID", nullptr,
                      guidText(fake.clsid)) ||
            !setValue(classKey + L"\\ProgID", nullptr, fake.progId) ||
            !setValue(classKey + L"\\InprocServer32", nullptr, path) ||
            !setValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"))
            return E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT WINAPI DllUnregisterServer() {
    // Both trees are deleted for each class, and the result is S_OK whether or not they existed.
    for (const FakeClass& fake : kClasses) {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                         (L"Software\\Classes\\" + std::wstring(fake.progId)).c_str());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                         (L"Software\\Classes\\CLSID\\" + guidText(fake.clsid)).c_str());
    }
    return S_OK;
}

// Clears the answers, including values stored by puts, and the call log.
void FakeErpReset() {
    gAnswers.clear();
    gCalls.clear();
}

void FakeErpAnswer(const wchar_t* member, const wchar_t* value, int kind) {
    gAnswers[lower(member)] = Answer{kind, value};
}

// The calls, one per line, into buffer; returns the length the whole text needs.
int FakeErpCalls(wchar_t* buffer, int capacity) {
    std::wstring text;
    for (const std::wstring& call : gCalls) text += call + L"\n";
    // Copies only when there is room for the terminator as well. Either way the length the whole
    // text needs is returned.
    if (buffer && capacity > static_cast<int>(text.size()))
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

}  // extern "C"
