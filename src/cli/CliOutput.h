#pragma once
// What qingku-cli writes to stdout: a catalogue as an aligned table, CSV or JSON.
// Pure text functions over UTF-8; nothing here writes anywhere.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"

namespace qk::cli {

// A catalogue as the command line shows it: the grid's columns without the tick
// column "选择", and its data rows without the empty row an empty result leaves.
struct Listing {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

Listing ListingFromGrid(const catalogue::Grid& grid);

// Columns a terminal gives the text: East Asian wide and fullwidth characters count
// two, combining marks none, every other character one.
int DisplayWidth(std::string_view utf8);
// The text followed by blanks up to `width` display columns.
std::string PadRight(std::string_view utf8, int width);

// Header, a rule of "-" under each column, then the rows; columns two blanks apart,
// the last one not padded. Tabs, line breaks and other control characters in a cell
// show as escapes ("\t", "\n", "\x1b") so that every row stays one line.
std::string FormatTable(const Listing& listing);

// RFC 4180: a header line and one line per row, lines ended by CR LF; a field with a
// comma, a quote, CR or LF stands in quotes with its quotes doubled.
std::string FormatCsv(const Listing& listing);

// A JSON string literal: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 become U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view utf8);

// {"type": …, "account": … or null, "columns": [...], "rows": [{column: value, …}, …]}
// with one row object per line.
std::string FormatListJson(const Listing& listing, const std::string& type,
                           const std::string* account);

}  // namespace qk::cli
