#include "startup/CloneEngine/CloneEngineFixture.h"

#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "LinkedDevice.h"
#include "QuietDevice.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/operations/OperationSetup/DestinationGate.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/Settings/SettingKeys.h"

#include <set>

namespace Tovra::Testing {
namespace {

class DestinationGateTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Hal::ConvMemoryPool(), false));
    }
    void TearDown() override
    {
        cloneArguments().commandLineOperation = named_;
        clearDestinationPlan();
        CloneEngineFixture::TearDown();
    }

    bool named_ = cloneArguments().commandLineOperation;
};

// Every road the gate knows is told apart by the points it comes by, and an
// operation by each one passes the gate and leaves its plan for the
// writers: a road added without a way here fails the last check.
TEST_F(DestinationGateTest, EveryRoadIsToldApartAndPassesTheGate)
{
    struct Case {
        Road road;
        int device; // the source's device type; -1 for none (a disk)
        const char* name;
        bool menus;
        TransferOption option;
        bool session = false; // the peer's device over a session's channel
    };
    const Case cases[] = {
        {Road::Disk, -1, "", false, OPTION_DISK_TO_DISK},
        {Road::File, kDeviceImageFile, "C:\\a.tov", false, OPTION_FILE_TO_DISK},
        {Road::Http, kDeviceImageFile, "http://198.18.0.1/a.tov", false, OPTION_FILE_TO_DISK},
        {Road::Disc, kDeviceCdDvd, "@CD-R1", false, OPTION_FILE_TO_PART},
        {Road::Multicast, kDeviceMulticast, "@MClab", false, OPTION_FILE_TO_DISK},
        {Road::Multicast, kDeviceRemoteMaster, "@MClab", false, OPTION_FILE_TO_DISK, true},
        {Road::Peer, kDeviceRemoteMaster, "C:\\a.tov", false, OPTION_FILE_TO_DISK},
        {Road::Tape, kDeviceTape, "@TAPE0", false, OPTION_FILE_TO_DISK},
        {Road::SectorCopy, -1, "", false, OPTION_DISK_TO_FILE},
        {Road::EverySector, -1, "", false, OPTION_PART_TO_PART},
        {Road::Menus, -1, "", true, OPTION_DISK_TO_DISK},
    };
    std::set<Road> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(roadName(c.road));
        cloneArguments().commandLineOperation = !c.menus;
        ClonePoint destinationPoint;
        ClonePoint source;
        ClonePoint* destination = &destinationPoint;
        if (c.session)
            source.setDevice(new LinkedDevice(kDeviceRemoteMaster, kPeerLinkMulticast), true);
        else if (c.device >= 0)
            source.setDevice(new QuietDevice(c.device), true);
        source.setName(c.name);
        source.set(Utilities::Keys::kFlagImageRaw, c.road == Road::SectorCopy);
        source.set(Utilities::Keys::kFlagImageAll, c.road == Road::EverySector);
        source.setTransferOption(c.option);
        source.setSink(destination);
        const auto bit = static_cast<std::uint32_t>(c.road);
        EXPECT_NE(DestinationGate::roadsOf(source) & bit, 0u);
        DestinationGate::pass(source);
        const DestinationPlan* plan = destinationPlanOf(*destination);
        ASSERT_NE(plan, nullptr);
        EXPECT_TRUE(plan->takes(c.road)) << plan->roadNames();
        // A session is no peer's road.
        EXPECT_EQ(c.session && plan->takes(Road::Peer), false) << plan->roadNames();
        EXPECT_EQ(plan->option, c.option);
        covered.insert(c.road);
    }
    for (const Road road : everyRoad()) {
        EXPECT_TRUE(covered.count(road) != 0) << roadName(road) << " has no way through the gate here";
        EXPECT_NE(DestinationGate::roadsPassed() & static_cast<std::uint32_t>(road), 0u) << roadName(road);
    }
}

// A device of a road the gate does not tell apart (one added without its
// way through) is refused at the gate, before any plan is made.
TEST_F(DestinationGateTest, ADeviceOfAnUnknownRoadIsRefused)
{
    ClonePoint destination;
    ClonePoint source;
    source.setDevice(new QuietDevice(kDeviceMulticast + 1), true);
    source.setTransferOption(OPTION_FILE_TO_DISK);
    source.setSink(&destination);
    try {
        DestinationGate::pass(source);
        ADD_FAILURE() << "the gate passed a road it does not know";
    } catch (const GError& refused) {
        EXPECT_EQ(refused.getType(), GError::Internal);
        EXPECT_NE(refused.getText().find("no road of device type 7"), std::string::npos) << refused.getText();
    }
    EXPECT_EQ(currentDestinationPlan(), nullptr);
}

// An operation that writes nothing (a check, a list) leaves no plan: a
// writer reached after it refuses.
TEST_F(DestinationGateTest, AnOperationThatWritesNothingLeavesNoPlan)
{
    for (const TransferOption option : {OPTION_CHECK_FILE, OPTION_CHECK_DISK, OPTION_CRC32_DISK_CREATE}) {
        ClonePoint sink;
        ClonePoint source;
        source.setTransferOption(option);
        source.setSink(&sink);
        DestinationGate::pass(source);
        EXPECT_EQ(currentDestinationPlan(), nullptr);
    }
}

} // namespace
} // namespace Tovra::Testing
