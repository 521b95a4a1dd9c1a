// The platform of a computer without Windows services: no service is ever found, so
// the procedures run nothing.
#include <chrono>
#include <thread>

#include "services/ServicePlatform.h"

namespace qk::services {
namespace {

class NoServicePlatform final : public ServicePlatform {
public:
    std::optional<ServiceInfo> findByDisplayName(const std::string&, std::string&) override {
        return std::nullopt;
    }
    bool runHidden(const std::string&, std::string& error) override {
        error = "There are no services to control on this system.";
        return false;
    }
    void sleepMilliseconds(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

ServicePlatform& SystemServicePlatform() {
    static NoServicePlatform platform;
    return platform;
}

}  // namespace qk::services
