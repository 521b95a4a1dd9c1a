// The platform factory where no automation runtime exists: nothing can be created.
// The Windows build replaces this file with its COM implementation.
#include "erplogin/Automation.h"

namespace qk::erplogin {

std::shared_ptr<AutomationFactory> PlatformAutomationFactory() {
    return std::make_shared<NoAutomationFactory>();
}

}  // namespace qk::erplogin
