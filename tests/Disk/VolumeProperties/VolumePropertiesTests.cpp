#include "Disk/VolumeProperties/VolumeProperties.h"

#include "Core/Assert.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

#include "VolumeProperties/AssertCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertySet;

constexpr std::uint32_t kUnrelated = Utilities::computePropertyId("PID_SOMETHING_ELSE");

std::set<std::uint32_t> keysOf(const PropertySet& set)
{
    std::set<std::uint32_t> keys;
    for (const auto& [id, property] : set) {
        keys.insert(id);
    }
    return keys;
}

// A description as the load form makes it, built through read().
VolumeProperties realVolume(std::uint64_t size, std::uint64_t start, std::uint32_t role, std::uint32_t format)
{
    PropertySet set;
    set.insert(Property(PID_VOLUME_SIZE_MINIMUM, size));
    set.insert(Property(PID_VOLUME_SIZE_MAXIMUM, size));
    set.insert(Property(PID_VOLUME_START, start));
    set.insert(Property(PID_ROLE, static_cast<std::uint16_t>(role)));
    set.insert(Property(PID_FORMAT, static_cast<std::uint16_t>(format)));
    return VolumeProperties(set);
}

TEST(VolumePropertiesTest, EmptyDescriptionWritesItsSevenKeysAndRemovesOwnedOnes)
{
    PropertySet set;
    set.insert(Property(PID_VOLUME_START, std::uint64_t{77}));
    set.insert(Property(PID_NAME, std::u16string(u"old")));
    set.insert(Property(PID_VOLUME_NOTIFY_OS, false));
    set.insert(Property(kUnrelated, std::uint32_t{9}));
    VolumeProperties().write(set);

    const std::set<std::uint32_t> expected = {PID_FIND_FIRST,        PID_FIND_LAST, PID_FIND_BEST_FIT,
                                              PID_FIND_WORST_FIT,    PID_ROLE_FORMAT_MATCHING_TYPE,
                                              PID_VOLUME_PARTITION_TYPE, PID_VOLUME_NOTIFY_OS, kUnrelated};
    EXPECT_EQ(keysOf(set), expected);
    EXPECT_FALSE(set[PID_FIND_FIRST].getBool());
    EXPECT_EQ(set[PID_ROLE_FORMAT_MATCHING_TYPE].getUInt16(), 0u);
    EXPECT_EQ(set[PID_VOLUME_PARTITION_TYPE].getUInt16(), 4u);
    EXPECT_EQ(set[PID_VOLUME_PARTITION_TYPE].getTag(), Utilities::PropertyTag::kUInt16);
    EXPECT_TRUE(set[PID_VOLUME_NOTIFY_OS].getBool());
}

TEST(VolumePropertiesTest, EmptySetReadsAsEmptyDescription)
{
    const VolumeProperties p{PropertySet()};
    EXPECT_EQ(p.getPartitionType(), 4u);
    EXPECT_TRUE(p.getNotifyOs());
    EXPECT_FALSE(p.isOriginalSizeAvailable());
    EXPECT_FALSE(p.isRoleAvailable());
    EXPECT_EQ(p.numberOfExtents(), 0u);
    PropertySet out;
    p.write(out);
    EXPECT_EQ(out.size(), 7u);
}

TEST(VolumePropertiesTest, PercentagesAreStoredAs64BitAndUnsetRemovesTheKey)
{
    VolumeProperties p;
    p.setMinimumSizePercent(50);
    PropertySet set;
    p.write(set);
    ASSERT_TRUE(set.contains(PID_VOLUME_SIZE_MINIMUM_PERCENT));
    EXPECT_EQ(set[PID_VOLUME_SIZE_MINIMUM_PERCENT].getTag(), Utilities::PropertyTag::kUInt64);
    EXPECT_EQ(set[PID_VOLUME_SIZE_MINIMUM_PERCENT].getUInt64(), 50u);
    EXPECT_EQ(VolumeProperties(set).getMinimumSizePercent(), 50u);
    p.setMinimumSizePercentUnavailable();
    p.write(set);
    EXPECT_FALSE(set.contains(PID_VOLUME_SIZE_MINIMUM_PERCENT));
}

TEST(VolumePropertiesTest, ExtentsBecomeNestedSetsAndAnEmptyExtentAnEmptySet)
{
    VolumeProperties p;
    PropertySet set;
    p.write(set);
    EXPECT_FALSE(set.contains(PID_EXTENT));

    p.setExtentStart(0, 4096);
    EXPECT_EQ(p.numberOfExtents(), 1u);
    EXPECT_TRUE(p.isExtentStartAvailable(0));
    EXPECT_FALSE(p.isExtentMinimumSizeAvailable(0));
    p.addExtent();
    p.write(set);
    ASSERT_TRUE(set.contains(PID_EXTENT));
    ASSERT_EQ(set[PID_EXTENT].getCount(), 2u);
    const PropertySet first = set[PID_EXTENT].getPropertySet(0);
    EXPECT_EQ(keysOf(first), std::set<std::uint32_t>{PID_EXTENT_START});
    EXPECT_EQ(first[PID_EXTENT_START].getUInt64(), 4096u);
    EXPECT_TRUE(set[PID_EXTENT].getPropertySet(1).empty());
}

