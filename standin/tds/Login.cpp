/*
 * Parses the client's pre-login option table and LOGIN7 record, and builds the pre-login answer.
 * parsePreLogin walks 5-byte option entries until the terminator and keeps only ENCRYPTION.
 * buildPreLoginReply writes the option table, then the data section, with offsets counted from the
 * start of the payload. parseLogin7 checks the 94-byte fixed part, picks the reply version with
 * negotiateVersion and clamps the packet size. It then reads each string through stringField,
 * which checks the offset/length pair against the payload before textField decodes it; the
 * password bytes are decoded by unscramblePassword.
 */
#include "tds/Login.h"

#include <algorithm>
#include <cstdlib>

#include "tds/Packets.h"

namespace standin::tds {

namespace {

// Option tokens of the pre-login table; buildPreLoginReply sends them in this order, followed by
// OptTerminator.
enum PreLoginOption : std::uint8_t {
    OptVersion = 0x00,
    OptEncryption = 0x01,
    OptInstance = 0x02,
    OptThreadId = 0x03,
    OptMars = 0x04,
    OptTerminator = 0xFF,
};

// The ENCRYPTION value buildPreLoginReply sends back.
constexpr std::uint8_t kEncryptNotSupported = 0x02;
// Size of the LOGIN7 fixed part. parseLogin7 rejects shorter payloads, which keeps its reads at
// offsets 4 to 71 inside the buffer.
constexpr std::size_t kLogin7FixedSize = 94;

// "9.00.3042.00" → {9, 0, 3042}
void splitVersion(const std::string& text, int& major, int& minor, int& build) {
    // A part that is missing stays 0, so "9.00" gives {9, 0, 0}.
    major = minor = build = 0;
    const char* p = text.c_str();
    char* end = nullptr;
    major = static_cast<int>(std::strtol(p, &end, 10));
    // strtol leaves end on the first character it did not use, and only a '.' moves on to the next
    // part; a fourth part is never read.
    if (*end == '.') minor = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (*end == '.') build = static_cast<int>(std::strtol(end + 1, &end, 10));
}

// Reads an (offset, character count) pair of the LOGIN7 fixed part and returns the
// raw UTF-16LE bytes it names.
bool stringField(const Bytes& payload, std::size_t fieldAt, const std::uint8_t*& data,
                 std::size_t& size) {
    ByteReader reader(payload);
    reader.seek(fieldAt);
    auto offset = reader.u16le();
    auto chars = reader.u16le();
    // The reader yields nullopt when the 4 bytes at fieldAt are not all present.
    if (!offset || !chars) return false;
    // The field counts UTF-16 characters, 2 bytes each.
    size = static_cast<std::size_t>(*chars) * 2;
    // The offset is tested first so the subtraction cannot wrap. Example: payload of 200 bytes,
    // offset 190, 6 characters gives 12 bytes against 10 left, so false.
    if (*offset > payload.size() || size > payload.size() - *offset) return false;
    data = payload.data() + *offset;
    return true;
}

bool textField(const Bytes& payload, std::size_t fieldAt, std::string& out) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!stringField(payload, fieldAt, data, size)) return false;
    // size is always even (characters × 2), so the decode is not expected to fail here.
    out = *utf16leBytesToUtf8(data, size);
    return true;
}

}  // namespace

std::optional<PreLoginRequest> parsePreLogin(const Bytes& payload, std::string& error) {
    PreLoginRequest request;
    ByteReader reader(payload);
    // Each entry is a token, a 2-byte big-endian offset and a 2-byte big-endian length; the offset
    // is counted from the start of the payload.
    for (;;) {
        auto token = reader.u8();
        if (!token) {
            error = "pre-login option table without terminator";
            return std::nullopt;
        }
        if (*token == OptTerminator) return request;
        auto offsetHigh = reader.u8(), offsetLow = reader.u8();
        auto lengthHigh = reader.u8(), lengthLow = reader.u8();
        // The reads are sequential, so if lengthLow is present the three bytes before it were too.
        if (!lengthLow) {
            error = "truncated pre-login option";
            return std::nullopt;
        }
        const std::size_t offset = (*offsetHigh << 8) | *offsetLow;
        const std::size_t length = (*lengthHigh << 8) | *lengthLow;
        // Every option is bounds-checked, even the ones that are then ignored.
        if (offset > payload.size() || length > payload.size() - offset) {
            error = "pre-login option outside the packet";
            return std::nullopt;
        }
        // Only the first byte of ENCRYPTION is kept; a zero-length ENCRYPTION leaves the default
        // and hasEncryption false.
        if (*token == OptEncryption && length >= 1) {
            request.encryption = payload[offset];
            request.hasEncryption = true;
        }
    }
}

