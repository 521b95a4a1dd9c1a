// The plan as text: the T-SQL script, the readable list and the report of a run.
#include <algorithm>
#include <cstdio>

#include "config/Files.h"
#include "deletion/Plan.h"

namespace qk::deletion {
namespace {

// A value on one line (a comment of the script must not end early).
std::string oneLine(std::string text) {
    // Carriage returns and line feeds both become blanks, so a server name, title or path written
    // after "--" stays on that one comment line of the script.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Sizes from 2^30 bytes up show in GB with two decimals, smaller ones in MB with one decimal; for
// example 1610612736 bytes gives "1.50 GB" and 5242880 bytes gives "5.0 MB", and a negative size
// falls to the MB branch.
std::string sizeText(std::int64_t bytes) {
    // 32 bytes hold any formatted number and unit, and snprintf cuts rather than writing past the
    // buffer.
    char text[32];
    if (bytes >= std::int64_t{1} << 30)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1 << 30));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// Step labels for the report's step list; NotReached leaves the switch and gets the same "not
// executed" text as any value the switch does not list.
std::string outcomeText(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Done: return "完成";
        case StepOutcome::Failed: return "失败";
        case StepOutcome::RolledBack: return "已回滚";
        case StepOutcome::NotReached: break;
    }
    return "未执行";
}

// Rows have no rolled-back label: any outcome other than Done and Failed, RolledBack included,
// shows as not executed here, unlike outcomeText.
std::string rowOutcomeText(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Done: return "成功";
        case StepOutcome::Failed: return "失败";
        default: return "未执行";
    }
}

// "账套[001]演示账套", "数据库 Sales2010" … : what a row of the grid stands for.
std::string rowTitle(const PlanRow& row) {
    switch (row.kind) {
        case RowKind::Database: return "数据库 " + row.name;
        case RowKind::PlusAccount:
            // A P+ row without an account number is titled by its database alone.
            return row.account.empty() ? "P+数据库 " + row.name
                                       : "P+账套[" + row.account + "]（数据库 " + row.name + "）";
        case RowKind::Account: return "账套[" + row.account + "]" + row.name;
        case RowKind::AccountYear: {
            std::string years;
            // Years are joined with "、" in their stored order; an empty list leaves the title
            // ending in the year word and a blank.
            for (const std::string& year : row.years) years += (years.empty() ? "" : "、") + year;
            return "账套[" + row.account + "]" + row.name + " 的年度 " + years;
        }
    }
    // Reached only for a kind the switch does not list, which gets an empty title.
    return {};
}

// Appends one row numbered from 1 with its backups, register rows, databases and emptied folders;
// withOutcome (the report) adds the row result and the actual backup sizes, which the plan list
// leaves out.
void appendRow(std::string& out, const Plan& plan, std::size_t index, bool withOutcome) {
    const PlanRow& row = plan.rows[index];
    out += std::to_string(index + 1) + ". " + rowTitle(row);
    if (withOutcome) out += "  —— " + rowOutcomeText(row.outcome);
    out += "\n";
    if (row.wholeAccount) out += "   " + row.wholeAccountWords + "\n";
    if (!row.backups.empty()) out += "   删除前备份（备份并校验后才删除）：\n";
    for (const PlannedBackup& backup : row.backups) {
        out += "     " + backup.database + " → " + backup.file + "  预计 " +
               sizeText(backup.expectedBytes);
        // A negative byte count means no actual size is known, so only the expected size is
        // printed.
        if (withOutcome && backup.bytes >= 0) out += "，实际 " + sizeText(backup.bytes);
        out += "\n";
    }
    // Register tables with zero rows are skipped both for the heading and for the lines, so the
    // heading appears only when at least one table has rows.
    const bool anyRows = std::any_of(row.tables.begin(), row.tables.end(),
                                     [](const TableRows& table) { return table.rows > 0; });
    if (anyRows) out += "   系统登记：\n";
    for (const TableRows& table : row.tables)
        if (table.rows > 0)
            out += "     " + table.database + ".." + table.table + "  " +
                   std::to_string(table.rows) + (table.marksOnly ? " 行标记为已删除\n" : " 行\n");
    if (!row.databases.empty()) out += "   数据库：\n";
    for (const PlannedDatabase& database : row.databases) {
        out += "     " + database.name + "  " + sizeText(database.bytes) + "，" +
               std::to_string(database.files.size()) + " 个文件";
        if (database.sessions > 0)
            out += "，" + std::to_string(database.sessions) + " 个连接将被断开";
        if (database.protection == Protection::NeedsTypedName)
            out += "（系统数据库，须输入名称确认）";
        out += "\n";
        for (const DatabaseFile& file : database.files) out += "       " + file.path + "\n";
    }
    if (!row.folders.empty()) out += "   删除后变空而被删除的文件夹：\n";
    for (const std::string& folder : row.folders) out += "     " + folder + "\n";
    // The placeholder appears only when all four lists are empty, counting only register tables
    // that have rows.
    if (!anyRows && row.databases.empty() && row.folders.empty() && row.backups.empty())
        out += "   （没有需要删除的内容）\n";
}

