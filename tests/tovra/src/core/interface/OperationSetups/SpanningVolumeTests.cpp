// A destination disk holding a logical volume that also lies on another
// disk: the disk copy set up from the menus asks, with the error icon,
// whether to go on, and Quit sets nothing up.
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/system/TvMap.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include "../../system/IconOnScreen.h"
#include "interface/screens/ScreenMachineFixture.h"
#include "LvmTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

class SpanningVolume : public Testing::ScreenMachineFixture {
protected:
    // Disk 1: a FAT16 partition; disks 2 and 3: one physical volume each,
    // and a 40 MiB logical volume over both.
    void prepareDisks() override
    {
        addDisk(32, false);
        addDisk(32, false);
        addDisk(32, false);
        const std::string source = (folder_ / "disk0.img").string();
        const std::string make = "printf '2048,61440,6\\n' | sfdisk -q " + source +
                                 " && mkfs.fat -F 16 --offset 2048 " + source + " 30720 >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        for (const char* disk : {"disk1.img", "disk2.img"}) {
            const std::string table = "printf '2048,,8e\\n' | sfdisk -q " + (folder_ / disk).string();
            ASSERT_EQ(std::system(table.c_str()), 0) << table;
        }
        LvmTest::LoopDisk first(folder_ / "disk1.img"), second(folder_ / "disk2.img");
        if (!first.attached() || !second.attached()) {
            skipped_ = true;
            return;
        }
        const std::vector<std::string> devices{first.partition(1), second.partition(1)};
        const std::string both = devices[0] + " " + devices[1];
        int code = 0;
        for (const std::string& command : {"pvcreate -q " + both, "vgcreate -q -s 4M spanvg " + both,
                                           std::string("lvcreate -q --driverloaded n -an -Zn -L 40M -n wide spanvg")}) {
            const std::string out = LvmTest::lvm(folder_, command, devices, &code);
            ASSERT_EQ(code, 0) << command << ": " << out;
        }
    }
    void SetUp() override
    {
        if (!LvmTest::haveLvmTools() || std::system("command -v mkfs.fat >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "lvm2, losetup, partx or mkfs.fat missing, or not root";
        ScreenMachineFixture::SetUp();
        if (skipped_)
            GTEST_SKIP() << "no loop device";
        asked_.clear();
        previous_ = setRequesterObserver([](const char*, const char* body) { asked_.push_back(body); });
    }
    void TearDown() override
    {
        setRequesterObserver(previous_);
        ScreenMachineFixture::TearDown();
    }

    static inline std::vector<std::string> asked_;
    RequesterObserver previous_ = nullptr;
    bool skipped_ = false;
};

TEST_F(SpanningVolume, TheDiskCopyAsksWithTheErrorIconAndQuitSetsNothingUp)
{
    bool icon = false;
    press(Usage::kEnter); // source disk 1
    press(Usage::kEnter); // destination disk 2
    then([&] {
        // The requester at (130, 150); its icon at (10, 8) of its face.
        icon = Testing::iconShownNear(140, 158, errorIconPicture());
    });
    press(Usage::kEscape);
    std::unique_ptr<ClonePoint> source(dispatchOperation(OPTION_DISK_TO_DISK, nullptr));
    EXPECT_EQ(source, nullptr);
    if (source != nullptr)
        delete source->getSink();
    const std::string question = getMessageText(QUESTION_DELETE_VOLUMES_THAT_SPAN_DISKS);
    EXPECT_EQ(std::count(asked_.begin(), asked_.end(), question), 1) << "asked: " << asked_.size();
    EXPECT_TRUE(icon);
}

} // namespace
} // namespace Tovra
