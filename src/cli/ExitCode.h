#pragma once
// The exit codes of qingku-cli, which scripts test.
namespace qk::cli {

enum class ExitCode : int {
    Success = 0,        // done
    Failed = 1,         // the server refused a statement (a row failed, the catalogue did not load)
    BadUsage = 2,       // wrong arguments, or a type, account or row the server does not list
    CannotConnect = 3,  // no connection or login, or the server's facts could not be read
    Refused = 4,        // protected database, changed plan, confirmation declined
};

inline int ToInt(ExitCode code) {
    return static_cast<int>(code);
}

}  // namespace qk::cli
