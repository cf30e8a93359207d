// The partitioning scheme offered for a disk copy's or restore's
// destination when "Tovra::TargetDiskFormat" is automatic: MBR to GPT for a
// UEFI computer, GPT of a UEFI computer to MBR for a BIOS one.
#include "Corvane/CorvaneMgr.h"
#include "Efi/Uefi.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;
namespace Keys = Utilities::Keys;

constexpr std::uint32_t kNoError = 0;

struct FormatCase {
    const char* what;
    int setting;                // "Tovra::TargetDiskFormat" before
    std::uint32_t sourceFormat; // 13 MBR, 19 GPT
    bool capturedOnUefi;
    int partitions; // the reserved one among them when msr
    bool msr;
    bool doNotRestoreMsr;
    std::vector<bool> answers; // yes or no, in the order asked
    int format;                // the scheme the layout then writes
    int partitionsLeft;
    std::uint32_t error;
};

class TargetDiskFormat : public Testing::ScreenMachineFixture {
protected:
    void SetUp() override
    {
        if (uefi_) {
            std::filesystem::create_directories(std::filesystem::temp_directory_path() / firmwareFolder());
            machineExtra_ = "firmware " + (std::filesystem::temp_directory_path() / firmwareFolder()).string() + "\n";
        }
        ScreenMachineFixture::SetUp();
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store_);
    }
    void TearDown() override
    {
        store_ = {};
        restoreFixupOptions().noConvert = false;
        ScreenMachineFixture::TearDown();
        if (uefi_)
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / firmwareFolder());
    }
    static std::string firmwareFolder() { return "tovra-efi-" + std::to_string(::getpid()); }

    void run(const FormatCase& c)
    {
        SCOPED_TRACE(c.what);
        store_.set(Keys::kTargetDiskFormat, c.setting);
        store_.set(Keys::kDoNotRestoreMSR, c.doNotRestoreMsr);
        store_.set(Keys::kCreateMSReserved, -1);
        store_.set(Keys::kCreateEFISystem, -1);
        ClonePoint source;
        ClonePoint destination;
        ImageDriveRecord& record = source.getDriveRecord();
        record.diskFormat = c.sourceFormat;
        record.partitions.resize(std::size_t(c.partitions));
        for (int i = 0; i < c.partitions; ++i)
            record.partitions[std::size_t(i)].systemId = c.msr && i == 1 ? 113 : 7;
        if (c.msr)
            record.flags |= DF_GPT_MSR;
        if (c.capturedOnUefi)
            record.extraProperties.insert(Utilities::Property(Efi::SBootVariables, std::uint8_t(1)));
        destination.getDriveRecord().totalSectors = 1 << 21;
        script().clear();
        requestersSeen().clear();
        for (bool yes : c.answers)
            press(yes ? Usage::kEnter : Usage::kEscape);
        std::uint32_t error = kNoError;
        try {
            chooseTargetDiskFormat(source, destination);
        } catch (const GError& raised) {
            error = std::uint32_t(raised.getId());
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(requestersSeen().size(), c.answers.size());
        EXPECT_TRUE(script().empty());
        EXPECT_EQ(int(targetDiskFormatSetting(source)), c.format);
        // Left automatic unless converted: the next operation is asked again.
        EXPECT_EQ(store_.get(Keys::kTargetDiskFormat), c.format != int(c.sourceFormat) ? c.format : c.setting);
        EXPECT_EQ(int(record.partitions.size()), c.partitionsLeft);
    }

    bool uefi_ = false;
    Utilities::ConfigurationRef store_;
};

class UefiDestination : public TargetDiskFormat {
protected:
    UefiDestination() { uefi_ = true; }
};

TEST_F(UefiDestination, AnMbrSourceIsOfferedGptWithTheEfiAndReservedPartitions)
{
    const FormatCase cases[] = {
        {"a format given is kept", 13, 13, false, 2, false, false, {}, 13, 2, kNoError},
        {"yes converts", 1, 13, false, 2, false, false, {true}, 19, 2, kNoError},
        {"no keeps the source's format", 1, 13, false, 2, false, false, {false}, 13, 2, kNoError},
        {"a GPT source is not asked about", 1, 19, true, 2, false, false, {}, 19, 2, kNoError},
    };
    for (const FormatCase& c : cases)
        run(c);
    store_.set(Keys::kTargetDiskFormat, 1);
    restoreFixupOptions().noConvert = true;
    run({"NOCONVERT asks nothing", 1, 13, false, 2, false, false, {}, 13, 2, kNoError});
    restoreFixupOptions().noConvert = false;
    run({"yes converts", 1, 13, false, 2, false, false, {true}, 19, 2, kNoError});
    EXPECT_EQ(store_.get(Keys::kCreateMSReserved), 1);
    EXPECT_EQ(store_.get(Keys::kCreateEFISystem), 1);
}

// A conversion is for its own operation: the next one starts from the
// settings the switches left and is asked again.
TEST_F(UefiDestination, TheNextOperationStartsFromTheSwitchesSettings)
{
    store_.set(Keys::kCreateMSReserved, 0); // as -NOMICROSOFTRESERVED sets it
    restoreSwitchPartitionSizes();          // the first operation's start
    ClonePoint source;
    ClonePoint destination;
    source.getDriveRecord().diskFormat = kFormatBiosDisk;
    source.getDriveRecord().partitions.resize(2);
    destination.getDriveRecord().totalSectors = 1 << 21;
    for (int operation = 0; operation < 2; ++operation) {
        SCOPED_TRACE(operation);
        script().clear();
        requestersSeen().clear();
        press(Usage::kEnter);
        chooseTargetDiskFormat(source, destination);
        EXPECT_EQ(requestersSeen().size(), 1u);
        EXPECT_EQ(store_.get(Keys::kTargetDiskFormat), 19);
        EXPECT_EQ(store_.get(Keys::kCreateEFISystem), 1);
        EXPECT_EQ(store_.get(Keys::kCreateMSReserved), 0) << "the switch's value is kept";
        restoreSwitchPartitionSizes();
        EXPECT_FALSE(store_.has(Keys::kTargetDiskFormat));
        EXPECT_FALSE(store_.has(Keys::kCreateEFISystem));
        EXPECT_EQ(store_.get(Keys::kCreateMSReserved), 0);
    }
}

TEST_F(TargetDiskFormat, AGptSourceOfAUefiComputerIsOfferedMbrWhenItsPartitionsFit)
{
    const FormatCase cases[] = {
        {"three with the reserved one: it is dropped", 1, 19, true, 3, true, false, {true}, 13, 2, kNoError},
        {"no keeps GPT", 1, 19, true, 3, true, false, {false}, 19, 3, kNoError},
        {"not captured on UEFI: nothing asked", 1, 19, false, 3, true, false, {}, 19, 3, kNoError},
        {"five with the reserved one left out count four", 1, 19, true, 5, true, true, {true}, 13, 4, kNoError},
        {"five fit once the reserved one goes", 1, 19, true, 5, true, false, {true, true}, 13, 4, kNoError},
        {"keeping the reserved one cancels",
         1,
         19,
         true,
         5,
         true,
         false,
         {true, false},
         19,
         5,
         ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1},
        {"six: restored as GPT", 1, 19, true, 6, false, false, {true}, 19, 6, kNoError},
        {"six, not as GPT: cancelled",
         1,
         19,
         true,
         6,
         false,
         false,
         {false},
         19,
         6,
         ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1},
    };
    for (const FormatCase& c : cases)
        run(c);
}

} // namespace
} // namespace Tovra
