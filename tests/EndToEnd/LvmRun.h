// A run over disk images with lvm2 groups: skipped without root, lvm2's
// tools, losetup and partx, or the further tools a test needs.
#pragma once

#include "ImagingRun.h"
#include "LvmTools.h"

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
};

} // namespace Tovra::Testing