// Header, rows and totals shared by the plan list and the report; the product variant is shown in
// parentheses after the type only when it is non-empty.
std::string planBody(const Plan& plan, bool withOutcome) {
    std::string out =
        "服务器：" + plan.server + "\n登录名：" + plan.login + "\n类型：" + plan.type +
        (plan.productVariant.empty() ? "" : "（" + plan.productVariant + "）") + "\n删除数据库：" +
        (plan.deleteDatabases ? "是" : "否") + "\n计划生成时间：" + plan.plannedAt + "\n";
    if (plan.stopsService) out += "删除前停止任务服务 V9TaskService，删除后再启动。\n";
    if (!plan.backupFolder.empty())
        out += "删除前备份到服务器的文件夹：" + plan.backupFolder + "\n";
    out += "\n";
    for (std::size_t i = 0; i < plan.rows.size(); ++i) appendRow(out, plan, i, withOutcome);
    const PlanTotals totals = plan.totals();
    out += "\n合计：数据库 " + std::to_string(totals.databases) + " 个（" + sizeText(totals.bytes) +
           "），系统登记 " + std::to_string(totals.rows) + " 行，文件夹 " +
           std::to_string(totals.folders) + " 个";
    // The session and backup parts of the total line are left out when their counts are zero.
    if (totals.sessions > 0) out += "，将断开 " + std::to_string(totals.sessions) + " 个连接";
    if (totals.backups > 0)
        out += "，备份 " + std::to_string(totals.backups) + " 个（预计 " +
               sizeText(totals.backupBytes) + "）";
    out += "\n";
    if (!plan.namesToConfirm.empty()) {
        out += "须输入名称确认的系统数据库：";
        // Names are joined by "、", with no separator before the first.
        for (std::size_t i = 0; i < plan.namesToConfirm.size(); ++i)
            out += (i ? "、" : "") + plan.namesToConfirm[i];
        out += "\n";
    }
    return out;
}

}  // namespace

// One-line label of a step for the report; statements and any kind not listed fall back to the
// step's own text.
std::string DescribeStep(const PlanStep& step) {
    switch (step.kind) {
        case StepKind::BeginTransaction: return "开始事务";
        case StepKind::CommitTransaction: return "提交事务";
        case StepKind::RemoveFolder: return "删除空文件夹 " + step.text;
        case StepKind::StopService: return "停止服务 " + step.text;
        case StepKind::StartService: return "启动服务 " + step.text;
        case StepKind::BackupDatabase: return "备份数据库 " + step.database + " 到 " + step.file;
        case StepKind::VerifyBackup: return "校验备份文件 " + step.file;
        default: return step.text;
    }
}