TEST(VolumePropertiesTest, ExtentIndexBeyondTheCountIsRefused)
{
    AssertCapture capture;
    VolumeProperties p;
    EXPECT_THROW(p.setExtentStart(1, 5), Core::XAssert);
    EXPECT_EQ(capture.expression, "i <= mExtents.size()");
    EXPECT_THROW((void)p.getExtentStart(0), Core::XAssert);
}

TEST(VolumePropertiesTest, EveryValueSurvivesWriteAndRead)
{
    VolumeProperties p;
    p.setMinimumSize(1000);
    p.setMaximumSize(2000);
    p.setPreferredSizePercent(30);
    p.setStart(512);
    p.setPreferredStart(1024);
    p.setOriginalSize(1500);
    p.setFindBestFit(true);
    p.setAllocateType(1);
    p.setRole(7);
    p.setFormat(14);
    p.setRoleFormatMatchingType(2);
    p.hide();
    p.markWritable();
    p.activate();
    p.setName(u"Data");
    p.setSlotNumber(3);
    p.setAlignment(2048);
    p.setNotifyOs(false);
    p.setExtentProperties(0, 1000, 2000, true, 1500, 0, u"1:");

    PropertySet set;
    set.insert(Property(kUnrelated, true));
    p.write(set);
    const VolumeProperties r(set);
    EXPECT_EQ(r.getMinimumSize(), 1000u);
    EXPECT_EQ(r.getMaximumSize(), 2000u);
    EXPECT_FALSE(r.isPreferredSizeAvailable());
    EXPECT_EQ(r.getPreferredSizePercent(), 30u);
    EXPECT_EQ(r.getStart(), 512u);
    EXPECT_EQ(r.getPreferredStart(), 1024u);
    EXPECT_EQ(r.getOriginalSize(), 1500u);
    EXPECT_TRUE(r.findBestFit());
    EXPECT_FALSE(r.findFirst());
    EXPECT_EQ(r.getAllocateType(), 1u);
    EXPECT_EQ(r.getRole(), 7u);
    EXPECT_EQ(r.getFormat(), 14u);
    EXPECT_EQ(r.getRoleFormatMatchingType(), 2u);
    EXPECT_TRUE(r.isHidden());
    EXPECT_TRUE(r.isReadOnlyAvailable());
    EXPECT_FALSE(r.isReadOnly());
    EXPECT_TRUE(r.isActive());
    EXPECT_EQ(r.getName(), u"Data");
    EXPECT_EQ(r.getSlotNumber(), 3u);
    EXPECT_EQ(r.getAlignment(), 2048u);
    EXPECT_EQ(set[PID_VOLUME_ALIGNMENT].getTag(), Utilities::PropertyTag::kInt64);
    EXPECT_FALSE(r.getNotifyOs());
    ASSERT_EQ(r.numberOfExtents(), 1u);
    EXPECT_EQ(r.getExtentPreferredSize(0), 1500u);
    EXPECT_EQ(r.getExtentStart(0), 512u);
    EXPECT_EQ(r.getExtentPreferredStart(0), 1024u);
    EXPECT_EQ(r.getExtentOwnerId(0), u"1:");
    EXPECT_TRUE(set.contains(kUnrelated));
    EXPECT_TRUE(p.matchRealVolume(r));
}

TEST(VolumePropertiesTest, ReadKeepsIdsAndNotifyOsWhenTheirKeysAreAbsent)
{
    PropertySet withIds;
    withIds.insert(Property(PID_POSITION_ID, std::u16string(u"1:2")));
    withIds.insert(Property(PID_VOLUME_NOTIFY_OS, false));
    withIds.insert(Property(PID_NAME, std::u16string(u"n")));
    VolumeProperties p(withIds);
    p.read(PropertySet());
    EXPECT_EQ(p.getPositionId(), u"1:2");
    EXPECT_FALSE(p.getNotifyOs());
    EXPECT_FALSE(p.isNameAvailable());
    EXPECT_TRUE(p.getName().empty());
}

