#pragma once
// Parsing of the requests that follow the login: SQL batches, transaction-manager
// requests and RPC calls. Pure functions: any input gives a result or an error.
// allHeaders: the request begins with an ALL_HEADERS block (TDS 7.2 and later).
#include <optional>
#include <string>

#include "tds/Bytes.h"

namespace standin::tds {

// The SQL text of a batch (UTF-8), after the ALL_HEADERS block.
std::optional<std::string> parseSqlBatch(const Bytes& payload, std::string& error,
                                         bool allHeaders = true);

enum class TransactionRequestType { Begin, Commit, Rollback, Other };

struct TransactionRequest {
    TransactionRequestType type = TransactionRequestType::Other;
    int rawType = 0;
    bool beginNew = false;  // commit/rollback: start a new transaction afterwards
};

std::optional<TransactionRequest> parseTransactionRequest(const Bytes& payload, std::string& error,
                                                          bool allHeaders = true);

// The name of the procedure an RPC request calls: as sent, or the name of a well-known
// procedure id (10 → "sp_executesql", 13 → "sp_prepexec" …; "#<id>" for an unknown id).
std::optional<std::string> parseRpcProcedure(const Bytes& payload, std::string& error,
                                             bool allHeaders = true);

}  // namespace standin::tds
