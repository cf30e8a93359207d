// The screens over a small source disk and a sparse 1 GiB destination disk,
// with a source and a destination point whose drive records the tests fill.
#pragma once

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <cstdint>
#include <optional>

namespace Tovra::Testing {

class PickerPointsFixture : public ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        addDisk(4, true);
        addDisk(1024, true); // sparse
    }
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        source_.emplace();
        destination_.emplace();
        source_->getDriveRecord().drive = 0;
        destination_->getDriveRecord().drive = 1;
    }
    void TearDown() override
    {
        source_.reset();
        destination_.reset();
        ScreenMachineFixture::TearDown();
    }

    static ImagePartitionRecord entry(std::uint8_t id, std::int64_t first, std::int64_t mb, std::int64_t used,
                                      std::uint64_t flags = 0)
    {
        ImagePartitionRecord e;
        e.systemId = id;
        e.firstSector = first;
        e.sectorCount = mb * 2048;
        e.sectorsUsed = used;
        e.gflags = flags;
        return e;
    }

    std::optional<ClonePoint> source_;
    std::optional<ClonePoint> destination_;
};

} // namespace Tovra::Testing
