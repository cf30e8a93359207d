/*
 * Tests the attributes by which a volume is found again: setting them, matching a wanted set
 * against candidates, writing them as text and filling them from a disk. Matching is checked with
 * sets made in memory. Filling needs a real partition table, so the fixtures make disk images with
 * system tools, and their tests are skipped when that fails. The later tests also use two shared
 * registries, the identifier disk table and the static object manager, which must be left as they
 * were found.
 */
#include "Filesystem/VolumeAttributes/VolumeAttributes.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tovra::Filesystem;

namespace {

// The default of each argument means "leave this attribute unset", which differs from setting it
// to a value. That is why the BIOS number uses -1, so that 0 can still be set, while a signature
// of 0 cannot be asked for here.
VolumeAttributes volumeAttributesVolume(std::uint64_t offset, std::int32_t nt = 0, std::int32_t bios = -1,
                                        std::u16string model = u"", std::u16string serial = u"")
{
    VolumeAttributes a;
    a.setPartitionOffset(offset);
    if (nt != 0)
        a.setSignatureNt(nt);
    if (bios >= 0)
        a.setBiosId(bios);
    if (!model.empty())
        a.setModelNumber(model);
    if (!serial.empty())
        a.setSerialNumber(serial);
    return a;
}

} // namespace

TEST(VolumeAttributes, SettersSetTheirBitsAndGroups)
{
    VolumeAttributes a;
    EXPECT_FALSE(a.isComplete());
    a.setSignature9x(5);
    // One setter raises two bits, its own and that of the disk group. The set becomes complete
    // only when a partition offset joins a disk attribute, as the next lines show.
    EXPECT_EQ(a.getFlags(), VolumeAttributes::kSignature9x | VolumeAttributes::kDiskGroup);
    a.setPartitionOffset(63);
    EXPECT_TRUE(a.isComplete());
}

TEST(VolumeAttributes, Matching)
{
    // A result of 0 is a hit, 1 is no match and 2 is several matches. The index counts only with
    // result 0, so the other rows just carry 0 there.
    struct Case {
        const char* what;
        VolumeAttributes wanted;
        std::vector<VolumeAttributes> candidates;
        int result;
        std::size_t index;
    };
    // Ambiguity is treated differently by attribute: two candidates with the same NT signature
    // give 1, as if none matched, but two with the same BIOS number give 2. With cloned signatures
    // a further attribute can still decide, as 0x81 does against 0x80. The partition offset has to
    // agree in each case.
    const std::vector<Case> cases = {
        {"one NT signature at the offset",
         volumeAttributesVolume(63, 777),
         {volumeAttributesVolume(63, 1), volumeAttributesVolume(63, 777)},
         0,
         1},
        {"two cloned disks are no hit by signature",
         volumeAttributesVolume(63, 777),
         {volumeAttributesVolume(63, 777), volumeAttributesVolume(63, 777)},
         1,
         0},
        {"a BIOS number picks one of the clones",
         volumeAttributesVolume(63, 777, 0x81),
         {volumeAttributesVolume(63, 777, 0x80), volumeAttributesVolume(63, 777, 0x81)},
         0,
         1},
        {"model and serial, upper-cased, pick one",
         volumeAttributesVolume(63, 777, -1, u"st500", u"5qg1"),
         {volumeAttributesVolume(63, 777, -1, u"ST500", u"OTHER"),
          volumeAttributesVolume(63, 777, -1, u"ST500", u"5QG1")},
         0,
         1},
        {"BIOS number at another sector",
         volumeAttributesVolume(63, 0, 0x80),
         {volumeAttributesVolume(2048, 0, 0x80)},
         1,
         0},
        {"the same BIOS number twice",
         volumeAttributesVolume(63, 0, 0x80),
         {volumeAttributesVolume(63, 0, 0x80), volumeAttributesVolume(63, 0, 0x80)},
         2,
         0},
        {"signature at another offset", volumeAttributesVolume(63, 777), {volumeAttributesVolume(2048, 777)}, 1, 0},
    };
    for (const Case& c : cases) {
        // 99 is no valid position in these lists, so a hit has to write the index, even when it is
        // 0.
        std::size_t index = 99;
        EXPECT_EQ(matchVolumeAttributes(c.wanted, c.candidates, index), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(index, c.index) << c.what;
        }
    }
    // Without a partition offset nothing matches.
    VolumeAttributes noOffset;
    // The candidate has this very BIOS number, which leaves the unset offset as the reason for the
    // result.
    noOffset.setBiosId(0x80);
    std::size_t index = 0;
    EXPECT_EQ(matchVolumeAttributes(noOffset, {volumeAttributesVolume(63, 0, 0x80)}, index), 1);
}

