/*
 * Parses the qingku-cli command line against per-subcommand tables of option specs, and the same
 * tables drive the help text. ParseArguments takes the subcommand from the first argument, or from
 * the one after "help". It then looks each later argument up in that command's table and in the
 * shared connection table, gathers its values by arity and hands each value to the spec's apply
 * function. That function either fills CliOptions or reports an error. Only the first error is
 * kept, and once every option is read, checkCommand tests the rules that span several options.
 */
#include "cli/CliOptions.h"

#include <set>

#include "cli/CliOutput.h"

namespace qk::cli {
namespace {

using Apply = bool (*)(CliOptions& options, const std::string& value, std::string& error);

// How many values an option takes and how often it may appear. One and Repeatable take exactly one
// value per occurrence, while Many keeps taking values until an argument begins with "--" or is a
// help flag.
enum class Arity {
    Flag,        // no value
    One,         // one value, the option given once
    Repeatable,  // one value each time, given as often as wanted
    Many,        // the values up to the next option (or one with --name=value), repeatable
};

// One option: its name as typed, its value placeholder and help line for HelpText, and the
// function that stores a value; for a Flag, apply is called with an empty value.
struct OptionSpec {
    const char* name;
    const char* valueName;  // for the help; nullptr for a flag
    const char* help;
    Apply apply;
    Arity arity = Arity::One;
};

// Changes only the bytes a to z, so UTF-8 multibyte bytes (all at or above 0x80) pass through
// untouched; this makes the type and format values case-insensitive.
std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool applyServer(CliOptions& o, const std::string& v, std::string&) {
    o.connection.server = v;
    return true;
}
bool applyUser(CliOptions& o, const std::string& v, std::string&) {
    o.connection.user = v;
    return true;
}

// Stores the variable's name, not the password itself; an empty name or one holding '=' is
// refused.
bool applyPasswordEnv(CliOptions& o, const std::string& v, std::string& error) {
    if (v.empty() || v.find('=') != std::string::npos) {
        error = "--password-env 需要一个环境变量名：" + v;
        return false;
    }
    o.connection.passwordEnv = v;
    return true;
}

// Accepts the value in any letter case and stores the window's type item: "sql" gives "SQL", "p"
// or "P3|P6|V9" gives "P3|P6|V9", and "p+" gives "P+".
bool applyType(CliOptions& o, const std::string& v, std::string& error) {
    const std::string upper = asciiUpper(v);
    if (upper == "SQL")
        o.type = "SQL";
    else if (upper == "P" || upper == "P3|P6|V9")
        o.type = "P3|P6|V9";
    else if (upper == "P+")
        o.type = "P+";
    else {
        error = "--type 只能是 SQL、P 或 P+：" + v;
        return false;
    }
    return true;
}

// A value that must not be empty; `need` says what the option needs.
bool filled(const std::string& v, const char* need, std::string& error) {
    if (!v.empty()) return true;
    error = need;
    return false;
}

bool applyAccount(CliOptions& o, const std::string& v, std::string& error) {
    if (!filled(v, "--account 需要一个账套号", error)) return false;
    o.account = v;
    return true;
}

// List and plan both use the option name --format, but each command's table holds only its own
// formatter, so list accepts csv while plan refuses it with the text-or-json message.
bool applyListFormat(CliOptions& o, const std::string& v, std::string& error) {
    const std::string upper = asciiUpper(v);
    if (upper == "TABLE")
        o.format = OutputFormat::Table;
    else if (upper == "JSON")
        o.format = OutputFormat::Json;
    else if (upper == "CSV")
        o.format = OutputFormat::Csv;
    else {
        error = "--format 只能是 table、json 或 csv：" + v;
        return false;
    }
    return true;
}

bool applyPlanFormat(CliOptions& o, const std::string& v, std::string& error) {
    const std::string upper = asciiUpper(v);
    if (upper == "TEXT")
        o.format = OutputFormat::Text;
    else if (upper == "JSON")
        o.format = OutputFormat::Json;
    else {
        error = "--format 只能是 text 或 json：" + v;
        return false;
    }
    return true;
}

bool applyAll(CliOptions& o, const std::string&, std::string&) {
    o.selection.all = true;
    return true;
}

// Called once for each value --rows gathers, so "--rows 001 002" appends two names, and repeating
// --rows appends further names.
bool applyRows(CliOptions& o, const std::string& v, std::string& error) {
    if (!filled(v, "--rows 的名称不能为空", error)) return false;
    o.selection.names.push_back(v);
    return true;
}

bool applyDeleteDatabases(CliOptions& o, const std::string&, std::string&) {
    o.deleteDatabases = true;
    return true;
}

bool applyBackup(CliOptions& o, const std::string& v, std::string& error) {
    if (!filled(v, "--backup 需要数据库服务器上的一个文件夹", error)) return false;
    o.backupFolder = v;
    return true;
}

bool applySqlFile(CliOptions& o, const std::string& v, std::string& error) {
    if (!filled(v, "--sql 需要一个文件名", error)) return false;
    o.sqlFile = v;
    return true;
}

bool applyYes(CliOptions& o, const std::string&, std::string&) {
    o.yes = true;
    return true;
}

// Each --confirm-name appends one name, so two protected databases need the option twice.
bool applyConfirmName(CliOptions& o, const std::string& v, std::string& error) {
    if (!filled(v, "--confirm-name 需要一个数据库名", error)) return false;
    o.confirmNames.push_back(v);
    return true;
}

// findOption searches this table for every subcommand, after the subcommand's own table, and every
// help text lists it.
const std::vector<OptionSpec> kConnectionOptions = {
    {"--server", "服务器",
     "SQL Server：主机、主机,端口、主机\\实例；默认取 Config.ini，否则 127.0.0.1", applyServer},
    {"--user", "登录名", "SQL Server 登录名；默认取 Config.ini 的 Sa，否则 SA", applyUser},
    {"--password-env", "变量名",
     "从这个环境变量读取密码；不给时用 Config.ini 的 Pwd，再不然在终端上提示输入（不回显）",
     applyPasswordEnv},
};

// Shared by the list, plan and delete tables, so the type is parsed and explained the same way in
// each.
const OptionSpec kTypeOption{"--type", "SQL|P|P+",
                             "列表：SQL 全部用户数据库，P 为 P3|P6|V9 的账套，P+ 为 P+ 账套",
                             applyType};
const OptionSpec kAccountOption{"--account", "账套号", "只用于 P：这个账套的年度", applyAccount};
const OptionSpec kAllOption{"--all", nullptr, "选中列表的每一行", applyAll, Arity::Flag};
const OptionSpec kRowsOption{"--rows", "名称…",
                             "选中这些行：数据库名（SQL、P+）、账套号（P）或年度（P --account）",
                             applyRows, Arity::Many};
const OptionSpec kDeleteDatabasesOption{"--delete-databases", nullptr,
                                        "同时删除账套的数据库（窗口的“删除数据库”；SQL 总是删除）",
                                        applyDeleteDatabases, Arity::Flag};
const OptionSpec kBackupOption{
    "--backup", "文件夹",
    "删除每个数据库前先备份到数据库服务器上的这个文件夹并校验（窗口的“删除前备份”）", applyBackup};

const std::vector<OptionSpec> kListOptions = {
    kTypeOption,
    kAccountOption,
    {"--format", "table|json|csv", "输出格式，默认 table（对齐的表格）", applyListFormat},
};

const std::vector<OptionSpec> kPlanOptions = {
    kTypeOption,
    kAccountOption,
    kAllOption,
    kRowsOption,
    kDeleteDatabasesOption,
    kBackupOption,
    {"--format", "text|json", "计划的格式，默认 text", applyPlanFormat},
    {"--sql", "文件", "另把计划写成 T-SQL 脚本文件", applySqlFile},
};

const std::vector<OptionSpec> kDeleteOptions = {
    kTypeOption,
    kAccountOption,
    kAllOption,
    kRowsOption,
    kDeleteDatabasesOption,
    kBackupOption,
    {"--yes", nullptr, "不提问，直接执行（脚本用）", applyYes, Arity::Flag},
    {"--confirm-name", "数据库名", "确认删除受保护的 ERP 系统数据库，每个数据库一次",
     applyConfirmName, Arity::Repeatable},
};

// One subcommand: the name typed after the program, its help texts and its option table; summary
// is the line shown in the program's overview.
struct CommandSpec {
    Command command;
    const char* name;
    const char* summary;
    const char* usage;
    const char* description;
    const std::vector<OptionSpec>* options;
    const char* examples;
};

// The order here is the order of subcommands in the overview help. Overview has no entry, so
// findCommand returns nullptr for it.
const std::vector<CommandSpec> kCommands = {
    {Command::List, "list", "列出数据库、账套或账套年度",
     "qingku-cli list --type SQL|P|P+ [--account 账套号] [--format table|json|csv] [连接选项]",
     "列出服务器上的数据库、账套或账套年度，与清库助手主窗口的列表相同（同样的语句、行和状态）。\n"
     "表格写到标准输出，提示和错误写到标准错误输出。",
     &kListOptions,
     "  read -rs QK_SA_PWD && export QK_SA_PWD\n"
     "  qingku-cli list --type P --server 10.0.0.5 --user sa --password-env QK_SA_PWD\n"
     "  qingku-cli list --type P --account 001 --format json --password-env QK_SA_PWD\n"
     "  qingku-cli list --type SQL --format csv --password-env QK_SA_PWD > databases.csv\n"},
    {Command::Plan, "plan", "显示一次删除的计划，不改动任何东西",
     "qingku-cli plan --type SQL|P|P+ [--account 账套号] (--all | --rows 名称…) "
     "[--delete-databases]\n"
     "                [--backup 文件夹] [--format text|json] [--sql 文件] [连接选项]",
     "列出删除所选行时将做的每一步：系统库中要删除的行、要删除的数据库和文件、要删除的空文件夹，\n"
     "与窗口确认时显示的计划相同。服务器上只读取，不改动。",
     &kPlanOptions,
     "  qingku-cli plan --type P --rows 001 002 --delete-databases --password-env QK_SA_PWD\n"
     "  qingku-cli plan --type P --account 003 --all --format json --password-env QK_SA_PWD\n"
     "  qingku-cli plan --type SQL --rows Sales2010 --sql drop.sql --password-env QK_SA_PWD\n"},
    {Command::Delete, "delete", "按计划删除所选的行",
     "qingku-cli delete --type SQL|P|P+ [--account 账套号] (--all | --rows 名称…) "
     "[--delete-databases]\n"
     "                  [--backup 文件夹] [--yes] [--confirm-name 数据库名]… [连接选项]",
     "先显示计划，在终端上输入 yes 后执行（不在终端上时必须给 --yes）；遇到第一个失败即停止。\n"
     "每一行的进度写到标准错误输出，最后写出报告文件的路径（报告与窗口写的相同）。\n"
     "master、model、msdb、tempdb、distribution、ReportServer…、SSISDB 永远不会删除；\n"
     "QXSystem、QXTSystem 只有用 --confirm-name 给出其名称时才删除。",
     &kDeleteOptions,
     "  qingku-cli delete --type P --rows 002 --delete-databases --password-env QK_SA_PWD\n"
     "  qingku-cli delete --type SQL --rows Sales2010 --yes --password-env QK_SA_PWD\n"
     "  qingku-cli delete --type SQL --rows Sales2010 --backup D:\\SQLBackup --yes --password-env "
     "QK_SA_PWD\n"},
};

const CommandSpec* findCommand(const std::string& name) {
    for (const auto& spec : kCommands)
        if (name == spec.name) return &spec;
    return nullptr;
}

const CommandSpec* findCommand(Command command) {
    for (const auto& spec : kCommands)
        if (spec.command == command) return &spec;
    return nullptr;
}

// The command's own options are searched before the connection options, so a name found in both
// would resolve to the command's spec.
const OptionSpec* findOption(const CommandSpec& command, const std::string& name) {
    for (const auto* list : {command.options, &kConnectionOptions})
        for (const auto& spec : *list)
            if (name == spec.name) return &spec;
    return nullptr;
}

bool isHelp(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

// Checks between options, once every option is read.
std::string checkList(const CliOptions& options) {
    if (options.type.empty()) return "缺少 --type（SQL、P 或 P+）";
    if (options.account && options.type != "P3|P6|V9") return "--account 只用于 --type P";
    return {};
}

std::string checkSelection(const CliOptions& options) {
    if (std::string error = checkList(options); !error.empty()) return error;
    // True both when --all comes with --rows names and when neither is given; --all alone gives
    // true against false, and passes.
    if (options.selection.all == !options.selection.names.empty())
        return "请用 --all 或 --rows 名称… 选择要删除的行（只用其一）";
    // Under SQL the databases are always dropped, so --backup needs --delete-databases only for
    // the account types.
    if (options.backupFolder && !options.deleteDatabases && options.type != "SQL")
        return "--backup 只在删除数据库时使用（--delete-databases，或 --type SQL）";
    return {};
}

std::string checkCommand(const CliOptions& options) {
    switch (options.command) {
        case Command::List: return checkList(options);
        case Command::Plan:
        case Command::Delete: return checkSelection(options);
        case Command::Overview: break;
    }
    return {};
}

// Pads each name and value placeholder to 29 display columns plus one space, so the help texts
// line up at column 30; a longer left part is not cut and gets only the one space.
void appendOptionLines(std::string& out, const std::vector<OptionSpec>& options) {
    constexpr int kColumn = 30;
    for (const auto& spec : options) {
        const std::string left = std::string("  ") + spec.name +
                                 (spec.valueName ? std::string(" ") + spec.valueName : "");
        out += PadRight(left, kColumn - 1) + " " + spec.help + "\n";
    }
}

}  // namespace

// Returns "" for Overview, which has no entry in kCommands.
std::string CommandName(Command command) {
    const CommandSpec* spec = findCommand(command);
    return spec ? spec->name : "";
}

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    CliOptions& options = parsed.options;
    // No arguments at all is a usage error, not a request for the overview.
    if (args.empty()) {
        parsed.error = "缺少子命令";
        return parsed;
    }
    size_t next = 1;
    std::string commandName = args[0];
    // A leading -h or --help shows the overview at once, ignoring anything after it.
    if (isHelp(commandName)) {
        options.help = true;
        return parsed;
    }
    // "help" alone shows the overview. "help list" takes the command name from the second argument
    // and starts reading options at the third.
    if (commandName == "help") {
        options.help = true;
        if (args.size() < 2) return parsed;
        commandName = args[1];
        next = 2;
    }
    const CommandSpec* command = findCommand(commandName);
    if (!command) {
        parsed.error = "未知的子命令：" + commandName;
        return parsed;
    }
    options.command = command->command;
    // plan has no table format, so its default is switched from Table to Text before any --format
    // is read.
    if (options.command == Command::Plan) options.format = OutputFormat::Text;

