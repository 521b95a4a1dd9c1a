// The sessions of the server as catalogue tables: master..sysprocesses and
// sys.dm_exec_sessions, one row per session with the database it is in. The rows are
// written into a temporary table each time a statement names one of them.
#include "engine/Catalogue.h"
#include "engine/Server.h"
#include "engine/Session.h"
#include "engine/Sql.h"

namespace standin {

std::optional<std::string> sessionTable(Server& server, const std::string& view) {
    const bool processes = view == "sysprocesses";
    if (!processes && view != "dm_exec_sessions") return std::nullopt;
    const std::string name = processes ? "_sysprocesses" : "_dm_exec_sessions";
    const std::string columns =
        processes ? "spid smallint, kpid smallint, blocked smallint, dbid smallint, uid smallint,"
                    " status nchar(30), loginame nchar(128), hostname nchar(128),"
                    " program_name nchar(128), cmd nchar(16), open_tran smallint"
                  : "session_id smallint, database_id smallint, status nvarchar(30),"
                    " login_name nvarchar(128), host_name nvarchar(128),"
                    " program_name nvarchar(128), is_user_process bit";
    std::string error;
    if (!sql::exec(server.db(),
                   "CREATE TEMP TABLE IF NOT EXISTS " + name + "(" + columns +
                       "); DELETE FROM temp." + name + ";",
                   error))
        return std::nullopt;
    const std::string insert =
        processes ? "INSERT INTO temp._sysprocesses VALUES(?, 0, 0, ?, 1, 'sleeping', 'sa', '', '',"
                    " 'AWAITING COMMAND', 0)"
                  : "INSERT INTO temp._dm_exec_sessions VALUES(?, ?, 'sleeping', 'sa', '', '', 1)";
    for (const DatabaseInfo* database : server.databases().all()) {
        for (const SessionImpl* session : server.usersOf(database->name, nullptr)) {
            sql::Statement st(server.db(), insert);
            st.bind(1, std::int64_t{session->spid()}).bind(2, std::int64_t{database->dbid});
            if (!st.run()) return std::nullopt;
        }
    }
    return name;
}

}  // namespace standin
