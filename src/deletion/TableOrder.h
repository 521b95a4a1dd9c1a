#pragma once
// The order in which discovered tables are deleted from: a table that refers to
// another by a foreign key comes before the table it refers to, so that no delete
// breaks a reference that a later delete would have removed.
#include <string>
#include <utility>
#include <vector>

namespace qk::deletion::detail {

struct TableColumn {
    std::string table;
    std::string column;
};

struct ForeignKey {
    std::string child;   // the referencing table
    std::string parent;  // the table it refers to
};

// Reorders the rows so that, among the tables present, every child precedes its
// parents. Otherwise the server's order is kept (a stable order); tables are
// compared case-insensitively, self-references and cycles are left as they come.
std::vector<TableColumn> OrderChildrenFirst(const std::vector<TableColumn>& rows,
                                            const std::vector<ForeignKey>& keys);

}  // namespace qk::deletion::detail