// Each SQL step becomes one batch ended by GO, in plan order, while folder and service steps
// appear only as comment lines with no batch.
std::string PlanScript(const Plan& plan) {
    std::string out = "-- 清库助手 删除计划\n-- 服务器：" + oneLine(plan.server) + "  生成时间：" +
                      plan.plannedAt + "\n-- 每一步一个批处理，按执行顺序排列。\n\n";
    // -1 means no row heading has been written yet.
    int row = -1;
    for (const PlanStep& step : plan.steps) {
        // A step with a negative row belongs to no row and leaves the heading state alone, so
        // steps of row 2, a row-less step, then row 2 again produce the heading only once.
        if (step.row != row && step.row >= 0) {
            row = step.row;
            out += "-- [" + std::to_string(row + 1) + "] " +
                   oneLine(rowTitle(plan.rows[static_cast<std::size_t>(row)])) + "\n";
        }
        switch (step.kind) {
            case StepKind::RemoveFolder:
                out += "-- 清库助手随后删除变空的文件夹：" + oneLine(step.text) + "\n\n";
                break;
            case StepKind::StopService:
                out += "-- 停止任务服务：NET STOP " + oneLine(step.text) + "\n\n";
                break;
            case StepKind::StartService:
                out += "-- 启动任务服务：NET START " + oneLine(step.text) + "\n\n";
                break;
            case StepKind::Statement:
                // The statement text itself is not passed through oneLine, since it is the SQL of
                // the batch; only the database, table and planned row count go into its comment
                // line.
                out += "-- " + step.database + ".." + oneLine(step.table) + "：" +
                       std::to_string(step.rowCount) + " 行\n" + step.text + "\nGO\n\n";
                break;
            default: out += step.text + "\nGO\n\n"; break;
        }
    }
    return out;
}

// The plan list without outcomes.
std::string PlanText(const Plan& plan) {
    return "清库助手 删除计划\n\n" + planBody(plan, false);
}

// The report gives times, result, a message when the run did not succeed, the plan body with
// outcomes, then every step with its outcome and the counts.
std::string ReportText(const Plan& plan, const RunSummary& summary) {
    std::string out = "清库助手 删除报告\n\n";
    char seconds[32];
    // Seconds with one decimal, for example 12.345 gives "12.3".
    std::snprintf(seconds, sizeof seconds, "%.1f", summary.seconds);
    out += "开始时间：" + summary.startedAt + "\n结束时间：" + summary.finishedAt + "\n用时：" +
           seconds + " 秒\n结果：";
    switch (summary.end) {
        case RunEnd::Succeeded: out += "成功\n"; break;
        case RunEnd::Failed: out += "失败\n"; break;
        case RunEnd::Stopped: out += "已按要求停止\n"; break;
    }
    if (summary.end != RunEnd::Succeeded && !summary.message.empty())
        out += "信息：" + summary.message + "\n";
    out += planBody(plan, true) + "\n各步骤结果：\n";
    int done = 0, failed = 0, notReached = 0;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& step = plan.steps[i];
        out +=
            std::to_string(i + 1) + ". [" + outcomeText(step.outcome) + "] " + DescribeStep(step);
        if (step.kind == StepKind::Statement)
            out += "  （计划 " + std::to_string(step.rowCount) + " 行）";
        out += "\n";
        // The server's error text is printed only for failed steps that have one.
        if (step.outcome == StepOutcome::Failed && !step.error.empty())
            out += "   服务器返回：" + step.error + "\n";
        // Failed, RolledBack and any other outcome besides Done and NotReached all count in the
        // middle total, which the line labels "failed or rolled back".
        if (step.outcome == StepOutcome::Done)
            ++done;
        else if (step.outcome == StepOutcome::NotReached)
            ++notReached;
        else
            ++failed;
    }
    out += "\n步骤合计：完成 " + std::to_string(done) + "，失败或回滚 " + std::to_string(failed) +
           "，未执行 " + std::to_string(notReached) + "\n";
    return out;
}

// The report goes into a fixed subfolder of the documents folder, with the stamp in its name and
// the platform's path separator.
std::string ReportPath(const std::string& documentsFolder, const std::string& stamp) {
#ifdef _WIN32
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
    const std::string base =
        documentsFolder + separator + "清库助手" + separator + "清库报告-" + stamp;
    std::string path = base + ".txt";
    // The first free name wins: if base.txt and base-2.txt both exist, the result is base-3.txt.
    for (int n = 2; config::PathExists(path); ++n) path = base + "-" + std::to_string(n) + ".txt";
    return path;
}

}  // namespace qk::deletion
