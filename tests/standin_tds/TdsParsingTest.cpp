// The pure parts of the TDS front end: framing, pre-login, LOGIN7, requests, tokens, text.
#include <gtest/gtest.h>

#include "standin_tds/PacketBuilders.h"
#include "tds/Bytes.h"
#include "tds/Login.h"
#include "tds/Packets.h"
#include "tds/Requests.h"
#include "tds/Tokens.h"
#include "tds/Values.h"

using namespace standin;
using namespace standin::tds;
using namespace standin::testing;

TEST(TdsText, ConvertsBetweenUtf8Utf16AndGb18030) {
    // ASCII stays single-byte, while each CJK character becomes two GB18030 bytes.
    EXPECT_EQ(utf8ToGb18030("中文 abc"), std::string("\xD6\xD0\xCE\xC4 abc"));
    EXPECT_EQ(utf8ToGb18030("€"), std::string("\xA2\xE3"));
    const std::string wide = "账套𠀀x";  // outside the BMP: a surrogate pair
    // Two BMP characters, one surrogate pair and "x" give 2 + 2 + 1 = 5 UTF-16 units.
    EXPECT_EQ(utf8ToUtf16(wide).size(), 5u);
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(wide)), wide);
    // The lone surrogate becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(utf16ToUtf8(u"a\xD800"
                          u"b"),
              "a\xEF\xBF\xBD"
              "b");  // unpaired surrogate
    // The invalid byte 0xFF is replaced by U+FFFD on the way to UTF-16 and stays that way on the
    // way back.
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("a\xFF"
                                      "b")),
              "a\xEF\xBF\xBD"
              "b");  // invalid UTF-8
    // Three bytes are an odd count, so they cannot be UTF-16LE and the conversion yields no value.
    EXPECT_FALSE(utf16leBytesToUtf8(reinterpret_cast<const std::uint8_t*>("abc"), 3));
}

TEST(TdsFraming, ReassemblesMessagesFedInArbitraryPieces) {
    Bytes payload(10000);
    // Multiplying by 7 gives a pattern that reveals dropped or reordered bytes.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    Bytes stream;
    // A 10000-byte message needs many 512-byte packets; a second, one-packet message of another
    // type follows it.
    for (const auto& packet : splitIntoPackets(PacketType::SqlBatch, payload, 512, 0))
        stream.insert(stream.end(), packet.begin(), packet.end());
    for (const auto& packet : splitIntoPackets(PacketType::TransactionManager, {1, 2, 3}, 4096, 0))
        stream.insert(stream.end(), packet.begin(), packet.end());

    MessageAssembler assembler;
    std::vector<Message> messages;
    std::string error;
    // Feeding 333 bytes at a time cuts across packet headers and payloads at shifting positions,
    // so the assembler must keep partial headers between calls.
    for (std::size_t at = 0; at < stream.size(); at += 333) {
        const std::size_t size = std::min<std::size_t>(333, stream.size() - at);
        ASSERT_TRUE(assembler.feed(stream.data() + at, size, messages, error)) << error;
    }
    // Both messages come out whole and in order.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, 0x01);
    EXPECT_EQ(messages[0].payload, payload);
    EXPECT_EQ(messages[1].payload, (Bytes{1, 2, 3}));
}

TEST(TdsFraming, AttentionDropsAHalfReceivedMessage) {
    // Only the first packet of a 2000-byte message is sent, leaving that message incomplete.
    auto packets = splitIntoPackets(PacketType::SqlBatch, Bytes(2000, 0x41), 512, 0);
    Bytes stream = packets[0];
    // A header-only attention packet follows the partial batch.
    const Bytes attention = {0x06, 0x01, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00};
    stream.insert(stream.end(), attention.begin(), attention.end());
    MessageAssembler assembler;
    std::vector<Message> messages;
    std::string error;
    ASSERT_TRUE(assembler.feed(stream.data(), stream.size(), messages, error));
    // The partial batch is discarded and only the attention comes out.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 0x06);
}

