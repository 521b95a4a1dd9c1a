#pragma once
// The program's streams: data to stdout, messages to stderr, both UTF-8 (wide console
// output on a Windows console); the password prompt without echo; the arguments as
// UTF-8. One implementation per platform (ConsolePosix.cpp, ConsoleWindows.cpp).
#include <string>
#include <string_view>
#include <vector>

namespace qk::cli {

enum class Stream { Out, Err };

// Sets the streams up once at the start (binary mode and code pages on Windows).
void InitConsole();

// The command line after the program name, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

void Write(Stream stream, std::string_view utf8);
// Messages on stderr, one per line: each line of the text (empty ones left out).
void Message(std::string_view utf8);

bool IsTerminal(Stream stream);
bool StdinIsTerminal();

enum class SecretResult { Read, Cancelled, Failed };
// Shows the prompt on stderr and reads one line from the terminal without echo
// (Ctrl-C or Ctrl-D on an empty line cancels). Only for a terminal on stdin.
SecretResult ReadSecret(const std::string& prompt, std::string& secret);

// Shows the prompt on stderr and reads one line from stdin (with echo), without its
// line break. False at the end of the input.
bool ReadLine(const std::string& prompt, std::string& line);

// An environment variable as UTF-8; false when it is not set.
bool EnvironmentValue(const std::string& name, std::string& value);

}  // namespace qk::cli
