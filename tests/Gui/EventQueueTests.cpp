#include "Gui/Events/Application.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

using namespace Tovra::Gui;

namespace {

class Recorder : public EventHandler {
public:
    HandlerFunction handlerFor(const Event&) override { return handlerFunction(&Recorder::record); }
    void record(const Event& event)
    {
        ids.push_back(event.id);
        if (const auto* timer = dynamic_cast<const TimerEvent*>(&event)) {
            timerIds.push_back(timer->timerId);
            if (deleteOnFire)
                deleteTimer(timer->timerId);
        }
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> timerIds;
    bool deleteOnFire = false;
};

class Counter : public EventListener {
public:
    bool wantsEvent(std::uint32_t id) override { return id == EventId::kRedraw; }
    void onEvent(std::uint32_t) override { ++told; }
    int told = 0;
};

class EventQueueTest : public GuiTest::ServicesFixture {
protected:
    void TearDown() override
    {
        Application::destroyInstance();
        ServicesFixture::TearDown();
    }
};

} // namespace

TEST_F(EventQueueTest, DispatchByPriorityAndFindFromTheFront)
{
    Recorder h;
    h.postEvent(GenericEvent(0x20004), -103);
    h.postEvent(GenericEvent(0x20000), -102);
    h.postEvent(GenericEvent(0x2000b), 0);
    for (int i = 0; i < 3; ++i)
        Application::instance().processNextEvent(false);
    EXPECT_EQ(h.ids, (std::vector<std::uint32_t>{0x2000b, 0x20000, 0x20004}));

    h.postEvent(KeyboardEvent(0x2000b, 'A', 30, 0));
    h.postEvent(KeyboardEvent(0x2000b, 'B', 48, 0));
    auto first = std::dynamic_pointer_cast<KeyboardEvent>(findEvent(&h, 0x2000b));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->character, 'B');
    h.ids.clear();
    Application::instance().processNextEvent(false);
    EXPECT_EQ(h.ids, (std::vector<std::uint32_t>{0x2000b}));

    h.postEvent(KeyboardEvent(0x2000b, 'C', 46, 0));
    EXPECT_FALSE(findEvent(&h, 0x20008, 0x2000a));
    EXPECT_TRUE(findEvent(&h, 0));
    EXPECT_FALSE(findEvent(&h, 0));
}

TEST_F(EventQueueTest, UniquePostKeepsTheOlderEntryAndStillTellsListeners)
{
    Recorder h;
    Counter counter;
    h.listeners().push_back(&counter);
    h.postEvent(IntEvent(0x20000, 1), -102, true);
    h.postEvent(IntEvent(0x20000, 2), -102, true);
    EXPECT_EQ(counter.told, 2);
    auto kept = std::dynamic_pointer_cast<IntEvent>(findEvent(&h, 0x20000));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value, 1);
    EXPECT_FALSE(findEvent(&h, 0x20000));
}

TEST_F(EventQueueTest, TimersFireRepeatAndGoWithTheirHandler)
{
    Recorder h;
    clock().set(5000);
    const std::uint32_t once = h.addTimer(0, 0);
    EXPECT_EQ(once, 5000u);
    const std::uint32_t repeating = h.addTimer(0, 50);
    EXPECT_EQ(repeating, 5001u);
    Application& app = Application::instance();
    app.processNextEvent(false);
    app.processNextEvent(false);
    EXPECT_EQ(h.timerIds, (std::vector<std::uint32_t>{once, repeating}));
    clock().set(5020);
    app.processNextEvent(false);
    EXPECT_EQ(h.timerIds.size(), 2u);
    clock().set(5050);
    app.processNextEvent(false);
    EXPECT_EQ(h.timerIds.back(), repeating);

    h.postEvent(GenericEvent(0x20004));
    removeEvents(&h, 0x20004);
    EXPECT_EQ(EventQueue::timers().size(), 1u);
    removeEvents(&h, 0x2000d);
    EXPECT_TRUE(EventQueue::timers().empty());

    h.deleteOnFire = true;
    h.addTimer(0, 10);
    app.processNextEvent(false);
    EXPECT_TRUE(EventQueue::timers().empty());
}

TEST_F(EventQueueTest, QuitEndsTheLoopAndAcceleratorsMatchExactModifiers)
{
    Application& app = Application::instance();
    app.postEvent(GenericEvent(EventId::kQuit));
    app.run();
    EXPECT_FALSE(app.isRunning());

    app.setKeyboardAccelerators({KeyboardAccelerator{0, 59, 0, u"help"}});
    EXPECT_TRUE(app.handleKeyboardAccelerator(KeyboardEvent(0x2000b, 0, 59, Modifier::kCapsLock)));
    EXPECT_FALSE(app.handleKeyboardAccelerator(KeyboardEvent(0x2000b, 0, 59, Modifier::kShift)));
}

TEST_F(EventQueueTest, DestroyedHandlerLeavesNothingQueued)
{
    {
        Recorder h;
        h.postEvent(GenericEvent(0x20000));
        h.addTimer(100);
    }
    EXPECT_TRUE(EventQueue::entries().empty());
    EXPECT_TRUE(EventQueue::timers().empty());
}
