// Swap areas of both versions found by the signature at the end of their
// first page, on disks of 512- and 4096-byte sectors, with their labels.
#include "Disk/DiskTestDoubles.h"
#include "Filesystem/LinuxSwap/LinuxSwapRecogniseFacet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace Tovra;

// True only if the command exits with 0, so a tool that isn't installed counts as a failure and
// leads to a skip. Its output is thrown away.
bool linuxSwapRecogniseFacetRun(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::shared_ptr<DiskTest::CountingDevice> deviceOver(const std::vector<std::uint8_t>& bytes, std::uint64_t blockSize)
{
    // The division drops a last partial block, and the copy below takes its length from the
    // device, so it doesn't run past the device's end.
    auto device = std::make_shared<DiskTest::CountingDevice>(bytes.size() / blockSize, blockSize);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(device->bytes().size()),
              device->bytes().begin());
    return device;
}

TEST(LinuxSwap, AreasMadeByMkswapAreFoundOnBothSectorSizes)
{
    DiskTest::TempFolder folder;
    for (const char* pageSize : {"4096", "8192", "16384"}) {
        const std::string file = folder.file(std::string("swap") + pageSize);
        if (!linuxSwapRecogniseFacetRun("truncate -s 1M " + file) ||
            !linuxSwapRecogniseFacetRun("mkswap -f -p " + std::string(pageSize) + " -L swaplabel " + file))
            GTEST_SKIP() << "mkswap is not available";
        const std::vector<std::uint8_t> bytes = DiskTest::fileBytes(file);
        // The same bytes are shown through both sector sizes. The signature's place depends on the
        // page alone, for 8192-byte pages at byte 8182.
        for (std::uint64_t sector : {512u, 4096u}) {
            SCOPED_TRACE(std::string(pageSize) + " byte pages on " + std::to_string(sector) + "-byte sectors");
            auto device = deviceOver(bytes, sector);
            Filesystem::FilesystemInfoRef info = Filesystem::recogniseLinuxSwap(*device);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->formatType, Filesystem::fsfLinuxSwap);
            EXPECT_EQ(info->volumeName, u"swaplabel");
        }
    }
}

TEST(LinuxSwap, VersionZeroAndOneSignaturesEndTheirPage)
{
    struct Case {
        const char* signature;
        std::uint64_t page;
        std::uint64_t sector;
    };
    // The rows include a page smaller than a sector: with 2048 on 4096 the signature starts at
    // byte 2038, in the middle of the first block.
    const Case cases[] = {
        {"SWAP-SPACE", 2048, 512},  {"SWAP-SPACE", 4096, 512},   {"SWAP-SPACE", 4096, 4096},
        {"SWAP-SPACE", 2048, 4096}, {"SWAPSPACE2", 32768, 4096}, {"SWAPSPACE2", 8192, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " " + std::to_string(c.page) + "/" + std::to_string(c.sector));
        DiskTest::CountingDevice device(65536 / c.sector, c.sector);
        std::memcpy(device.bytes().data() + c.page - 10, c.signature, 10);
        // The label is read from byte 1052 for both signatures; with 512-byte sectors that is byte
        // 28 of block 2.
        std::memcpy(device.bytes().data() + 1052, "old", 3);
        Filesystem::FilesystemInfoRef info = Filesystem::recogniseLinuxSwap(device);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->volumeName, u"old");

        // The same ten bytes at 502 of the page's last block are no
        // signature where that block is larger than 512 bytes.
        DiskTest::CountingDevice misplaced(65536 / c.sector, c.sector);
        // For a 4096-byte page on 512-byte sectors this is 7 * 512 + 502 = 4086, the proper place.
        // On 4096-byte sectors it is 502, far from the page's end, and must not be recognised.
        std::memcpy(misplaced.bytes().data() + ((c.page - 1) / c.sector) * c.sector + 502, c.signature, 10);
        EXPECT_EQ(Filesystem::recogniseLinuxSwap(misplaced) != nullptr, c.sector == 512);
    }
}

TEST(LinuxSwap, ShortOrUnsignedDevicesAreNoSwapAndLabelsStopAtFifteen)
{
    DiskTest::CountingDevice small(3);
    EXPECT_EQ(Filesystem::recogniseLinuxSwap(small), nullptr);
    // The size has to be checked before anything is read, so the list of reads stays empty.
    EXPECT_TRUE(small.reads.empty()) << "the first page needs four blocks";

    DiskTest::CountingDevice blank(2048);
    EXPECT_EQ(Filesystem::recogniseLinuxSwap(blank), nullptr);

    DiskTest::CountingDevice old(2048);
    std::memcpy(old.bytes().data() + 2048 - 10, "SWAP-SPACE", 10);
    // Sixteen letters with no zero after them: the label has to stop at fifteen by its own limit,
    // which drops the P.
    std::memcpy(old.bytes().data() + 1052, "ABCDEFGHIJKLMNOP", 16);
    Filesystem::FilesystemInfoRef info = Filesystem::recogniseLinuxSwap(old);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->volumeName, u"ABCDEFGHIJKLMNO");

    Filesystem::LinuxSwapRecogniseFacet facet;
    // The facet answers a null device with null.
    EXPECT_EQ(facet.recognise(nullptr), nullptr);
}

} // namespace
