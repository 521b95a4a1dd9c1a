#pragma once
// Turns the engine's outcomes into reply tokens: the login reply, statements with their
// messages, rows, transaction changes and DONE.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/Engine.h"
#include "tds/Login.h"
#include "tds/Socket.h"
#include "tds/Tokens.h"

namespace standin::tds {

// The 8-byte transaction descriptors announced with ENVCHANGE 8/9/10.
class TransactionIds {
public:
    std::uint64_t begin() { return current_ = next_++; }
    std::uint64_t end() {
        const std::uint64_t ended = current_;
        current_ = 0;
        return ended;
    }
    bool active() const { return current_ != 0; }

private:
    std::uint64_t current_ = 0;
    std::uint64_t next_ = 1;
};

struct ReplyContext {
    std::string serverName;
    std::string currentDatabase;
    TransactionIds transactions;
    Wire wire = Wire::Tds72;  // the field widths of the version the client asked for
};

void writeLoginReply(ByteWriter& out, const Login7& login, ReplyContext& context,
                     const std::string& productVersion);
void writeLoginFailure(ByteWriter& out, const ServerMessage& error, const ReplyContext& context);

// Writes one statement (ENVCHANGEs, messages, rows, DONE with "more" unless last).
// Checks stopRequested between tokens; returns false when it stopped early, after a
// complete token.
bool writeStatement(ReplySender& reply, const StatementOutcome& statement, bool last,
                    ReplyContext& context, const std::function<bool()>& stopRequested);

// The transaction events a transaction-manager request implies when the engine did not
// list them itself.
std::vector<TranEvent> impliedTranEvents(TranEvent request, bool beginNew, bool transactionActive);

}  // namespace standin::tds
