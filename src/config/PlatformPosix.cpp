/*
 * POSIX versions of the platform hooks. They read the executable path from /proc/self/exe and
 * convert GB18030 bytes to UTF-8 through iconv. There is no registry here. They also give the host
 * name and find the documents folder from the XDG user-dirs file. Each function works on its own
 * and keeps no state between calls.
 */
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "config/detail/Platform.h"
#include "config/detail/Utf8.h"

namespace qk::config::detail {

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink does not add a terminator and truncates without an error. A length equal to the
        // buffer size may be cut short, so the buffer is doubled and the call repeated.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// Converts as much as iconv accepts; returns false at a byte it rejects.
bool convertRun(iconv_t cd, const char*& in, std::size_t& inLeft, std::string& out) {
    char chunk[1024];
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        // iconv advances in and inLeft past every byte it converted. Any output it wrote is
        // appended before errors are checked.
        const std::size_t rc = ::iconv(cd, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        // E2BIG only means the chunk is full, so the loop goes on. Any other error stops here,
        // with in pointing at the rejected byte.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string localCodePageToUtf8(std::string_view bytes) {
    std::string out;
    const iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    // Without iconv, ASCII bytes are kept and every other byte becomes U+FFFD.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (const char c : bytes) {
            appendUtf8(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c)
                                                                 : kReplacementChar);
        }
        return out;
    }
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    // For each rejected byte this emits one U+FFFD, skips that byte, resets the conversion state
    // and resumes. A truncated sequence at the end is skipped one byte at a time in the same way.
    while (!convertRun(cd, in, inLeft, out)) {
        appendUtf8(out, kReplacementChar);
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return out;
}

bool registryKeyExists(const std::string&, RegistryRoot) {
    // Without a registry, no key exists.
    return false;
}

std::string computerName() {
    char buffer[256] = {};
    // The buffer is zeroed and the call is given one byte less, so the text stays terminated even
    // if the name is truncated.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return {};
    }
    std::string name(buffer);
    // Example: "host.local" gives "host".
    return name.substr(0, name.find('.'));
}

namespace {

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a quoted "$HOME/…" or an
// absolute path; "" when the file does not set it.
std::string xdgDocuments(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // A missing file fails the first getline, so the result is "".
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        if (value.size() < 2 || value.front() != '"') continue;
        // This takes the text up to the next quote; without a closing quote, the rest of the line
        // is taken. Example: "$HOME/Docs/" with home "/home/u" gives "/home/u/Docs".
        value = value.substr(1, value.find('"', 1) - 1);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // A value that is not absolute is skipped, and the search goes on with later lines.
        // Trailing slashes are removed, but "/" alone is kept.
        if (value.empty() || value.front() != '/') continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return {};
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string documentsFolder() {
    const std::string home = environment("HOME");
    if (home.empty()) return {};
    std::string configHome = environment("XDG_CONFIG_HOME");
    // This is the XDG default when the variable is unset or empty.
    if (configHome.empty()) configHome = home + "/.config";
    const std::string documents = xdgDocuments(configHome + "/user-dirs.dirs", home);
    // The fallback is used without checking that the folder exists.
    return documents.empty() ? home + "/Documents" : documents;
}

}  // namespace qk::config::detail
