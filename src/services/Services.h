#pragma once
// Looking up, starting and stopping a service of this computer by its display name
// (the ERP's task service "V9TaskService"). Errors go into `msg`, the run's message
// text, when their description is not empty.
#include <string>

#include "services/ServicePlatform.h"

// <windows.h> defines StartService as a macro (StartServiceA/W). These procedures keep
// their own names; Windows code calling the system's function uses ::StartServiceW.
#ifdef StartService
#undef StartService
#endif

namespace qk::services {

inline constexpr int kServiceChecks = 10;             // state checks after NET START/STOP
inline constexpr int kServiceCheckIntervalMs = 1000;  // sleep between two checks

// "已启动" for a running service, "停止" for a stopped one, "" for any other state and
// for no such service.
std::string GetServiceState(const std::string& name, std::string& msg);
// True when a service with that display name exists.
bool ServiceExists(const std::string& name, std::string& msg);
// Runs "cmd /c NET START \"<key name>\"" hidden, then checks the state up to 10 times,
// one second apart. True as soon as the service is seen running; false when it is
// missing (no command is run, msg unchanged) or not running after the last check.
bool StartService(const std::string& name, std::string& msg);
// The same with NET STOP, waiting for "停止".
bool StopService(const std::string& name, std::string& msg);

// The same procedures on a given platform (tests use a fake one).
std::string GetServiceState(const std::string& name, std::string& msg, ServicePlatform& platform);
bool ServiceExists(const std::string& name, std::string& msg, ServicePlatform& platform);
bool StartService(const std::string& name, std::string& msg, ServicePlatform& platform);
bool StopService(const std::string& name, std::string& msg, ServicePlatform& platform);

// Makes the procedures without a platform argument use `platform` (null: this
// computer's again). For tests of callers such as the deletion driver.
void UseServicePlatform(ServicePlatform* platform);

}  // namespace qk::services
