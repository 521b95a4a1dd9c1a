// The protocol on a plain socket: message boundaries of a cancel, the field widths of
// every version a client may ask for, the IGNORE bit, refused procedure calls, and the
// limits on logins that never finish and on oversized messages.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "standin_tds/InProcessServer.h"
#include "standin_tds/PacketBuilders.h"
#include "standin_tds/RawClient.h"
#include "tds/Requests.h"

using namespace standin;
using namespace standin::testing;
using tds::Bytes;
using tds::PacketType;

namespace {

// DONE status bits: the one a failed statement sets and the one that marks an attention
// acknowledgement.
constexpr std::uint16_t kDoneError = 0x02;
constexpr std::uint16_t kDoneAttention = 0x20;

// Records a test failure but returns an empty list when no message arrived or it did not split, so
// callers' size checks fail instead of dereferencing nothing; before72 selects the field widths
// used below TDS 7.2.
std::vector<ReplyToken> tokensOf(const std::optional<Bytes>& message, bool before72 = false) {
    EXPECT_TRUE(message);
    if (!message) return {};
    auto tokens = splitReplyTokens(*message, before72);
    EXPECT_TRUE(tokens) << "the reply does not split into whole tokens";
    return tokens.value_or(std::vector<ReplyToken>{});
}

class TdsProtocol : public ::testing::Test {
protected:
    // Every test in the fixture gets "select 1" answered with a row count and "bad" with error 208
    // at severity 16.
    void SetUp() override {
        ASSERT_TRUE(fake.listening);
        fake.engine.answer("select 1", batchOf({countOutcome(1)}));
        fake.engine.answer("bad", batchOf({errorOutcome(208, 16, "Invalid object name 'x'.")}));
    }

    // Polls every 5 ms for up to 5 s, then checks once more so a call recorded right at the
    // deadline still counts.
    bool waitForCall(const std::string& call) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fake.engine.sawCall(call) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return fake.engine.sawCall(call);
    }

    // Runs "select 1" and expects its one DONE with the row count.
    void expectUsable(RawClient& client, bool before72 = false) {
        // Below 7.2 the batch is also sent without ALL_HEADERS.
        ASSERT_TRUE(client.send(PacketType::SqlBatch, batchPayload("select 1", !before72)));
        auto tokens = tokensOf(client.readMessage(), before72);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].type, 0xFD);
        // 0x10 alone: the row count is present and no other status bit is set.
        EXPECT_EQ(doneStatus(tokens[0]), 0x10);
    }

    InProcessServer fake;
};

}  // namespace

TEST_F(TdsProtocol, ACancelledRequestEndsItsReplyBeforeTheAcknowledgementComesAlone) {
    RawClient client;
    ASSERT_TRUE(client.connect(fake.server.port()));
    ASSERT_TRUE(client.login("Secret#1"));
    ASSERT_TRUE(client.send(PacketType::SqlBatch, batchPayload(kSlowSql)));
    // Waiting until the engine has recorded the slow batch makes the attention arrive while it
    // runs, not before it starts.
    ASSERT_TRUE(waitForCall(std::string("batch:") + kSlowSql));
    ASSERT_TRUE(client.send(PacketType::Attention, {}));

    auto reply = tokensOf(client.readMessage());
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back().type, 0xFD);
    EXPECT_EQ(doneStatus(reply.back()) & (kDoneAttention | 0x01), 0)
        << "the request's reply ends with a final DONE";
    // The acknowledgement is a separate message holding one DONE with only the attention bit.
    auto ack = tokensOf(client.readMessage());
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].type, 0xFD);
    EXPECT_EQ(doneStatus(ack[0]), kDoneAttention);
    EXPECT_TRUE(fake.engine.sawCall("cancel"));

    // An attention when nothing runs is acknowledged by one message too.
    ASSERT_TRUE(client.send(PacketType::Attention, {}));
    auto idle = tokensOf(client.readMessage());
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(doneStatus(idle[0]), kDoneAttention);
    // The connection still runs a batch normally afterwards.
    expectUsable(client);
}

