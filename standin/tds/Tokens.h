#pragma once
// Writers of the reply tokens the front end sends, at the field widths of the protocol
// version the client asked for.
#include <cstdint>
#include <string>

#include "engine/Engine.h"
#include "tds/Bytes.h"
#include "tds/Login.h"

namespace standin::tds {

// Chinese_PRC_CI_AS: LCID 0x0804, ignore case/kana/width, sort id 0.
inline constexpr std::uint8_t kCollation[5] = {0x04, 0x08, 0xD0, 0x00, 0x00};

// Field widths: below 7.2 DONE counts have 4 bytes, user types and line numbers 2.
enum class Wire { Tds71, Tds72 };
inline Wire wireOf(const TdsVersion& version) {
    return version.before72() ? Wire::Tds71 : Wire::Tds72;
}

enum DoneStatus : std::uint16_t {
    DoneFinal = 0x0000,
    DoneMore = 0x0001,
    DoneError = 0x0002,
    DoneCount = 0x0010,
    DoneAttention = 0x0020,
};

enum class EnvChange : std::uint8_t {
    Database = 1,
    Language = 2,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
};

void writeEnvChangeText(ByteWriter& out, EnvChange type, const std::string& newValue,
                        const std::string& oldValue);
void writeEnvChangeCollation(ByteWriter& out);
// Begin: the new id; commit/rollback: the ended id as the old value.
void writeEnvChangeTransaction(ByteWriter& out, EnvChange type, std::uint64_t transactionId);

// ERROR (severity > 10) or INFO token.
void writeMessage(ByteWriter& out, const ServerMessage& message, const std::string& serverName,
                  Wire wire = Wire::Tds72);

void writeLoginAck(ByteWriter& out, const TdsVersion& version, const std::string& productVersion);

void writeDone(ByteWriter& out, std::uint16_t status, std::uint16_t command, std::uint64_t count,
               Wire wire = Wire::Tds72);

// COLMETADATA for the columns of a result; text columns declare a maximum byte length
// large enough for every value of the result. Int/BigInt → INTN, Bit → BITN,
// DateTime → DATETIMN, Money → MONEYN, Decimal → DECIMALN, Float → FLTN.
void writeColumnMetadata(ByteWriter& out, const ResultSet& result, Wire wire = Wire::Tds72);
// A value that its column type cannot hold (a datetime text that is no date) goes as NULL.
void writeRow(ByteWriter& out, const ResultSet& result, const std::vector<Value>& row);

}  // namespace standin::tds
