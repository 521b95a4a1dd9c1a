/*
 * Turns a deletion::Plan into a tree of confirmation text and formats its sizes and totals.
 * FillPlanTree adds an optional service line, then one bold headline per plan row from
 * PlanRowHeadline. Under each headline, addRowDetails lists warnings, backups, registration
 * tables, databases with their files, kept databases and folders. markWarning colours the lines
 * that need attention, and expansion is decided last from the kOpensExpanded flag that addTables
 * sets on its groups.
 */
#include "ui/PlanList.h"

#include <QBrush>
#include <QStringList>
#include <QTextLayout>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace qk::ui {
namespace {

using deletion::Plan;
using deletion::PlanRow;

constexpr int kExpandedRows = 20;   // plans up to this many rows open expanded
constexpr int kExpandedTables = 6;  // a row's registration tables shown open up to this many
// Stored only on registration groups; an item without it counts as opening.
constexpr int kOpensExpanded = Qt::UserRole;  // false on an item that stays closed
const QColor kWarningText{0xb0, 0x1c, 0x1c};

QTreeWidgetItem* addChild(QTreeWidgetItem* parent, const QString& text) {
    auto* item = new QTreeWidgetItem(parent, QStringList{text});
    // Each line carries its text as a tool tip, since long lines may be cut off.
    item->setToolTip(0, text);
    return item;
}

void markWarning(QTreeWidgetItem* item) {
    item->setForeground(0, QBrush(kWarningText));
}

QString databaseText(const deletion::PlannedDatabase& database) {
    QString text = QStringLiteral("删除数据库 %1（%2）")
                       .arg(QString::fromStdString(database.name), SizeText(database.bytes));
    // The session count is mentioned only when connections will actually be dropped.
    if (database.sessions > 0) text += QStringLiteral("，%1 个连接将被断开").arg(database.sessions);
    if (database.protection == deletion::Protection::NeedsTypedName)
        text += QStringLiteral("，ERP系统数据库：须在下方输入库名确认");
    return text;
}

// The registration rows under one item, one line per table.
void addTables(QTreeWidgetItem* parent, const std::vector<deletion::TableRows>& tables) {
    // The group headline shows the table count and the row total, so tables of 10 and 5 rows read
    // as 2 tables, 15 rows.
    std::int64_t rows = 0;
    for (const deletion::TableRows& table : tables) rows += table.rows;
    QTreeWidgetItem* group = addChild(
        parent, QStringLiteral("系统登记：%1 张表，共 %2 行").arg(tables.size()).arg(rows));
    for (const deletion::TableRows& table : tables) {
        const QString verb =
            table.marksOnly ? QStringLiteral("标记为已删除") : QStringLiteral("删除登记行");
        addChild(group, QStringLiteral("%1：%2..%3 %4 行")
                            .arg(verb, QString::fromStdString(table.database),
                                 QString::fromStdString(table.table))
                            .arg(table.rows));
    }
    // A group of more than six tables stays closed even when the rest of the tree opens.
    group->setData(0, kOpensExpanded, tables.size() <= static_cast<size_t>(kExpandedTables));
}

// The text broken into lines no wider than `width` pixels in `font` (Chinese text
// breaks between any two characters).
QString wrapped(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    // Each createLine fills a line up to the width and the loop ends when the text runs out; the
    // pieces are joined with newlines so that the item shows the breaks.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

void addRowDetails(QTreeWidgetItem* item, const PlanRow& row, bool deleteDatabases, int lineWidth) {
    if (row.wholeAccount) {
        QTreeWidgetItem* words = addChild(item, QString::fromStdString(row.wholeAccountWords));
        // The whole-account words can be long, so they are wrapped to the width FillPlanTree
        // computed and coloured as a warning.
        words->setText(0, wrapped(words->text(0), item->treeWidget()->font(), lineWidth));
        markWarning(words);
    }
    for (const deletion::PlannedBackup& backup : row.backups)
        addChild(item,
                 QStringLiteral("备份数据库 %1 到 %2（预计 %3），校验后才删除")
                     .arg(QString::fromStdString(backup.database),
                          QString::fromStdString(backup.file), SizeText(backup.expectedBytes)));
    if (!row.tables.empty()) addTables(item, row.tables);
    for (const deletion::PlannedDatabase& database : row.databases) {
        QTreeWidgetItem* databaseItem = addChild(item, databaseText(database));
        // A database is highlighted when deleting it drops sessions or when it carries any
        // protection.
        if (database.sessions > 0 || database.protection != deletion::Protection::None)
            markWarning(databaseItem);
        for (const deletion::DatabaseFile& file : database.files)
            addChild(databaseItem,
                     QStringLiteral("文件 %1（%2）")
                         .arg(QString::fromStdString(file.path), SizeText(file.bytes)));
    }
    // A database-kind row is itself a database deletion, so the note that databases are kept
    // applies only to other kinds.
    if (!deleteDatabases && row.kind != deletion::RowKind::Database)
        addChild(item, QStringLiteral("数据库保留（未勾选“删除数据库”）"));
    for (const std::string& folder : row.folders)
        addChild(item, QStringLiteral("删除空文件夹：%1").arg(QString::fromStdString(folder)));
    // A row with no details still shows one line saying there is nothing to delete.
    if (item->childCount() == 0) addChild(item, QStringLiteral("没有要删除的内容"));
}

// Every item, except registration groups of many tables.
void expandOpenItems(QTreeWidget& tree) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        // An item without the flag expands; a group flagged false stays closed.
        const QVariant open = (*it)->data(0, kOpensExpanded);
        (*it)->setExpanded(!open.isValid() || open.toBool());
    }
}