TEST_F(TdsProtocol, EveryVersionIsAnsweredAsAskedAndWrittenAtItsFieldWidths) {
    struct Case {
        std::uint32_t asked;
        Bytes loginAck;
        bool before72;
    };
    // Only 0x71000001 uses the pre-7.2 widths; every other case splits with the 7.2 layout.
    const Case cases[] = {{0x71000001, {0x71, 0x00, 0x00, 0x01}, true},
                          {0x72090002, {0x72, 0x09, 0x00, 0x02}, false},
                          {0x730A0003, {0x73, 0x0A, 0x00, 0x03}, false},
                          {0x730B0003, {0x73, 0x0B, 0x00, 0x03}, false},
                          {0x74000004, {0x74, 0x00, 0x00, 0x04}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked));
        // Each version gets a fresh connection, since the version is settled at login.
        RawClient client;
        ASSERT_TRUE(client.connect(fake.server.port()));
        // The whole login reply, INFO messages before LOGINACK included, splits at the
        // widths of the version asked for.
        auto login = tokensOf(client.login("Secret#1", c.asked), c.before72);
        int infos = 0;
        for (const auto& token : login) {
            if (token.type == 0xAD) {
                // Bytes 4 to 7 of the LOGINACK token must hold the version answered.
                EXPECT_EQ(Bytes(token.bytes.begin() + 4, token.bytes.begin() + 8), c.loginAck);
            }
            if (token.type == 0xAB) {
                ++infos;
                EXPECT_EQ(messageLine(token, c.before72), 1u);
            }
        }
        EXPECT_EQ(infos, 2);
        ASSERT_FALSE(login.empty());
        EXPECT_EQ(login.back().type, 0xFD);

        // Below 7.2 requests come without ALL_HEADERS.
        ASSERT_TRUE(client.send(PacketType::SqlBatch, batchPayload("bad", !c.before72)));
        auto failed = tokensOf(client.readMessage(), c.before72);
        // The failed batch gives the 208 error and then a DONE with the error bit, and the
        // connection stays usable.
        ASSERT_EQ(failed.size(), 2u);
        EXPECT_EQ(messageNumber(failed[0]), 208);
        EXPECT_EQ(messageLine(failed[0], c.before72), 1u);
        EXPECT_EQ(doneStatus(failed[1]), kDoneError);
        expectUsable(client, c.before72);
    }
}

TEST_F(TdsProtocol, ARequestWithTheIgnoreBitIsAnsweredButNeverRuns) {
    RawClient client;
    ASSERT_TRUE(client.connect(fake.server.port()));
    ASSERT_TRUE(client.login("Secret#1"));
    fake.engine.clearCalls();
    // 6000 spaces sent as UTF-16 make the message span packets, so the ignore bit has to hold for
    // a multi-packet message.
    Bytes big = batchPayload("select 1" + std::string(6000, ' '));  // two packets
    ASSERT_TRUE(client.send(PacketType::SqlBatch, big, tds::kStatusIgnore));
    auto reply = tokensOf(client.readMessage());
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].type, 0xFD);
    // The answer is one DONE without the attention bit, so ignoring is not answered like a cancel.
    EXPECT_EQ(doneStatus(reply[0]) & kDoneAttention, 0);
    EXPECT_TRUE(fake.engine.calls().empty());
    expectUsable(client);
    // Only the following batch is recorded, so the ignored one never reached the engine.
    EXPECT_EQ(fake.engine.calls(), std::vector<std::string>{"batch:select 1"});
}

