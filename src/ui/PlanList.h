#pragma once
// The deletion plan as the confirmation shows it: one item per ticked row with its
// backups (file and expected size), its registration rows per table, its databases (files, size,
// sessions that will be ended) and folders, an item for the task service stop and start, and the
// totals line. Words only: nothing here talks to the server.
#include <QString>

#include <cstdint>

#include "deletion/Plan.h"

class QTreeWidget;

namespace qk::ui {

// A size in bytes as the user reads it: "512 KB", "12.5 MB", "1.25 GB".
QString SizeText(std::int64_t bytes);

// The first line of a row's item: what the row deletes ("账套 [001] 示范账套一").
QString PlanRowHeadline(const deletion::PlanRow& row);

// Replaces the tree's items with the plan. Plans of a few rows open expanded (a row's
// registration tables only when they are few); longer ones show the rows closed. The
// whole-account words are broken into lines as wide as the tree.
void FillPlanTree(QTreeWidget& tree, const deletion::Plan& plan);

// "合计：删除数据库 2 个（共 24.0 MB），断开连接 1 个，删除登记行 15 行，删除文件夹 1 个",
// then "，备份 2 个（预计 24.0 MB）" when the run backs up.
QString PlanTotalsText(const deletion::PlanTotals& totals);

}  // namespace qk::ui
