/*
 * Builds the client-side bytes of a TDS handshake and request prefix: a pre-login option table, a
 * LOGIN7 record and an ALL_HEADERS block. Each is returned as a payload, ready to be split into
 * packets by the caller. preLoginOption reads a table of the same layout back. Offsets in both
 * tables count from the start of the payload, which is why each builder fixes the size of its
 * leading part before appending data.
 */
#include "standin_tds/PacketBuilders.h"

namespace standin::testing {

using tds::ByteWriter;

// The five options get tokens 0 to 4 in this order; the second one carries the requested
// encryption byte.
Bytes buildPreLoginRequest(std::uint8_t encryption) {
    const Bytes values[] = {{12, 0, 0, 0, 0, 0}, {encryption}, {'M', 0}, {1, 2, 3, 4}, {0}};
    // Each entry is a token, a 2-byte offset and a 2-byte length, and one 0xFF byte ends the
    // table: 5*5+1 = 26, so the first value starts at offset 26.
    const std::size_t tableSize = std::size(values) * 5 + 1;
    ByteWriter table, data;
    std::uint8_t token = 0;
    for (const auto& value : values) {
        table.u8(token++);
        // Offset and length are big-endian here, unlike the little-endian LOGIN7 fields.
        table.u16be(static_cast<std::uint16_t>(tableSize + data.size()));
        table.u16be(static_cast<std::uint16_t>(value.size()));
        data.raw(value);
    }
    table.u8(0xFF);
    table.raw(data.bytes());
    return table.take();
}

Bytes preLoginOption(const Bytes& table, std::uint8_t token) {
    // Walks 5-byte entries until 0xFF or the end of the bytes, and returns the value of the first
    // entry with a matching token; a missing token gives empty bytes.
    for (std::size_t at = 0; at + 5 <= table.size() && table[at] != 0xFF; at += 5) {
        if (table[at] != token) continue;
        const std::size_t offset = (table[at + 1] << 8) | table[at + 2];
        const std::size_t length = (table[at + 3] << 8) | table[at + 4];
        return Bytes(table.begin() + offset, table.begin() + offset + length);
    }
    return {};
}

namespace {

// The password field is sent with each UTF-16LE byte nibble-swapped and XORed with 0xA5. For
// example, 0x53 becomes 0x35 ^ 0xA5 = 0x90.
Bytes scrambled(const std::string& password) {
    Bytes bytes = tds::utf8ToUtf16leBytes(password);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(((byte << 4) | (byte >> 4)) ^ 0xA5);
    return bytes;
}

}  // namespace

Bytes buildLogin7(const Login7Fields& fields) {
    struct Text {
        Bytes bytes;
        std::size_t chars;
    };
    // Lengths in the offset table count UTF-16 code units, hence the byte count divided by 2.
    auto text = [](const std::string& value) {
        Bytes bytes = tds::utf8ToUtf16leBytes(value);
        return Text{bytes, bytes.size() / 2};
    };
    // Order matters: each string takes the next offset/length slot. The password length is counted
    // on the plain text because scrambling keeps the byte count.
    const Text strings[] = {
        text(fields.host),
        text(fields.user),
        Text{scrambled(fields.password), tds::utf8ToUtf16(fields.password).size()},
        text(fields.app),
        text(fields.server),
        text(""),
        text("ODBC"),
        text(""),
        text(fields.database)};
    ByteWriter fixed, data;
    // This must equal the bytes written to fixed before data is appended: 36 header bytes, nine
    // 4-byte slots, a 6-byte client id and four 4-byte fields, so 36+36+6+16 = 94.
    const std::size_t fixedSize = 94;
    fixed.u32le(0);  // total length, filled below
    fixed.u32le(fields.version);
    fixed.u32le(fields.packetSize);
    for (int i = 0; i < 5; ++i)
        fixed.u32le(0);  // program version, pid, connection id, flags, time zone
    fixed.u32le(0x0804);
    for (const auto& s : strings) {
        fixed.u16le(static_cast<std::uint16_t>(fixedSize + data.size()));
        fixed.u16le(static_cast<std::uint16_t>(s.chars));
        data.raw(s.bytes);
    }
    fixed.raw(Bytes(6, 0).data(), 6);            // client id
    for (int i = 0; i < 3; ++i) fixed.u32le(0);  // SSPI, attach file, change password
    fixed.u32le(0);                              // long SSPI
    fixed.raw(data.bytes());
    Bytes out = fixed.take();
    const auto total = static_cast<std::uint32_t>(out.size());
    // Overwrites the placeholder written first with the little-endian total length.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(total >> (8 * i));
    return out;
}

Bytes withAllHeaders(const Bytes& body) {
    ByteWriter out;
    // 22 is this 4-byte total plus one 18-byte header: 4 length, 2 type, 8 descriptor and 4
    // request count.
    out.u32le(22);
    out.u32le(18);
    out.u16le(2);  // transaction descriptor header
    out.u64le(0);
    out.u32le(1);  // outstanding requests
    out.raw(body);
    return out.take();
}

}  // namespace standin::testing
