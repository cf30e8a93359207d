/*
 * Writes descriptions of a disk to be formatted into a property set and reads them back. The
 * common, BIOS and GPT parts share one set, so each has to leave the keys of the others alone when
 * it writes. The tests cover the difference between a value that is absent and one that is zero or
 * empty, and data too long or incomplete, which must end in an exception.
 */
#include "Disk/PartitionNode/DiskFormatProperties.h"

#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "Utilities/Resources/XDisplayableError.h"

#include "DiskTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertySet;

TEST(DiskFormatPropertiesTest, EmptyDescriptionsWriteOnlyTheirAlwaysKeys)
{
    PropertySet set;
    // Left over from an earlier description. Writing an empty one must remove both keys: the set
    // ends with the three flags below and nothing else.
    set.insert(Property(PID_START_BYTE, std::int64_t{5}));
    set.insert(Property(PID_BOOT_CODE, "abc", 3));
    DiskFormatProperties().write(set);
    DiskFormatPropertiesBios().write(set);
    EXPECT_EQ(set.size(), 3u);
    // The default is true, so a reader finds the flag even if nobody set it.
    EXPECT_TRUE(set[PID_DISK_NOTIFY_OS].getBool());
    EXPECT_FALSE(set[PID_WIN_9X_ID_PRESERVE].getBool());
    EXPECT_FALSE(set[PID_WIN_NT_ID_PRESERVE].getBool());
}

TEST(DiskFormatPropertiesTest, RoundTripOfAllThreeInOneSet)
{
    DiskFormatProperties common;
    common.setStartByte(512);
    common.setByteCount(1 << 20);
    common.setPartitionNodeFormat(13);
    common.setClearSignature(true);
    common.setContainerId(u"H1");
    // The opposite of the default, so a flag lost on the way would show.
    common.setNotifyOs(false);
    DiskFormatPropertiesBios bios;
    // 446 bytes fill the boot code area of block 0 up to the partition table.
    const std::vector<std::uint8_t> code(446, 0xEB);
    bios.setBootCode(code.data(), code.size());
    // Zero is a real id here. It must come back as available with value 0, not as missing.
    bios.setWindowsNtId(0);
    // Asks to keep the id on the disk, so no value goes with it: below, the id is preserved but
    // not available.
    bios.preserve9xId();
    const std::vector<std::uint8_t> extra(100, 0x42);
    // Code for a further sector, stored as a nested set inside a list, with the sector number and
    // the data under keys of their own.
    bios.addBootCode(7, extra.data(), extra.size());
    DiskFormatPropertiesGpt gpt;
    gpt.setGptSlotCount(64);
    gpt.setGptUuid(Utilities::uuidFromString("11111111-2222-3333-4444-555555555555"));

    PropertySet set;
    common.write(set);
    bios.write(set);
    gpt.write(set);
    // The UUID is stored as text, not as 16 bytes.
    EXPECT_EQ(set[PID_GPT_UUID].getString(), "11111111-2222-3333-4444-555555555555");

    const DiskFormatProperties common2(set);
    EXPECT_EQ(common2.getStartByte(), 512);
    EXPECT_EQ(common2.getPartitionNodeFormat(), 13);
    EXPECT_TRUE(common2.getClearSignature());
    EXPECT_EQ(common2.getContainerId(), u"H1");
    EXPECT_FALSE(common2.getNotifyOs());
    const DiskFormatPropertiesBios bios2(set);
    ASSERT_TRUE(bios2.isBootCodeAvailable());
    EXPECT_EQ(bios2.getBootCodeLength(), 446);
    EXPECT_TRUE(bios2.isNtIdAvailable());
    EXPECT_EQ(bios2.getWindowsNtId(), 0u);
    EXPECT_FALSE(bios2.is9xIdAvailable());
    EXPECT_TRUE(bios2.is9xIdPreserved());
    ASSERT_EQ(bios2.numberOfAdditionalBootSectors(), 1u);
    EXPECT_EQ(bios2.getAdditionalBootSector(0).sector, 7u);
    EXPECT_EQ(bios2.getAdditionalBootSector(0).bootCodeSize, 100);
    // The last of the 100 bytes, to show that the data was not cut short.
    EXPECT_EQ(bios2.getAdditionalBootSector(0).data[99], 0x42);
    DiskFormatPropertiesGpt gpt2;
    // Reads into an existing object, where the other two parts were read by their constructors.
    gpt2.read(set);
    EXPECT_EQ(gpt2.getGptSlotCount(), 64u);
    EXPECT_TRUE(Utilities::uuidEqual(gpt2.getGptUuid(), gpt.getGptUuid()));
}

TEST(DiskFormatPropertiesTest, ZeroLengthBootCodeIsUnavailable)
{
    PropertySet set;
    // The key is present but holds no bytes, which counts the same as no boot code.
    set.insert(Property(PID_BOOT_CODE, "", 0));
    EXPECT_FALSE(DiskFormatPropertiesBios(set).isBootCodeAvailable());
}

TEST(DiskFormatPropertiesTest, OversizedLengthsAreADamagedDescription)
{
    DiskTest::LiveSettings live;
    const std::vector<std::uint8_t> big(40000, 1);
    PropertySet set;
    set.insert(Property(PID_BOOT_CODE, big.data(), static_cast<std::uint32_t>(big.size())));
    try {
        DiskFormatPropertiesBios bios(set);
        // Reached when the constructor accepts the data; FAIL ends the test there.
        FAIL() << "read a 40000-byte boot code";
    } catch (const Utilities::XDisplayableError& e) {
        EXPECT_EQ(e.getMessageId(), ERROR_DISK_DESCRIPTION_DAMAGED);
    }

    PropertySet nested;
    nested.insert(Property(PID_ADDITIONAL_BOOT_CODE_SECTOR, std::uint64_t{3}));
    nested.insert(Property(PID_ADDITIONAL_BOOT_CODE_DATA, big.data(), static_cast<std::uint32_t>(big.size())));
    // The list is made for one set, which is then filled in at index 0. The same length limit has
    // to hold inside the list as for the main boot code.
    Property list(PID_ADDITIONAL_BOOT_CODE, Utilities::PropertyCount<PropertySet>{1});
    list.setPropertySet(nested, 0);
    PropertySet withList;
    withList.insert(list);
    // The braces matter: with round brackets the statement would declare a new, empty object named
    // withList, and nothing would be read or thrown.
    EXPECT_THROW(DiskFormatPropertiesBios{withList}, Utilities::XDisplayableError);

    // A sector number without its data. Leaving the entry out quietly would lose boot code, so
    // this too is an error.
    PropertySet missing;
    missing.insert(Property(PID_ADDITIONAL_BOOT_CODE_SECTOR, std::uint64_t{3}));
    Property list2(PID_ADDITIONAL_BOOT_CODE, Utilities::PropertyCount<PropertySet>{1});
    list2.setPropertySet(missing, 0);
    PropertySet withMissing;
    withMissing.insert(list2);
    EXPECT_THROW(DiskFormatPropertiesBios{withMissing}, Utilities::XDisplayableError);
}

} // namespace
} // namespace Tovra::Disk
