#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"

#include "startup/CloneEngine/CloneEngineFixture.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"

#include <gtest/gtest.h>

namespace Tovra::Testing {
namespace {

ImagePartitionRecord entry(std::int64_t first, std::int64_t count)
{
    ImagePartitionRecord e;
    e.firstSector = first;
    e.sectorCount = count;
    e.systemId = 0x83;
    return e;
}

// The copy takes the layout its gate planned, entry for entry, and gives
// back the destination's partitions as they were; a source whose
// partitions are not the ones planned is refused before anything is
// written.
class PlannedDiskLayout : public CloneEngineFixture {};

TEST_F(PlannedDiskLayout, TheCopyTakesTheLayoutItsGatePlanned)
{
    ClonePoint source;
    ClonePoint destination;
    source.getDriveRecord().partitions = {entry(2048, 8192), entry(10240, 4096)};
    source.getDriveRecord().estimatedUsed = 5000;
    destination.getDriveRecord().partitions = {entry(63, 1000)};
    DestinationPlan plan;
    plan.destination = &destination;
    plan.layoutPlanned = true;
    plan.layout = {entry(4096, 16384), entry(20480, 4096)};
    plan.sectorsUsed = 20480;
    setDestinationPlan(plan);
    const std::vector<ImagePartitionRecord> present = planDiskLayout(source, destination);
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].firstSector, 63);
    const ImageDriveRecord& to = destination.getDriveRecord();
    ASSERT_EQ(to.partitions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(to.partitions[i].firstSector, plan.layout[i].firstSector) << i;
        EXPECT_EQ(to.partitions[i].sectorCount, plan.layout[i].sectorCount) << i;
    }
    EXPECT_EQ(to.sectorsUsed, 20480);

    source.getDriveRecord().partitions.push_back(entry(16384, 2048));
    try {
        (void)planDiskLayout(source, destination);
        ADD_FAILURE() << "a source of other partitions took the plan";
    } catch (const GError& refused) {
        EXPECT_EQ(refused.getType(), GError::Internal);
        EXPECT_NE(refused.getText().find("3 partitions"), std::string::npos) << refused.getText();
    }
    clearDestinationPlan();
}

} // namespace
} // namespace Tovra::Testing
