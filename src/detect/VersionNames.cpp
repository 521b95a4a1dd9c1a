/*
 * Turns the server's product version and edition strings into display text. GetVersionName reads
 * the major version and build from the dotted product version and takes the first service-pack row
 * of that major whose first build does not exceed the build. An unknown major falls back to the
 * version text itself. GetEditionName maps a trimmed edition to its label by exact match.
 */
#include <array>
#include <string_view>

#include "detect/SqlVersion.h"

namespace qk::detect {
namespace {

struct ServicePackRow {
    long major;
    long firstBuild;  // the service pack applies from this build on
    const char* servicePack;
};

// Ordered by major, then by first build, highest first.
constexpr std::array<ServicePackRow, 11> kServicePacks{{
    {8, 2039, "SP4"},
    {8, 760, "SP3"},
    {8, 534, "SP2"},
    {8, 384, "SP1"},
    {8, 0, ""},
    {9, 4035, "SP3"},
    {9, 3042, "SP2"},
    {9, 2047, "SP1"},
    {9, 0, ""},
    {10, 2531, "SP1"},
    {10, 0, ""},
}};

struct EditionRow {
    std::string_view reported;
    const char* label;
};

constexpr std::array<EditionRow, 6> kEditions{{
    {"Desktop Engine", "MSDE"},
    {"Developer Edition", "开发版"},
    {"Enterprise Edition", "企业版"},
    {"Enterprise Evaluation Edition", "企业评估版"},
    {"Personal Edition", "个人版"},
    {"Standard Edition", "标准版"},
}};

const char* versionName(long major) {
    switch (major) {
        case 8: return "SQL Server 2000";
        case 9: return "SQL Server 2005";
        case 10: return "SQL Server 2008";
        default: return "";
    }
}

// The whole number at the start of `text` (leading blanks skipped), 0 when there is none.
long leadingNumber(std::string_view text) {
    std::size_t pos = text.find_first_not_of(' ');
    long value = 0;
    // The value < 1000000000 test stops reading digits before a long could overflow.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 1000000000; ++pos) {
        value = value * 10 + (text[pos] - '0');
    }
    return value;
}

// The build: the number between the second and the third "."; 0 without a third ".".
long buildNumber(std::string_view version) {
    // Without any ".", find returns npos, npos + 1 wraps to 0, and the second search finds nothing
    // either, so the build is 0.
    const std::size_t second = version.find('.', version.find('.') + 1);
    if (second == std::string_view::npos ||
        version.find('.', second + 1) == std::string_view::npos) {
        return 0;
    }
    return leadingNumber(version.substr(second + 1));
}

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string GetVersionName(const std::string& productVersion) {
    std::string version = productVersion;
    // The final "." gives a three-part version a third dot, so its build is read: "9.00.3042"
    // becomes "9.00.3042.", build 3042, SP2.
    if (!version.ends_with('.')) {
        version.push_back('.');
    }
    const long major = leadingNumber(version);
    const long build = buildNumber(version);
    const char* servicePack = "";
    for (const ServicePackRow& row : kServicePacks) {
        // Rows of each major run highest build first, so the first match is the highest service
        // pack that applies, and the row with build 0 always matches a known major and gives no
        // service pack.
        if (row.major == major && build >= row.firstBuild) {
            servicePack = row.servicePack;
            break;
        }
    }
    const std::string name = std::string(versionName(major)) + " " + servicePack;
    // An unknown major yields " ", which trims to empty, so "11.0.2100.60" comes back as
    // "11.0.2100.60.".
    return trimBlanks(name).empty() ? version : name;
}

std::string GetEditionName(const std::string& edition) {
    const std::string_view trimmed = trimBlanks(edition);
    for (const EditionRow& row : kEditions) {
        if (row.reported == trimmed) {
            return row.label;
        }
    }
    // Unmatched editions come back untrimmed, as reported.
    return edition;
}

}  // namespace qk::detect
