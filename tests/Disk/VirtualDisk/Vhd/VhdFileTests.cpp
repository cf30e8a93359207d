#include "Disk/VirtualDisk/Vhd/VhdFile.h"

#include "Core/ByteOrder.h"
#include "VirtualDisk/VirtualDiskTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tovra::Disk {
namespace {

using namespace Testing;

class VhdFileTest : public ::testing::Test {
protected:
    // Writes the bytes into a new VHD through our code.
    void writeVhd(const std::string& path, const std::vector<std::uint8_t>& bytes, bool dynamic)
    {
        VhdFile vhd;
        vhd.create(path, {bytes.size() / 512, dynamic});
        // Uneven transfer sizes cross block borders.
        std::uint64_t sector = 0;
        const std::uint64_t total = bytes.size() / 512;
        while (sector < total) {
            const std::uint64_t n = std::min<std::uint64_t>(total - sector, 1000 + sector % 777);
            vhd.write(sector, n, bytes.data() + sector * 512);
            sector += n;
        }
        vhd.close();
    }
    std::vector<std::uint8_t> readVhd(const std::string& path)
    {
        VhdFile vhd;
        vhd.open(path, false);
        std::vector<std::uint8_t> bytes(vhd.getTotalSectors() * 512);
        std::uint64_t sector = 0;
        while (sector < vhd.getTotalSectors()) {
            const std::uint64_t n = std::min<std::uint64_t>(vhd.getTotalSectors() - sector, 3001);
            vhd.read(sector, n, bytes.data() + sector * 512);
            sector += n;
        }
        return bytes;
    }

    ScratchFolder folder_;
};

TEST_F(VhdFileTest, WrittenDisksMatchTheRawImageInQemu)
{
    TOVRA_REQUIRE_QEMU_IMG();
    // 10,000,384 bytes: no block or geometry multiple.
    const std::vector<std::uint8_t> raw = patternDisk(19532, 7);
    writeBytes(folder_.file("disk.raw"), raw);
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "fixed");
        const std::string vhd = folder_.file(dynamic ? "dynamic.vhd" : "fixed.vhd");
        writeVhd(vhd, raw, dynamic);
        EXPECT_EQ(qemuVirtualSize(vhd, "vpc"), raw.size());
        EXPECT_EQ(runCommand("qemu-img compare -f raw -F vpc '" + folder_.file("disk.raw") + "' '" + vhd + "'"), 0);
        EXPECT_EQ(readVhd(vhd), raw);
    }
}

TEST_F(VhdFileTest, CreatedSizeIsExactlyTheSizeAsked)
{
    TOVRA_REQUIRE_QEMU_IMG();
    // A size the geometry gives exactly, one it does not, and one above the
    // largest geometry.
    for (std::uint64_t sectors : {std::uint64_t(8 * 964 * 17), std::uint64_t(20480), std::uint64_t(300000000)}) {
        for (bool dynamic : {false, true}) {
            SCOPED_TRACE(std::to_string(sectors) + (dynamic ? " dynamic" : " fixed"));
            const std::string path = folder_.file("size.vhd");
            {
                VhdFile vhd;
                vhd.create(path, {sectors, dynamic});
                EXPECT_EQ(vhd.getFooter().currentSize, sectors * 512);
            }
            EXPECT_EQ(qemuVirtualSize(path, "vpc"), sectors * 512);
            // Nothing written: the file holds only its structures.
            EXPECT_LT(allocatedBytes(path), 1u << 20);
            std::remove(path.c_str());
        }
    }
}

TEST_F(VhdFileTest, ReadsWhatQemuWrites)
{
    TOVRA_REQUIRE_QEMU_IMG();
    const std::vector<std::uint8_t> raw = patternDisk(16384 + 77, 11);
    const std::string rawPath = folder_.file("disk.raw");
    writeBytes(rawPath, raw);
    for (const char* subformat : {"fixed", "dynamic"}) {
        SCOPED_TRACE(subformat);
        const std::string vhd = folder_.file(std::string(subformat) + ".vhd");
        ASSERT_EQ(runCommand("qemu-img convert -f raw -O vpc -o subformat=" + std::string(subformat) + " '" +
                             rawPath + "' '" + vhd + "'"),
                  0);
        const std::vector<std::uint8_t> read = readVhd(vhd);
        // qemu rounds the size up to its geometry: the rest reads as zeros.
        ASSERT_GE(read.size(), raw.size());
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), read.begin()));
        EXPECT_TRUE(std::all_of(read.begin() + static_cast<std::ptrdiff_t>(raw.size()), read.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(VhdFileTest, DynamicDiskGrowsOnlyByWhatIsWritten)
{
    const std::string path = folder_.file("grow.vhd");
    const std::uint64_t sectors = 2097152; // 1 GiB
    std::vector<std::uint8_t> sector(512, 0xA5);
    std::vector<std::uint8_t> zeros(64 * 512, 0);
    {
        VhdFile vhd;
        vhd.create(path, {sectors, true});
        vhd.write(5000, 1, sector.data());
        vhd.write(100000, 64, zeros.data()); // zeros allocate nothing
        vhd.write(sectors - 1, 1, sector.data());
        vhd.close();
    }
    // Two blocks of 2 MiB, each a hole but for what was written.
    EXPECT_LE(fileSize(path), 2 * ((2u << 20) + 512) + 512 + 1024 + 2048 + 512);
    EXPECT_LT(allocatedBytes(path), 256u << 10);

    VhdFile vhd;
    vhd.open(path, false);
    std::vector<std::uint8_t> back(3 * 512);
    vhd.read(4999, 3, back.data());
    EXPECT_TRUE(std::all_of(back.begin(), back.begin() + 512, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), back.begin() + 512));
    EXPECT_TRUE(std::all_of(back.begin() + 1024, back.end(), [](std::uint8_t b) { return b == 0; }));
    vhd.read(sectors - 1, 1, back.data());
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), back.begin()));
    if (haveQemuImg()) {
        EXPECT_EQ(qemuVirtualSize(path, "vpc"), sectors * 512);
    }
}

