// A run over disk images with lvm2 groups: skipped without root, lvm2's
// tools, losetup and partx, or the further tools a test needs (and a loop
// device of 4096-byte sectors, where asked).
#pragma once

#include "ImagingRun.h"
#include "LvmTools.h"
#include "SectorLoop.h"

#include <initializer_list>

namespace Tovra::Testing {

class LvmRun : public ImagingRun {
protected:
    void setUpWith(std::initializer_list<const char*> tools)
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!LvmTest::haveLvmTools())
            GTEST_SKIP() << "lvm2, losetup or partx missing, or not root";
        for (const char* tool : tools)
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // setUpWith, and a loop device of 4096-byte sectors.
    void setUpWithLargeSectors(std::initializer_list<const char*> tools)
    {
        setUpWith(tools);
        if (IsSkipped())
            return;
        const std::filesystem::path probe = folder_.makeImage("probe.img", 1 << 20);
        if (SectorLoop(probe, 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        std::filesystem::remove(probe);
    }
};

} // namespace Tovra::Testing
