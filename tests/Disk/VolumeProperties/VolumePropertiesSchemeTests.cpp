#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"

#include "Core/Assert.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

#include "VolumeProperties/AssertCapture.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertySet;

constexpr std::uint32_t kUnrelated = Utilities::computePropertyId("PID_SOMETHING_ELSE");

TEST(VolumePropertiesBiosTest, EmptyDescriptionWritesNothingAndMatchesAnyValidOne)
{
    PropertySet set;
    set.insert(Property(PID_SYSTEM_ID, std::uint8_t{7}));
    set.insert(Property(PID_VOLUME_TYPE, std::uint32_t{2}));
    set.insert(Property(kUnrelated, true));
    VolumePropertiesBios().write(set);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.contains(kUnrelated));

    VolumePropertiesBios real;
    real.setVolumeType(VolumePropertiesBios::kExtendedBootRecord);
    real.setSystemId(0x83);
    real.setSlotNumber(1);
    EXPECT_TRUE(VolumePropertiesBios().matchRealVolume(real));
    EXPECT_TRUE(VolumePropertiesBios(PropertySet()).isValidBiosPartition());
    EXPECT_EQ(VolumePropertiesBios(PropertySet()).getVolumeType(), 0u);
}

TEST(VolumePropertiesBiosTest, LogicalPartitionRoundTripsWithItsKeys)
{
    VolumePropertiesBios p;
    p.setVolumeType(VolumePropertiesBios::kExtendedBootRecord);
    p.setSystemId(0x07);
    p.setSlotNumber(0);
    p.setParentBootRecordSector(4096);
    p.setStartChsMaxedOut(false);
    p.setEndChsMaxedOut(true);
    p.setStartChs({1, 2, 3});
    p.setEndChs({1023, 254, 63});
    PropertySet set;
    p.write(set);
    EXPECT_EQ(set[PID_VOLUME_TYPE].getTag(), Utilities::PropertyTag::kUInt32);
    EXPECT_EQ(set[PID_SYSTEM_ID].getTag(), Utilities::PropertyTag::kUInt8);
    EXPECT_EQ(set[PID_PARENT_BOOT_RECORD_SECTOR_OFFSET].getTag(), Utilities::PropertyTag::kInt64);
    EXPECT_FALSE(set.contains(PID_BOOT_RECORD_SECTOR_OFFSET));
    EXPECT_EQ(set.size(), 8u);

    const VolumePropertiesBios r(set);
    EXPECT_EQ(r.getVolumeType(), 2u);
    EXPECT_EQ(r.getSystemId(), 0x07);
    EXPECT_EQ(r.getSlotNumber(), 0u);
    EXPECT_EQ(r.getParentBootRecordSector(), 4096);
    EXPECT_FALSE(r.isBootRecordSectorAvailable());
    EXPECT_TRUE(r.isEndChsMaxedOut());
    EXPECT_EQ(r.getStartChs(), (ChsAddress{1, 2, 3}));
    EXPECT_EQ(r.getEndChs(), (ChsAddress{1023, 254, 63}));
    EXPECT_TRUE(p.matchRealVolume(r));
}

TEST(VolumePropertiesBiosTest, ChsWithoutAllThreeValuesIsUnavailable)
{
    PropertySet chs;
    chs.insert(Property(PID_CYLINDER, std::uint32_t{1}));
    chs.insert(Property(PID_SECTOR, std::uint32_t{1}));
    PropertySet set;
    set.insert(Property(PID_START_CHS, chs));
    set.insert(Property(PID_END_CHS, std::uint32_t{5})); // not a nested set
    VolumePropertiesBios p(set);
    EXPECT_FALSE(p.isStartChsAvailable());
    EXPECT_FALSE(p.isEndChsAvailable());
    p.write(set);
    EXPECT_FALSE(set.contains(PID_START_CHS));
    EXPECT_FALSE(set.contains(PID_END_CHS));
}

