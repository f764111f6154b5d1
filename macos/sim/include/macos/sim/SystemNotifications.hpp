#pragma once

#include "macos/CoreFoundation/Value.hpp"

#include <string>

namespace sim {

// The notifications the world posts when its configuration changes. AppKit publishes the same
// names under its own constants.
namespace notification {
// On the default centre, after a screen is added, removed, moved or reconfigured, or the focused
// screen changes.
inline constexpr const char* screenParametersChanged = "NSApplicationDidChangeScreenParametersNotification";
// On the workspace's centre, when an application has finished launching and after one has quit.
// Their user info carries the application under applicationKey.
inline constexpr const char* didLaunchApplication = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* didTerminateApplication = "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* applicationKey = "NSWorkspaceApplicationKey";
}  // namespace notification

// The notification centres the world posts to: the process's default centre and the workspace's
// own. The stand-in that keeps the centres fills this in and gives it to the world; a world
// without one posts nothing.
class NotificationCenters {
public:
    virtual ~NotificationCenters() = default;
    virtual void postOnDefaultCenter(const std::string& name) = 0;
    virtual void postOnWorkspaceCenter(const std::string& name, cf::Value::Dictionary userInfo) = 0;
};

}  // namespace sim
