#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Properties/DiskProperties.h"
#include "Disk/Properties/DiskPropertyIds.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Properties/PropertySet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Tovra::Disk;
using Tovra::Utilities::Property;
using Tovra::Utilities::PropertyCount;
using Tovra::Utilities::PropertySet;
using Tovra::Utilities::PropertyTag;

GenericDiskDriveDescriptor plainDrive(std::int32_t mediaType = 0, bool removable = false)
{
    return GenericDiskDriveDescriptor(2097152, 512, 64, 32, mediaType, 3, false, 0, removable, "", "");
}

// An NT drive with ATA identity and the NT drive number, bus type and ARC path.
GenericDiskDriveDescriptor ntDrive()
{
    GenericDiskDriveDescriptor drive(976773168, 512, 255, 63, 0, 1, true, -1, false, "WDC WD5000", "WX41A");
    drive.addNumericId(102, 1);
    drive.addAsciiId(3, "01.01A01");
    drive.addAsciiId(1, "WDC WD5000AAKX");
    drive.addNumericId(104, 7);
    drive.addAsciiId(2, "WCAYUJ123456");
    drive.addNumericId(103, 11);
    return drive;
}

TEST(DiskProperties, PlainDriveWritesTheEightPropertiesEveryDescriptionHolds)
{
    const DiskProperties description(plainDrive());
    PropertySet set;
    description.write(set);

    ASSERT_EQ(set.size(), 8u);
    const struct {
        std::uint32_t id;
        std::uint8_t tag;
        std::uint64_t value;
    } expected[] = {
        {PID_TOTAL_SECTORS, PropertyTag::kUInt64, 2097152}, {PID_BYTES_PER_SECTOR, PropertyTag::kUInt64, 512},
        {PID_CYLINDERS, PropertyTag::kUInt64, 1024},        {PID_HEADS, PropertyTag::kUInt64, 64},
        {PID_SECTORS_PER_TRACK, PropertyTag::kUInt64, 32},  {PID_USER_INTERFACE_ID, PropertyTag::kUInt32, 3},
        {PID_REMOVABLE, PropertyTag::kUInt32, 0},           {PID_MEDIA_TYPE, PropertyTag::kUInt32, 0},
    };
    for (const auto& property : expected) {
        ASSERT_TRUE(set.contains(property.id)) << Tovra::Utilities::lookupPropertyIdName(property.id);
        EXPECT_EQ(set[property.id].getTag(), property.tag);
        EXPECT_EQ(set[property.id].getCount(), 1u);
        EXPECT_EQ(set[property.id].getUInt64(), property.value);
    }
    EXPECT_STREQ(Tovra::Utilities::lookupPropertyIdName(PID_NUMERIC_IDS), "PID_NUMERIC_IDS");
    EXPECT_FALSE(description.hasExternalId());
    EXPECT_EQ(description.getExternalId(), -1);
}