    std::set<std::string> seen;
    // Records only the first error, so the message reported matches the earliest problem; parsing
    // goes on so that later --help arguments still count.
    const auto fail = [&](const std::string& error) {
        if (parsed.error.empty()) parsed.error = error;
    };
    for (size_t i = next; i < args.size(); ++i) {
        if (isHelp(args[i])) {
            options.help = true;
            continue;
        }
        std::string name = args[i];
        std::vector<std::string> values;
        bool inlineValue = false;
        // Splits "--name=value" at the first '=', but only for arguments beginning with "--". For
        // example, "--rows=001" gives name --rows with value 001, and no further values are
        // gathered.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            values.push_back(name.substr(eq + 1));
            name.resize(eq);
            inlineValue = true;
        }
        const OptionSpec* spec = findOption(*command, name);
        if (!spec) {
            // An unmatched argument starting with "-" is an unknown option; any other is a stray
            // value, such as a second value after an option that takes one.
            fail((name.rfind("-", 0) == 0 ? "未知的选项：" : "多余的参数：") + args[i]);
            continue;
        }
        const bool repeatable = spec->arity == Arity::Repeatable || spec->arity == Arity::Many;
        // seen is filled even for repeatable options; only One and Flag options fail on their
        // second use.
        if (!seen.insert(name).second && !repeatable) fail("选项 " + name + " 只能给一次");
        if (spec->arity == Arity::Flag) {
            if (inlineValue)
                fail("选项 " + name + " 不带值");
            else if (std::string error; !spec->apply(options, "", error))
                fail(error);
            continue;
        }
        // Values follow the option up to the next option ("--…", "-h"); one that begins
        // with "--" itself is given as --name=value.
        while (!inlineValue && i + 1 < args.size() &&
               (values.empty() || spec->arity == Arity::Many) && args[i + 1].rfind("--", 0) != 0 &&
               !isHelp(args[i + 1]))
            values.push_back(args[++i]);
        // Reached when the option is last or the next argument is another option or help flag, as
        // in "--account --all".
        if (values.empty()) {
            fail("选项 " + name + " 缺少值");
            continue;
        }
        for (const std::string& value : values)
            if (std::string error; !spec->apply(options, value, error)) fail(error);
    }
    if (options.help)
        parsed.error.clear();  // help is wanted, whatever else is wrong
    else if (parsed.error.empty())
        parsed.error = checkCommand(options);
    return parsed;
}

