#include "Disk/VolumeContainer/VolumeContainerBios.h"

#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using Utilities::PropertySet;
using VolumeTest::messageOf;
using VolumeTest::sfdiskDump;

// Answers the update questions as told and keeps what it was told.
class Referee : public VolumeEventManagerObserver {
public:
    explicit Referee(VolumeEventManager& events) : VolumeEventManagerObserver(events) {}

    bool prepareForVolumeUpdate(const PartitionNodePtr&, const PropertySet&, PropertySetList& constraints) override
    {
        if (maximumBytes != 0) {
            VolumeProperties c;
            c.setMaximumSize(maximumBytes);
            PropertySet set;
            c.write(set);
            constraints.push_back(set);
        }
        return allowPrepare;
    }
    bool notifyVolumeUpdated(const PartitionNodePtr&, const PropertySet&, const PropertySet& newSet) override
    {
        told.push_back(newSet);
        return allowUpdate;
    }

    bool allowPrepare = true;
    bool allowUpdate = true;
    std::uint64_t maximumBytes = 0;
    PropertySetList told;
};

struct Moves : MoveVolumeCallback {
    bool volumeMoved(const std::u16string& id, const PropertySet&, const PropertySet&) override
    {
        ids.push_back(id);
        return true;
    }
    std::vector<std::u16string> ids;
};

class VolumeContainerUpdateTest : public VolumeTest::ContainerFixture {
protected:
    void SetUp() override
    {
        image = folder.image("u.img", 16 << 20);
        GraphTest::sfdisk(image, "label: dos\\n2048,4096,83\\n");
        root = reload(image);
        container = std::make_shared<VolumeContainerBios>(events, root->getChild(0));
        oldSet = container->createVolumePropertySet(container->getVolumes(-1).front());
        before = sfdiskDump(image);
    }

    PropertySet changed(std::int64_t startDelta, std::uint64_t preferredBlocks, bool active = false)
    {
        VolumeProperties p(oldSet);
        p.setStart(p.getStart() + static_cast<std::uint64_t>(startDelta * 512));
        p.setPreferredSize(preferredBlocks * 512);
        if (active) {
            p.activate();
        }
        p.setNotifyOs(false);
        PropertySet set = oldSet;
        p.write(set);
        return set;
    }

    std::filesystem::path image;
    PartitionNodePtr root;
    std::shared_ptr<VolumeContainerBios> container;
    PropertySet oldSet;
    std::string before;
    Referee referee{events};
};

TEST_F(VolumeContainerUpdateTest, AnAcceptedGrowthAndMoveReachTheTable)
{
    Moves moves;
    EXPECT_TRUE(container->updateVolume(oldSet, changed(0, 6144), &moves));
    EXPECT_NE(sfdiskDump(image).find("start=        2048, size=        6144"), std::string::npos) << sfdiskDump(image);
    EXPECT_TRUE(moves.ids.empty());
    const PropertySet grown = container->createVolumePropertySet(container->getVolumes(-1).front());
    VolumeProperties moved(grown);
    moved.setStart(moved.getStart() + 1024 * 512);
    moved.setNotifyOs(false);
    PropertySet movedSet = grown;
    moved.write(movedSet);
    EXPECT_TRUE(container->updateVolume(grown, movedSet, &moves));
    EXPECT_NE(sfdiskDump(image).find("start=        3072, size=        6144"), std::string::npos) << sfdiskDump(image);
    EXPECT_EQ(moves.ids, std::vector<std::u16string>{u"1:"});
}

TEST_F(VolumeContainerUpdateTest, VetoedChangesLeaveTableAndGraphAlone)
{
    referee.allowPrepare = false;
    EXPECT_FALSE(container->updateVolume(oldSet, changed(0, 6144, true), nullptr));
    EXPECT_EQ(sfdiskDump(image), before);
    EXPECT_FALSE(container->getVolumes(-1).front()->isActive()); // not even the flags

    referee.allowPrepare = true;
    referee.allowUpdate = false;
    EXPECT_FALSE(container->updateVolume(oldSet, changed(0, 6144), nullptr)); // growth undone
    EXPECT_EQ(sfdiskDump(image), before);
    EXPECT_FALSE(container->updateVolume(oldSet, changed(0, 2048), nullptr)); // shrink never made
    EXPECT_EQ(sfdiskDump(image), before);
    EXPECT_FALSE(container->updateVolume(oldSet, changed(1024, 4096), nullptr)); // move undone
    EXPECT_EQ(sfdiskDump(image), before);
    EXPECT_EQ(container->getVolumes(-1).front()->getStart(), 2047);
    EXPECT_EQ(container->getVolumes(-1).front()->getBlockCount(), 4096);
}

