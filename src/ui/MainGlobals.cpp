/*
 * Snapshots the start-up globals into a MainContext. sqlVersion is a copy taken now, while message
 * and sqlVersionText point at the globals themselves, so later updates reach them.
 */
#include "ui/MainContext.h"

#include "startup/GlobalVar.h"

namespace qk::ui {

MainContext MainContextFromGlobals(const std::string& loginVersion) {
    using namespace qk::startup;
    MainContext context;
    context.master = gConnMaster.get();
    context.tempdb = gConnTempdb.get();
    context.productType = gProductType;
    context.productVariant = gProductVariant;
    context.sqlVersion = gSqlVersion;
    context.loginVersion = loginVersion;
    context.server = gServer;
    context.login = gDbUser;
    context.message = &gMsg;
    context.sqlVersionText = &gSqlVersion;
    return context;
}

}  // namespace qk::ui
