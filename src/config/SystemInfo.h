#pragma once
// Registry key tests and the computer name.
#include <string>

namespace qk::config {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

// True when the key (UTF-8 path below `root`) can be opened for query access.
// Uses the 32-bit registry view, the one the ERP's own components write to.
// Always false where there is no registry.
bool RegKeyExists(const std::string& keyPath, RegistryRoot root);

// The computer's NetBIOS name (Linux: the host name up to the first "."), or
// empty text.
std::string GetComputerNameText();

}  // namespace qk::config
