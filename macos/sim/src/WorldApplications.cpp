// The world's applications: launching, quitting and relaunching them, their windows, and what the
// workspace posts about them.

#include "macos/sim/SystemNotifications.hpp"
#include "macos/sim/World.hpp"

#include <algorithm>
#include <vector>

namespace sim {

void World::postWorkspace(const char* name, const std::shared_ptr<Process>& process) {
    // The workspace's launch and termination notifications leave agent applications out.
    if ((process && process->isAgent()) || !notificationCenters_) return;
    cf::Value::Dictionary userInfo;
    userInfo[notification::applicationKey] = cf::Value(cf::Value::ObjectRef(process));
    notificationCenters_->postOnWorkspaceCenter(name, std::move(userInfo));
}

std::shared_ptr<const Process> World::launchApplication(ProcessSpec spec) {
    auto behaviour = spec.behaviour;
    auto content = std::make_pair(spec.statusItems, spec.windows);
    ProcessSpec remembered = spec;
    auto process = processes_.launch(std::move(spec));
    launchSpecs_[process->pid()] = std::move(remembered);
    behaviours_[process->pid()] = std::move(behaviour);
    pendingContent_[process->pid()] = std::move(content);
    if (process->isFinishedLaunching() && !process->isTerminated()) {
        startApplication(process->pid());
        postWorkspace(notification::didLaunchApplication, process);
    }
    return process;
}

bool World::finishLaunching(ProcessID pid) {
    if (!processes_.finishLaunching(pid)) return false;
    startApplication(pid);
    postWorkspace(notification::didLaunchApplication, processes_.find(pid));
    return true;
}

bool World::quitApplication(ProcessID pid) {
    if (pid == processes_.selfPid()) return false;
    auto process = processes_.terminate(pid);
    if (!process) return false;
    stopApplication(pid);
    // A process id is never used again: what was kept to run or relaunch this process goes with
    // it, so that a world where applications come and go does not grow.
    launchSpecs_.erase(pid);
    behaviours_.erase(pid);
    pendingContent_.erase(pid);
    accessibilityCalls_.erase(pid);
    extrasMenuBarOwners_.erase(pid);
    std::erase_if(atAccessibilityCall_, [pid](const auto& entry) { return entry.first.first == pid; });
    postWorkspace(notification::didTerminateApplication, process);
    return true;
}

std::shared_ptr<const Process> World::relaunchApplication(ProcessID pid) {
    auto spec = launchSpecs_.find(pid);
    if (spec == launchSpecs_.end()) return nullptr;
    ProcessSpec again = spec->second;
    if (!quitApplication(pid)) return nullptr;
    again.pid.reset();
    again.finishedLaunching = true;
    again.terminated = false;
    return launchApplication(std::move(again));
}

void World::startApplication(ProcessID pid) {
    auto it = pendingContent_.find(pid);
    if (it == pendingContent_.end()) return;
    auto [items, windows] = std::move(it->second);
    pendingContent_.erase(it);
    DeferredLayout batch(*this);
    for (auto& spec : items) addStatusItem(pid, std::move(spec));
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) openWindow(pid, *w);
}

void World::stopApplication(ProcessID pid) {
    std::vector<StatusItemID> gone;
    for (const auto& [id, item] : statusItems_)
        if (item.owner == pid) gone.push_back(id);
    if (openMenu_) {
        const auto* item = statusItem(openMenu_->item);
        if (item && item->owner == pid) closeMenus();
    }
    if (const auto* w = openPopover_ ? windows_.find(openPopover_->window) : nullptr; w && w->owner == pid)
        closePopover();
    for (auto id : gone) forgetStatusItem(id);
    std::vector<WindowNumber> windows;
    for (const Window* w : windows_.ordered())
        if (w->owner == pid) windows.push_back(w->number);
    for (auto number : windows) windows_.destroy(number);
    relayout();
}

const ApplicationBehaviour* World::behaviourOf(ProcessID pid) const {
    auto it = behaviours_.find(pid);
    return it == behaviours_.end() ? nullptr : &it->second;
}

WindowNumber World::openWindow(ProcessID owner, const WindowSpec& spec) { return windows_.create(owner, spec); }

void World::closeWindow(WindowNumber number) {
    if (openMenu_ && openMenu_->windows.front() == number) closeMenus();
    if (openMenu_) {
        const auto& windows = openMenu_->windows;
        if (auto it = std::find(windows.begin(), windows.end(), number); it != windows.end())
            followMenuTracking(openMenu_->tracking.submenusGone(static_cast<std::size_t>(it - windows.begin())));
    }
    if (openPopover_ && openPopover_->window == number) closePopover();
    windows_.destroy(number);
}

ProcessID World::reportedOwner(const Window& window) const {
    if (!statusWindowsOwnedByControlCenter_ || !statusItemForWindow(window.number)) return window.owner;
    for (const auto& process : processes_.listed()) {
        if (process->bundleIdentifier() == "com.apple.controlcenter" && !process->isTerminated()) return process->pid();
    }
    return window.owner;
}

bool World::setHidden(ProcessID pid, bool hidden) { return processes_.setHidden(pid, hidden); }

bool World::activate(const Process& process, std::uint32_t options) { return processes_.activate(process, options); }

bool World::unhide(const Process& process) { return processes_.unhide(process); }

}  // namespace sim
