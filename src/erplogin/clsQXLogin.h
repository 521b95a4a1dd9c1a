#pragma once
// clsQXLogin: logs on to the ERP as its system administrator through the ERP's own
// login components and turns that login into SQL Server credentials and the
// product type. Qt-free: messages leave through a callback, the components are
// reached through the automation layer, the registry and the computer name through
// replaceable functions.
//
//   qk::erplogin::clsQXLogin login;   // the platform's services
//   login.setMessageCallback([](MsgKind kind, const std::string& text) { return ShowMsg(kind,
//   text); }); login.Admin(true); login.Operator(false); if (login.Regedit() && login.Success()) {
//   server = login.Server(); ... } product = login.Version();   // "V9", "P6", "P3" or empty, also
//   after a failed login
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "common/Message.h"
#include "db/Connection.h"
#include "erplogin/Automation.h"

namespace qk::erplogin {

// The message dialog: the login shows notices and errors.
using qk::MessageCallback;
// Whether a key exists under HKEY_LOCAL_MACHINE.
using RegistryKeyTest = std::function<bool(const std::string& keyPath)>;
using ComputerNameSource = std::function<std::string()>;

// The login connection as an opener hands it back.
struct OpenedConnection {
    bool open = false;
    std::unique_ptr<db::Connection> connection;  // kept by the login object; may be null
    AutomationError error;                       // why it did not open
};
using ConnectionOpener = std::function<OpenedConnection(const db::ConnectionText& text)>;

// What the login object works with. An empty entry means the platform's default.
struct LoginServices {
    std::shared_ptr<AutomationFactory> automation;  // default: PlatformAutomationFactory()
    MessageCallback showMessage;                    // default: shows nothing
    RegistryKeyTest localMachineKeyExists;          // default: config::RegKeyExists under HKLM
    ComputerNameSource computerName;                // default: config::GetComputerNameText
    ConnectionOpener openConnection;                // default: OdbcConnectionOpener()
};

// Opens a db::Connection with the given text.
ConnectionOpener OdbcConnectionOpener();

inline constexpr const char* kFrameworkLoginProgId = "QXSoft.V9.Framework.Login.UI.clsLogin";
inline constexpr const char* kP6LoginProgId = "V9Login.clsLogin";
inline constexpr const char* kP3LoginProgId = "QXLoginSQL.Login";
inline constexpr const char* kDbKitProgId = "QZDbKit.QxDatabase";

// Registry keys (under HKEY_LOCAL_MACHINE) of newer ERP releases, which this login
// does not serve.
extern const std::array<const char*, 5> kNewerReleaseKeys;

inline constexpr const char* kInstallCheckMessage =
    "请检查启星软件系统安装是否正常，是否能正常登录及使用！";
inline constexpr const char* kAdminRequiredMessage = "登录失败：必须以系统管理员身份登录!";
inline constexpr const char* kAdminNoBusinessShareString = "系统管理员不能进行业务处理";

class clsQXLogin {
public:
    clsQXLogin();
    explicit clsQXLogin(LoginServices services);
    ~clsQXLogin();
    clsQXLogin(const clsQXLogin&) = delete;
    clsQXLogin& operator=(const clsQXLogin&) = delete;

    void setAutomationFactory(std::shared_ptr<AutomationFactory> factory);
    void setMessageCallback(MessageCallback callback);
    void setRegistryKeyTest(RegistryKeyTest test);
    void setComputerNameSource(ComputerNameSource source);
    void setConnectionOpener(ConnectionOpener opener);

    void Admin(bool value) { admin_ = value; }
    void Operator(bool value) { operator_ = value; }
    bool Success() const { return success_; }
    const std::string& Version() const { return version_; }
    const std::string& Server() const { return server_; }
    const std::string& DBUser() const { return dbUser_; }
    // Turns a stored "''" into empty text (and keeps the empty text).
    const std::string& DBPwd();
    const std::string& DBName() const { return dbName_; }

    // The administrator login. pSubId is set to "DP" when empty; the other texts
    // are accepted for the caller's sake and not used by this login.
    bool Regedit(std::string& pSubId, std::string& pAccId, std::string& pYearId,
                 std::string& pUserId, std::string& pPassword, std::string& pDate,
                 std::string& cSrv);
    // The same with seven empty texts.
    bool Regedit();
    // True when a newer ERP release is registered (one of kNewerReleaseKeys exists).
    bool SpeLogin() const;

    // The error state left by the last Regedit (empty when no step failed since the
    // last point where it was cleared).
    const AutomationError& LastError() const { return err_; }
    // The login connection of the last Regedit that got as far; null otherwise.
    db::Connection* LoginConnection() const { return loginConnection_.get(); }

private:
    enum class Outcome { Proceed, Retry, Stop };

    Outcome createLoginComponent();
    void logOnAsAdministrator();
    Outcome checkLoginState();
    void readCredentials(std::string& password);
    void openLoginConnection(const std::string& password);
    bool adminWithoutBusiness();

    ObjectRef create(const char* progId);
    bool read(const ObjectRef& object, const std::string& name, Variant& out);
    bool readText(const ObjectRef& object, const std::string& name, std::string& out);
    bool invoke(const ObjectRef& object, const std::string& member,
                const std::vector<std::string>& args);
    bool write(const ObjectRef& object, const std::string& name, const Variant& value);
    bool trap(bool ok, const AutomationError& error);
    void message(MsgKind kind, const std::string& text);

    LoginServices services_;
    bool admin_ = false;
    bool operator_ = false;
    bool success_ = false;
    std::string version_;
    std::string server_;
    std::string dbUser_;
    std::string dbPwd_;
    std::string dbName_;

    AutomationError err_;
    ObjectRef frameworkLogin_;
    ObjectRef loginComponent_;
    ObjectRef dbKit_;
    std::unique_ptr<db::Connection> loginConnection_;
};

}  // namespace qk::erplogin