TEST_F(TdsProtocol, ProcedureCallsAreRefusedNamingTheProcedure) {
    std::string error;
    struct Case {
        Bytes body;
        std::string name;
    };
    // Builds a call by name: a 16-bit character count of 6, the UTF-16LE name "sp_who", then a
    // 16-bit zero.
    tds::ByteWriter named;
    named.u16le(6);
    named.raw(tds::utf8ToUtf16leBytes("sp_who"));
    named.u16le(0);
    // 0xFFFF in place of a name length means a numeric id; 10 and 13 have names, while 99 is
    // reported as "#99".
    const Case cases[] = {{{0xFF, 0xFF, 10, 0, 0, 0}, "sp_executesql"},
                          {{0xFF, 0xFF, 13, 0, 0, 0}, "sp_prepexec"},
                          {{0xFF, 0xFF, 99, 0, 0, 0}, "#99"},
                          {named.bytes(), "sp_who"}};
    RawClient client;
    ASSERT_TRUE(client.connect(fake.server.port()));
    ASSERT_TRUE(client.login("Secret#1"));
    for (const auto& c : cases) {
        // The parser is checked directly on the same body before the server gets it.
        auto parsed = tds::parseRpcProcedure(withAllHeaders(c.body), error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(*parsed, c.name);
        ASSERT_TRUE(client.send(PacketType::Rpc, withAllHeaders(c.body)));
        auto reply = tokensOf(client.readMessage());
        // Each call is refused with error 40517 naming the procedure, then a DONE with the error
        // bit, and the connection carries on.
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_EQ(reply[0].type, 0xAA);
        EXPECT_EQ(messageNumber(reply[0]), 40517);
        EXPECT_EQ(messageText(reply[0]), "Keyword or statement option '" + c.name +
                                             "' is not supported in this version of SQL Server.");
        EXPECT_EQ(doneStatus(reply[1]), kDoneError);
    }
    expectUsable(client);
}

TEST(TdsLimits, ALoginThatNeverFinishesIsClosedAfterTheLoginTimeOut) {
    tds::ConnectionLimits limits;
    // A 300 ms limit keeps the wait short.
    limits.loginTimeout = std::chrono::milliseconds(300);
    InProcessServer fake("Secret#1", limits);
    RawClient stalled, halfLoggedIn;
    ASSERT_TRUE(stalled.connect(fake.server.port()));
    // Half of an 8-byte header never completes a packet.
    ASSERT_TRUE(stalled.sendBytes({0x12, 0x01, 0x00, 0x40}));  // 4 bytes of a header
    ASSERT_TRUE(halfLoggedIn.connect(fake.server.port()));
    // This client finishes pre-login and then stops, so the limit must cover the whole login, not
    // just the first packet.
    ASSERT_TRUE(halfLoggedIn.send(PacketType::PreLogin, buildPreLoginRequest(2)));
    ASSERT_TRUE(halfLoggedIn.readMessage());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stalled.closedWithin(3000));
    EXPECT_TRUE(halfLoggedIn.closedWithin(3000));
    // Both closes must come within 3 s of the start.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // A logged-in connection is not subject to it.
    RawClient client;
    ASSERT_TRUE(client.connect(fake.server.port()));
    ASSERT_TRUE(client.login("Secret#1"));
    // Staying open for 600 ms, twice the limit, shows it no longer applies after login.
    EXPECT_FALSE(client.closedWithin(600));
}

TEST(TdsLimits, AMessageAboveTheLimitGetsAnErrorAndClosesOnlyItsConnection) {
    tds::ConnectionLimits limits;
    // The limit of 64 KiB is 65536 bytes, the figure the error text must quote.
    limits.maxMessageSize = 64 * 1024;
    InProcessServer fake("Secret#1", limits);
    fake.engine.answer("select 1", batchOf({countOutcome(1)}));
    RawClient client, other;
    ASSERT_TRUE(client.connect(fake.server.port()));
    ASSERT_TRUE(client.login("Secret#1"));
    ASSERT_TRUE(other.connect(fake.server.port()));
    ASSERT_TRUE(other.login("Secret#1"));
    fake.engine.clearCalls();
    // 40 KiB of 'x' sent as UTF-16 is over 80 KiB, above the limit.
    client.send(PacketType::SqlBatch, batchPayload("select '" + std::string(40 * 1024, 'x') + "'"));
    auto reply = tokensOf(client.readMessage());
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(messageNumber(reply[0]), 4002);
    EXPECT_EQ(reply[0].bytes[8], 20);  // severity: the connection ends
    EXPECT_NE(messageText(reply[0]).find("65536 bytes"), std::string::npos)
        << messageText(reply[0]);
    EXPECT_TRUE(client.closedWithin(3000));
    // No batch reached the engine: the oversized message was refused without running.
    for (const auto& call : fake.engine.calls())
        EXPECT_EQ(call.rfind("batch:", 0), std::string::npos) << call;
    // The other connection still works, so only the offending one was closed.
    ASSERT_TRUE(other.send(PacketType::SqlBatch, batchPayload("select 1")));
    EXPECT_TRUE(other.readMessage());
}
