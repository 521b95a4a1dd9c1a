// qingku-cli: the catalogue of the ERP's SQL Server from a command line.
#include "cli/CliMain.h"
#include "cli/Console.h"

int main(int argc, char** argv) {
    qk::cli::InitConsole();
    return qk::cli::ToInt(qk::cli::RunCli(qk::cli::Utf8Arguments(argc, argv)));
}