TEST(DiskProperties, MediaTypeAndRemovableFlagAsStored)
{
    const struct {
        std::int32_t media;
        std::uint32_t stored;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
    for (const auto& c : cases) {
        PropertySet set;
        DiskProperties(plainDrive(c.media, true)).write(set);
        EXPECT_EQ(set[PID_MEDIA_TYPE].getUInt32(), c.stored) << c.media;
        EXPECT_EQ(set[PID_REMOVABLE].getUInt32(), 1u);
    }

    PropertySet set;
    DiskProperties(plainDrive(1)).write(set);
    set.replace(Property(PID_REMOVABLE, static_cast<std::uint32_t>(7)));
    set.replace(Property(PID_MEDIA_TYPE, static_cast<std::uint32_t>(9)));
    DiskProperties restored;
    restored.read(set);
    EXPECT_TRUE(restored.isRemovable());
    // An unknown media value leaves the empty description's fixed disk.
    EXPECT_EQ(restored.getMediaType(), 0);
}

TEST(DiskProperties, NtDriveKeepsItsIdKindsInTableOrderWithoutTheArcPath)
{
    const DiskProperties description(ntDrive());
    const std::vector<std::pair<std::int32_t, std::string>> ascii = {
        {1, "WDC WD5000AAKX"}, {2, "WCAYUJ123456"}, {3, "01.01A01"}};
    const std::vector<std::pair<std::int32_t, std::int32_t>> numeric = {{102, 1}, {103, 11}};
    EXPECT_EQ(description.getAsciiIds(), ascii);
    EXPECT_EQ(description.getNumericIds(), numeric);
    EXPECT_FALSE(description.hasId(104));

    PropertySet set;
    description.write(set);
    EXPECT_EQ(set.size(), 15u);
    EXPECT_EQ(set[PID_EXTERNAL_ID].getTag(), PropertyTag::kUInt32);
    EXPECT_EQ(set[PID_EXTERNAL_ID].getUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(set[PID_MODEL_NUMBER].getTag(), PropertyTag::kString);
    EXPECT_EQ(set[PID_MODEL_NUMBER].getString(), "WDC WD5000");
    ASSERT_EQ(set[PID_ASCII_ID_TYPES].getCount(), 3u);
    EXPECT_EQ(set[PID_ASCII_IDS].getTag(), PropertyTag::kString);
    EXPECT_EQ(set[PID_ASCII_IDS].getString(1), "WCAYUJ123456");
    EXPECT_EQ(set[PID_NUMERIC_ID_TYPES].getUInt32(1), 103u);
    EXPECT_EQ(set[PID_NUMERIC_IDS].getUInt32(1), 11u);
}

TEST(DiskProperties, WriteReplacesWhatTheSetHeldAndReadRestoresEveryField)
{
    PropertySet set;
    set.insert(Property(0x12345678u, std::string("other")));
    set.insert(Property(PID_HEADS, std::string("wrong type")));
    const DiskProperties description(ntDrive());
    description.write(set);
    EXPECT_FALSE(set.contains(0x12345678u));
    EXPECT_EQ(set[PID_HEADS].getUInt64(), 255u);

    // Through the stored record, as it would come back from an image.
    Tovra::Utilities::BinaryStreamMemory stream(256);
    Tovra::Utilities::BinaryStreamSerialiserSimple out(stream);
    set.write(out);
    std::vector<std::uint8_t> bytes(stream.size());
    std::memcpy(bytes.data(), stream.getBuffer(), bytes.size());
    Tovra::Utilities::BinaryStreamMemory in(static_cast<const void*>(bytes.data()), bytes.size());
    Tovra::Utilities::BinaryStreamDeserialiserSimple reader(in);
    PropertySet stored;
    ASSERT_EQ(stored.read(in, reader, false), 0);

    DiskProperties restored;
    restored.read(stored);
    EXPECT_EQ(restored.getTotalSectors(), 976773168);
    EXPECT_EQ(restored.getBytesPerSector(), 512);
    EXPECT_EQ(restored.getCylinders(), description.getCylinders());
    EXPECT_EQ(restored.getHeads(), 255);
    EXPECT_EQ(restored.getSectorsPerTrack(), 63);
    EXPECT_TRUE(restored.hasModelNumber());
    EXPECT_EQ(restored.getModelNumber(), "WDC WD5000");
    EXPECT_TRUE(restored.hasSerialNumber());
    EXPECT_EQ(restored.getSerialNumber(), "WX41A");
    EXPECT_TRUE(restored.hasExternalId());
    EXPECT_EQ(restored.getExternalId(), -1);
    EXPECT_EQ(restored.getUserInterfaceId(), 1);
    EXPECT_FALSE(restored.isRemovable());
    EXPECT_EQ(restored.getMediaType(), 0);
    EXPECT_EQ(restored.getAsciiIds(), description.getAsciiIds());
    EXPECT_EQ(restored.getNumericIds(), description.getNumericIds());
    EXPECT_EQ(restored.getAsciiId(2), "WCAYUJ123456");
    EXPECT_EQ(restored.getNumericId(103), 11);

    PropertySet again;
    restored.write(again);
    EXPECT_EQ(again, set);

    // A second read appends the ids once more.
    restored.read(stored);
    EXPECT_EQ(restored.getAsciiIds().size(), 6u);
    EXPECT_EQ(restored.getNumericIds().size(), 4u);
    EXPECT_EQ(restored.getAsciiId(1), "WDC WD5000AAKX");
}

TEST(DiskProperties, DamagedSetsNeverReadValuesThatAreNotThere)
{
    PropertySet complete;
    DiskProperties(ntDrive()).write(complete);

    // Every value a description always holds, missing or without a value.
    for (std::uint32_t id : {PID_TOTAL_SECTORS, PID_BYTES_PER_SECTOR, PID_CYLINDERS, PID_HEADS,
                             PID_SECTORS_PER_TRACK, PID_USER_INTERFACE_ID, PID_REMOVABLE, PID_MEDIA_TYPE,
                             PID_EXTERNAL_ID}) {
        PropertySet missing = complete;
        missing.erase(id);
        DiskProperties restored;
        if (id == PID_EXTERNAL_ID) {
            EXPECT_NO_THROW(restored.read(missing));
            EXPECT_FALSE(restored.hasExternalId());
        } else {
            EXPECT_THROW(restored.read(missing), XDiskError) << Tovra::Utilities::lookupPropertyIdName(id);
        }
        PropertySet empty = complete;
        empty.replace(Property(id, PropertyCount<std::uint64_t>{0}));
        EXPECT_THROW(DiskProperties().read(empty), XDiskError) << Tovra::Utilities::lookupPropertyIdName(id);
    }

    // Kinds and values of different lengths: only the pairs that are whole.
    PropertySet uneven = complete;
    uneven.replace(Property(PID_ASCII_IDS, PropertyCount<std::string>{1}));
    uneven.replace(Property(PID_NUMERIC_ID_TYPES, PropertyCount<std::uint32_t>{1}));
    uneven.erase(PID_MODEL_NUMBER);
    uneven.replace(Property(PID_SERIAL_NUMBER, PropertyCount<std::string>{0}));
    DiskProperties restored;
    restored.read(uneven);
    EXPECT_EQ(restored.getAsciiIds().size(), 1u);
    EXPECT_EQ(restored.getNumericIds().size(), 1u);
    EXPECT_FALSE(restored.hasModelNumber());
    EXPECT_TRUE(restored.hasSerialNumber());
    EXPECT_EQ(restored.getSerialNumber(), "");

    PropertySet noKinds = complete;
    noKinds.erase(PID_ASCII_ID_TYPES);
    DiskProperties withoutKinds;
    withoutKinds.read(noKinds);
    EXPECT_TRUE(withoutKinds.getAsciiIds().empty());
}

} // namespace