TEST(TdsFraming, RejectsBadHeaders) {
    const std::vector<Bytes> bad = {
        {0x01, 0x01, 0x00, 0x07, 0, 0, 1, 0},  // length below the header size
        {0x55, 0x01, 0x00, 0x08, 0, 0, 1, 0},  // unknown type
    };
    // Each bad header gets a fresh assembler, because a failed one stays failed.
    for (const auto& header : bad) {
        MessageAssembler assembler;
        std::vector<Message> messages;
        std::string error;
        EXPECT_FALSE(assembler.feed(header.data(), header.size(), messages, error));
        EXPECT_FALSE(error.empty());
        // The failure is sticky after a refused feed.
        EXPECT_TRUE(assembler.failed());
    }
    // a type change in the middle of a message
    Bytes stream = splitIntoPackets(PacketType::SqlBatch, Bytes(600, 1), 512, 0)[0];
    // The first packet of a 600-byte batch is not its last, so this RPC packet arrives while the
    // batch is still open.
    const Bytes other = splitIntoPackets(PacketType::Rpc, Bytes(10, 1), 512, 0)[0];
    stream.insert(stream.end(), other.begin(), other.end());
    MessageAssembler assembler;
    std::vector<Message> messages;
    std::string error;
    EXPECT_FALSE(assembler.feed(stream.data(), stream.size(), messages, error));
}

TEST(TdsLogin, PreLoginAnswerRefusesEncryptionAndMars) {
    std::string error;
    // The request asks for encryption value 0x00, and the parser must report the option as
    // present.
    auto request = parsePreLogin(buildPreLoginRequest(0x00), error);
    ASSERT_TRUE(request) << error;
    EXPECT_TRUE(request->hasEncryption);
    EXPECT_EQ(request->encryption, 0x00);

    const Bytes reply = buildPreLoginReply("9.00.3042.00");
    auto parsed = parsePreLogin(reply, error);
    ASSERT_TRUE(parsed) << error;
    // The reply answers the encryption option with 0x02.
    EXPECT_EQ(parsed->encryption, 0x02);
    // Version 9.00.3042 packs as major 9, minor 0 and build 3042 = 0x0BE2 high byte first, then
    // two zero bytes.
    EXPECT_EQ(preLoginOption(reply, 0x00), (Bytes{9, 0, 0x0B, 0xE2, 0, 0}));
    EXPECT_EQ(preLoginOption(reply, 0x04), (Bytes{0x00}));
    EXPECT_FALSE(
        parsePreLogin(Bytes{0x01, 0x00, 0x40, 0x00, 0x01, 0xFF}, error));  // offset too far
    EXPECT_FALSE(parsePreLogin(Bytes{0x00, 0x00}, error));                 // no terminator
}

TEST(TdsLogin, ParsesLogin7AndUndoesThePasswordScrambling) {
    Login7Fields fields;
    fields.user = "Sa";
    // The password mixes connection-string delimiters and CJK text, so any loss in the scrambling
    // or the UTF-16 conversion would show.
    fields.password = "p;a}ss 中文";
    fields.database = "账套库";
    fields.packetSize = 8192;
    std::string error;
    auto login = parseLogin7(buildLogin7(fields), error);
    ASSERT_TRUE(login) << error;
    EXPECT_EQ(login->userName, "Sa");
    EXPECT_EQ(login->password, "p;a}ss 中文");
    EXPECT_EQ(login->database, "账套库");
    // The requested packet size comes back unchanged.
    EXPECT_EQ(login->packetSize, 8192u);

    Bytes truncated = buildLogin7(fields);
    truncated.resize(120);  // strings point past the end
    EXPECT_FALSE(parseLogin7(truncated, error));
    // A buffer of 93 zero bytes is refused as well.
    EXPECT_FALSE(parseLogin7(Bytes(93, 0), error));
}

TEST(TdsLogin, AnswersTheVersionTheClientAskedFor) {
    struct Case {
        std::uint32_t asked;
        Bytes answered;
    };
    // Each asked version is answered with the same four bytes, except 0x70000000, which gets the
    // 0x72090002 answer.
    const Case cases[] = {{0x74000004, {0x74, 0, 0, 4}},    {0x730B0003, {0x73, 0x0B, 0, 3}},
                          {0x72090002, {0x72, 0x09, 0, 2}}, {0x730A0003, {0x73, 0x0A, 0, 3}},
                          {0x71000001, {0x71, 0x00, 0, 1}}, {0x70000000, {0x72, 0x09, 0, 2}}};
    for (const auto& c : cases) {
        // The field is built lowest byte first, while the answer is compared highest byte first.
        const std::uint8_t field[4] = {
            static_cast<std::uint8_t>(c.asked), static_cast<std::uint8_t>(c.asked >> 8),
            static_cast<std::uint8_t>(c.asked >> 16), static_cast<std::uint8_t>(c.asked >> 24)};
        const TdsVersion version = negotiateVersion(field);
        EXPECT_EQ(Bytes(version.bytes, version.bytes + 4), c.answered) << std::hex << c.asked;
    }
}

