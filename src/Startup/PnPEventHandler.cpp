#include "Startup/PnPEventHandler.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Startup/Disk/DiskConfigurationServer.h"
#include "Startup/DiskLevelServices.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDrive.h"
#include "Platform/Library.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"

#include <algorithm>

namespace Corvane {

namespace {

constexpr const char* kClassName = "PnPEventHandler";
constexpr UINT kClassStyle = 0x40000000u;

PnPEventHandler* gLiveHandler = nullptr;

// Keeps the keep-alive callbacks (which pump messages) from running while a
// device change is handled.
class KeepAliveBlock {
public:
    explicit KeepAliveBlock(CorvaneMgr& manager)
        : mKeepAlive(dynamic_cast<Tovra::Utilities::KeepAliveManager*>(manager.getObjectByName("KeepAliveManager")))
    {
        if (mKeepAlive != nullptr) {
            mKeepAlive->raiseActive();
        }
    }
    ~KeepAliveBlock()
    {
        if (mKeepAlive != nullptr) {
            mKeepAlive->lowerActive();
        }
    }
    KeepAliveBlock(const KeepAliveBlock&) = delete;
    KeepAliveBlock& operator=(const KeepAliveBlock&) = delete;

private:
    Tovra::Utilities::KeepAliveManager* mKeepAlive;
};

} // namespace

PnPEventHandler::PnPEventHandler(CorvaneMgr& manager)
    : mManager(&manager)
{
    Tovra::Core::TraceScope scope(kClassName, "ctor");
    gLiveHandler = this;
    HINSTANCE instance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass{};
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = &PnPEventHandler::windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassA(&windowClass);

    mWindow = CreateWindowExA(0, kWindowClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    mNotification = RegisterDeviceNotificationA(mWindow, &filter,
                                                DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
}

PnPEventHandler::~PnPEventHandler()
{
    Tovra::Core::TraceScope scope(kClassName, "dtor");
    if (gLiveHandler == this) {
        gLiveHandler = nullptr;
    }
    DestroyWindow(mWindow);
    UnregisterClassA(kWindowClassName, GetModuleHandleA(nullptr));
}

const char* PnPEventHandler::getName() const
{
    return kClassName;
}

PnPEventHandler* PnPEventHandler::getLive() noexcept
{
    return gLiveHandler;
}

LRESULT PnPEventHandler::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_DEVICECHANGE || message == WM_TIMER) && gLiveHandler != nullptr) {
        PnPEventHandler* handler = gLiveHandler;
        KeepAliveBlock block(*handler->mManager);
        if (message == WM_DEVICECHANGE) {
            handler->onDeviceChange();
        } else {
            handler->onTimer();
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool PnPEventHandler::mountIfReady(Tovra::Disk::DiskMounter& mounter,
                                   const std::shared_ptr<Tovra::Disk::DiskDrive>& drive)
{
    bool ready = false;
    mounter.mount(drive, true, 0, &ready);
    if (!ready) {
        mounter.dismount(drive, false);
    }
    return ready;
}

bool PnPEventHandler::findDiskServices(Tovra::Disk::DiskManagerNt*& diskManager, Tovra::Disk::DiskMounter*& mounter)
{
    diskManager = dynamic_cast<Tovra::Disk::DiskManagerNt*>(mManager->cachedDiskManager());
    if (diskManager == nullptr) {
        return false;
    }
    mounter = mManager->get<Tovra::Disk::DiskMounter>();
    return mounter != nullptr;
}

void PnPEventHandler::onDeviceChange()
{
    Tovra::Core::TraceScope scope(kClassName, "onDeviceChange");
    Tovra::Disk::DiskManagerNt* diskManager = nullptr;
    Tovra::Disk::DiskMounter* mounter = nullptr;
    if (!findDiskServices(diskManager, mounter)) {
        return;
    }
    DriveList arrived;
    DriveList removed;
    diskManager->scanDrives(arrived, removed, false);

    // A pending drive that arrives again as a new object is replaced by it.
    for (const auto& drive : arrived) {
        const auto id = drive->getUserInterfaceId();
        std::erase_if(mPendingDrives, [id](const std::shared_ptr<Tovra::Disk::DiskDrive>& pending) {
            return pending->getUserInterfaceId() == id;
        });
    }
    DriveList ready;
    for (const auto& drive : arrived) {
        if (mountIfReady(*mounter, drive)) {
            ready.push_back(drive);
        } else {
            mPendingDrives.push_back(drive);
        }
    }
    if (!ready.empty() || !removed.empty()) {
        mManager->notifyDiskConfigConsumers(ready, removed);
    }
    for (const auto& drive : removed) {
        mounter->dismount(drive, false);
    }
    if (mTimer == 0 && !mPendingDrives.empty()) {
        mTimer = SetTimer(mWindow, 0, kRetryPeriodMs, nullptr);
    }
}

void PnPEventHandler::onTimer()
{
    Tovra::Core::TraceScope scope(kClassName, "onTimer");
    Tovra::Disk::DiskManagerNt* diskManager = nullptr;
    Tovra::Disk::DiskMounter* mounter = nullptr;
    if (!findDiskServices(diskManager, mounter)) {
        return;
    }
    DriveList arrived;
    for (auto it = mPendingDrives.begin(); it != mPendingDrives.end();) {
        if (mountIfReady(*mounter, *it)) {
            arrived.push_back(*it);
            it = mPendingDrives.erase(it);
        } else {
            ++it;
        }
    }
    if (!arrived.empty()) {
        mManager->notifyDiskConfigConsumers(arrived, {});
    }
    if (mPendingDrives.empty() && mTimer != 0) {
        KillTimer(mWindow, mTimer);
        mTimer = 0;
    }
}

} // namespace Corvane
