#include "Disk/VolumeEvents/VolumeEventManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra::Disk {
namespace {

using Utilities::PropertySet;

class RecordingObserver : public VolumeEventManagerObserver {
public:
    RecordingObserver(VolumeEventManager& events, std::string name, std::vector<std::string>& log, bool answer)
        : VolumeEventManagerObserver(events), mName(std::move(name)), mLog(&log), mAnswer(answer)
    {
    }

    bool notifyVolumeCreated(const std::shared_ptr<PartitionNode>&) override { return record("created"); }
    bool prepareForVolumeUpdate(const std::shared_ptr<PartitionNode>&, const PropertySet&,
                                std::vector<PropertySet>& constraints) override
    {
        constraints.emplace_back();
        return record("prepareUpdate");
    }
    bool notifyVolumeUpdated(const std::shared_ptr<PartitionNode>&, bool) override { return record("ids"); }
    bool prepareForVolumeDelete(const std::shared_ptr<PartitionNode>&, bool) override { return record("delete"); }
    bool notifyOsLayoutUpdated(const std::vector<std::shared_ptr<PartitionNode>>&) override
    {
        return record("layout");
    }

private:
    bool record(const char* event)
    {
        mLog->push_back(mName + ":" + event);
        return mAnswer;
    }

    std::string mName;
    std::vector<std::string>* mLog;
    bool mAnswer;
};

TEST(VolumeEventManagerTest, WithoutObserversEveryBroadcastAgrees)
{
    VolumeEventManager events;
    std::vector<PropertySet> constraints;
    EXPECT_STREQ(events.getName(), "VolumeEventManager");
    EXPECT_TRUE(events.notifyVolumeCreated(nullptr));
    EXPECT_TRUE(events.prepareForVolumeUpdate(nullptr, PropertySet(), constraints));
    EXPECT_TRUE(events.notifyVolumeUpdated(nullptr, PropertySet(), PropertySet()));
    EXPECT_TRUE(events.notifyVolumeUpdated(nullptr, true));
    EXPECT_TRUE(events.prepareForVolumeDelete(nullptr, true));
    EXPECT_TRUE(events.notifyOsLayoutUpdated({}));
}

TEST(VolumeEventManagerTest, BaseObserverAgreesToEverything)
{
    VolumeEventManager events;
    VolumeEventManagerObserver plain(events);
    std::vector<PropertySet> constraints;
    EXPECT_TRUE(events.prepareForVolumeUpdate(nullptr, PropertySet(), constraints));
    EXPECT_TRUE(events.notifyVolumeUpdated(nullptr, PropertySet(), PropertySet()));
    EXPECT_TRUE(constraints.empty());
}

TEST(VolumeEventManagerTest, RefusalStopsTheBroadcastInRegistrationOrder)
{
    VolumeEventManager events;
    std::vector<std::string> log;
    RecordingObserver a(events, "a", log, true);
    RecordingObserver b(events, "b", log, false);
    RecordingObserver c(events, "c", log, true);
    std::vector<PropertySet> constraints;
    EXPECT_FALSE(events.prepareForVolumeUpdate(nullptr, PropertySet(), constraints));
    EXPECT_EQ(constraints.size(), 2u);
    EXPECT_FALSE(events.notifyVolumeCreated(nullptr));
    EXPECT_FALSE(events.notifyOsLayoutUpdated({}));
    EXPECT_EQ(log, (std::vector<std::string>{"a:prepareUpdate", "b:prepareUpdate", "a:created", "b:created",
                                             "a:layout", "b:layout"}));
}

TEST(VolumeEventManagerTest, DeleteNoticeReachesObserversAfterOneThatAnswersFalse)
{
    VolumeEventManager events;
    std::vector<std::string> log;
    RecordingObserver a(events, "a", log, false);
    RecordingObserver b(events, "b", log, true);
    EXPECT_FALSE(events.prepareForVolumeDelete(nullptr, true));
    EXPECT_EQ(log, (std::vector<std::string>{"a:delete", "b:delete"}));
}

TEST(VolumeEventManagerTest, ObserversUnregisterThemselvesAndCopiesAreNotRegistered)
{
    VolumeEventManager events;
    std::vector<std::string> log;
    {
        RecordingObserver a(events, "a", log, true);
        EXPECT_EQ(events.getObserverCount(), 1u);
        VolumeEventManagerObserver copy(static_cast<const VolumeEventManagerObserver&>(a));
        EXPECT_EQ(events.getObserverCount(), 1u);
        EXPECT_EQ(&copy.getVolumeEventManager(), &events);
    }
    EXPECT_EQ(events.getObserverCount(), 0u);
    VolumeEventManagerObserver stranger(events);
    events.unregisterObserver(&stranger);
    events.unregisterObserver(&stranger); // absent: nothing happens
    EXPECT_EQ(events.getObserverCount(), 0u);
}

} // namespace
} // namespace Tovra::Disk
