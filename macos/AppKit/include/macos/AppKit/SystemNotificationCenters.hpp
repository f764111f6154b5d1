#pragma once

#include "macos/sim/SystemNotifications.hpp"

namespace ns {

// The centres the world posts its changes on, as the platform posts them: the screen parameters
// on the process's default centre, the applications' launches and quits on the workspace's.
// The simulated Mac gives one to its world.
class SystemNotificationCenters final : public sim::NotificationCenters {
public:
    void postOnDefaultCenter(const std::string& name) override;
    void postOnWorkspaceCenter(const std::string& name, cf::Value::Dictionary userInfo) override;
};

}  // namespace ns
