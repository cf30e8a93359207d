#include "Utilities/AsyncIo/IdleTimeManager.h"

#include "Corvane/CorvaneMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using Tovra::Utilities::IdleTimeManager;

namespace {

std::string gTurns;

class Consumer : public IdleTimeManager::Consumer {
public:
    Consumer(Corvane::CorvaneMgr& manager, char name, bool work)
        : IdleTimeManager::Consumer(manager), mName(name), mWork(work)
    {
    }
    bool doIdleWork() override
    {
        gTurns += mName;
        if (onTurn)
            onTurn();
        return mWork;
    }

    std::function<void()> onTurn;

private:
    char mName;
    bool mWork;
};

class IdleTimeManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gTurns.clear();
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        idle_ = new IdleTimeManager(*manager_);
        ASSERT_TRUE(manager_->addObject(idle_, false));
    }
    void TearDown() override { manager_.reset(); }

    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    IdleTimeManager* idle_ = nullptr;
};

TEST_F(IdleTimeManagerTest, NoConsumersMeansIdle)
{
    EXPECT_STREQ(idle_->getName(), "IdleTimeManager");
    EXPECT_TRUE(idle_->idle());
    EXPECT_EQ(gTurns, "");
}

TEST_F(IdleTimeManagerTest, EachConsumerGetsOneTurnInOrder)
{
    Consumer a(*manager_, 'A', true);
    Consumer b(*manager_, 'B', false);
    EXPECT_FALSE(idle_->idle());
    EXPECT_FALSE(idle_->idle());
    EXPECT_EQ(gTurns, "ABAB");
}

TEST_F(IdleTimeManagerTest, ConsumersWithoutWorkLeaveTheSystemIdle)
{
    Consumer a(*manager_, 'A', false);
    EXPECT_TRUE(idle_->idle());
    EXPECT_TRUE(idle_->idle());
}

TEST_F(IdleTimeManagerTest, DuplicatesAndDeregistration)
{
    Consumer a(*manager_, 'A', false);
    Consumer b(*manager_, 'B', false);
    idle_->registerConsumer(&a);   // A B A
    idle_->idle();
    EXPECT_EQ(gTurns, "ABA");
    idle_->deregisterConsumer(&a);   // B A, first occurrence gone
    gTurns.clear();
    idle_->idle();
    EXPECT_EQ(gTurns, "BA");

    // Unknown consumer: the list stays, the next turn goes back to the first.
    Consumer c(*manager_, 'C', false);   // B A C
    idle_->deregisterConsumer(&c);       // B A
    gTurns.clear();
    idle_->idle();
    EXPECT_EQ(gTurns, "BA");
    idle_->deregisterConsumer(&c);
}

TEST_F(IdleTimeManagerTest, ConsumerLeavingDuringItsTurn)
{
    auto a = std::make_unique<Consumer>(*manager_, 'A', true);
    Consumer b(*manager_, 'B', false);
    Consumer c(*manager_, 'C', false);
    // A leaves in its turn: the cycle still makes three turns on the
    // shortened list, starting again after the reset.
    a->onTurn = [&] { idle_->deregisterConsumer(a.get()); };
    EXPECT_FALSE(idle_->idle());
    EXPECT_EQ(gTurns, "ACB");
    a->onTurn = nullptr;
    // Everybody leaves during the first turn (C's): the cycle ends early.
    c.onTurn = [&] {
        idle_->deregisterConsumer(&b);
        idle_->deregisterConsumer(&c);
    };
    gTurns.clear();
    EXPECT_TRUE(idle_->idle());
    EXPECT_EQ(gTurns, "C");
    gTurns.clear();
    c.onTurn = nullptr;
    b.onTurn = nullptr;
    idle_->registerConsumer(&b);
    idle_->registerConsumer(&c);
    a.reset();
    EXPECT_TRUE(idle_->idle());
}

} // namespace