TEST(TdsRequests, ParsesBatchesAndTransactionRequests) {
    std::string error;
    // The SQL travels as UTF-16LE after ALL_HEADERS and must come back as the same UTF-8 text.
    auto sql = parseSqlBatch(withAllHeaders(utf8ToUtf16leBytes("select N'中' -- x")), error);
    ASSERT_TRUE(sql) << error;
    EXPECT_EQ(*sql, "select N'中' -- x");

    struct Case {
        Bytes body;
        TransactionRequestType type;
        bool beginNew;
    };
    // Each body must map to its request type and begin-new flag; a body starting with 2 falls into
    // Other.
    const Case cases[] = {{{5, 0, 0, 0}, TransactionRequestType::Begin, false},
                          {{7, 0, 0, 1, 0, 0}, TransactionRequestType::Commit, true},
                          {{7, 0, 0, 0}, TransactionRequestType::Commit, false},
                          {{8, 0, 0, 1, 0, 0}, TransactionRequestType::Rollback, true},
                          {{8, 0, 0, 0}, TransactionRequestType::Rollback, false},
                          {{2, 0}, TransactionRequestType::Other, false}};
    for (const auto& c : cases) {
        auto request = parseTransactionRequest(withAllHeaders(c.body), error);
        ASSERT_TRUE(request) << error;
        EXPECT_EQ(request->type, c.type);
        EXPECT_EQ(request->beginNew, c.beginNew);
    }
    EXPECT_FALSE(parseTransactionRequest(withAllHeaders({8, 0, 3, 0x41}), error));  // name cut
    EXPECT_FALSE(parseSqlBatch(Bytes{0xFF, 0xFF, 0, 0, 1, 2}, error));       // ALL_HEADERS too long
    EXPECT_FALSE(parseSqlBatch(withAllHeaders({0x41, 0x00, 0x42}), error));  // odd UTF-16
    // A name length of 0xFFFF is followed by a numeric procedure id, and id 10 is reported by its
    // name.
    auto rpc = parseRpcProcedure(withAllHeaders({0xFF, 0xFF, 10, 0}), error);
    ASSERT_TRUE(rpc);
    EXPECT_EQ(*rpc, "sp_executesql");
    // Below 7.2 requests carry no ALL_HEADERS.
    auto old = parseSqlBatch(utf8ToUtf16leBytes("select 1"), error, false);
    ASSERT_TRUE(old) << error;
    EXPECT_EQ(*old, "select 1");
}

