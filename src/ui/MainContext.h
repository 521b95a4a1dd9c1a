#pragma once
// What the main window is given: the two shared connections and the facts that
// start-up found. The program fills it from the shared state of the run
// (MainContextFromGlobals); tests fill it themselves.
#include <string>

#include "db/Connection.h"

namespace qk::ui {

struct MainContext {
    // Without a connection the window reads nothing: empty type list, filter and grid.
    db::Connection* master = nullptr;  // catalogue and type list
    db::Connection* tempdb = nullptr;  // account filter list
    std::string productType;           // "P3", "P6", "V9", "P", "P+" or ""
    std::string productVariant;        // "V9N" or ""
    std::string sqlVersion;            // e.g. "SQL Server 2005 SP2 企业版"
    std::string loginVersion;          // Version of the ERP login, "" without one
    std::string server;                // gServer and gDbUser, named in the deletion report
    std::string login;
    // The run's message text (gMsg) and version text (gSqlVersion) as the deletion
    // procedures update them; the window keeps its own when these are null.
    std::string* message = nullptr;
    std::string* sqlVersionText = nullptr;
    // The folder of Config.ini, read for [Backup] and where the backup folder confirmed
    // last is remembered; "" = the program folder.
    std::string configFolder;
};

// The context of the run: gConnMaster, gConnTempdb, gProductType, gProductVariant,
// gSqlVersion, and the ERP login's version as given. Only in builds with the start-up
// library.
MainContext MainContextFromGlobals(const std::string& loginVersion);

}  // namespace qk::ui
