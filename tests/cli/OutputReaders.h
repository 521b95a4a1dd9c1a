#pragma once
// Readers of qingku-cli's output for the tests, written apart from the program's
// writers. Qt-free.
// ParseJson: strict (RFC 8259); the whole text must be one JSON value, strings come
// back as UTF-8 with their escapes resolved.
// ParseCsv: RFC 4180 lines ended by CR LF, quoted fields with doubled quotes.
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qk::test {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>,
                 std::shared_ptr<JsonObject>>
        data;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(data); }
    const std::string& text() const { return std::get<std::string>(data); }
    const JsonArray& array() const { return *std::get<std::shared_ptr<JsonArray>>(data); }
    const JsonObject& object() const { return *std::get<std::shared_ptr<JsonObject>>(data); }
    const JsonValue& at(const std::string& key) const { return object().at(key); }
};

// False with a reason (and the byte offset) when the text is not valid JSON.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

// False with a reason when a line does not end in CR LF or a quote is misplaced.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows,
              std::string& error);

}  // namespace qk::test