Bytes buildPreLoginReply(const std::string& productVersion) {
    int major, minor, build;
    splitVersion(productVersion, major, minor, build);
    // VERSION is 6 bytes: major, minor, build big-endian, then two zero bytes. "9.00.3042.00"
    // gives 09 00 0B E2 00 00.
    const Bytes version = {static_cast<std::uint8_t>(major),
                           static_cast<std::uint8_t>(minor),
                           static_cast<std::uint8_t>(build >> 8),
                           static_cast<std::uint8_t>(build),
                           0,
                           0};
    struct Option {
        std::uint8_t token;
        Bytes value;
    };
    const Option options[] = {{OptVersion, version},
                              {OptEncryption, {kEncryptNotSupported}},
                              {OptInstance, {0x00}},
                              {OptThreadId, {}},
                              {OptMars, {0x00}}};
    // Five entries of 5 bytes plus the terminator give 26, so the first value starts at offset 26.
    const std::size_t tableSize = std::size(options) * 5 + 1;
    ByteWriter table, data;
    for (const auto& option : options) {
        table.u8(option.token);
        // The offset is the table size plus the value bytes already queued: VERSION 26, ENCRYPTION
        // 32, INSTANCE 33, THREADID 34 with length 0, MARS 34.
        table.u16be(static_cast<std::uint16_t>(tableSize + data.size()));
        table.u16be(static_cast<std::uint16_t>(option.value.size()));
        data.raw(option.value);
    }
    table.u8(OptTerminator);
    // The values follow the terminator in the same order as their entries.
    table.raw(data.bytes());
    return table.take();
}

std::string unscramblePassword(const std::uint8_t* data, std::size_t size) {
    Bytes plain(data, data + size);
    for (auto& byte : plain) {
        // XOR with 0xA5, then a nibble swap. Example: 0xB3 gives 0x16, then 0x61.
        byte ^= 0xA5;
        byte = static_cast<std::uint8_t>((byte << 4) | (byte >> 4));
    }
    // An odd trailing byte is dropped so the decoder gets whole UTF-16 units; a failed decode
    // yields an empty password.
    return utf16leBytesToUtf8(plain.data(), plain.size() - plain.size() % 2).value_or("");
}

TdsVersion negotiateVersion(const std::uint8_t field[4]) {
    // The field is a little-endian number such as 0x74000004; accept either byte order.
    const bool littleEndian = (field[3] & 0xF0) == 0x70;
    const std::uint8_t major = littleEndian ? field[3] : field[0];
    const std::uint8_t minor = littleEndian ? field[2] : field[1];
    switch (major) {
        // Example: bytes 04 00 00 74 put 0x74 in field[3], so the reply is 7.4.
        case 0x74: return TdsVersion{{0x74, 0x00, 0x00, 0x04}};
        // 7.3 keeps minor 0x0A; any other minor is answered as 0x0B.
        case 0x73:
            return TdsVersion{
                {0x73, static_cast<std::uint8_t>(minor == 0x0A ? 0x0A : 0x0B), 0x00, 0x03}};
        case 0x71: return TdsVersion{{0x71, 0x00, 0x00, 0x01}};
        // This covers 0x72 and any unrecognised major.
        default: return TdsVersion{{0x72, 0x09, 0x00, 0x02}};
    }
}

std::optional<Login7> parseLogin7(const Bytes& payload, std::string& error) {
    if (payload.size() < kLogin7FixedSize) {
        error = "LOGIN7 shorter than its fixed part";
        return std::nullopt;
    }
    Login7 login;
    // TDSVersion occupies bytes 4 to 7 of the fixed part.
    login.version = negotiateVersion(payload.data() + 4);
    ByteReader reader(payload);
    reader.seek(8);
    // Dereferencing is safe because the size check guarantees bytes 8 to 11 exist.
    login.packetSize = *reader.u32le();
    if (login.packetSize == 0) login.packetSize = 4096;
    // Example: 100 becomes 512 and 65536 becomes 32767.
    login.packetSize = std::clamp<std::uint32_t>(login.packetSize, kMinPacketSize, kMaxPacketSize);
    const std::uint8_t* password = nullptr;
    std::size_t passwordSize = 0;
    // The pairs sit at fixed offsets of the fixed part. The password is read as raw bytes because
    // it must be unscrambled before decoding. && stops at the first bad field, and any failure
    // rejects the whole login.
    bool ok = textField(payload, 36, login.hostName) && textField(payload, 40, login.userName) &&
              stringField(payload, 44, password, passwordSize) &&
              textField(payload, 48, login.appName) && textField(payload, 52, login.serverName) &&
              textField(payload, 68, login.database);
    if (!ok) {
        error = "LOGIN7 string outside the packet";
        return std::nullopt;
    }
    login.password = unscramblePassword(password, passwordSize);
    return login;
}

}  // namespace standin::tds