TEST(VolumePropertiesTest, SetExtentPropertiesLetsTheDescriptionWin)
{
    VolumeProperties p;
    p.setExtentMaximumSize(0, 800);
    p.setExtentPreferredSize(0, 900);
    p.setExtentStart(0, 100);
    p.setPreferredStart(4000);
    p.setExtentProperties(0, 10, 5000, false, 0, 32256, u"1:");
    EXPECT_EQ(p.getExtentMinimumSize(0), 10u);
    EXPECT_EQ(p.getExtentMaximumSize(0), 800u);
    EXPECT_EQ(p.getExtentPreferredSize(0), 800u);
    EXPECT_EQ(p.getExtentStart(0), 32356u);
    EXPECT_EQ(p.getExtentPreferredStart(0), 4000u);
    EXPECT_EQ(p.getExtentOwnerId(0), u"1:");
}

TEST(VolumePropertiesTest, MatchRealVolumeBySizeRoleAndFormat)
{
    VolumeProperties stored;
    stored.setMinimumSize(1000);
    stored.setMaximumSize(2000);
    EXPECT_TRUE(stored.matchRealVolume(realVolume(1500, 0, 2, 10)));
    EXPECT_FALSE(stored.matchRealVolume(realVolume(2001, 0, 2, 10)));
    EXPECT_FALSE(stored.matchRealVolume(realVolume(999, 0, 2, 10)));
    EXPECT_TRUE(VolumeProperties().matchRealVolume(realVolume(123456, 0, 2, 10)));

    struct Case {
        std::uint32_t matchingType;
        std::uint32_t storedRole;
        std::uint32_t realRole;
        bool expected;
    };
    const Case roleCases[] = {
        {1, 2, 4, true},   // EfiSystem is a volume
        {1, 2, 11, false}, // Disk is none
        {0, 2, 4, false},
        {2, 0, 11, true},  // Unknown accepts every role
        {2, 2, 0, true},
        {0, 7, 7, true},
    };
    for (const Case& c : roleCases) {
        VolumeProperties s;
        s.setRole(c.storedRole);
        s.setRoleFormatMatchingType(c.matchingType);
        EXPECT_EQ(s.matchRealVolume(realVolume(1, 0, c.realRole, 10)), c.expected)
            << "type " << c.matchingType << " role " << c.storedRole << " real " << c.realRole;
    }

    VolumeProperties fat;
    fat.setFormat(3);
    fat.setRoleFormatMatchingType(1);
    EXPECT_TRUE(fat.matchRealVolume(realVolume(1, 0, 2, 7)));
    fat.setRoleFormatMatchingType(0);
    EXPECT_FALSE(fat.matchRealVolume(realVolume(1, 0, 2, 7)));
    fat.setRoleFormatMatchingType(5); // no test
    EXPECT_TRUE(fat.matchRealVolume(realVolume(1, 0, 2, 10)));

    VolumeProperties named;
    named.setName(u"");
    PropertySet realSet;
    VolumeProperties realNamed;
    realNamed.setName(u"x");
    EXPECT_FALSE(named.matchRealVolume(realNamed));
}

TEST(VolumePropertiesTest, MatchRealVolumeComparesExtents)
{
    VolumeProperties stored;
    stored.setExtentMinimumSize(0, 1000);
    stored.setExtentMaximumSize(0, 2000);
    stored.setExtentOwnerId(0, u"1:");
    stored.setExtentStart(0, 512);

    auto real = [](std::uint64_t size, const std::u16string& owner) {
        VolumeProperties r;
        r.setExtentMinimumSize(0, size);
        r.setExtentMaximumSize(0, size);
        r.setExtentStart(0, 512);
        r.setExtentOwnerId(0, owner);
        return r;
    };
    EXPECT_TRUE(stored.matchRealVolume(real(1500, u"1:")));
    EXPECT_FALSE(stored.matchRealVolume(real(999, u"1:")));
    EXPECT_FALSE(stored.matchRealVolume(real(2001, u"1:")));
    EXPECT_FALSE(stored.matchRealVolume(real(1500, u"2:")));

    VolumeProperties two = stored;
    two.addExtent();
    EXPECT_FALSE(two.matchRealVolume(real(1500, u"1:")));
}

TEST(VolumePropertiesTest, FormatMatchingFunctions)
{
    EXPECT_TRUE(formatMatchesOrUnknown(1, 10));
    EXPECT_TRUE(formatMatchesOrUnknown(12, 1));
    EXPECT_TRUE(formatMatches(10, 8));
    EXPECT_FALSE(formatMatches(8, 10));
    EXPECT_TRUE(formatMatches(4, 3));
    EXPECT_TRUE(formatMatches(7, 3));
    EXPECT_FALSE(formatMatches(8, 3));
    EXPECT_TRUE(formatMatchesOrUnknown(3, 7));
    EXPECT_FALSE(formatMatchesOrUnknown(7, 3));
}

} // namespace
} // namespace Tovra::Disk
