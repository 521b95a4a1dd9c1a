/*
 * Turns a DatabaseImage into bytes and back: a mark and table count, then each table's name,
 * definition and rows, then the three catalogue row sets, in the same fixed order on both sides. A
 * row set carries its column names and row count, and every value is a one-byte tag followed by
 * its payload. Decoding fails on a wrong mark, an unknown tag, a count above the bound, a short
 * read or leftover bytes.
 */
#include "engine/BackupImage.h"

#include <cstring>

#include "engine/Binary.h"

namespace standin {
namespace {

constexpr std::uint32_t kImageMark = 0x474D4951;  // "QIMG"
// Bounds that no real image reaches; a damaged count beyond them ends the decoding.
constexpr std::uint32_t kMaxCount = 1u << 26;

// These tag numbers are written into every image, so renumbering one makes existing images
// unreadable.
enum Tag : std::uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

void writeValue(binary::Writer& out, const ImageValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        out.u8(Integer);
        out.i64(*number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        // A double goes out as its raw bit pattern, so it comes back exactly, negative zero and
        // NaN payloads included.
        std::uint64_t bits = 0;
        std::memcpy(&bits, real, sizeof bits);
        out.u8(Real);
        out.u64(bits);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        out.u8(Text);
        out.text(*text);
    } else if (const auto* blob = std::get_if<ImageBlob>(&value)) {
        // A blob is written just like text and is told apart from it only by its tag.
        out.u8(Blob);
        out.text(blob->bytes);
    } else {
        out.u8(Null);
    }
}

bool readValue(binary::Reader& in, ImageValue& value) {
    std::uint8_t tag = 0;
    if (!in.u8(tag)) return false;
    switch (tag) {
        case Null: value = std::monostate{}; return true;
        case Integer: {
            std::int64_t number = 0;
            if (!in.i64(number)) return false;
            value = number;
            return true;
        }
        case Real: {
            std::uint64_t bits = 0;
            if (!in.u64(bits)) return false;
            double real = 0;
            std::memcpy(&real, &bits, sizeof real);
            value = real;
            return true;
        }
        case Text: {
            std::string text;
            if (!in.text(text)) return false;
            value = std::move(text);
            return true;
        }
        case Blob: {
            ImageBlob blob;
            if (!in.text(blob.bytes)) return false;
            value = std::move(blob);
            return true;
        }
        default: return false;
    }
}

void writeRows(binary::Writer& out, const ImageRows& rows) {
    out.u32(static_cast<std::uint32_t>(rows.columns.size()));
    for (const std::string& column : rows.columns) out.text(column);
    out.u32(static_cast<std::uint32_t>(rows.rows.size()));
    // Rows carry no length of their own: each must hold exactly as many values as there are
    // columns, because readRows reads the column count of values for every row.
    for (const auto& row : rows.rows) {
        for (const ImageValue& value : row) writeValue(out, value);
    }
}

bool readRows(binary::Reader& in, ImageRows& rows) {
    std::uint32_t columnCount = 0, rowCount = 0;
    if (!in.u32(columnCount) || columnCount > kMaxCount) return false;
    rows.columns.resize(columnCount);
    for (std::string& column : rows.columns) {
        if (!in.text(column)) return false;
    }
    if (!in.u32(rowCount) || rowCount > kMaxCount) return false;
    rows.rows.clear();
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        std::vector<ImageValue> row(columnCount);
        for (ImageValue& value : row) {
            if (!readValue(in, value)) return false;
        }
        rows.rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace

std::string encodeImage(const DatabaseImage& image) {
    binary::Writer out;
    out.u32(kImageMark);
    out.u32(static_cast<std::uint32_t>(image.tables.size()));
    for (const ImageTable& table : image.tables) {
        out.text(table.name);
        out.text(table.definition);
        writeRows(out, table.data);
    }
    writeRows(out, image.objects);
    writeRows(out, image.columns);
    writeRows(out, image.references);
    return out.take();
}

bool decodeImage(const std::string& bytes, DatabaseImage& image) {
    binary::Reader in(bytes);
    std::uint32_t mark = 0, tableCount = 0;
    // The mark is checked before image is reset, so bytes that are no image leave the caller's
    // image untouched; a failure further on leaves it partly filled.
    if (!in.u32(mark) || mark != kImageMark || !in.u32(tableCount) || tableCount > kMaxCount) {
        return false;
    }
    image = DatabaseImage{};
    for (std::uint32_t t = 0; t < tableCount; ++t) {
        ImageTable table;
        if (!in.text(table.name) || !in.text(table.definition) || !readRows(in, table.data)) {
            return false;
        }
        image.tables.push_back(std::move(table));
    }
    // atEnd refuses trailing bytes, so an image with anything appended after the reference rows
    // does not decode.
    return readRows(in, image.objects) && readRows(in, image.columns) &&
           readRows(in, image.references) && in.atEnd();
}

}  // namespace standin
