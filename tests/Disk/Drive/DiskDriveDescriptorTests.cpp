/*
 * Checks GenericDiskDriveDescriptor as a plain store of drive properties: what it derives, what it
 * copies from another descriptor and how it answers for ids. The cylinder count follows from the
 * sector count and geometry, a copy from the base interface respects the source's has-methods, and
 * ids are kept per kind, texts apart from numbers.
 */
#include "Disk/Drive/GenericDiskDriveDescriptor.h"

#include <gtest/gtest.h>

using namespace Tovra::Disk;

namespace {

// Fixes 512-byte sectors, a fixed disk and no external id, so that a test names just the geometry
// and, where it matters, the two strings.
GenericDiskDriveDescriptor described(std::int64_t sectors, std::int64_t heads, std::int64_t sectorsPerTrack,
                                     std::string model = "", std::string serial = "")
{
    return GenericDiskDriveDescriptor(sectors, 512, heads, sectorsPerTrack, DiskDriveDescriptor::kFixedDisk, 3,
                                      false, 0, false, std::move(model), std::move(serial));
}

// Answers a model and an external id it says it does not have.
class Reticent : public GenericDiskDriveDescriptor {
public:
    Reticent() : GenericDiskDriveDescriptor(100, 4096, 16, 63, kFloppy, 91, false, 7, true, "hidden", "secret") {}
    bool hasModelNumber() const override { return false; }
    bool hasSerialNumber() const override { return false; }
};

TEST(GenericDiskDriveDescriptor, CylindersAreDerivedFromTheSectorCount)
{
    // One cylinder is 255 * 63 = 16065 sectors; 1000000 / 16065 is 62.2, and the part cylinder is
    // dropped.
    EXPECT_EQ(described(1000000, 255, 63).getCylinders(), 62);
    EXPECT_EQ(described(16065 * 1024, 255, 63).getCylinders(), 1024);
    // A stored description without a geometry has no cylinders.
    EXPECT_EQ(described(1000000, 0, 63).getCylinders(), 0);
    EXPECT_EQ(described(1000000, 255, 0).getCylinders(), 0);
    GenericDiskDriveDescriptor drive = described(16065 * 1024, 255, 63);
    // Changing the sector size does not rescale the sector count, so the cylinders stay at 1024
    // too.
    drive.setBytesPerSector(4096);
    EXPECT_EQ(drive.getBytesPerSector(), 4096);
    EXPECT_EQ(drive.getTotalSectors(), 16065 * 1024);
    EXPECT_EQ(drive.getCylinders(), 1024);
}

TEST(GenericDiskDriveDescriptor, ACopyTakesOnlyWhatTheDriveSaysItHas)
{
    const Reticent source;
    // The cast selects the constructor that reads through the DiskDriveDescriptor interface. It
    // must ask the has-methods first: "hidden", "secret" and id 7 are there in the source but must
    // not reach the copy.
    const GenericDiskDriveDescriptor copy(static_cast<const DiskDriveDescriptor&>(source));
    EXPECT_FALSE(copy.hasModelNumber());
    EXPECT_EQ(copy.getModelNumber(), "");
    EXPECT_FALSE(copy.hasSerialNumber());
    EXPECT_FALSE(copy.hasExternalId());
    EXPECT_EQ(copy.getExternalId(), 0);
    EXPECT_EQ(copy.getTotalSectors(), 100);
    EXPECT_EQ(copy.getBytesPerSector(), 4096);
    EXPECT_EQ(copy.getMediaType(), DiskDriveDescriptor::kFloppy);
    EXPECT_EQ(copy.getUserInterfaceId(), 91);
    EXPECT_TRUE(copy.isRemovable());
    EXPECT_FALSE(copy.hasMediumFlag());

    const GenericDiskDriveDescriptor named = described(10, 1, 1, "MODEL", "SERIAL");
    const GenericDiskDriveDescriptor namedCopy(named);
    EXPECT_EQ(namedCopy.getModelNumber(), "MODEL");
    EXPECT_EQ(namedCopy.getSerialNumber(), "SERIAL");
    EXPECT_FALSE(described(10, 1, 1).hasModelNumber());
    EXPECT_FALSE(described(10, 1, 1).hasSerialNumber());
}

TEST(GenericDiskDriveDescriptor, TheFirstIdOfAKindKeepsAnswering)
{
    GenericDiskDriveDescriptor drive = described(10, 1, 1);
    EXPECT_FALSE(drive.hasId(101));
    // An absent kind answers 0, which a stored 0 would do as well, so hasId is what tells them
    // apart.
    EXPECT_EQ(drive.getNumericId(101), 0);
    drive.addAsciiId(1, "first");
    // A later id of the same kind and type does not replace the first: "first" and 0x80 still
    // answer below.
    drive.addAsciiId(1, "second");
    drive.addNumericId(101, 0x80);
    drive.addNumericId(101, 0x81);
    drive.addNumericId(1, 5);
    EXPECT_TRUE(drive.hasId(1));
    EXPECT_TRUE(drive.hasId(101));
    EXPECT_EQ(drive.getAsciiId(1), "first");
    EXPECT_EQ(drive.getNumericId(101), 0x80);
    // A text and a number under one kind.
    EXPECT_EQ(drive.getNumericId(1), 5);
    EXPECT_EQ(drive.getAsciiId(101), "");
}

} // namespace