TEST(VolumeAttributes, AttributeStringAndDump)
{
    VolumeAttributes all;
    // Contains a quote and a backslash. The attribute string must escape both, while the dump
    // further down prints them as they are.
    all.setModelNumber(u"ST\"5\\00");
    all.setSerialNumber(u"5QG1");
    all.setBiosId(128);
    all.setSignature9x(5);
    // The signature is stored signed but printed unsigned, so -1 appears as 4294967295.
    all.setSignatureNt(-1);
    all.setPartitionOffset(63);
    EXPECT_EQ(formatVolumeAttributes(all),
              u"<Volume=<Disk=<DiskModelNumber='ST\\\"5\\\\00',DiskSerialNumber='5QG1',DiskBiosId=128,"
              u"DiskSignature9x=5,DiskSignatureNt=4294967295>,PartitionOffset=63>>");

    // Without disk attributes the disk part stays in the string as an empty pair of brackets.
    VolumeAttributes noDisk;
    noDisk.setPartitionOffset(2048);
    EXPECT_EQ(formatVolumeAttributes(noDisk), u"<Volume=<Disk=<>,PartitionOffset=2048>>");

    std::ostringstream dump;
    // The dump has its own order, with the BIOS number and signatures ahead of the model and
    // serial number.
    dumpVolumeAttributes(dump, all);
    EXPECT_EQ(dump.str(), "Attribute dump\nBiosId:128\nDiskSignature9x:5\nDiskSignatureNt:4294967295\n"
                          "DiskModelNumber:ST\"5\\00\nDiskSerialNumber:5QG1\nVolumeSectorOffset:63\n");
}

TEST(VolumeAttributes, ErrorTexts)
{
    EXPECT_EQ(volumeAttributeErrorText(errorOk), u"errorOk: No Error");
    EXPECT_EQ(volumeAttributeErrorText(errorMultipleMatches),
              u"errorMultipleMatches: Found more than one volume that matched the input");
    EXPECT_EQ(volumeAttributeErrorText(9), u"An unknown error code was returned (9)");
}

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/DiskFixture.h"
#include "Disk/DiskTestDoubles.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "FilesystemTestDoubles.h"

#include <cstdlib>
#include <fstream>

namespace {

class VolumeAttributesFill : public DiskTest::DiskFixture {
protected:
    static constexpr std::uint64_t kSectors = 8192;

