/*
 * Creates, reads and damages vmdk disks through VmdkFile and checks the results against qemu-img,
 * which both judges the disks written here and produces disks to be read here. The reference is
 * usually a patternDisk image, saved as a raw file for qemu-img and written sector by sector
 * through VmdkFile. Tests that need qemu-img skip themselves when it is missing; those on refused
 * settings, damaged files and transfer limits run without it. An object that wrote a disk is
 * closed or leaves its scope before anyone else opens the file. Expected failures go through
 * catchFault and are compared by message id.
 */
#include "Disk/VirtualDisk/Vmdk/VmdkFile.h"

#include "Core/ByteOrder.h"
#include "VirtualDisk/VirtualDiskTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tovra::Disk {
namespace {

using namespace Testing;

// Each name is used as the create type for VmdkFile and as the subformat for qemu-img, so an entry
// added here must be known to both.
const char* const kCreateTypes[] = {"monolithicSparse", "twoGbMaxExtentSparse", "monolithicFlat",
                                    "twoGbMaxExtentFlat"};

// googletest builds a new fixture object for each test, so every test starts with an empty folder
// of its own and file names may repeat between tests.
class VmdkFileTest : public ::testing::Test {
protected:
    static void writeAll(VmdkFile& vmdk, const std::vector<std::uint8_t>& bytes)
    {
        const std::uint64_t total = bytes.size() / 512;
        for (std::uint64_t sector = 0; sector < total;) {
            // The length changes with the position, so the pieces begin and end at shifting places
            // inside the grains. From sector 0 it is 700, from 700 it is 700 + 700 % 333 = 734,
            // from 1434 it is 802. The minimum cuts the last piece to what is left.
            const std::uint64_t n = std::min<std::uint64_t>(total - sector, 700 + sector % 333);
            vmdk.write(sector, n, bytes.data() + sector * 512);
            sector += n;
        }
    }
    static std::vector<std::uint8_t> readAll(VmdkFile& vmdk)
    {
        std::vector<std::uint8_t> bytes(vmdk.getTotalSectors() * 512);
        for (std::uint64_t sector = 0; sector < vmdk.getTotalSectors();) {
            // One sector more than 2048, so each piece starts one sector further from an even
            // boundary than the one before: 0, 2049, 4098. Reads thus use other borders than the
            // writes did.
            const std::uint64_t n = std::min<std::uint64_t>(vmdk.getTotalSectors() - sector, 2049);
            vmdk.read(sector, n, bytes.data() + sector * 512);
            sector += n;
        }
        return bytes;
    }
    // Builds the command text and runs nothing; runCommand or commandOutput does that.
    std::string qemu(const std::string& arguments) { return "qemu-img " + arguments; }

