#include "deletion/TableOrder.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace qk::deletion::detail {
namespace {

std::string folded(const std::string& name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The distinct tables in the order of their first row.
std::vector<std::string> tablesInOrder(const std::vector<TableColumn>& rows) {
    std::vector<std::string> tables;
    for (const TableColumn& row : rows) {
        const std::string key = folded(row.table);
        if (std::find(tables.begin(), tables.end(), key) == tables.end()) tables.push_back(key);
    }
    return tables;
}

// For each present table, the present tables that must be deleted before it (its children).
std::map<std::string, std::set<std::string>> childrenOf(const std::vector<std::string>& tables,
                                                        const std::vector<ForeignKey>& keys) {
    const std::set<std::string> present(tables.begin(), tables.end());
    std::map<std::string, std::set<std::string>> children;
    for (const ForeignKey& key : keys) {
        const std::string child = folded(key.child);
        const std::string parent = folded(key.parent);
        if (child != parent && present.count(child) && present.count(parent))
            children[parent].insert(child);
    }
    return children;
}

// Repeatedly takes the first table (in server order) none of whose children is still
// waiting; when a cycle leaves no such table, takes the first waiting one.
std::vector<std::string> tableOrder(const std::vector<std::string>& tables,
                                    std::map<std::string, std::set<std::string>> children) {
    std::vector<std::string> waiting = tables;
    std::vector<std::string> order;
    while (!waiting.empty()) {
        auto ready = std::find_if(waiting.begin(), waiting.end(), [&](const std::string& table) {
            return children[table].empty();
        });
        if (ready == waiting.end()) ready = waiting.begin();
        const std::string table = *ready;
        waiting.erase(ready);
        order.push_back(table);
        for (auto& entry : children) entry.second.erase(table);
    }
    return order;
}

}  // namespace

std::vector<TableColumn> OrderChildrenFirst(const std::vector<TableColumn>& rows,
                                            const std::vector<ForeignKey>& keys) {
    const std::vector<std::string> tables = tablesInOrder(rows);
    std::vector<TableColumn> ordered;
    ordered.reserve(rows.size());
    for (const std::string& table : tableOrder(tables, childrenOf(tables, keys))) {
        for (const TableColumn& row : rows)
            if (folded(row.table) == table) ordered.push_back(row);
    }
    return ordered;
}

}  // namespace qk::deletion::detail
