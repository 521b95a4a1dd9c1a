/*
 * Loads the fake automation server DLL from the program's folder and registers its classes,
 * keeping a readable reason when either step fails so tests can assert on it. reset, answer and
 * calls each look up an exported function of that DLL by name and forward to it. Answers go over
 * as wide text with the kind as an int, and the call log comes back as one newline-separated text
 * split into lines. The destructor unregisters the classes but leaves the module loaded, because
 * COM may still hold objects from it.
 */
#include "windows/FakeErpServer.h"

#include <windows.h>

#include "windows/WinSupport.h"

namespace qk::test {
namespace {

using RegisterFunction = HRESULT(WINAPI*)();
using ResetFunction = void (*)();
using AnswerFunction = void (*)(const wchar_t*, const wchar_t*, int);
using CallsFunction = int (*)(wchar_t*, int);

// Gives nullptr when the export is absent or the module is null. Every wrapper below checks this,
// so a missing export makes it do nothing, and calls() returns an empty list.
template <typename Function>
Function exported(void* module, const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name)));
}

}  // namespace

FakeErp::FakeErp() {
    const std::wstring path = Wide(ProgramFolder() + "\\qk_fake_erp.dll");
    module_ = ::LoadLibraryW(path.c_str());
    if (!module_) {
        loadError_ = "cannot load " + Utf8(path);
        return;
    }
    const auto registerServer = exported<RegisterFunction>(module_, "DllRegisterServer");
    // A missing DllRegisterServer counts as failure (E_FAIL), and its HRESULT is recorded in hex.
    const HRESULT hr = registerServer ? registerServer() : E_FAIL;
    if (FAILED(hr)) loadError_ = "DllRegisterServer failed: " + HexText(hr);
    // Reset runs even after a failed registration, since the module itself is loaded.
    reset();
}

FakeErp::~FakeErp() {
    if (!module_) return;
    if (const auto unregister = exported<RegisterFunction>(module_, "DllUnregisterServer"))
        unregister();
    // Not freed: COM holds the same module for the objects it created.
}

void FakeErp::reset() {
    if (const auto function = exported<ResetFunction>(module_, "FakeErpReset")) function();
}

void FakeErp::answer(const std::string& member, const std::string& value, FakeAnswer kind) {
    if (const auto function = exported<AnswerFunction>(module_, "FakeErpAnswer"))
        function(Wide(member).c_str(), Wide(value).c_str(), static_cast<int>(kind));
}

std::vector<std::string> FakeErp::calls() const {
    const auto function = exported<CallsFunction>(module_, "FakeErpCalls");
    if (!function) return {};
    // A null-buffer call returns the needed length. One extra character is allocated because the
    // export copies only when capacity exceeds the length; e.g. "a\n" has length 2, so the buffer
    // holds 3.
    std::wstring text(static_cast<std::size_t>(function(nullptr, 0)) + 1, L'\0');
    function(text.data(), static_cast<int>(text.size()));
    std::vector<std::string> calls;
    std::size_t start = 0;
    // Every call ends in '\n', so only whole lines are taken. The trailing terminator after the
    // last newline is never turned into an entry.
    for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        calls.push_back(Utf8(text.substr(start, end - start)));
    return calls;
}

}  // namespace qk::test