    ScratchFolder folder_;
};

TEST_F(VmdkFileTest, EveryCreateTypeMatchesTheRawImageInQemu)
{
    TOVRA_REQUIRE_QEMU_IMG();
    // Not a whole number of grains.
    const std::vector<std::uint8_t> raw = patternDisk(12345, 3);
    const std::string rawPath = folder_.file("disk.raw");
    writeBytes(rawPath, raw);
    for (const char* type : kCreateTypes) {
        SCOPED_TRACE(type);
        const std::string path = folder_.file(std::string(type) + ".vmdk");
        {
            VmdkFile vmdk;
            // The adapter is given in mixed case on purpose for the check further down, which
            // expects the descriptor to hold it in lower case.
            vmdk.create(path, {raw.size() / 512, type, 6, "lsiLogic"});
            writeAll(vmdk, raw);
            // The disk must be complete on the file system before qemu-img, a separate process,
            // opens it.
            vmdk.close();
        }
        EXPECT_EQ(runCommand(qemu("check -f vmdk '" + path + "'")), 0);
        // qemu-img compare exits with 0 for equal content alone, so a difference and a file it
        // cannot open both fail here.
        EXPECT_EQ(runCommand(qemu("compare -f raw -F vmdk '" + rawPath + "' '" + path + "'")), 0);
        const std::string info = commandOutput(qemu("info -f vmdk '" + path + "'"));
        EXPECT_NE(info.find(std::string("create type: ") + type), std::string::npos) << info;
        // A new object, so the values compared below come from the file and not from what the
        // writer kept in memory.
        VmdkFile back;
        back.open(path, false);
        EXPECT_EQ(back.getDescriptor().ddbValue("ddb.virtualHWVersion"), "6");
        EXPECT_EQ(back.getDescriptor().ddbValue("ddb.adapterType"), "lsilogic");
        EXPECT_EQ(back.getHeads(), 255u);
        EXPECT_EQ(readAll(back), raw);
    }
}

// Disks above one split extent: sectors on both sides of the extent border.
TEST_F(VmdkFileTest, SplitDisksSpanTheirExtents)
{
    TOVRA_REQUIRE_QEMU_IMG();
    // One full split extent and a small second one of 5000 sectors, which is why two extents are
    // expected below.
    const std::uint64_t total = Vmdk::kSplitExtentSectors + 5000;
    const std::string rawPath = folder_.file("big.raw");
    // truncate sets the length without writing data, so this large reference image consists of
    // holes until the patches go in.
    ASSERT_EQ(runCommand("truncate -s " + std::to_string(total * 512) + " '" + rawPath + "'"), 0);
    std::vector<std::uint8_t> data = patternDisk(64, 9);
    // The start of the disk, the extent border and the very end. The middle place begins 32
    // sectors before the border, so a transfer of 64 sectors puts half into each extent.
    const std::uint64_t places[] = {0, Vmdk::kSplitExtentSectors - 32, total - 64};
    for (std::uint64_t at : places)
        patchFile(rawPath, at * 512, data);
    for (const char* type : {"twoGbMaxExtentSparse", "twoGbMaxExtentFlat"}) {
        SCOPED_TRACE(type);
        const std::string path = folder_.file(std::string(type) + ".vmdk");
        {
            VmdkFile vmdk;
            vmdk.create(path, {total, type, 4, "ide"});
            ASSERT_EQ(vmdk.getDescriptor().extents.size(), 2u);
            for (std::uint64_t at : places)
                vmdk.write(at, 64, data.data());
        }
        EXPECT_EQ(runCommand(qemu("check -f vmdk '" + path + "'")), 0);
        EXPECT_EQ(runCommand(qemu("compare -f raw -F vmdk '" + rawPath + "' '" + path + "'")), 0);
        VmdkFile back;
        back.open(path, false);
        std::vector<std::uint8_t> read(64 * 512);
        // One call that must be served from two extent files and still fill the buffer without a
        // gap.
        back.read(Vmdk::kSplitExtentSectors - 32, 64, read.data());
        EXPECT_EQ(read, data);
    }
}

TEST_F(VmdkFileTest, ReadsWhatQemuWrites)
{
    TOVRA_REQUIRE_QEMU_IMG();
    // Of 9000 sectors the regions 1 and 4 are zero, that is 1536 to 3071 and 6144 to 7679. What a
    // sparse subformat leaves out there has to read back as zeros.
    const std::vector<std::uint8_t> raw = patternDisk(9000, 5);
    const std::string rawPath = folder_.file("disk.raw");
    writeBytes(rawPath, raw);
    for (const char* type : kCreateTypes) {
        SCOPED_TRACE(type);
        const std::string path = folder_.file(std::string("q-") + type + ".vmdk");
        ASSERT_EQ(runCommand(qemu("convert -f raw -O vmdk -o subformat=" + std::string(type) + " '" + rawPath +
                                  "' '" + path + "'")),
                  0);
        VmdkFile vmdk;
        vmdk.open(path, false);
        EXPECT_EQ(readAll(vmdk), raw);
    }
    // Compressed grains are named as unsupported.
    const std::string stream = folder_.file("stream.vmdk");
    ASSERT_EQ(runCommand(qemu("convert -f raw -O vmdk -o subformat=streamOptimized '" + rawPath + "' '" + stream +
                              "'")),
              0);
    VmdkFile vmdk;
    EXPECT_EQ(catchFault([&] { vmdk.open(stream, false); }).messageId, VirtualDiskMessage::kVmdkNotSupported);
}

TEST_F(VmdkFileTest, WritesIntoQemuFilesAndGrowsOnlyByWhatIsWritten)
{
    TOVRA_REQUIRE_QEMU_IMG();
    const std::string path = folder_.file("grow.vmdk");
    ASSERT_EQ(runCommand(qemu("create -f vmdk '" + path + "' 1G")), 0);
    // An image without data already takes some room for its metadata, so growth is measured from
    // here.
    const std::uint64_t before = allocatedBytes(path);
    std::vector<std::uint8_t> sector(512, 0x3C);
    std::vector<std::uint8_t> zeros(128 * 512, 0);
    {
        VmdkFile vmdk;
        vmdk.open(path, true);
        // One sector near the start, 64 KiB of zeros, and the last sector of the disk: 1 GiB is
        // 2097152 sectors, numbered up to 2097151.
        vmdk.write(777, 1, sector.data());
        vmdk.write(4096, 128, zeros.data());
        vmdk.write(2097151, 1, sector.data());
    }
    // The three writes carry 65 KiB. The limit of 256 KiB leaves room for whole grains but fails
    // if the space between the distant sectors were filled.
    EXPECT_LT(allocatedBytes(path), before + (256u << 10));
    EXPECT_EQ(runCommand(qemu("check -f vmdk '" + path + "'")), 0);
    const std::string raw = folder_.file("same.raw");
    ASSERT_EQ(runCommand("truncate -s 1G '" + raw + "'"), 0);
    // The zeros written at sector 4096 need no patch here, since the raw file reads as zero
    // wherever nothing was put.
    patchFile(raw, 777 * 512, sector);
    patchFile(raw, 2097151ull * 512, sector);
    EXPECT_EQ(runCommand(qemu("compare -f raw -F vmdk '" + raw + "' '" + path + "'")), 0);
}

TEST_F(VmdkFileTest, RefusesBadSettingsAndExistingFiles)
{
    // One object takes all four refused calls, so a failed create must leave it able to try again
    // and report the next fault.
    VmdkFile vmdk;
    const std::string path = folder_.file("x.vmdk");
    // Each of these calls has one wrong setting and is valid otherwise, so the message id can be
    // tied to that setting.
    EXPECT_EQ(catchFault([&] { vmdk.create(path, {2048, "streamOptimized", 4, "ide"}); }).messageId,
              VirtualDiskMessage::kVmdkNotSupported);
    EXPECT_EQ(catchFault([&] { vmdk.create(path, {2048, "monolithicFlat", 4, "scsi"}); }).messageId,
              VirtualDiskMessage::kVmdkInvalidAdapterType);
    // An extent already there: nothing is left behind, the old file is kept.
    writeBytes(folder_.file("x-flat.vmdk"), {1, 2, 3});
    // For x.vmdk the flat extent is named x-flat.vmdk, the file just put there. Its size of 3
    // afterwards shows that create did not truncate it.
    EXPECT_EQ(catchFault([&] { vmdk.create(path, {2048, "monolithicFlat", 4, "ide"}); }).messageId,
              VirtualDiskMessage::kVmdkExtentOpenFailed);
    EXPECT_EQ(fileSize(folder_.file("x-flat.vmdk")), 3u);
    EXPECT_FALSE(virtualDiskFileExists(path));
    // The descriptor already there.
    writeBytes(path, {1});
    // Here the descriptor's own name is taken. The first split extent, x-s001.vmdk, must not
    // remain after the failure, and the foreign one-byte file must keep its size.
    EXPECT_EQ(catchFault([&] { vmdk.create(path, {2048, "twoGbMaxExtentSparse", 4, "ide"}); }).messageId,
              VirtualDiskMessage::kVmdkCreateDescriptorFailed);
    EXPECT_FALSE(virtualDiskFileExists(folder_.file("x-s001.vmdk")));
    EXPECT_EQ(fileSize(path), 1u);
}

TEST_F(VmdkFileTest, DamagedFilesAreRefused)
{
    // A monolithic sparse disk with data, and a flat one.
    const std::string sparse = folder_.file("sparse.vmdk");
    const std::string flat = folder_.file("flat.vmdk");
    {
        // 4096 sectors end inside region 2, which holds data, so the sparse file has grains near
        // its end that the truncation case can cut off.
        const std::vector<std::uint8_t> raw = patternDisk(4096, 1);
        VmdkFile a;
        a.create(sparse, {4096, "monolithicSparse", 4, "ide"});
        a.write(0, 4096, raw.data());
        VmdkFile b;
        b.create(flat, {4096, "monolithicFlat", 4, "ide"});
    }
    const std::vector<std::uint8_t> sparseBytes = readBytes(sparse);
    VmdkSparseHeader header;
    // The parsed header tells the cases where to patch; without a valid one the offsets below
    // would mean nothing.
    ASSERT_TRUE(parseVmdkSparseHeader(sparseBytes.data(), header));
    const std::vector<std::uint8_t> flatDescriptor = readBytes(flat);
    const std::string descriptorText(flatDescriptor.begin(), flatDescriptor.end());
    // Gives the value in the byte order of the file, whatever the order of the host.
    auto le32 = [](std::uint32_t v) {
        std::vector<std::uint8_t> b(4);
        Core::storeLittleEndian32(b.data(), v);
        return b;
    };
    // Entry 0 of the grain directory is the sector number of the first grain table. Offsets are
    // held in sectors, hence the factor 512; the case patching firstTable * 512 + 8 hits entry 2,
    // as an entry has 4 bytes.
    const std::uint64_t firstTable = Core::loadLittleEndian32(&sparseBytes[header.directoryOffset * 512]);
    // One way to damage a disk: the file to open, the change made to it or its extent, and the id
    // and part of the text the open must then raise. The lambdas hold references to the locals
    // above and run in the loop, not while the table is built.
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> damage;
        std::uint32_t messageId;
        const char* text;
    } cases[] = {
        {"directory points outside", sparse,
         [&] { patchFile(sparse, header.directoryOffset * 512, le32(0x7FFFFFF0)); },
         VirtualDiskMessage::kVmdkInvalidFormat, "grain directory entry 0 points outside"},
        {"directory itself outside", sparse, [&] { patchFile(sparse, 56, le32(0x00FFFFFF)); },
         VirtualDiskMessage::kVmdkInvalidFormat, "grain directory outside"},
        {"table entry past the end", sparse, [&] { patchFile(sparse, firstTable * 512 + 8, le32(0x00800000)); },
         VirtualDiskMessage::kVmdkInvalidFormat, "points past the end of the file"},
        {"truncated sparse extent", sparse,
         [&] { writeBytes(sparse, std::vector<std::uint8_t>(sparseBytes.begin(), sparseBytes.end() - 70000)); },
         VirtualDiskMessage::kVmdkInvalidFormat, "points past the end of the file"},
        {"unclean shutdown", sparse, [&] { patchFile(sparse, 72, {1}); },
         VirtualDiskMessage::kVmdkOpenFailedUncleanShutdown, "not cleanly dismounted"},
        {"line ends damaged", sparse, [&] { patchFile(sparse, 75, {'\n'}); }, VirtualDiskMessage::kVmdkInvalidFormat,
         "line-end"},
        {"embedded descriptor damaged", sparse, [&] { patchFile(sparse, 512, {'x', 'x', '\n'}); },
         VirtualDiskMessage::kVmdkInvalidDescriptor, "Invalid vmdk descriptor found: "},
        {"truncated flat extent", flat, [&] { runCommand("truncate -s 1000000 '" + folder_.file("flat-flat.vmdk") + "'"); },
         VirtualDiskMessage::kVmdkExtentOpenFailed, "file shorter than the extent"},
        {"missing extent file", flat, [&] { std::remove(folder_.file("flat-flat.vmdk").c_str()); },
         VirtualDiskMessage::kVmdkExtentOpenFailed, "flat-flat.vmdk"},
        {"extent outside the folder", flat,
         [&] {
             std::string text = descriptorText;
             // 16 is the length of the name with its two quotes. Were the name not in the
             // descriptor, replace would throw on npos, so the case cannot run undamaged.
             text.replace(text.find("\"flat-flat.vmdk\""), 16, "\"../flat-flat.vmdk\"");
             writeBytes(flat, std::vector<std::uint8_t>(text.begin(), text.end()));
         },
         VirtualDiskMessage::kVmdkExtentOpenFailed, "outside the descriptor's folder"},
        {"parent", flat,
         [&] {
             std::string text = descriptorText;
             // 18 covers the key, the equals sign and eight hex digits. All f stands for no
             // parent, so any other value makes the open look for one.
             text.replace(text.find("parentCID=ffffffff"), 18, "parentCID=12345678");
             writeBytes(flat, std::vector<std::uint8_t>(text.begin(), text.end()));
         },
         VirtualDiskMessage::kVmdkOpenParentFailed, "Failed to open parent vmdk file: "},
        {"no descriptor", flat, [&] { writeBytes(flat, {'h', 'e', 'l', 'l', 'o', '\n'}); },
         VirtualDiskMessage::kVmdkInvalidDescriptor, "Invalid vmdk descriptor found: "},
    };
    // No damage has run yet, so this copy of the extent is whole and can restore it for each case.
    const std::vector<std::uint8_t> flatExtent = readBytes(folder_.file("flat-flat.vmdk"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three files are put back before each case, since a case may have cut, changed or
        // removed any of them and the next must start from good ones.
        writeBytes(sparse, sparseBytes);
        writeBytes(flat, std::vector<std::uint8_t>(descriptorText.begin(), descriptorText.end()));
        writeBytes(folder_.file("flat-flat.vmdk"), flatExtent);
        runCommand("truncate -s " + std::to_string(4096 * 512) + " '" + folder_.file("flat-flat.vmdk") + "'");
        {
            VmdkFile good;
            // The control: the same path opens without a fault before the damage, so the fault
            // after it comes from the damage alone. The block closes this object before the files
            // change.
            ASSERT_EQ(catchFault([&] { good.open(c.path, false); }).messageId, 0u);
        }
        c.damage();
        VmdkFile vmdk;
        const CaughtFault fault = catchFault([&] { vmdk.open(c.path, false); });
        EXPECT_EQ(fault.messageId, c.messageId) << fault.text;
        EXPECT_NE(fault.text.find(c.text), std::string::npos) << fault.text;
        // A refused open must not leave the object half open.
        EXPECT_FALSE(vmdk.isOpen());
    }
}

TEST_F(VmdkFileTest, OutOfRangeAndReadOnlyTransfersFail)
{
    const std::string path = folder_.file("small.vmdk");
    {
        VmdkFile vmdk;
        vmdk.create(path, {300, "monolithicSparse", 4, "ide"});
    }
    VmdkFile vmdk;
    vmdk.open(path, false);
    // Filled with ones, so the zeros expected at the end have to be put there by a read.
    std::vector<std::uint8_t> buffer(4 * 512, 1);
    // The disk has sectors 0 to 299 and this asks for 298 to 301. The message names 301, the last
    // sector requested, not 300, the first one outside.
    const CaughtFault range = catchFault([&] { vmdk.read(298, 4, buffer.data()); });
    EXPECT_EQ(range.messageId, VirtualDiskMessage::kVmdkOutOfRange);
    EXPECT_NE(range.text.find("Requested sector was out of range for this vmdk disk: 301"), std::string::npos)
        << range.text;
    // Sector 0 is in range, so the refusal can come only from the disk having been opened with
    // false for writing.
    EXPECT_EQ(catchFault([&] { vmdk.write(0, 1, buffer.data()); }).messageId,
              VirtualDiskMessage::kVmdkWriteStreamFailed);
    // The last four sectors, 296 to 299, are still valid: the limit is exact. Nothing was written
    // to them, so they read as zero.
    vmdk.read(296, 4, buffer.data());
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
} // namespace Tovra::Disk
