/*
 * Runs start-up in a fixed order: the single-copy check, PrepareStartup, the ERP login or else the
 * SQL Server login window, then the shared connections and detections. Any failure ends start-up,
 * showing gMsg in the message box when it is not empty.
 */
#include "startup/Startup.h"

#include "db/QueryHelpers.h"
#include "detect/ProductDetection.h"
#include "detect/SqlVersion.h"
#include "startup/GlobalVar.h"

namespace qk::startup {
namespace {

bool openShared(std::unique_ptr<db::Connection>& conn, const std::string& database) {
    conn = db::OpenSqlConnection(ConnectionTextFor(database), gMsg);
    return conn && conn->isOpen();
}

// Always returns false, so each caller can return its result directly.
bool endWithMessage(const StartupUi& ui) {
    if (!gMsg.empty() && ui.showStartupMessage) ui.showStartupMessage(gMsg);
    return false;
}

}  // namespace

bool PrepareStartup(std::string& msg) {
    gAdminLogin = true;
    return true;
}

bool OpenSharedState() {
    // Both connections are attempted before either result is checked.
    const bool tempdbOpen = openShared(gConnTempdb, "Tempdb");
    const bool masterOpen = openShared(gConnMaster, "master");
    if (!tempdbOpen || !masterOpen) {
        // A generic message is used only when the failed opening left gMsg empty.
        if (gMsg.empty()) gMsg = "无法连接到数据库服务器 " + gServer;
        return false;
    }
    gSqlVersion = detect::GetSqlServerVersion(gMsg, *gConnMaster);
    db::DbError error;
    gProductType = detect::DetectProductType(ErpLoginVersion(), gSqlVersion, *gConnMaster, error);
    // The variant is detected only when type detection left no error, and an error from either
    // detection ends start-up.
    if (error.empty()) gProductVariant = detect::DetectProductVariant(*gConnMaster, error);
    if (!error.empty()) {
        gMsg = error.description();
        return false;
    }
    return true;
}

bool RunStartup(const StartupUi& ui, const SingleInstance& instance) {
    gMsg.clear();
    if (instance.anotherIsRunning()) {
        gMsg = "您的计算机上已经运行了此程序";
        return endWithMessage(ui);
    }
    if (!PrepareStartup(gMsg)) return endWithMessage(ui);
    if (!LoginThroughErp(gMsg, ui)) {
        gMsg.clear();  // the login window starts afresh; what the ERP login left is no reason
        if (!ui.loginSqlServer || !ui.loginSqlServer(gMsg)) return endWithMessage(ui);
    }
    if (!OpenSharedState()) return endWithMessage(ui);
    return true;
}

}  // namespace qk::startup
