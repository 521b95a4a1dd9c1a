// BACKUP DATABASE and RESTORE: devices and WITH options are taken as written; which
// options exist on which server version is the engine's business.
#include "tsql/Parser.h"

namespace standin::tsql {

BackupDatabase Parser::parseBackup() {
    expectKeyword("BACKUP");
    // BACKUP LOG is refused with user error 50000 at severity 16 before DATABASE is checked, so
    // its text shows instead of a generic syntax error.
    if (isWord("LOG")) failWith(50000, 16, "SQL stand-in: BACKUP LOG is not supported.");
    expectKeyword("DATABASE");
    BackupDatabase backup;
    backup.database = parseDatabaseOperand();
    expectKeyword("TO");
    backup.devices = parseDevices();
    // A null `moves` means MOVE has no special form here and is parsed like any other NAME = value
    // option.
    if (acceptKeyword("WITH")) parseMediaOptions(backup.options, nullptr);
    return backup;
}

RestoreDatabase Parser::parseRestore() {
    expectKeyword("RESTORE");
    RestoreDatabase restore;
    // Exactly one of DATABASE name, VERIFYONLY, HEADERONLY or FILELISTONLY must follow; for the
    // DATABASE form `kind` stays at its default.
    if (acceptKeyword("DATABASE")) {
        restore.database = parseDatabaseOperand();
    } else if (acceptWord("VERIFYONLY")) {
        restore.kind = RestoreKind::VerifyOnly;
    } else if (acceptWord("HEADERONLY")) {
        restore.kind = RestoreKind::HeaderOnly;
    } else if (acceptWord("FILELISTONLY")) {
        restore.kind = RestoreKind::FileListOnly;
    } else {
        fail();
    }
    expectKeyword("FROM");
    restore.devices = parseDevices();
    if (acceptKeyword("WITH")) parseMediaOptions(restore.options, &restore.moves);
    return restore;
}

std::string Parser::parseDatabaseOperand() {
    // Variables are refused with error 137 (severity 15), as if undeclared, rather than with a
    // generic syntax error.
    if (cur().kind == TokenKind::Variable) {
        failWith(137, 15, "Must declare the scalar variable \"" + cur().text + "\".");
    }
    return expectIdentifier();
}

std::vector<std::string> Parser::parseDevices() {
    std::vector<std::string> devices;
    do {
        // Each device must be written as DISK = 'text'; `DISK='a.bak', DISK='b.bak'` yields two
        // entries in order.
        if (!acceptKeyword("DISK")) fail();
        expectSymbol("=");
        devices.push_back(expectText());
    } while (acceptSymbol(","));
    return devices;
}

void Parser::parseMediaOptions(std::vector<MediaOption>& options, std::vector<FileMove>* moves) {
    do {
        // Option names must be bare words, either keyword or identifier; a bracketed or quoted
        // name fails.
        if (cur().kind != TokenKind::Identifier && cur().kind != TokenKind::Keyword) fail();
        if (cur().quoted) fail();
        MediaOption option{cur().upper, std::nullopt};
        advance();
        if (option.name == "MOVE" && moves) {
            FileMove move;
            move.logicalName = expectText();
            expectKeyword("TO");
            move.path = expectText();
            moves->push_back(move);
            continue;
        }
        if (acceptSymbol("=")) {
            const Token& t = cur();
            // A value becomes an integer only if it is all digits and under 10 characters, so at
            // most 999999999 fits in the int64. Anything else must be a string literal: `STATS =
            // 1.5` fails in `expectText`.
            if (t.kind == TokenKind::Number &&
                t.text.find_first_not_of("0123456789") == std::string::npos && t.text.size() < 10) {
                option.value = static_cast<std::int64_t>(std::stoll(t.text));
                advance();
            } else {
                option.value = expectText();
            }
        }
        options.push_back(option);
    } while (acceptSymbol(","));
}

std::string Parser::expectText() {
    // Same variable check as `parseDatabaseOperand`, so `DISK = @path` reports error 137.
    if (cur().kind == TokenKind::Variable) {
        failWith(137, 15, "Must declare the scalar variable \"" + cur().text + "\".");
    }
    if (cur().kind != TokenKind::String) fail();
    std::string text = cur().text;
    advance();
    return text;
}

}  // namespace standin::tsql
