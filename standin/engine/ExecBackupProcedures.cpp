// xp_instance_regread (the default backup folder) and the stand-in's backup procedures;
// what each does is told at the top of ExecBackup.cpp.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/Exec.h"
#include "engine/Messages.h"

namespace standin {
namespace {

// Handles the registry read for the default backup folder and the procedures that set that folder,
// add backup faults and damage backup files. runBackupProcedure picks a handler by exact procedure
// name, and each handler works through ctx.server.backup(). The folder and fault list changed here
// are what devicePath and findFault consult in ExecBackup.cpp. kServerKey is in lower case because
// the folded second argument is compared with it.
const char kServerKey[] = "software\\microsoft\\mssqlserver\\mssqlserver";

void regRead(ExecContext& ctx, const std::vector<Value>& args) {
    ResultSet result;
    result.columns = {{"Value", ColumnType::NVarChar, 128}, {"Data", ColumnType::NVarChar, 260}};
    // Hive and key are compared folded, so any letter case matches.
    const bool serverKey = foldName(textArg(args, 0)) == "hkey_local_machine" &&
                           foldName(textArg(args, 1)) == kServerKey;
    // For another key, 22001 is an informational message (severity 1), and the empty two-column
    // result is still returned.
    if (!serverKey) {
        ctx.out.messages.push_back(msg::custom(
            22001, 1,
            "RegOpenKeyEx() returned error 2, 'The system cannot find the file specified.'"));
    } else if (foldName(textArg(args, 2)) == "backupdirectory" && ctx.server.backup().folder) {
        // A value other than BackupDirectory, or no folder set, gives the columns with no row.
        result.rows.push_back({std::string("BackupDirectory"), *ctx.server.backup().folder});
    }
    ctx.out.rows = std::move(result);
}

void setFolder(ExecContext& ctx, const std::vector<Value>& args) {
    const std::string folder = textArg(args, 0);
    // An empty argument clears the folder, so reads then return no row.
    if (folder.empty())
        ctx.server.backup().folder.reset();
    else
        ctx.server.backup().folder = folder;
}

void addFault(ExecContext& ctx, const std::vector<Value>& args) {
    const std::string kind = foldName(textArg(args, 1));
    BackupFault fault;
    fault.database = foldName(textArg(args, 0));
    // The kind is checked before the database name, so a bad kind is reported even without a name.
    // fail defaults to 50 percent and slow to 100 milliseconds.
    if (kind == "fail") {
        fault.kind = BackupFault::Kind::Fail;
        fault.value = static_cast<int>(numberArg(args, 2, 50));
    } else if (kind == "slow") {
        fault.kind = BackupFault::Kind::Slow;
        fault.value = static_cast<int>(numberArg(args, 2, 100));
    } else {
        ctx.fail(msg::custom(50000, 16, "sp_standin_backup_fault: the kind is 'fail' or 'slow'."));
        return;
    }
    if (fault.database.empty()) {
        ctx.fail(msg::custom(50000, 16, "sp_standin_backup_fault needs a database name."));
        return;
    }
    // Faults accumulate and duplicates are kept; findFault uses the first match.
    ctx.server.backup().faults.push_back(fault);
}

void corrupt(ExecContext& ctx, const std::vector<Value>& args) {
    namespace fs = std::filesystem;
    // Goes through devicePath, so a bare file name is looked for in the default backup folder.
    const std::string path = ctx.server.backup().devicePath(textArg(args, 0));
    const std::string kind = args.size() > 1 ? foldName(textArg(args, 1)) : "page";
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // A missing file, an unreadable size or a file under 16 bytes is refused.
    if (ec || size < 16) {
        ctx.fail(
            msg::custom(50000, 16, "sp_standin_corrupt_backup: no backup file '" + path + "'."));
        return;
    }
    if (kind == "truncate") {
        // Truncation keeps the first half, rounded down.
        fs::resize_file(path, size / 2, ec);
        return;
    }
    if (kind != "page" && kind != "header") {
        ctx.fail(msg::custom(
            50000, 16, "sp_standin_corrupt_backup: the kind is 'page', 'header' or 'truncate'."));
        return;
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // page starts in the middle of the file and header at byte 0; at most 8 bytes are flipped.
    const std::size_t from = kind == "page" ? bytes.size() / 2 : 0;
    for (std::size_t i = from; i < from + 8 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    // The whole file is rewritten, not patched in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// False when the name is none of these four, so the caller can try other procedure handlers; names
// must match exactly, in lower case.
bool runBackupProcedure(ExecContext& ctx, const std::string& name, const std::vector<Value>& args) {
    if (name == "xp_instance_regread")
        regRead(ctx, args);
    else if (name == "sp_standin_backup_folder")
        setFolder(ctx, args);
    else if (name == "sp_standin_backup_fault")
        addFault(ctx, args);
    else if (name == "sp_standin_corrupt_backup")
        corrupt(ctx, args);
    else
        return false;
    return true;
}

}  // namespace standin
