/*
 * Turns a command's --type and --account into the catalogue view the window would show, and loads
 * it. ResolveView checks the type against detect::TypeListItems on gConnMaster and looks the
 * account up among the account filter's items read on gConnTempdb. It then lets
 * catalogue::ChooseCatalogue pick the kind and current account, and LoadView fills the grid.
 * OpenView runs login, Connect, ResolveView and LoadView in that order, since each needs the
 * shared state the one before sets up.
 */
#include "cli/CliView.h"

#include <algorithm>
#include <vector>

#include "catalogue/CatalogueSql.h"
#include "cli/CliSession.h"
#include "detect/ProductDetection.h"
#include "startup/GlobalVar.h"

namespace qk::cli {
namespace {

constexpr const char* kAllAccounts = "全部";

// The system database whose presence puts the type into the window's type list.
std::string systemDatabaseOf(const std::string& type) {
    return type == "P+" ? "qxtsystem" : "qxsystem";
}

// The account filter's items, as the window fills it (NULL values left out).
bool accountFilterItems(std::vector<std::string>& items, std::string& msg) {
    db::Recordset rs;
    db::DbError error;
    if (!startup::gConnTempdb->query(catalogue::AccountFilterStatement(), rs, error)) {
        msg = "无法读取账套列表：" + error.description();
        return false;
    }
    // When the result has no Acc column, no items are listed, and any --account then fails as not
    // found.
    const int column = rs.columnIndex("Acc");
    for (const auto& row : rs.rows)
        if (column >= 0 && row[column]) items.push_back(*row[column]);
    return true;
}

}  // namespace

ExitCode ResolveView(const CliOptions& options, CatalogueView& view, std::string& msg) {
    using namespace qk::startup;
    db::DbError error;
    const std::vector<std::string> types = detect::TypeListItems("", *gConnMaster, error);
    if (!error.empty()) {
        msg = "无法读取类型列表：" + error.description();
        return ExitCode::Failed;
    }
    if (std::find(types.begin(), types.end(), options.type) == types.end()) {
        msg = "服务器上没有 " + options.type + " 的系统数据库 " + systemDatabaseOf(options.type);
        return ExitCode::BadUsage;
    }
    view.type = options.type;
    view.accountFilter = kAllAccounts;
    std::string account;
    if (options.account) {
        std::vector<std::string> items;
        if (!accountFilterItems(items, msg)) return ExitCode::Failed;
        // An item matches when the account code ChooseCatalogue writes for it equals --account
        // exactly. The matched item, not the option's text, becomes the filter.
        const auto match = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
            std::string code;
            catalogue::ChooseCatalogue(view.type, item, code);
            return code == *options.account;
        });
        if (match == items.end()) {
            msg = "账套列表中没有账套 " + *options.account;
            return ExitCode::BadUsage;
        }
        view.accountFilter = *match;
    }
    // The filter is "全部" unless an account matched. account receives the code ChooseCatalogue
    // derives and becomes context.account.
    view.kind = catalogue::ChooseCatalogue(view.type, view.accountFilter, account);
    view.context.majorVersion = catalogue::MajorVersionFromText(gSqlVersion);
    view.context.v9n = gProductVariant == "V9N";
    view.context.account = account;
    return ExitCode::Success;
}

ExitCode LoadView(const CatalogueView& view, catalogue::Grid& grid, std::string& msg) {
    db::DbError error;
    if (catalogue::LoadCatalogue(view.kind, view.context, *startup::gConnMaster, grid, error))
        return ExitCode::Success;
    msg = "无法读取列表：" + error.description();
    return ExitCode::Failed;
}

ExitCode OpenView(const CliOptions& options, CatalogueView& view, catalogue::Grid& grid,
                  std::string& msg) {
    LoginSettings login;
    ExitCode code = ResolveLogin(options.connection, config::LoadLoginDefaults(), login, msg);
    // Each step runs only while the code is still Success, so the first failure's code and message
    // are returned untouched.
    if (code == ExitCode::Success) code = Connect(login, msg);
    if (code == ExitCode::Success) code = ResolveView(options, view, msg);
    if (code == ExitCode::Success) code = LoadView(view, grid, msg);
    return code;
}

}  // namespace qk::cli
