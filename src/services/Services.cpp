/*
 * Carries out the service procedures through a ServicePlatform. Each call looks the service up by
 * its display name. Starting or stopping runs NET with the service's key name and then polls the
 * state until the wanted one appears. The overloads that take a platform do the work; the others
 * pass currentPlatform(), which is the platform set by UseServicePlatform or, when none is set,
 * SystemServicePlatform().
 */
#include "services/Services.h"

#include <optional>

namespace qk::services {
namespace {

// Not owned by this file; null means this computer's platform is used.
ServicePlatform* gPlatformOverride = nullptr;

ServicePlatform& currentPlatform() {
    return gPlatformOverride ? *gPlatformOverride : SystemServicePlatform();
}

// The platform's error replaces msg only when its text is non-empty, so a lookup that simply finds
// nothing leaves an earlier message in place.
std::optional<ServiceInfo> lookup(const std::string& name, std::string& msg,
                                  ServicePlatform& platform) {
    std::string error;
    std::optional<ServiceInfo> found = platform.findByDisplayName(name, error);
    if (!error.empty()) msg = error;
    return found;
}

// Runs "cmd /c NET <verb> \"<key name>\"" and waits for the wanted state text.
bool controlService(const std::string& name, const char* verb, const char* wantedState,
                    std::string& msg, ServicePlatform& platform) {
    // A missing service returns here, before any command is run.
    const std::optional<ServiceInfo> service = lookup(name, msg, platform);
    if (!service) return false;
    std::string error;
    if (!platform.runHidden(std::string("cmd /c NET ") + verb + " \"" + service->keyName + "\"",
                            error)) {
        if (!error.empty()) msg = error;
        return false;
    }
    // NET's own outcome is never awaited; each check is a fresh lookup. A state never reached
    // costs 10 checks and 10 sleeps of 1000 ms, about 10 seconds, because a sleep also follows the
    // last check.
    for (int check = 0; check < kServiceChecks; ++check) {
        if (GetServiceState(name, msg, platform) == wantedState) return true;
        platform.sleepMilliseconds(kServiceCheckIntervalMs);
    }
    return false;
}

}  // namespace

std::string GetServiceState(const std::string& name, std::string& msg, ServicePlatform& platform) {
    const std::optional<ServiceInfo> service = lookup(name, msg, platform);
    if (!service) return {};
    // Only these two reported states are mapped; "Stop Pending" and any other state give "", which
    // matches neither wanted state.
    if (service->state == "Running") return "已启动";
    if (service->state == "Stopped") return "停止";
    return {};
}

bool ServiceExists(const std::string& name, std::string& msg, ServicePlatform& platform) {
    return lookup(name, msg, platform).has_value();
}

bool StartService(const std::string& name, std::string& msg, ServicePlatform& platform) {
    return controlService(name, "START", "已启动", msg, platform);
}

bool StopService(const std::string& name, std::string& msg, ServicePlatform& platform) {
    return controlService(name, "STOP", "停止", msg, platform);
}

std::string GetServiceState(const std::string& name, std::string& msg) {
    return GetServiceState(name, msg, currentPlatform());
}
bool ServiceExists(const std::string& name, std::string& msg) {
    return ServiceExists(name, msg, currentPlatform());
}
bool StartService(const std::string& name, std::string& msg) {
    return StartService(name, msg, currentPlatform());
}
bool StopService(const std::string& name, std::string& msg) {
    return StopService(name, msg, currentPlatform());
}

void UseServicePlatform(ServicePlatform* platform) {
    gPlatformOverride = platform;
}

}  // namespace qk::services
