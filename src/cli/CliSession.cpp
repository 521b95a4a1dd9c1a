/*
 * Turns command-line options and Config.ini defaults into login settings, then connects by filling
 * the start-up globals and calling OpenSharedState. ResolveLogin must run first, and Connect reads
 * only the settings it produced.
 */
#include "cli/CliSession.h"

#include "cli/Console.h"
#include "startup/GlobalVar.h"
#include "startup/Startup.h"

namespace qk::cli {

ExitCode ResolveLogin(const ConnectionOptions& options, const config::LoginDefaults& defaults,
                      LoginSettings& settings, std::string& msg) {
    settings.server = options.server.value_or(defaults.server);
    settings.user = options.user.value_or(defaults.user);
    if (options.passwordEnv) {
        if (!EnvironmentValue(*options.passwordEnv, settings.password)) {
            msg = "环境变量 " + *options.passwordEnv + " 没有设置（--password-env）";
            return ExitCode::BadUsage;
        }
        return ExitCode::Success;
    }
    // Reached only without --password-env, so a named variable always wins over a stored password.
    if (defaults.fileFound && !defaults.password.empty()) {
        settings.password = defaults.password;
        return ExitCode::Success;
    }
    settings.password.clear();
    // With no terminal on stdin nobody can answer a prompt, so the login goes on with an empty
    // password.
    if (!StdinIsTerminal()) return ExitCode::Success;
    switch (
        ReadSecret("密码（" + settings.user + "@" + settings.server + "）：", settings.password)) {
        case SecretResult::Read: return ExitCode::Success;
        case SecretResult::Cancelled: msg = "已取消登录"; break;
        case SecretResult::Failed: msg = "无法从终端读取密码"; break;
    }
    return ExitCode::CannotConnect;
}

ExitCode Connect(const LoginSettings& settings, std::string& msg) {
    using namespace qk::startup;
    gServer = settings.server;
    gDbUser = settings.user;
    gDbPassword = settings.password;
    // Cleared first, so the message below holds only this attempt's error text.
    gMsg.clear();
    if (OpenSharedState()) return ExitCode::Success;
    // If both connections are open, the failure came after logging on, during product detection.
    const bool connected =
        gConnMaster && gConnMaster->isOpen() && gConnTempdb && gConnTempdb->isOpen();
    msg = (connected ? "无法识别服务器上的产品："
                     : "无法登录数据库服务器 " + settings.server + "：") +
          gMsg;
    return ExitCode::CannotConnect;
}

}  // namespace qk::cli