QString serviceName(const Plan& plan) {
    // The first stop-service step names the service; a plan without one falls back to a fixed
    // name.
    for (const deletion::PlanStep& step : plan.steps)
        if (step.kind == deletion::StepKind::StopService) return QString::fromStdString(step.text);
    return QStringLiteral("V9TaskService");
}

}  // namespace

QString SizeText(std::int64_t bytes) {
    constexpr double kKilo = 1024.0, kMega = kKilo * 1024, kGiga = kMega * 1024;
    const double value = static_cast<double>(bytes);
    // Binary units: 1610612736 bytes give 1.50 GB, and 5242880 give 5.0 MB.
    if (value >= kGiga) return QStringLiteral("%1 GB").arg(value / kGiga, 0, 'f', 2);
    if (value >= kMega) return QStringLiteral("%1 MB").arg(value / kMega, 0, 'f', 1);
    // Below a megabyte the count rounds up to whole kilobytes: 1 byte gives 1 KB, 1536 gives 2 KB,
    // and 0 gives 0 KB.
    return QStringLiteral("%1 KB").arg(static_cast<qint64>((bytes + 1023) / 1024));
}

QString PlanRowHeadline(const PlanRow& row) {
    const QString account = QString::fromStdString(row.account),
                  name = QString::fromStdString(row.name);
    // A whole-account row takes this form whatever its kind.
    if (row.wholeAccount) return QStringLiteral("账套 [%1] %2：整个账套").arg(account, name);
    switch (row.kind) {
        case deletion::RowKind::Database: return QStringLiteral("数据库 %1").arg(name);
        case deletion::RowKind::PlusAccount:
            // A P+ row without an account number reads as a plain database.
            if (account.isEmpty()) return QStringLiteral("数据库 %1").arg(name);
            return QStringLiteral("P+账套 [%1] %2").arg(account, name);
        case deletion::RowKind::Account: return QStringLiteral("账套 [%1] %2").arg(account, name);
        // The years are listed in plan order, joined with the Chinese enumeration comma.
        case deletion::RowKind::AccountYear: {
            QStringList years;
            for (const std::string& year : row.years) years << QString::fromStdString(year);
            return QStringLiteral("账套 [%1] %2 年度 %3")
                .arg(account, name, years.join(QStringLiteral("、")));
        }
    }
    // Reached only for a kind value outside the cases above.
    return name;
}

void FillPlanTree(QTreeWidget& tree, const Plan& plan) {
    tree.clear();
    // Room for a line of a row's details: the tree less two indentations and a scroll bar.
    const int lineWidth = qMax(200, tree.width() - 2 * tree.indentation() - 40);
    // The service line comes first, above all rows.
    if (plan.stopsService) {
        auto* service = new QTreeWidgetItem(
            &tree,
            QStringList{QStringLiteral("删除前停止 %1 服务，删除后再启动").arg(serviceName(plan))});
        markWarning(service);
    }
    for (const PlanRow& row : plan.rows) {
        auto* item = new QTreeWidgetItem(&tree, QStringList{PlanRowHeadline(row)});
        item->setToolTip(0, item->text(0));
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        addRowDetails(item, row, plan.deleteDatabases, lineWidth);
    }
    // A plan of more than 20 rows is left fully collapsed; a smaller one opens everything except
    // its large table groups.
    if (plan.rows.size() <= static_cast<size_t>(kExpandedRows)) expandOpenItems(tree);
}

QString PlanTotalsText(const deletion::PlanTotals& totals) {
    QString text =
        QStringLiteral(
            "合计：删除数据库 %1 个（共 %2），断开连接 %3 个，删除登记行 %4 行，删除文件夹 %5 个")
            .arg(totals.databases)
            .arg(SizeText(totals.bytes))
            .arg(totals.sessions)
            .arg(totals.rows)
            .arg(totals.folders);
    // The backup part is appended only when the plan backs something up.
    if (totals.backups > 0)
        text += QStringLiteral("，备份 %1 个（预计 %2）")
                    .arg(totals.backups)
                    .arg(SizeText(totals.backupBytes));
    return text;
}

}  // namespace qk::ui
