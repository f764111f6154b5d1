#include "macos/AppKit/SystemNotificationCenters.hpp"

#include "macos/AppKit/Workspace.hpp"
#include "macos/Foundation/NotificationCenter.hpp"

#include <utility>

namespace ns {

void SystemNotificationCenters::postOnDefaultCenter(const std::string& name) {
    NotificationCenter::defaultCenter().post(name);
}

void SystemNotificationCenters::postOnWorkspaceCenter(const std::string& name, cf::Value::Dictionary userInfo) {
    Workspace::shared().notificationCenter().post(Notification{name, 0, std::move(userInfo)});
}

}  // namespace ns
