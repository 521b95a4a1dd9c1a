#pragma once
// What a backup set holds of one database: its tables with their rows and its catalogue
// rows (sysobjects, syscolumns, sysreferences), as plain values that survive a round trip
// through bytes. Catalogue::exportImage fills it, Catalogue::importImage brings it back.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace standin {

struct ImageBlob {
    std::string bytes;
};
// NULL, integer, real, text, blob: SQLite's storage classes.
using ImageValue = std::variant<std::monostate, std::int64_t, double, std::string, ImageBlob>;

struct ImageRows {
    std::vector<std::string> columns;
    std::vector<std::vector<ImageValue>> rows;
};

struct ImageTable {
    std::string name;        // the T-SQL name, as created
    std::string definition;  // the SQLite column list "( … )" of its CREATE TABLE
    ImageRows data;
};

struct DatabaseImage {
    std::vector<ImageTable> tables;
    ImageRows objects;     // _sysobjects rows of the database
    ImageRows columns;     // _syscolumns rows
    ImageRows references;  // _sysreferences rows
};

std::string encodeImage(const DatabaseImage& image);
// False when the bytes are no image (damaged or cut).
bool decodeImage(const std::string& bytes, DatabaseImage& image);

}  // namespace standin