TEST(TdsTokens, LoginAckAndEnvChangeHaveExactLengths) {
    ByteWriter out;
    writeLoginAck(out, TdsVersion{}, "9.00.3042.00");
    const Bytes& ack = out.bytes();
    ASSERT_EQ(ack.size(), 3u + 10 + 2 * 20);  // "Microsoft SQL Server" has 20 characters
    EXPECT_EQ(ack[0], 0xAD);
    // The length field is little-endian and counts everything after the 3-byte prefix: 53 - 3 =
    // 50.
    EXPECT_EQ(ack[1] | (ack[2] << 8), 10 + 2 * 20);
    // The token ends with the server version, build 3042 as 0x0BE2 high byte first.
    EXPECT_EQ(Bytes(ack.end() - 4, ack.end()), (Bytes{9, 0, 0x0B, 0xE2}));

    ByteWriter begin;
    writeEnvChangeTransaction(begin, EnvChange::BeginTransaction, 0x0102030405060708ull);
    // The 64-bit id 0x0102030405060708 appears lowest byte first.
    EXPECT_EQ(begin.bytes(), (Bytes{0xE3, 11, 0, 8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    ByteWriter commit;
    writeEnvChangeTransaction(commit, EnvChange::CommitTransaction, 1);
    EXPECT_EQ(commit.bytes(), (Bytes{0xE3, 11, 0, 9, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TdsTokens, MessagesCarryTheirFieldsAndStayWithinTheTokenLength) {
    ByteWriter info;
    writeMessage(info, ServerMessage{5701, 2, 0, "db", 7}, "S");
    // The token length 20 is the 23 bytes minus the 3-byte prefix; 5701 is 0x1645, stored lowest
    // byte first.
    const Bytes expected = {0xAB, 20,  0, 0x45, 0x16, 0, 0, 2, 0, 2, 0, 'd',
                            0,    'b', 0, 1,    'S',  0, 0, 7, 0, 0, 0};
    EXPECT_EQ(info.bytes(), expected);

    ByteWriter error;
    // A 70000-character text cannot fit under a 16-bit token length, so the next check passes only
    // if the writer shortens what it writes.
    writeMessage(error, ServerMessage{50000, 1, 16, std::string(70000, 'x'), 1}, "S");
    const Bytes& token = error.bytes();
    EXPECT_EQ(token[0], 0xAA);
    // The 16-bit length must equal the bytes after the 3-byte prefix, even with the oversized
    // text.
    EXPECT_EQ(static_cast<std::size_t>(token[1] | (token[2] << 8)), token.size() - 3);
}

TEST(TdsTokens, RowsEncodeNullsIntsAndTextWithTheCollation) {
    // The second row is all NULLs.
    const ResultSet result{{{"n", ColumnType::Int, 0}, {"v", ColumnType::VarChar, 2}},
                           {{std::int64_t{-2}, std::string("中文")}, {Value{}, Value{}}}};
    ByteWriter meta;
    writeColumnMetadata(meta, result);
    const Bytes expectedMeta = {0x81, 2, 0, 0, 0,    0, 0, 1,    0,    0x26, 4, 1, 'n', 0,   0, 0,
                                0,    0, 1, 0, 0xA7, 4, 0, 0x04, 0x08, 0xD0, 0, 0, 1,   'v', 0};
    EXPECT_EQ(meta.bytes(), expectedMeta);  // varchar(2) widened to the 4 bytes of its value
    ByteWriter rows;
    writeRow(rows, result, result.rows[0]);
    writeRow(rows, result, result.rows[1]);
    // -2 is four bytes lowest first; "中文" is its 4 GB18030 bytes after a length byte of 4; the
    // NULL row writes 0 for the int and 0xFFFF for the varchar.
    const Bytes expectedRows = {0xD1, 4,    0xFE, 0xFF, 0xFF, 0xFF, 4,    0,
                                0xD6, 0xD0, 0xCE, 0xC4, 0xD1, 0,    0xFF, 0xFF};
    EXPECT_EQ(rows.bytes(), expectedRows);
}

TEST(TdsValues, DatesBecomeDaysAndTicksAsSqlServerRoundsThem) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::int32_t, std::uint32_t>> expected;
    };
    // Days count from 1900-01-01 as 0, and ticks are three-hundredths of a second: 13:45:30.997 is
    // 49530.997 s, times 300 is 14859299.1, rounded to 14859299. For 23:59:59.999, 86399.999 s
    // gives 25919999.7 ticks, which rounds to a full day of 25920000, hence day 36525 with 0
    // ticks. 0.0016 s is 0.48 ticks and rounds down; 0.002 s is 0.6 and rounds up to 1.
    const Case cases[] = {
        {"2024-02-29 13:45:30.997", std::pair{45349, 14859299u}},
        {"2024-02-29T13:45:30.997", std::pair{45349, 14859299u}},
        {"1900-01-01", std::pair{0, 0u}},
        {"1753-01-01 00:00", std::pair{-53690, 0u}},
        {"2000-01-01 23:59:59.999", std::pair{36525, 0u}},  // rounds into the next day
        {"2000-01-01 00:00:00.0016", std::pair{36524, 0u}},
        {"2000-01-01 00:00:00.002", std::pair{36524, 1u}},
        {"2023-02-29", std::nullopt},
        {"1752-12-31", std::nullopt},
        {"2024-01-01 24:00", std::nullopt},
        {"2024-1-1", std::nullopt},
        {"", std::nullopt},
        {"9999-12-31 23:59:59.999", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = parseDateTime(c.text);
        // No value comes back for 29 February outside a leap year, a day before 1753, hour 24, an
        // unpadded month or day, empty text, or the last moment of 9999-12-31, which would round
        // past that day.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(value->days, c.expected->first) << c.text;
            EXPECT_EQ(value->ticks, c.expected->second) << c.text;
        }
    }
}

TEST(TdsValues, DecimalTextScalesAndRoundsHalfAwayFromZero) {
    struct Case {
        std::string text;
        int scale;
        std::optional<long long> expected;
    };
    // Values are scaled by 10^scale and rounded half away from zero: 12.345 at scale 2 is 1234.5,
    // giving 1235, and -1234.5 gives -1235; 0.05 at scale 1 is 0.5, giving 1; 7 at scale 4 is
    // 70000; 2.5E-1 at scale 2 is 25; 0.004 at scale 2 is 0.4, giving 0.
    const Case cases[] = {
        {"12.345", 2, 1235},
        {"-12.345", 2, -1235},
        {"12.344", 2, 1234},
        {"0.05", 1, 1},
        {"7", 4, 70000},
        {"1e+17", 0, 100000000000000000LL},
        {"2.5E-1", 2, 25},
        {" 3.0 ", 0, 3},
        {"0.004", 2, 0},
        {"abc", 2, std::nullopt},
        {"1.2.3", 0, std::nullopt},
        {"1e", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"1" + std::string(38, '0'), 0, std::nullopt},  // 39 digits
    };
    for (const auto& c : cases) {
        const auto value = parseScaledDecimal(c.text, c.scale);
        // Letters, two decimal points, an exponent without digits, empty text, and 39 digits, one
        // more than a SQL Server decimal holds, all give no value.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(static_cast<long long>(*value), *c.expected) << c.text;
        }
    }
}

TEST(TdsTokens, TypedColumnsTravelInSqlServersBinaryForms) {
    ResultColumn decimal{"e", ColumnType::Decimal, 0, 10, 2};
    const ResultSet result{{{"d", ColumnType::DateTime, 0},
                            {"m", ColumnType::Money, 0},
                            decimal,
                            {"f", ColumnType::Float, 0},
                            {"b", ColumnType::Bit, 0}},
                           {{std::string("1900-01-02 00:00:01"), std::string("-1.5"),
                             std::string("-12.345"), std::string("0.5"), std::int64_t{1}},
                            {Value{}, Value{}, Value{}, Value{}, Value{}}}};
    ByteWriter meta;
    writeColumnMetadata(meta, result);
    const Bytes expectedMeta = {0x81, 5,  0, 0, 0,    0, 0, 1,    0, 0x6F, 8,   1, 'd',  0, 0, 0,
                                0,    0,  1, 0, 0x6E, 8, 1, 'm',  0, 0,    0,   0, 0,    1, 0, 0x6A,
                                9,    10, 2, 1, 'e',  0, 0, 0,    0, 0,    1,   0, 0x6D, 8, 1, 'f',
                                0,    0,  0, 0, 0,    1, 0, 0x68, 1, 1,    'b', 0};
    EXPECT_EQ(meta.bytes(), expectedMeta);
    ByteWriter rows;
    writeRow(rows, result, result.rows[0]);
    writeRow(rows, result, result.rows[1]);
    // 1900-01-02 00:00:01 is day 1 and 1 s × 300 = 300 ticks; money -1.5 is -15000
    // ten-thousandths; -12.345 at scale 2 rounds to 1235 in magnitude; the all-NULL row writes a
    // zero length for each of the five columns.
    const Bytes expectedRows = {
        0xD1, 8,    1,    0,    0,    0,    0x2C, 1,    0,    0,  // day 1, 300 ticks
        8,    0xFF, 0xFF, 0xFF, 0xFF, 0x68, 0xC5, 0xFF, 0xFF,     // -15000, high half first
        9,    0,    0xD3, 0x04, 0,    0,    0,    0,    0,    0,  // negative, 1235
        8,    0,    0,    0,    0,    0,    0,    0xE0, 0x3F,     // 0.5
        1,    1,    0xD1, 0,    0,    0,    0,    0};
    EXPECT_EQ(rows.bytes(), expectedRows);
}