TEST(VolumePropertiesBiosTest, MatchingRules)
{
    auto make = [](std::uint32_t type, int systemId, int slot, std::int64_t parent) {
        VolumePropertiesBios p;
        p.setVolumeType(type);
        if (systemId >= 0) {
            p.setSystemId(static_cast<std::uint8_t>(systemId));
        }
        if (slot >= 0) {
            p.setSlotNumber(static_cast<std::uint64_t>(slot));
        }
        if (parent >= 0) {
            p.setParentBootRecordSector(parent);
        }
        return p;
    };
    const VolumePropertiesBios real = make(1, 0x07, 1, 0);
    struct Case {
        VolumePropertiesBios stored;
        bool expected;
    };
    const Case cases[] = {
        {make(0, -1, -1, -1), true}, {make(1, -1, -1, -1), true}, {make(2, -1, -1, -1), false},
        {make(0, 0x07, -1, -1), true}, {make(0, 0x83, -1, -1), false}, {make(0, -1, 2, -1), false},
        {make(0, -1, 1, 0), true},    {make(0, -1, -1, 63), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].stored.matchRealVolume(real), cases[i].expected) << "case " << i;
    }
}

Utilities::UUID uuid(std::uint32_t first)
{
    Utilities::UUID u{};
    u.Data1 = first;
    return u;
}

TEST(VolumePropertiesGptTest, WriteReplacesHeldKeysOnly)
{
    PropertySet set;
    set.insert(Property(PID_PARTITION_NAME, std::u16string(u"old")));
    set.insert(Property(PID_PARTITION_ATTRIBUTES, std::uint64_t{1}));
    VolumePropertiesGpt p;
    p.setName(u"new");
    p.write(set);
    EXPECT_EQ(set[PID_PARTITION_NAME].getUcs2String(), u"new");
    EXPECT_EQ(set[PID_PARTITION_ATTRIBUTES].getUInt64(), 1u);

    VolumePropertiesGpt none;
    set.erase(PID_PARTITION_NAME);
    set.insert(Property(PID_PARTITION_NAME, std::u16string(u"kept")));
    none.write(set);
    EXPECT_EQ(set[PID_PARTITION_NAME].getUcs2String(), u"kept");
}

TEST(VolumePropertiesGptTest, ReadTakesTheFourKeysAndTypesDecideAvailability)
{
    PropertySet set;
    set.insert(Property(PID_PARTITION_TYPE, uuid(0xEBD0A0A2)));
    set.insert(Property(PID_PARTITION_ID, std::uint32_t{3})); // wrong type
    set.insert(Property(PID_VOLUME_START, std::uint64_t{9}));
    const VolumePropertiesGpt p(set);
    EXPECT_TRUE(p.isTypeAvailable());
    EXPECT_EQ(p.getType().Data1, 0xEBD0A0A2u);
    EXPECT_FALSE(p.isIdAvailable());
    EXPECT_FALSE(p.isNameAvailable());
    AssertCapture capture;
    EXPECT_THROW((void)p.getName(), Core::XAssert);
    EXPECT_EQ(capture.expression, "i != properties_.end()");
    EXPECT_EQ(p.getPropertySet().size(), 2u);
}

TEST(VolumePropertiesGptTest, MatchNeedsEqualSetsAndValidity)
{
    VolumePropertiesGpt a;
    a.setType(uuid(1));
    a.setId(uuid(2));
    a.setAttributes(0x8000000000000000ull);
    a.setName(u"EFI");
    VolumePropertiesGpt b = a;
    EXPECT_TRUE(a.matchRealVolume(b));
    b.setName(u"other");
    EXPECT_FALSE(a.matchRealVolume(b));
    VolumePropertiesGpt c = a;
    c.setValid(false);
    EXPECT_FALSE(a.matchRealVolume(c));
}

} // namespace
} // namespace Tovra::Disk
