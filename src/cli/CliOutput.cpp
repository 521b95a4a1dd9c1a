/*
 * Turns a catalogue grid into a Listing and renders it as an aligned table, CSV or JSON for the
 * command line. ListingFromGrid takes the header and rows and drops each row's first column. The
 * table formatter measures cells with DisplayWidth, which decodes UTF-8, counts wide East Asian
 * characters as two columns and combining marks as none, so columns of Chinese text line up.
 * JsonString and the CSV field quoting escape each cell for their own format.
 */
#include "cli/CliOutput.h"

#include <algorithm>
#include <cstdio>

#include "text/Utf.h"

namespace qk::cli {
namespace {

// Both bounds are inclusive. The tables below must stay sorted by first and must not overlap,
// because inRanges relies on a binary search.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Wide (W) and Fullwidth (F) blocks, the emoji among them included.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks, zero-width spaces and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// upper_bound finds the first range starting after cp, so only the range before it can hold cp.
// For 0x4E2D it lands on {0xA000,…} and checks {0x4E00,0x9FFF}, giving true; any cp below the
// first range leaves it at the start and gives false.
template <size_t N>
bool inRanges(const Range (&ranges)[N], char32_t cp) {
    const Range* end = ranges + N;
    const Range* it = std::upper_bound(
        ranges, end, cp, [](char32_t value, const Range& r) { return value < r.first; });
    return it != ranges && cp <= (it - 1)->last;
}

// Zero-width ranges are tested first; every code point outside both tables, control characters
// included, counts as one column.
int charWidth(char32_t cp) {
    if (inRanges(kZeroWidth, cp)) return 0;
    return inRanges(kWide, cp) ? 2 : 1;
}

// One line per cell: control characters as escapes.
std::string escapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Works byte by byte: bytes at or above 0x80 are copied, so UTF-8 sequences stay whole, while
    // a byte such as 0x1B becomes the four characters \x1b.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool isPlaceholderRow(const std::vector<std::string>& row) {
    return std::all_of(row.begin(), row.end(),
                       [](const std::string& cell) { return cell.empty(); });
}

// Quotes a field only when it holds a comma, quote, CR or LF, and doubles each quote: a"b becomes
// "a""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void appendCsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += csvField(fields[i]);
    }
    // Each record ends in CRLF, the last one included.
    out += "\r\n";
}

}  // namespace

// The first grid row is the header, and withoutTick drops each row's first column, the selection
// column.
Listing ListingFromGrid(const catalogue::Grid& grid) {
    Listing listing;
    // With no rows at all there is not even a header, so columns stay empty too.
    if (grid.rows.empty()) return listing;
    const auto withoutTick = [](const std::vector<std::string>& row) {
        return row.empty() ? row : std::vector<std::string>(row.begin() + 1, row.end());
    };
    listing.columns = withoutTick(grid.rows.front());
    // An empty result leaves exactly one empty row; a real row always has a state.
    const bool onlyPlaceholder = grid.rows.size() == 2 && isPlaceholderRow(grid.rows[1]);
    if (onlyPlaceholder) return listing;
    for (size_t r = 1; r < grid.rows.size(); ++r) listing.rows.push_back(withoutTick(grid.rows[r]));
    return listing;
}

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) width += charWidth(text::decodeUtf8(utf8, i));
    return width;
}

std::string PadRight(std::string_view utf8, int width) {
    std::string out(utf8);
    // Text already as wide as width, or wider, comes back unchanged; nothing is cut.
    out.append(static_cast<size_t>(std::max(0, width - DisplayWidth(utf8))), ' ');
    return out;
}

std::string FormatTable(const Listing& listing) {
    const size_t columns = listing.columns.size();
    std::vector<std::vector<std::string>> lines;
    lines.reserve(listing.rows.size() + 1);
    // The header row is not passed through escapeControls, unlike the data cells.
    lines.push_back(listing.columns);
    for (const auto& row : listing.rows) {
        std::vector<std::string> cells;
        for (size_t c = 0; c < columns; ++c)
            cells.push_back(escapeControls(c < row.size() ? row[c] : ""));
        lines.push_back(std::move(cells));
    }
    std::vector<int> widths(columns, 0);
    for (const auto& line : lines)
        for (size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], DisplayWidth(line[c]));
    std::vector<std::string> rule;
    for (int width : widths) rule.emplace_back(static_cast<size_t>(width), '-');
    // The dash rule is inserted after the widths are measured, so its own length never widens a
    // column.
    lines.insert(lines.begin() + 1, rule);

    std::string out;
    for (const auto& line : lines) {
        std::string text;
        for (size_t c = 0; c < columns; ++c) {
            // The last column is not padded, and the trailing-space trim below removes any padding
            // left when the final cells are empty.
            if (c + 1 == columns) {
                text += line[c];
            } else {
                text += PadRight(line[c], widths[c]);
                text += "  ";
            }
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text;
        out += '\n';
    }
    return out;
}

std::string FormatCsv(const Listing& listing) {
    std::string out;
    appendCsvLine(out, listing.columns);
    // Rows are written as they are, without filling short ones out to the header's length.
    for (const auto& row : listing.rows) appendCsvLine(out, row);
    return out;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = text::decodeUtf8(utf8, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (cp < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
                    out += hex;
                } else {
                    text::appendUtf8(out, cp);
                }
        }
    }
    return out + "\"";
}

std::string FormatListJson(const Listing& listing, const std::string& type,
                           const std::string* account) {
    // A null account is written as JSON null. Each row becomes an object keyed by column name,
    // with missing cells as empty strings.
    std::string out = "{\"type\": " + JsonString(type) +
                      ", \"account\": " + (account ? JsonString(*account) : std::string("null")) +
                      ",\n \"columns\": [";
    for (size_t c = 0; c < listing.columns.size(); ++c)
        out += (c ? ", " : "") + JsonString(listing.columns[c]);
    out += "],\n \"rows\": [";
    for (size_t r = 0; r < listing.rows.size(); ++r) {
        out += r ? ",\n  {" : "\n  {";
        const auto& row = listing.rows[r];
        for (size_t c = 0; c < listing.columns.size(); ++c) {
            out += (c ? ", " : "") + JsonString(listing.columns[c]) + ": " +
                   JsonString(c < row.size() ? row[c] : "");
        }
        out += "}";
    }
    // An empty listing closes as "rows": []}, while a non-empty one puts the closing bracket on
    // its own line.
    out += listing.rows.empty() ? "]}\n" : "\n ]}\n";
    return out;
}

}  // namespace qk::cli
