#pragma once
// What the service procedures need from the operating system: finding a service
// by its display name, running a command line hidden without waiting, sleeping.
#include <optional>
#include <string>

namespace qk::services {

struct ServiceInfo {
    std::string state;    // as the system reports it: "Running", "Stopped", "Stop Pending" …
    std::string keyName;  // the service's own (key) name, which NET START/STOP takes
};

class ServicePlatform {
public:
    virtual ~ServicePlatform() = default;
    // The service whose display name equals displayName exactly (case-sensitive), or
    // none. A failed lookup returns none and puts the system's error text into error.
    virtual std::optional<ServiceInfo> findByDisplayName(const std::string& displayName,
                                                         std::string& error) = 0;
    // Starts the command line in a hidden window and returns without waiting for it.
    // A command line beginning with "cmd" runs the command interpreter of the system
    // folder (on Windows), never one found in the program's or the current folder.
    // False with the error text when it could not be started.
    virtual bool runHidden(const std::string& commandLine, std::string& error) = 0;
    virtual void sleepMilliseconds(int milliseconds) = 0;
};

// The platform of this computer. Where there are no Windows services, the lookup
// finds none and nothing is ever run.
ServicePlatform& SystemServicePlatform();

}  // namespace qk::services
