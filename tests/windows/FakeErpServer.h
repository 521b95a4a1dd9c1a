#pragma once
// The test side of the fake ERP login components (FakeErpServer.cpp, built as
// qk_fake_erp.dll): an in-process automation server with the classes
// "V9Login.clsLogin" and "QZDbKit.QxDatabase". The test loads the same DLL that COM
// loads, registers it under HKEY_LOCAL_MACHINE, sets the members' answers and reads
// back the calls the components received.
//
// Answers are keyed "<ProgID>.<member>" ("V9Login.clsLogin.LogState"); members of the
// objects a member returns add their own name ("V9Login.clsLogin.QxSystemDb.DbConnect").
// The key "<ProgID>" with kind FailCreation makes creating that class fail with the
// runtime error number given as value.
#include <string>
#include <vector>

namespace qk::test {

// The class of "QZDbKit.QxDatabase" in the fake, and one that nothing registers.
inline constexpr const char* kFakeDbKitClassId = "{6F1D2A10-3C4B-4E5F-9A01-516B7A000002}";
inline constexpr const char* kUnregisteredClassId = "{6F1D2A10-3C4B-4E5F-9A01-516B7A0000FF}";

enum class FakeAnswer : int {
    Text = 0,          // the value as text
    Number = 1,        // the value read as a number
    Missing = 2,       // the member does not exist (unknown name)
    Nothing = 3,       // an object member that holds no object
    Raise = 4,         // the member raises an error whose description is the value
    FailCreation = 5,  // creating the class fails with the runtime error number in value
};

class FakeErp {
public:
    // Loads the DLL beside the test program and registers its classes; unregisters
    // and frees it again at the end.
    FakeErp();
    ~FakeErp();
    FakeErp(const FakeErp&) = delete;
    FakeErp& operator=(const FakeErp&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& loadError() const { return loadError_; }

    // Forgets all answers and calls.
    void reset();
    void answer(const std::string& member, const std::string& value,
                FakeAnswer kind = FakeAnswer::Text);
    // Every call in order, arguments joined by "|": "V9Login.clsLogin.Login(AA|||admin|||HOST)",
    // "V9Login.clsLogin.LogState()" for a read, "put <key>=<value>" for a write.
    std::vector<std::string> calls() const;

private:
    void* module_ = nullptr;
    std::string loadError_;
};

}  // namespace qk::test
