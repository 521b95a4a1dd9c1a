/*
 * Public wrappers that forward registry and computer-name queries to the platform hooks.
 */
#include "config/SystemInfo.h"

#include "config/detail/Platform.h"

namespace qk::config {

bool RegKeyExists(const std::string& keyPath, RegistryRoot root) {
    return detail::registryKeyExists(keyPath, root);
}

std::string GetComputerNameText() {
    return detail::computerName();
}

}  // namespace qk::config