    // A disk image with an MBR written by sfdisk, signature 0x12345678.
    bool makeImage()
    {
        image_ = folder_.file("disk.img");
        // The image is 8192 * 512 bytes, 4 MiB. The partition start and size given to sfdisk are
        // repeated in fill() and in the report test, so they have to change together.
        const std::string command = "truncate -s " + std::to_string(kSectors * 512) + " '" + image_ +
                                    "' && printf 'label: dos\\nlabel-id: 0x12345678\\nstart=2048, size=4096, "
                                    "type=83\\n' | sfdisk -q '" + image_ + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Stacks image, drive, whole disk, partition and volume anew on each call, so a second call
    // sees what the test has since written to the image. The partition is placed by hand at sector
    // 2048 and not looked up in the table.
    VolumeAttributes fill()
    {
        auto disk = std::make_unique<DiskTest::FileTestDisk>(image_, kSectors);
        auto drive = std::make_shared<Tovra::Disk::DiskDriveVirtual>(std::move(disk), 50, std::nullopt, std::nullopt);
        auto whole = std::make_shared<Tovra::Disk::BlockDeviceDisk>(mgr(), drive);
        auto partition = std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(mgr(), whole, 2048, 4096);
        auto volumeAttributesVolume = std::make_shared<FilesystemTest::TestVolume>(partition);
        VolumeAttributes attributes;
        fillVolumeAttributes(volumeAttributesVolume, attributes);
        return attributes;
    }

    DiskTest::TempFolder folder_;
    std::string image_;
};

} // namespace

TEST_F(VolumeAttributesFill, ReadsTheSignatureAndTheStartOfTheVolume)
{
    if (!makeImage())
        GTEST_SKIP() << "sfdisk could not make the image";
    // Kept for two uses: to show that filling writes nothing, and as the base for the overlay
    // image.
    const std::vector<std::uint8_t> before = DiskTest::fileBytes(image_);
    const VolumeAttributes attributes = fill();
    EXPECT_EQ(attributes.getPartitionOffset(), 2048u);
    ASSERT_TRUE(attributes.has(VolumeAttributes::kSignatureNt));
    // Cast because the getter returns the signature as a signed number.
    EXPECT_EQ(static_cast<std::uint32_t>(attributes.getSignatureNt()), 0x12345678u);
    EXPECT_FALSE(attributes.has(VolumeAttributes::kSignature9x));
    EXPECT_TRUE(attributes.isComplete());
    EXPECT_EQ(DiskTest::fileBytes(image_), before) << "nothing written";

    // An overlay (first entry of type 0x55) moves the table to sector 1.
    std::vector<std::uint8_t> bytes = before;
    // Sector 0 is copied to sector 1 before the type byte is changed, so the copy keeps the real
    // partition entry and only sector 0 announces the overlay.
    std::copy(bytes.begin(), bytes.begin() + 512, bytes.begin() + 512);
    // Offset 440 holds the NT signature in little-endian order, so replacing its first byte, 0x78,
    // turns 0x12345678 into 0x12345699. Only the copy in sector 1 is altered, which tells the two
    // tables apart.
    bytes[512 + 440] = 0x99;
    // The 9x signature is read from offset 220 of the same sector; the 5 set here is what the
    // attributes must show.
    bytes[512 + 220] = 0x05;
    // The first partition entry starts at 446 and its type is the fifth byte, hence 450.
    bytes[450] = 0x55;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before fill() opens it.
    std::ofstream(image_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const VolumeAttributes overlaid = fill();
    EXPECT_EQ(static_cast<std::uint32_t>(overlaid.getSignatureNt()), 0x12345699u);
    EXPECT_EQ(overlaid.getSignature9x(), 5);
}

#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"

TEST_F(VolumeAttributesFill, TheReportOfTheDiskTable)
{
    if (!makeImage())
        GTEST_SKIP() << "sfdisk could not make the image";
    auto disk = std::make_unique<DiskTest::FileTestDisk>(image_, kSectors);
    auto drive = std::make_shared<Tovra::Disk::DiskDriveVirtual>(std::move(disk), 50, std::nullopt, std::nullopt);
    // Built here instead of through fill(), because the table entry needs the whole disk and the
    // volume themselves.
    auto whole = std::make_shared<Tovra::Disk::BlockDeviceDisk>(mgr(), drive);
    auto partition = std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(mgr(), whole, 2048, 4096);
    auto volumeAttributesVolume = std::make_shared<FilesystemTest::TestVolume>(partition);
    IdentifierDisk entry;
    // Disk number 0 with its first volume appears as "1.1" in the report, so both parts count from
    // one.
    entry.number = 0;
    entry.disk = whole;
    entry.volumes.push_back(volumeAttributesVolume);
    identifierDiskTable().push_back(entry);

    VolumeAttributes filled;
    fillVolumeAttributes(volumeAttributesVolume, filled);
    std::ostringstream dump;
    dumpVolumeAttributes(dump, filled);
    std::ostringstream report;
    writeVolumeAttributesReport(report);
    // EXPECT and not ASSERT, so that the table is cleared below even when the texts differ. The
    // table is shared and would otherwise keep this disk for later tests.
    EXPECT_EQ(report.str(), "Volume attributes\n=================\n1.1:\n" + dump.str());
    identifierDiskTable().clear();
}

#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "VolumeContainer/VolumeContainerFixture.h"

namespace {

namespace Disk = Tovra::Disk;

// Three FAT16 volumes of an MBR disk, labelled DATA, DATA and OTHER, and
// the containers and filesystem services that see them.
class VolumeAttributeStrings : public VolumeTest::ContainerFixture {
protected:
    // The fixture owns the manager. It is still null when the test was skipped early; otherwise it
    // leaves the object registry before it is deleted, so the registry is not left with a dangling
    // pointer.
    ~VolumeAttributeStrings() override
    {
        if (containers_ != nullptr) {
            Corvane::CorvaneMgr::getStaticHandle().removeObject(containers_);
            delete containers_;
        }
    }
    bool makeDisk()
    {
        image_ = folder.image("three.img", 32ull << 20);
        GraphTest::sfdisk(image_, "label: dos\nlabel-id: 0x12345678\nstart=2048, size=8192, type=6\n"
                                  "start=12288, size=8192, type=6\nstart=22528, size=8192, type=6\n");
        for (const auto& [start, label] : {std::pair{2048, "DATA"}, {12288, "DATA"}, {22528, "OTHER"}}) {
            // The offset is in sectors, but the 4096 at the end counts blocks of 1 KiB, which
            // equals the 8192 sectors of each partition. One sector per cluster gives around 8000
            // clusters, above the minimum of 4085 for FAT16; with two sectors per cluster the
            // volume would fall below it.
            const std::string line = "mkfs.fat -F 16 -s 1 -n " + std::string(label) + " --offset=" +
                                     std::to_string(start) + " '" + image_.string() + "' 4096 >/dev/null 2>&1";
            if (std::system(line.c_str()) != 0)
                return false;
        }
        return true;
    }

    std::filesystem::path image_;
    Disk::VolumeContainerManager* containers_ = nullptr;
};

} // namespace

TEST_F(VolumeAttributeStrings, FoundAmongTheVolumesOfEveryContainer)
{
    if (!makeDisk())
        GTEST_SKIP() << "mkfs.fat could not make the volumes";
    FilesystemTest::FilesystemServices filesystems;
    containers_ = new Disk::VolumeContainerManager(mRoots, events);
    // The function under test takes no manager as an argument, so this registration is how it can
    // find the containers. With nothing mounted yet, the next call finds no volume.
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(containers_, false));
    char16_t buffer[512] = {};
    std::size_t length = 512;
    EXPECT_EQ(makeVolumeAttributeString(u"other", buffer, length, 1), errorDoesntExist) << "no container yet";

    containers_->mountDisk(reload(image_));
    const Disk::VolumeList volumes = containers_->getAllVolumes(0);
    ASSERT_EQ(volumes.size(), 3u);
    VolumeAttributes filled;
    fillVolumeAttributes(volumes[2], filled);
    // The expected text is made from the third volume directly, so the search by label must lead
    // to the same attributes. Its start sector, 22528, distinguishes it from the two DATA volumes.
    const std::u16string expected = formatVolumeAttributes(filled);
    EXPECT_NE(expected.find(u"22528"), std::u16string::npos) << std::string(expected.begin(), expected.end());

    // The buffer must hold the terminator too.
    length = expected.size();
    // The length is counted in characters and must include the terminator, so a buffer of exactly
    // the text's size is one too short. The label on disk is OTHER; lower and mixed case both find
    // it.
    EXPECT_EQ(makeVolumeAttributeString(u"other", buffer, length, 1), errorBufferTooSmall);
    EXPECT_EQ(length, expected.size());
    length = expected.size() + 1;
    EXPECT_EQ(makeVolumeAttributeString(u"Other", buffer, length, 1), errorOk);
    EXPECT_EQ(length, expected.size() + 1);
    EXPECT_EQ(std::u16string(buffer), expected);

    length = 512;
    // Two volumes carry the label DATA, and the function reports that instead of choosing the
    // first.
    EXPECT_EQ(makeVolumeAttributeString(u"data", buffer, length, 1), errorMultipleMatches);
    EXPECT_EQ(makeVolumeAttributeString(u"none", buffer, length, 1), errorDoesntExist);
    EXPECT_EQ(makeVolumeAttributeString(u"other", buffer, length, 3), errorDoesntExist) << "an unknown mode";
    // Mode 2 goes by the first character of the device name, which the
    // partitions of a disk read directly do not have.
    ASSERT_TRUE(volumes[0]->getBlockDevice()->getName().empty());
    EXPECT_EQ(makeVolumeAttributeString(u"D", buffer, length, 2), errorDoesntExist);
}
