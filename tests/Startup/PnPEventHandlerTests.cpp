#include "Platform/DeviceEventSupport.h"
#include "Corvane/DiskDoubles.h"

#include "Startup/PnPEventHandler.h"
#include "Platform/DeviceNotification.h"
#include "Platform/WindowMessages.h"
#include "Hal/Timer/TimerWin32.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using Corvane::CorvaneMgr;
using Corvane::PnPEventHandler;
using CorvaneTest::events;
using CorvaneTest::makeDrive;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

int refuseEventSocket()
{
    errno = EACCES;
    return -1;
}


void sendEvent(const std::string& message)
{
    ASSERT_GE(Tovra::Testing::deviceEventSender(), 0);
    ASSERT_EQ(send(Tovra::Testing::deviceEventSender(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
}

// Dispatches every pending message; gives how many there were.
int pumpMessages()
{
    int count = 0;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
        ++count;
    }
    return count;
}

class PnPEventHandlerTest : public ::testing::Test {
protected:
    explicit PnPEventHandlerTest(Tovra::Platform::DeviceEventSocketOpener opener = &Tovra::Testing::openDeviceEventPair)
        : previousOpener(Tovra::Platform::setDeviceEventSocketOpener(opener))
    {
        events().clear();
        mgr.addObject(disks, false);
        mgr.addObject(mounter, false);
        handler = new PnPEventHandler(mgr);
        mgr.addObject(handler, false);
        events().clear();
    }
    ~PnPEventHandlerTest() override
    {
        mgr.shutdown();
        Tovra::Platform::setDeviceEventSocketOpener(previousOpener);
        if (Tovra::Testing::deviceEventSender() >= 0) {
            close(Tovra::Testing::deviceEventSender());
            Tovra::Testing::deviceEventSender() = -1;
        }
    }

    // A timer tick as the hidden window receives it.
    void tick()
    {
        MSG message{};
        message.hwnd = handler->getWindow();
        message.message = WM_TIMER;
        message.wParam = handler->getTimer();
        DispatchMessageA(&message);
    }

    Tovra::Platform::DeviceEventSocketOpener previousOpener;
    CorvaneTest::RecordingAbortServer abortServer;
    CorvaneMgr mgr{false};
    CorvaneTest::RecordingConsumer consumer{mgr};
    CorvaneTest::ScriptedDiskManager* disks = new CorvaneTest::ScriptedDiskManager;
    CorvaneTest::ScriptedMounter* mounter = new CorvaneTest::ScriptedMounter;
    PnPEventHandler* handler = nullptr;
};

TEST_F(PnPEventHandlerTest, SetsUpItsHiddenWindowAndRegistration)
{
    EXPECT_EQ(PnPEventHandler::getLive(), handler);
    EXPECT_TRUE(IsWindow(handler->getWindow()));
    EXPECT_NE(handler->getNotification(), nullptr);
    EXPECT_EQ(handler->getTimer(), 0u);
    EXPECT_STREQ(handler->getName(), "PnPEventHandler");
}

TEST_F(PnPEventHandlerTest, EveryKernelEventLeadsToOneEnumeration)
{
    // Arrival, departure and any other action alike; udev's own messages
    // are no device events.
    sendEvent(Tovra::Testing::deviceEventMessage({"add@/devices/virtual/block/loop7", "ACTION=add", "SUBSYSTEM=block"}));
    sendEvent(Tovra::Testing::deviceEventMessage({"change@/devices/virtual/block/loop7", "ACTION=change"}));
    sendEvent(Tovra::Testing::deviceEventMessage({"libudev", "\xfe\xed\xca\xfe"}));
    sendEvent(Tovra::Testing::deviceEventMessage({"remove@/devices/virtual/block/loop7", "ACTION=remove"}));
    EXPECT_EQ(pumpMessages(), 3);
    EXPECT_EQ(disks->enumerations, 3);
    EXPECT_THAT(events(), ElementsAre("scan:fixed", "scan:fixed", "scan:fixed"));
}

TEST_F(PnPEventHandlerTest, NoChangeTellsNoConsumer)
{
    handler->onDeviceChange();
    EXPECT_THAT(events(), ElementsAre("scan:fixed"));
    EXPECT_EQ(handler->getTimer(), 0u);
}

TEST_F(PnPEventHandlerTest, ReadyDriveIsReportedAtOnceAndRemovedDriveBeforeItsDismount)
{
    mounter->ready = {1};
    disks->script.push_back({{makeDrive(1)}, {}});
    disks->script.push_back({{}, {makeDrive(1), makeDrive(2)}});
    handler->onDeviceChange();
    handler->onDeviceChange();
    EXPECT_THAT(events(), ElementsAre("scan:fixed", "mount:1:0", "notify:+1 -", "scan:fixed",
                                      "notify:+ -1,2", "dismount:1", "dismount:2"));
    EXPECT_THAT(handler->getPendingDrives(), IsEmpty());
    EXPECT_EQ(handler->getTimer(), 0u);
}

TEST_F(PnPEventHandlerTest, DriveWithoutVisibleVolumesWaitsForTheTimer)
{
    disks->script.push_back({{makeDrive(1), makeDrive(2)}, {}});
    mounter->ready = {2};
    handler->onDeviceChange();
    EXPECT_THAT(events(), ElementsAre("scan:fixed", "mount:1:0", "dismount:1", "mount:2:0", "notify:+2 -"));
    ASSERT_EQ(handler->getPendingDrives().size(), 1u);
    const UINT_PTR timer = handler->getTimer();
    EXPECT_NE(timer, 0u);

    // The retry timer is not due at once; a tick while still not ready
    // dismounts again and reports nothing.
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, handler->getWindow(), WM_TIMER, WM_TIMER, PM_NOREMOVE));
    events().clear();
    tick();
    EXPECT_THAT(events(), ElementsAre("mount:1:0", "dismount:1"));
    EXPECT_EQ(handler->getTimer(), timer);

    // Visible now: reported once, the timer stops, later ticks do nothing.
    mounter->ready.insert(1);
    events().clear();
    tick();
    EXPECT_THAT(events(), ElementsAre("mount:1:0", "notify:+1 -"));
    EXPECT_THAT(handler->getPendingDrives(), IsEmpty());
    EXPECT_EQ(handler->getTimer(), 0u);
    EXPECT_FALSE(KillTimer(handler->getWindow(), timer));
    events().clear();
    tick();
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(PnPEventHandlerTest, DriveThatCannotBeMountedIsRetriedAtEveryTick)
{
    mounter->failing = {4};
    disks->script.push_back({{makeDrive(4)}, {}});
    handler->onDeviceChange();
    for (int i = 0; i < 3; ++i) {
        events().clear();
        tick();
        EXPECT_THAT(events(), ElementsAre("mount:4:0", "dismount:4"));
    }
    EXPECT_EQ(handler->getPendingDrives().size(), 1u);
    EXPECT_NE(handler->getTimer(), 0u);
}

TEST_F(PnPEventHandlerTest, PendingDriveArrivingAsNewObjectIsReplaced)
{
    auto first = makeDrive(3);
    disks->script.push_back({{first}, {}});
    handler->onDeviceChange();
    ASSERT_EQ(handler->getPendingDrives().size(), 1u);

    auto second = makeDrive(3);
    disks->script.push_back({{second}, {}});
    handler->onDeviceChange();
    ASSERT_EQ(handler->getPendingDrives().size(), 1u);
    EXPECT_EQ(handler->getPendingDrives().front(), second);

    mounter->ready = {3};
    events().clear();
    tick();
    EXPECT_THAT(events(), ElementsAre("mount:3:0", "notify:+3 -"));
}

TEST_F(PnPEventHandlerTest, NothingHappensWithoutAnNtDiskManager)
{
    ASSERT_TRUE(mgr.removeObject(disks));
    delete disks;
    disks = nullptr;
    ASSERT_TRUE(mgr.addObject(new CorvaneTest::EmptyDiskManager, false));
    handler->onDeviceChange();
    tick();
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(PnPEventHandlerTest, DestructionEndsTheWindowAndTheLiveHandler)
{
    const HWND window = handler->getWindow();
    ASSERT_TRUE(mgr.removeObject(handler));
    delete handler;
    handler = nullptr;
    EXPECT_EQ(PnPEventHandler::getLive(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    // The class went with it: a new handler registers it again.
    PnPEventHandler again(mgr);
    EXPECT_TRUE(IsWindow(again.getWindow()));
}

// A tick counter the test moves; every reading advances it by one, so that
// the timer's granularity can be measured.
std::uint32_t gTicks = 0;

std::uint32_t readTicks()
{
    return gTicks++;
}

int gKeepAliveRuns = 0;

void countKeepAlive()
{
    ++gKeepAliveRuns;
}

// Polls the keep-alive manager from inside a mount, as a long device
// operation does.
class PollingMounter : public CorvaneTest::ScriptedMounter {
public:
    bool mount(const CorvaneTest::DiskDriveRef& drive, bool wait, std::uint32_t limit, bool* isReady) override
    {
        CorvaneMgr::getStaticHandle().get<Tovra::Utilities::KeepAliveManager>()->poll();
        return ScriptedMounter::mount(drive, wait, limit, isReady);
    }
};

TEST_F(PnPEventHandlerTest, KeepAliveCallbacksWaitWhileAChangeIsHandled)
{
    ASSERT_TRUE(mgr.addObject(new Tovra::Hal::TimerWin32(&readTicks), false));
    auto* keepAlive = new Tovra::Utilities::KeepAliveManager(mgr);
    ASSERT_TRUE(mgr.addObject(keepAlive, false));
    keepAlive->registerFunction(&countKeepAlive);
    ASSERT_TRUE(mgr.removeObject(mounter));
    delete mounter;
    mounter = new PollingMounter;
    ASSERT_TRUE(mgr.addObject(mounter, false));

    gKeepAliveRuns = 0;
    gTicks += 5000;
    disks->script.push_back({{makeDrive(1)}, {}});
    MSG message{};
    message.hwnd = handler->getWindow();
    message.message = WM_DEVICECHANGE;
    message.wParam = DBT_DEVNODES_CHANGED;
    DispatchMessageA(&message);
    EXPECT_EQ(gKeepAliveRuns, 0);
    // Outside the handler the callbacks run again.
    keepAlive->poll();
    EXPECT_EQ(gKeepAliveRuns, 1);
}

class PnPEventHandlerWithoutNotificationTest : public PnPEventHandlerTest {
protected:
    PnPEventHandlerWithoutNotificationTest() : PnPEventHandlerTest(&refuseEventSocket) {}
};

TEST_F(PnPEventHandlerWithoutNotificationTest, RefusedRegistrationLeavesAWorkingHandler)
{
    EXPECT_EQ(handler->getNotification(), nullptr);
    EXPECT_TRUE(IsWindow(handler->getWindow()));
    EXPECT_EQ(pumpMessages(), 0);
    mounter->ready = {5};
    disks->script.push_back({{makeDrive(5)}, {}});
    handler->onDeviceChange();
    EXPECT_THAT(events(), ElementsAre("scan:fixed", "mount:5:0", "notify:+5 -"));
}

} // namespace
