// Device-change handling: a hidden window registered for device
// notifications; on every device change the drives are enumerated again,
// new drives are mounted (retried each second until the system shows all
// their volumes) and the disk-configuration consumers are told which drives
// arrived and which left.
#pragma once

#include "Core/CorvaneObject.h"
#include "Platform/DeviceNotification.h"
#include "Platform/WindowMessages.h"

#include <memory>
#include <vector>

namespace Tovra::Disk {
class DiskDrive;
class DiskMounter;
class DiskManagerNt;
}

namespace Corvane {

class CorvaneMgr;

class PnPEventHandler : public CorvaneObject {
public:
    using DriveList = std::vector<std::shared_ptr<Tovra::Disk::DiskDrive>>;

    // The hidden window's class.
    static constexpr const char* kWindowClassName = "CorvaneHiddenWindow";
    static constexpr UINT kRetryPeriodMs = 1000;

    // Becomes the live handler; creates the hidden window and registers it
    // for device notifications. Failures leave a handler that receives no
    // messages.
    explicit PnPEventHandler(CorvaneMgr& manager);
    ~PnPEventHandler() override;

    // "PnPEventHandler"
    const char* getName() const override;

    void onDeviceChange();
    void onTimer();

    HWND getWindow() const noexcept { return mWindow; }
    HDEVNOTIFY getNotification() const noexcept { return mNotification; }
    const DriveList& getPendingDrives() const noexcept { return mPendingDrives; }
    // The running retry timer's id; 0 when none runs.
    UINT_PTR getTimer() const noexcept { return mTimer; }

    // The live handler, or null.
    static PnPEventHandler* getLive() noexcept;

private:
    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Mounts the drive and tells whether the system shows all its volumes;
    // a drive that is not ready is dismounted again.
    static bool mountIfReady(Tovra::Disk::DiskMounter& mounter, const std::shared_ptr<Tovra::Disk::DiskDrive>& drive);

    // The NT disk manager and the disk mounter; false when the disk manager
    // is of another kind (nothing is then done).
    bool findDiskServices(Tovra::Disk::DiskManagerNt*& diskManager, Tovra::Disk::DiskMounter*& mounter);

    CorvaneMgr* mManager;
    HWND mWindow = nullptr;
    HDEVNOTIFY mNotification = nullptr;
    DriveList mPendingDrives;
    UINT_PTR mTimer = 0;
};

} // namespace Corvane
