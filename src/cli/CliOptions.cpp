#include "cli/CliOptions.h"

#include <set>

#include "cli/CliOutput.h"

namespace qk::cli {
namespace {

using Apply = bool (*)(CliOptions& options, const std::string& value, std::string& error);

struct OptionSpec {
    const char* name;
    const char* valueName;  // nullptr: a flag without a value
    const char* help;
    Apply apply;
};

std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool applyServer(CliOptions& o, const std::string& v, std::string&) { o.connection.server = v; return true; }
bool applyUser(CliOptions& o, const std::string& v, std::string&) { o.connection.user = v; return true; }

bool applyPasswordEnv(CliOptions& o, const std::string& v, std::string& error) {
    if (v.empty() || v.find('=') != std::string::npos) {
        error = "--password-env 需要一个环境变量名：" + v;
        return false;
    }
    o.connection.passwordEnv = v;
    return true;
}

bool applyType(CliOptions& o, const std::string& v, std::string& error) {
    const std::string upper = asciiUpper(v);
    if (upper == "SQL") o.type = "SQL";
    else if (upper == "P" || upper == "P3|P6|V9") o.type = "P3|P6|V9";
    else if (upper == "P+") o.type = "P+";
    else {
        error = "--type 只能是 SQL、P 或 P+：" + v;
        return false;
    }
    return true;
}

bool applyAccount(CliOptions& o, const std::string& v, std::string& error) {
    if (v.empty()) {
        error = "--account 需要一个账套号";
        return false;
    }
    o.account = v;
    return true;
}

bool applyFormat(CliOptions& o, const std::string& v, std::string& error) {
    const std::string upper = asciiUpper(v);
    if (upper == "TABLE") o.format = OutputFormat::Table;
    else if (upper == "JSON") o.format = OutputFormat::Json;
    else if (upper == "CSV") o.format = OutputFormat::Csv;
    else {
        error = "--format 只能是 table、json 或 csv：" + v;
        return false;
    }
    return true;
}

const std::vector<OptionSpec> kConnectionOptions = {
    {"--server", "服务器", "SQL Server：主机、主机,端口、主机\\实例；默认取 Config.ini，否则 127.0.0.1",
     applyServer},
    {"--user", "登录名", "SQL Server 登录名；默认取 Config.ini 的 Sa，否则 SA", applyUser},
    {"--password-env", "变量名",
     "从这个环境变量读取密码；不给时用 Config.ini 的 Pwd，再不然在终端上提示输入（不回显）",
     applyPasswordEnv},
};

const std::vector<OptionSpec> kListOptions = {
    {"--type", "SQL|P|P+", "列表：SQL 全部用户数据库，P 为 P3|P6|V9 的账套，P+ 为 P+ 账套", applyType},
    {"--account", "账套号", "只用于 P：列出这个账套的年度", applyAccount},
    {"--format", "table|json|csv", "输出格式，默认 table（对齐的表格）", applyFormat},
};

struct CommandSpec {
    Command command;
    const char* name;
    const char* summary;
    const char* usage;
    const char* description;
    const std::vector<OptionSpec>* options;
    const char* examples;
};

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

const OptionSpec* findOption(const CommandSpec& command, const std::string& name) {
    for (const auto* list : {command.options, &kConnectionOptions})
        for (const auto& spec : *list)
            if (name == spec.name) return &spec;
    return nullptr;
}

bool isHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// Checks between options, once every option is read.
std::string checkList(const CliOptions& options) {
    if (options.type.empty()) return "缺少 --type（SQL、P 或 P+）";
    if (options.account && options.type != "P3|P6|V9") return "--account 只用于 --type P";
    return {};
}

std::string checkCommand(const CliOptions& options) {
    switch (options.command) {
    case Command::List: return checkList(options);
    case Command::Overview: break;
    }
    return {};
}

void appendOptionLines(std::string& out, const std::vector<OptionSpec>& options) {
    constexpr int kColumn = 30;
    for (const auto& spec : options) {
        const std::string left = std::string("  ") + spec.name + (spec.valueName ? std::string(" ") + spec.valueName : "");
        out += PadRight(left, kColumn - 1) + " " + spec.help + "\n";
    }
}

}  // namespace

std::string CommandName(Command command) {
    const CommandSpec* spec = findCommand(command);
    return spec ? spec->name : "";
}

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    CliOptions& options = parsed.options;
    if (args.empty()) {
        parsed.error = "缺少子命令";
        return parsed;
    }
    size_t next = 1;
    std::string commandName = args[0];
    if (isHelp(commandName)) {
        options.help = true;
        return parsed;
    }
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

    std::set<std::string> seen;
    for (size_t i = next; i < args.size(); ++i) {
        if (isHelp(args[i])) {
            options.help = true;
            continue;
        }
        std::string name = args[i];
        std::optional<std::string> value;
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionSpec* spec = findOption(*command, name);
        if (!spec) {
            if (parsed.error.empty())
                parsed.error = (name.rfind("-", 0) == 0 ? "未知的选项：" : "多余的参数：") + args[i];
            continue;
        }
        if (!seen.insert(name).second && parsed.error.empty())
            parsed.error = "选项 " + name + " 只能给一次";
        if (spec->valueName && !value) {
            if (i + 1 >= args.size()) {
                if (parsed.error.empty()) parsed.error = "选项 " + name + " 缺少值";
                continue;
            }
            value = args[++i];
        } else if (!spec->valueName && value) {
            if (parsed.error.empty()) parsed.error = "选项 " + name + " 不带值";
            continue;
        }
        std::string error;
        if (!spec->apply(options, value.value_or(""), error) && parsed.error.empty())
            parsed.error = error;
    }
    if (options.help) parsed.error.clear();  // help is wanted, whatever else is wrong
    else if (parsed.error.empty()) parsed.error = checkCommand(options);
    return parsed;
}

std::string HelpText(Command command) {
    const CommandSpec* spec = findCommand(command);
    std::string out;
    if (!spec) {
        out += "清库助手命令行版：列出 SQL Server 上 ERP（P3、P6、V9、P+）的账套、账套年度和数据库。\n\n";
        out += "用法：qingku-cli <子命令> [选项]\n\n子命令：\n";
        for (const auto& command : kCommands)
            out += PadRight(std::string("  ") + command.name, 12) + command.summary + "\n";
        out += PadRight("  help", 12) + std::string("显示子命令的帮助，例如 qingku-cli help list\n\n");
        out += "连接选项（每个子命令都有）：\n";
        appendOptionLines(out, kConnectionOptions);
        out += "Config.ini 在程序所在的文件夹，[Login] 节的 Server、Sa、Pwd 与清库助手窗口读取的相同。\n"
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
    appendOptionLines(out, {{"-h, --help", nullptr, "显示这个帮助", nullptr}});
    out += std::string("\n示例：\n") + spec->examples;
    return out;
}

}  // namespace qk::cli
