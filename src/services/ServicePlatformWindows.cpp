// The Windows platform of the service procedures: WMI's Win32_Service for the lookup,
// CreateProcess with a hidden window for the NET command, Sleep.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wbemidl.h>

#include <cstdio>
#include <cstring>

#include "services/ServicePlatform.h"
#include "text/Utf.h"

namespace qk::services {
namespace {

// The system's text for an error code; WMI's own codes have none, so they are shown
// by number.
std::string errorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message =
        length > 0 ? text::wideToUtf8({buffer, static_cast<size_t>(length)}) : std::string();
    if (buffer) ::LocalFree(buffer);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) {
        char number[48];
        std::snprintf(number, sizeof number, "WMI error 0x%08lX", static_cast<unsigned long>(code));
        message = number;
    }
    return message;
}

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return p_; }
    T** out() { return &p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM on the calling thread for the time of one lookup.
class ComScope {
public:
    ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// A text property of a WMI object; empty when it is missing or not text.
std::wstring textProperty(IWbemClassObject* object, const wchar_t* name) {
    VARIANT value;
    ::VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
        value.bstrVal)
        text.assign(value.bstrVal, ::SysStringLen(value.bstrVal));
    ::VariantClear(&value);
    return text;
}

// Impersonation on a WMI proxy: the process's default (identify) is not enough for
// the service provider.
HRESULT impersonate(IUnknown* proxy) {
    return ::CoSetProxyBlanket(proxy, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE);
}

// The local computer's "root\cimv2" with impersonation, as the moniker
// "winmgmts:{impersonationLevel=impersonate}!\\.\root\cimv2" binds it.
HRESULT connectCimv2(ComPtr<IWbemServices>& services) {
    ComPtr<IWbemLocator> locator;
    HRESULT hr = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWbemLocator, reinterpret_cast<void**>(locator.out()));
    if (FAILED(hr)) return hr;
    BSTR space = ::SysAllocString(L"\\\\.\\root\\cimv2");
    hr = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                services.out());
    ::SysFreeString(space);
    if (FAILED(hr)) return hr;
    return impersonate(services.get());
}

HRESULT queryServices(IWbemServices* services, ComPtr<IEnumWbemClassObject>& rows) {
    BSTR language = ::SysAllocString(L"WQL");
    BSTR query = ::SysAllocString(L"Select * from Win32_Service");
    const HRESULT hr =
        services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                            nullptr, rows.out());
    ::SysFreeString(query);
    ::SysFreeString(language);
    if (FAILED(hr)) return hr;
    impersonate(rows.get());  // the enumerator is a proxy of its own; not fatal when it fails
    return S_OK;
}

// Walks the services in their order until one has exactly this display name.
HRESULT findService(const std::wstring& displayName, std::optional<ServiceInfo>& found) {
    ComPtr<IWbemServices> services;
    ComPtr<IEnumWbemClassObject> rows;
    HRESULT hr = connectCimv2(services);
    if (SUCCEEDED(hr)) hr = queryServices(services.get(), rows);
    while (SUCCEEDED(hr)) {
        ComPtr<IWbemClassObject> service;
        ULONG count = 0;
        hr = rows->Next(WBEM_INFINITE, 1, service.out(), &count);
        if (FAILED(hr) || count == 0) break;
        if (textProperty(service.get(), L"DisplayName") != displayName) continue;
        const std::wstring state = textProperty(service.get(), L"State");
        const std::wstring keyName = textProperty(service.get(), L"Name");
        found = ServiceInfo{text::wideToUtf8(state), text::wideToUtf8(keyName)};
        return S_OK;
    }
    return FAILED(hr) ? hr : S_OK;
}

// The command interpreter by its full path in the system folder, so that a cmd.exe in
// the program's or the current folder is never run in its place; "" when the system
// folder cannot be read.
std::wstring systemCommandInterpreter() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\cmd.exe";
}

// A command line that starts with the word "cmd".
bool runsCommandInterpreter(const std::string& commandLine) {
    return commandLine.size() > 3 && _strnicmp(commandLine.c_str(), "cmd", 3) == 0 &&
           commandLine[3] == ' ';
}

class WindowsServicePlatform final : public ServicePlatform {
public:
    std::optional<ServiceInfo> findByDisplayName(const std::string& displayName,
                                                 std::string& error) override {
        std::optional<ServiceInfo> found;
        const ComScope com;
        const HRESULT hr =
            com.usable() ? findService(text::utf8ToWide(displayName), found) : com.result();
        if (FAILED(hr)) error = errorText(static_cast<DWORD>(hr));
        return found;
    }

    bool runHidden(const std::string& commandLine, std::string& error) override {
        std::wstring command = text::utf8ToWide(commandLine);
        command.push_back(L'\0');  // CreateProcessW may write into the command line
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        std::wstring program;
        if (runsCommandInterpreter(commandLine)) {
            program = systemCommandInterpreter();
            if (program.empty()) {
                error = errorText(::GetLastError());
                return false;
            }
        }
        if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), command.data(), nullptr,
                              nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                              &process)) {
            error = errorText(::GetLastError());
            return false;
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return true;
    }

    void sleepMilliseconds(int milliseconds) override {
        ::Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
    }
};

}  // namespace

ServicePlatform& SystemServicePlatform() {
    static WindowsServicePlatform platform;
    return platform;
}

}  // namespace qk::services
