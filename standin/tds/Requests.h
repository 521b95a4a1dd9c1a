#pragma once
// Parsing of the requests that follow the login: SQL batches, transaction-manager
// requests and RPC calls. Pure functions: any input gives a result or an error.
#include <optional>
#include <string>

#include "tds/Bytes.h"

namespace standin::tds {

// The SQL text of a batch (UTF-8), after the ALL_HEADERS block.
std::optional<std::string> parseSqlBatch(const Bytes& payload, std::string& error);

enum class TransactionRequestType { Begin, Commit, Rollback, Other };

struct TransactionRequest {
    TransactionRequestType type = TransactionRequestType::Other;
    int rawType = 0;
    bool beginNew = false;  // commit/rollback: start a new transaction afterwards
};

std::optional<TransactionRequest> parseTransactionRequest(const Bytes& payload, std::string& error);

// The name of the procedure an RPC request calls (e.g. "sp_executesql"), or
// "#<id>" for a well-known procedure id.
std::optional<std::string> parseRpcProcedure(const Bytes& payload, std::string& error);

}  // namespace standin::tds
