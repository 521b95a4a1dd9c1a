// The ERP login at start-up and the one login object of the run.
#include "erplogin/clsQXLogin.h"
#include "startup/GlobalVar.h"
#include "startup/Startup.h"

namespace qk::startup {

// Constructed on the first call and shared by every later caller for the rest of the run.
erplogin::clsQXLogin& gQXLogin() {
    static erplogin::clsQXLogin login;
    return login;
}

std::string ErpLoginVersion() {
    return gQXLogin().Version();
}

// The credentials are copied whenever the login succeeds, but only a non-empty server counts as
// success. In every other case, the login's last error text, when it has any, replaces msg and the
// result is false.
bool LoginThroughErp(std::string& msg, const StartupUi& ui) {
    erplogin::clsQXLogin& login = gQXLogin();
    if (ui.showMsg) login.setMessageCallback(ui.showMsg);
    login.Admin(gAdminLogin);
    login.Operator(gOperatorLogin);
    login.Regedit();
    if (login.Success()) {
        gServer = login.Server();
        gDbUser = login.DBUser();
        gDbPassword = login.DBPwd();
        if (!gServer.empty()) return true;
        if (ui.showMsg)
            ui.showMsg(MsgKind::Error,
                       "您当前登录账套年度可能是以前版本等原因不能正常登录，请重新选择！");
    }
    if (!login.LastError().description.empty()) msg = login.LastError().description;
    return false;
}

}  // namespace qk::startup