TEST_F(VolumeContainerUpdateTest, ANodeIsNeverSizedBeyondAConstraint)
{
    referee.maximumBytes = 5000 * 512;
    EXPECT_FALSE(container->updateVolume(oldSet, changed(0, 6144), nullptr));
    EXPECT_EQ(sfdiskDump(image), before);
    EXPECT_TRUE(container->updateVolume(oldSet, changed(0, 4800), nullptr));
    EXPECT_NE(sfdiskDump(image).find("size=        4800"), std::string::npos) << sfdiskDump(image);
    ASSERT_FALSE(referee.told.empty());
    EXPECT_LE(VolumeProperties(referee.told.back()).getPreferredSize(), 5000u * 512);
}

TEST_F(VolumeContainerUpdateTest, UnchangedSizeStillAppliesTheFlags)
{
    EXPECT_TRUE(container->updateVolume(oldSet, changed(0, 4096, true), nullptr));
    EXPECT_TRUE(container->getVolumes(-1).front()->isActive());
    EXPECT_NE(sfdiskDump(image).find("bootable"), std::string::npos);
}

TEST_F(VolumeContainerUpdateTest, AnUnknownVolumeIsAnError)
{
    VolumeProperties p;
    p.setStart(12345 * 512);
    PropertySet set;
    p.write(set);
    EXPECT_EQ(messageOf([&] { container->updateVolume(set, set, nullptr); }), NO_MATCHING_VOLUME_FOUND_TO_UPDATE_VOLUME);
}

TEST(ResolveVolumeSizeTest, ConstraintsBoundTheResult)
{
    auto bytes = [](std::optional<std::uint64_t> minimum, std::optional<std::uint64_t> maximum,
                    std::optional<std::uint64_t> preferred) {
        VolumeProperties p;
        if (minimum) p.setMinimumSize(*minimum);
        if (maximum) p.setMaximumSize(*maximum);
        if (preferred) p.setPreferredSize(*preferred);
        PropertySet set;
        p.write(set);
        return set;
    };
    const PropertySetList constraints = {bytes(100, std::nullopt, std::nullopt), bytes(std::nullopt, 1000, std::nullopt)};
    const PropertySet old = bytes(300, 300, std::nullopt);
    struct Case {
        PropertySet request;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {bytes(50, std::nullopt, std::nullopt), 100},   {bytes(2000, std::nullopt, std::nullopt), 100},
        {bytes(std::nullopt, 2000, std::nullopt), 1000}, {bytes(std::nullopt, std::nullopt, 500), 500},
        {bytes(std::nullopt, std::nullopt, 2000), 1000},
    };
    for (const Case& c : cases) {
        const VolumeProperties r(VolumeContainer::resolveVolumeSize(c.request, constraints, old));
        EXPECT_EQ(r.getPreferredSize(), c.expected);
        // A minimum request keeps only its minimum, a maximum one its maximum.
        EXPECT_FALSE(r.isMinimumSizeAvailable() && r.isMaximumSizeAvailable());
        EXPECT_EQ(r.getOriginalSize(), 300u);
    }
    const VolumeProperties free(VolumeContainer::resolveVolumeSize(bytes(std::nullopt, std::nullopt, 777), {}, old));
    EXPECT_EQ(free.getPreferredSize(), 777u);
}

TEST_F(VolumeContainerUpdateTest, PositionFromTheDiskIds)
{
    const PartitionNodePtr volume = container->getVolumes(-1).front();
    volume->setVolumeId(VolumeIdList{u"1:1:", u"2:3:", u"x", u""}, VolumeIdKind::DiskIds);
    EXPECT_EQ(VolumeContainer::getVolumeIndexFromDiskIds(*volume, 0), 0);
    EXPECT_EQ(VolumeContainer::getVolumeIndexFromDiskIds(*volume, 1), 2);
    EXPECT_EQ(VolumeContainer::getVolumeIndexFromDiskIds(*volume, 2), -1);
}

TEST(VolumeIdTextTest, IdsAndDiskIdPositions)
{
    EXPECT_EQ(formatContainerId("", 1), u"1:");
    EXPECT_EQ(formatVolumeId("", 1, 2), u"1:2");
    EXPECT_EQ(formatContainerId("F", 1), u"F1:");
    EXPECT_EQ(formatVolumeId("L", 12, 3), u"L12:3");
}

} // namespace
} // namespace Tovra::Disk
