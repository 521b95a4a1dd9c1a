#pragma once
// A service platform for tests: services held in memory, commands recorded instead of
// run, sleeps counted instead of slept. A NET START/STOP command makes the service
// pass through its pending state and reach the wanted one after `checksToSettle`
// further lookups (or never, with a negative count).
#include <map>
#include <string>
#include <vector>

#include "services/ServicePlatform.h"

namespace qk::test {

class FakeServicePlatform : public services::ServicePlatform {
public:
    struct Service {
        std::string keyName;
        std::string state;       // "Running", "Stopped", "Stop Pending" …
        int checksToSettle = 2;  // lookups after a command before the state changes
    };

    void addService(const std::string& displayName, Service service) {
        services_[displayName] = std::move(service);
    }
    void failLookups(const std::string& error) { lookupError_ = error; }
    void failRuns(const std::string& error) { runError_ = error; }

    std::optional<services::ServiceInfo> findByDisplayName(const std::string& displayName,
                                                           std::string& error) override {
        ++lookups;
        if (!lookupError_.empty()) {
            error = lookupError_;
            return std::nullopt;
        }
        auto it = services_.find(displayName);
        if (it == services_.end()) return std::nullopt;
        settle(it->second);
        return services::ServiceInfo{it->second.state, it->second.keyName};
    }

    bool runHidden(const std::string& commandLine, std::string& error) override {
        if (!runError_.empty()) {
            error = runError_;
            return false;
        }
        commands.push_back(commandLine);
        for (auto& [name, service] : services_) {
            const std::string quotedKey = "\"" + service.keyName + "\"";
            if (commandLine == "cmd /c NET START " + quotedKey)
                begin(service, "Start Pending", "Running");
            if (commandLine == "cmd /c NET STOP " + quotedKey)
                begin(service, "Stop Pending", "Stopped");
        }
        return true;
    }

    void sleepMilliseconds(int milliseconds) override { sleeps.push_back(milliseconds); }

    const std::string& stateOf(const std::string& displayName) {
        return services_[displayName].state;
    }

    std::vector<std::string> commands;
    std::vector<int> sleeps;
    int lookups = 0;

private:
    struct Pending {
        std::string target;
        int remaining = 0;
    };

    void begin(Service& service, const std::string& pendingState, const std::string& target) {
        if (service.state == target) return;  // NET on a service already there changes nothing
        service.state = pendingState;
        pending_[&service] = {target, service.checksToSettle};
    }
    void settle(Service& service) {
        auto it = pending_.find(&service);
        if (it == pending_.end() || it->second.remaining < 0) return;
        if (it->second.remaining-- > 0) return;
        service.state = it->second.target;
        pending_.erase(it);
    }

    std::map<std::string, Service> services_;
    std::map<Service*, Pending> pending_;
    std::string lookupError_;
    std::string runError_;
};

}  // namespace qk::test