TEST_F(VhdFileTest, RefusesOutOfRangeTransfersAndWritesWhenReadOnly)
{
    const std::string path = folder_.file("small.vhd");
    {
        VhdFile vhd;
        vhd.create(path, {100, true});
    }
    VhdFile vhd;
    vhd.open(path, false);
    std::vector<std::uint8_t> buffer(2 * 512);
    EXPECT_EQ(catchFault([&] { vhd.read(99, 2, buffer.data()); }).messageId, VirtualDiskMessage::kInvalidFile);
    EXPECT_EQ(catchFault([&] { vhd.read(99, 1, buffer.data()); }).messageId, 0u);
    EXPECT_EQ(catchFault([&] { vhd.write(0, 1, buffer.data()); }).messageId, VirtualDiskMessage::kInvalidFile);
    // A new disk never replaces a file.
    VhdFile again;
    EXPECT_EQ(catchFault([&] { again.create(path, {100, true}); }).messageId, VirtualDiskMessage::kFileNotOpened);
    EXPECT_GT(fileSize(path), 0u);
}

// Hand-damaged copies of a dynamic disk with two blocks written.
TEST_F(VhdFileTest, DamagedFilesAreRefused)
{
    const std::string good = folder_.file("good.vhd");
    {
        VhdFile vhd;
        vhd.create(good, {20000, true});
        std::vector<std::uint8_t> data(512, 0x5A);
        vhd.write(10, 1, data.data());
        vhd.write(9000, 1, data.data());
    }
    const std::vector<std::uint8_t> bytes = readBytes(good);
    const std::uint64_t footerAt = bytes.size() - 512;
    auto be32 = [](std::uint32_t v) {
        std::vector<std::uint8_t> b(4);
        Core::storeBigEndian32(b.data(), v);
        return b;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        std::uint32_t messageId;
        const char* text;
    } cases[] = {
        {"footer checksum", [&](const std::string& p) { patchFile(p, footerAt + 48, {0x01}); },
         VirtualDiskMessage::kInvalidFile, "footer checksum 0x"},
        {"no footer", [&](const std::string& p) { patchFile(p, footerAt, {'x'}); }, VirtualDiskMessage::kInvalidFile,
         "no footer"},
        {"header checksum", [&](const std::string& p) { patchFile(p, 512 + 32, {0x00, 0x01}); },
         VirtualDiskMessage::kInvalidFile, "dynamic header checksum 0x"},
        {"table entry past the end", [&](const std::string& p) { patchFile(p, 1536, be32(0x00100000)); },
         VirtualDiskMessage::kInvalidFile, "past the end of the file"},
        {"truncated", [&](const std::string& p) {
             std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 4096 - 512);
             cut.insert(cut.end(), bytes.end() - 512, bytes.end());
             writeBytes(p, cut);
         },
         VirtualDiskMessage::kInvalidFile, "past the end of the file"},
        {"too short", [&](const std::string& p) { writeBytes(p, std::vector<std::uint8_t>(100, 0)); },
         VirtualDiskMessage::kInvalidFile, "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.file("bad.vhd");
        writeBytes(path, bytes);
        c.damage(path);
        VhdFile vhd;
        const CaughtFault fault = catchFault([&] { vhd.open(path, false); });
        EXPECT_EQ(fault.messageId, c.messageId);
        EXPECT_NE(fault.text.find("Invalid virtual disk file: "), std::string::npos) << fault.text;
        EXPECT_NE(fault.text.find(c.text), std::string::npos) << fault.text;
        EXPECT_FALSE(vhd.isOpen());
    }
}

TEST_F(VhdFileTest, DifferencingAndMissingFilesAreNamed)
{
    const std::string path = folder_.file("diff.vhd");
    {
        VhdFile vhd;
        vhd.create(path, {2048, false});
    }
    // Turn it into a differencing disk with a valid checksum.
    std::vector<std::uint8_t> bytes = readBytes(path);
    std::uint8_t* footer = &bytes[bytes.size() - 512];
    VhdFooter parsed;
    ASSERT_EQ(parseVhdFooter(footer, parsed), VhdParseResult::ok);
    parsed.diskType = Vhd::kDiskTypeDifferencing;
    formatVhdFooter(parsed, footer);
    writeBytes(path, bytes);
    VhdFile vhd;
    CaughtFault fault = catchFault([&] { vhd.open(path, false); });
    EXPECT_EQ(fault.messageId, VirtualDiskMessage::kInvalidDiskType);
    EXPECT_NE(fault.text.find("Invalid virtual disk type: "), std::string::npos);
    fault = catchFault([&] { vhd.open(folder_.file("missing.vhd"), false); });
    EXPECT_EQ(fault.messageId, VirtualDiskMessage::kFileNotOpened);
    EXPECT_NE(fault.text.find("missing.vhd"), std::string::npos);
}

} // namespace
} // namespace Tovra::Disk