std::string HelpText(Command command) {
    const CommandSpec* spec = findCommand(command);
    std::string out;
    // Overview, or any command without a spec, gets the program-wide help: the subcommands, the
    // connection options and the exit codes.
    if (!spec) {
        out +=
            "清库助手命令行版：列出并删除 SQL Server 上 "
            "ERP（P3、P6、V9、P+）的账套、账套年度和数据库。\n\n";
        out += "用法：qingku-cli <子命令> [选项]\n\n子命令：\n";
        for (const auto& command : kCommands)
            out += PadRight(std::string("  ") + command.name, 12) + command.summary + "\n";
        out +=
            PadRight("  help", 12) + std::string("显示子命令的帮助，例如 qingku-cli help list\n\n");
        out += "连接选项（每个子命令都有）：\n";
        appendOptionLines(out, kConnectionOptions);
        out +=
            "Config.ini 在程序所在的文件夹，[Login] 节的 Server、Sa、Pwd "
            "与清库助手窗口读取的相同。\n"
            "密码不要写在命令行上：用 --password-env 或终端提示。\n\n"
            "退出码：\n"
            "  0  成功\n"
            "  1  服务器执行失败（列表读取失败，或删除时某一行失败）\n"
            "  2  用法错误，或服务器上没有所给的类型、账套\n"
            "  3  无法连接或登录数据库服务器\n"
            "  4  被拒绝（受保护的数据库、计划已改变、未确认）\n";
        return out;
    }
    out += std::string("用法：") + spec->usage + "\n\n" + spec->description + "\n\n选项：\n";
    appendOptionLines(out, *spec->options);
    out += "连接选项：\n";
    appendOptionLines(out, kConnectionOptions);
    // A spec made only for printing; its null apply is never called, since appendOptionLines reads
    // only the name, value name and help.
    appendOptionLines(out, {{"-h, --help", nullptr, "显示这个帮助", nullptr}});
    out += std::string("\n示例：\n") + spec->examples;
    return out;
}

}  // namespace qk::cli
