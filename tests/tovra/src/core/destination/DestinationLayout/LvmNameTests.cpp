// A logical volume restored into a volume group made by lvm2 that already
// holds a volume of its name: the user is asked to take the group's unique
// name (Yes the default and the batch answer), a No ends the operation with
// nothing made, and lvs reads the group the restore left.
#include "LvmTools.h"
#include "MachineDiskFixture.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Tovra::Testing {
namespace {

// Answers the yes/no questions as told and keeps what they asked.
class RecordedQuestions : public QuestionCallback {
public:
    explicit RecordedQuestions(bool yes) : yes_(yes) {}
    bool canAsk() const override { return true; }
    bool askYesNo(const char* text, std::uint32_t messageId, bool defaultYes, int preset, int, int) override
    {
        asked.push_back({text, messageId, defaultYes, preset});
        return yes_;
    }

    struct Question {
        std::string text;
        std::uint32_t messageId;
        bool defaultYes;
        int preset;
    };
    std::vector<Question> asked;

private:
    bool yes_;
};

class LvmNames : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        if (!LvmTest::haveLvmTools())
            return;
        runTool("printf 'label: dos\\nstart=2048, size=100000, type=8e\\n' | sfdisk -q '" + image_.string() + "'");
        LvmTest::LoopDisk loop(image_);
        if (!loop.attached())
            return;
        const std::vector<std::string> devices{loop.partition(1)};
        int code = 1;
        for (const std::string& command : {"pvcreate -q " + devices[0], "vgcreate -q -s 4M vgsame " + devices[0],
                                           std::string("lvcreate -q --driverloaded n -an -Zn -L 8M -n fat vgsame")}) {
            LvmTest::lvm(folder_, command, devices, &code);
            if (code != 0)
                return;
        }
        made_ = true;
    }

    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        if (!made_)
            GTEST_SKIP() << "lvm2, losetup or partx missing, not root, or no loop device";
        group_ = findLvmVolumeGroup("vgsame", 0);
        ASSERT_TRUE(group_) << "the group lvm2 made";
    }

    void TearDown() override
    {
        installQuestionCallback(nullptr);
        group_.reset();
        MachineDiskFixture::TearDown();
    }

    // A 4 MiB logical volume of vgsame as entry 0 of the destination, named
    // as given (none: unnamed).
    ImagePartitionRecord& entry(const std::optional<std::string>& name)
    {
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.partitions.clear();
        ImagePartitionRecord q;
        q.firstSector = 4096;
        q.sectorCount = 8192;
        q.systemId = 0x83;
        q.flags |= PF_LVM;
        Disk::VolumePropertiesLvm lvm;
        lvm.setVolumeGroup("vgsame");
        if (name)
            lvm.setName(*name);
        lvm.write(q.extraProperties);
        to.partitions.push_back(q);
        return to.partitions.back();
    }

    // The group's volume names as lvs reads the disk.
    std::string volumes()
    {
        flushDisk();
        LvmTest::LoopDisk loop(image_);
        if (!loop.attached())
            return "<no loop device>";
        return LvmTest::lvm(folder_, "lvs --noheadings -o lv_name --separator , vgsame", {loop.partition(1)});
    }

    bool create() { return CreatePartitionType(*source_, *destination_, *group_, true, 0, false, false); }

    bool made_ = false;
    std::shared_ptr<Disk::VolumeContainerLvm> group_;
};

TEST_F(LvmNames, AClashingNameIsTakenOnlyOnceTheUserAccepts)
{
    // No: the operation ends with the user's refusal and nothing is made.
    RecordedQuestions refusing(false);
    installQuestionCallback(&refusing);
    entry("fat");
    std::string refusal;
    try {
        create();
    } catch (const GError& error) {
        refusal = error.getText();
    }
    EXPECT_EQ(refusal, "Limited support for cloning LVM volumes.\nOperation aborted at user request.\n");
    ASSERT_EQ(refusing.asked.size(), 1u);
    EXPECT_EQ(refusing.asked[0].text,
              "The LVM volume group vgsame already has a logical volume called fat, Tovra will restore this volume "
              "as fat_0.  OK?");
    EXPECT_EQ(refusing.asked[0].messageId, QUESTION_ACCEPT_NEW_LVM_NAME);
    EXPECT_TRUE(refusing.asked[0].defaultYes);
    EXPECT_EQ(refusing.asked[0].preset, 0);
    EXPECT_EQ(group_->getLogicalVolumeCount(), 1u);

    // Yes: the volume comes under the offered name.
    RecordedQuestions accepting(true);
    installQuestionCallback(&accepting);
    entry("fat");
    ASSERT_TRUE(create());
    EXPECT_EQ(accepting.asked.size(), 1u);
    // A name the group does not hold is not asked about.
    entry("raw");
    ASSERT_TRUE(create());
    EXPECT_EQ(accepting.asked.size(), 1u);
    const std::string names = volumes();
    for (const char* name : {"fat", "fat_0", "raw"})
        EXPECT_NE(names.find(std::string(" ") + name + "\n"), std::string::npos) << name << '\n' << names;
}

TEST_F(LvmNames, ABatchRunTakesTheOfferedNameAndAnUnnamedVolumeIsNumberedByTheGroup)
{
    // Nobody to ask: the default answers. The group holds fat: the first unnamed volume is LogVol01, the next
    // LogVol02; one of the name that is taken becomes fat_0 unasked.
    for (const std::optional<std::string>& name :
         {std::optional<std::string>(), std::optional<std::string>(), std::optional<std::string>("fat")}) {
        entry(name);
        EXPECT_TRUE(create()) << name.value_or("unnamed");
    }
    const std::string names = volumes();
    for (const char* name : {"fat", "LogVol01", "LogVol02", "fat_0"})
        EXPECT_NE(names.find(std::string(" ") + name + "\n"), std::string::npos) << name << '\n' << names;
}

} // namespace
} // namespace Tovra::Testing
