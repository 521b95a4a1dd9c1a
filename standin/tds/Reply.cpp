/*
 * Writes reply tokens through the Tokens helpers and keeps ReplyContext in step with them: the
 * current database and the transaction ids. writeLoginReply emits a fixed login sequence.
 * writeStatement emits, in order, transaction ENVCHANGEs, a database change, messages, rows and
 * DONE. Between rows it flushes full packets through ReplySender and stops when a flush fails or
 * stopRequested returns true. impliedTranEvents derives the events for transaction-manager
 * requests.
 */
#include "tds/Reply.h"

#include "tds/Tokens.h"

namespace standin::tds {

namespace {

// The command code DONE carries for a statement that returned a row set.
constexpr std::uint16_t kCommandSelect = 0xC1;

// Begin takes a fresh id. Commit and rollback report the current id and reset it to 0, so active()
// turns false.
void writeTranEvents(ByteWriter& out, const std::vector<TranEvent>& events, TransactionIds& ids) {
    for (TranEvent event : events) {
        if (event == TranEvent::Begin) {
            writeEnvChangeTransaction(out, EnvChange::BeginTransaction, ids.begin());
        } else {
            const auto type = event == TranEvent::Commit ? EnvChange::CommitTransaction
                                                         : EnvChange::RollbackTransaction;
            writeEnvChangeTransaction(out, type, ids.end());
        }
    }
}

void writeDatabaseChange(ByteWriter& out, const std::string& database, ReplyContext& context,
                         const std::vector<ServerMessage>& messages) {
    // The old value written is the previous currentDatabase, so the context is updated only after
    // this token.
    writeEnvChangeText(out, EnvChange::Database, database, context.currentDatabase);
    context.currentDatabase = database;
    for (const auto& message : messages)
        if (message.number == 5701) return;  // the engine reports it itself
    writeMessage(out,
                 ServerMessage{5701, 2, 0, "Changed database context to '" + database + "'.", 1},
                 context.serverName, context.wire);
}

// Example: a failed last statement with a row count gives DoneFinal | DoneError | DoneCount. A row
// set sets DoneCount even when it is empty.
std::uint16_t doneStatus(const StatementOutcome& statement, bool last) {
    std::uint16_t status = last ? DoneFinal : DoneMore;
    if (statement.failed) status |= DoneError;
    if (statement.rowCount || statement.rows) status |= DoneCount;
    return status;
}

}  // namespace

void writeLoginReply(ByteWriter& out, const Login7& login, ReplyContext& context,
                     const std::string& productVersion) {
    const std::string database = context.currentDatabase;
    // The login reports a change from "master" to the session's current database.
    writeEnvChangeText(out, EnvChange::Database, database, "master");
    writeMessage(out,
                 ServerMessage{5701, 2, 0, "Changed database context to '" + database + "'.", 1},
                 context.serverName, context.wire);
    writeEnvChangeCollation(out);
    writeEnvChangeText(out, EnvChange::Language, "us_english", "");
    writeMessage(out, ServerMessage{5703, 1, 0, "Changed language setting to us_english.", 1},
                 context.serverName, context.wire);
    writeLoginAck(out, login.version, productVersion);
    const std::string size = std::to_string(login.packetSize);
    // The negotiated size is sent as text, as both the new and the old value.
    writeEnvChangeText(out, EnvChange::PacketSize, size, size);
    writeDone(out, DoneFinal, 0, 0, context.wire);
}

void writeLoginFailure(ByteWriter& out, const ServerMessage& error, const ReplyContext& context) {
    writeMessage(out, error, context.serverName, context.wire);
    writeDone(out, DoneError, 0, 0, context.wire);
}

bool writeStatement(ReplySender& reply, const StatementOutcome& statement, bool last,
                    ReplyContext& context, const std::function<bool()>& stopRequested) {
    ByteWriter& out = reply.out();
    writeTranEvents(out, statement.tranEvents, context.transactions);
    if (statement.newDatabase)
        writeDatabaseChange(out, *statement.newDatabase, context, statement.messages);
    for (const auto& message : statement.messages)
        writeMessage(out, message, context.serverName, context.wire);
    // The count comes from rowCount and is replaced by the number of rows when there is a row set.
    std::uint64_t count = statement.rowCount ? static_cast<std::uint64_t>(*statement.rowCount) : 0;
    if (statement.rows) {
        writeColumnMetadata(out, *statement.rows, context.wire);
        for (const auto& row : statement.rows->rows) {
            // Flushing before each row keeps the buffer near one packet. Stopping here leaves the
            // output ending on a complete token.
            if (!reply.flushFullPackets() || stopRequested()) return false;
            writeRow(out, *statement.rows, row);
        }
        count = statement.rows->rows.size();
    }
    // When this returns false, no DONE is written for the statement.
    if (!reply.flushFullPackets() || stopRequested()) return false;
    writeDone(out, doneStatus(statement, last), statement.rows ? kCommandSelect : 0, count,
              context.wire);
    return true;
}

std::vector<TranEvent> impliedTranEvents(TranEvent request, bool beginNew, bool transactionActive) {
    // A Begin request yields just Begin, whatever the other arguments are.
    if (request == TranEvent::Begin) return {TranEvent::Begin};
    std::vector<TranEvent> events;
    // Commit or rollback is reported only if a transaction is active. Example: Commit with
    // beginNew and no active transaction gives {Begin}.
    if (transactionActive) events.push_back(request);
    if (beginNew) events.push_back(TranEvent::Begin);
    return events;
}

}  // namespace standin::tds
