#include "tovra/src/core/drivers/Fat/FatUsage.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "drivers/Fat/FatTestSupport.h"
#include "LogFilesSupport.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const std::string& path)
{
    return TestSupport::fileContent<Bytes>(path);
}

// Non-zero entries 0 to clusters of the first FAT, counted here byte by byte.
std::uint64_t countFat(const Bytes& image, const BPBX& b, int type, std::uint64_t clusters)
{
    const std::uint8_t* fat = image.data() + b.reservedSectors * 512u;
    std::uint64_t used = 0;
    for (std::uint64_t e = 0; e <= clusters; ++e) {
        std::uint32_t v = 0;
        if (type == 12) {
            const std::uint32_t pair = fat[e * 3 / 2] | (fat[e * 3 / 2 + 1] << 8);
            v = e % 2 ? pair >> 4 : pair & 0xFFF;
        } else if (type == 16) {
            v = fat[e * 2] | (fat[e * 2 + 1] << 8);
        } else {
            std::memcpy(&v, fat + e * 4, 4);
            v &= 0x0FFFFFFF;
        }
        used += v != 0;
    }
    return used;
}

class FatUsageTest : public EngineErrorFixture {
protected:
    TempFolder folder_{"tovrafatuse"};
};

TEST_F(FatUsageTest, UsedClustersOfFilledVolumes)
{
    struct Volume {
        int type;
        int megabytes;
    };
    for (const Volume v : {Volume{12, 4}, Volume{16, 64}, Volume{32, 40}}) {
        SCOPED_TRACE(v.type);
        const std::string image = folder_.file("fat" + std::to_string(v.type) + ".img");
        const std::string data = folder_.file("data.bin");
        std::ofstream(data, std::ios::binary) << std::string(300000, 'x');
        if (runQuietly("truncate -s " + std::to_string(v.megabytes) + "M " + image) != 0 ||
            runQuietly("mkfs.fat -F " + std::to_string(v.type) + " " + image) != 0)
            GTEST_SKIP() << "mkfs.fat is not available";
        ASSERT_EQ(runQuietly("mmd -i " + image + " ::DIR && mcopy -i " + image + " " + data + " ::ONE.BIN && mcopy -i " +
                             image + " " + data + " ::DIR/TWO.BIN"),
                  0);
        Bytes bytes = fileBytes(image);
        BPBX block;
        GetBPBX(block, bytes.data());
        FatPartInfo info;
        std::uint64_t gflags = 0;
        std::uint8_t id = v.type == 32 ? 0x0C : 0x06;
        ASSERT_EQ(ReadBiosParameterBlock(info, bytes.data(), 0, bytes.size() / 512, gflags, id, Fat12Overflow::ReadAsFat16).result, 0);
        ASSERT_EQ(info.FatType, v.type);
        const std::uint64_t counted = countFat(bytes, block, v.type, info.clusters);
        ASSERT_GT(counted, 2u);

        FileSectorDevice device(image);
        const std::uint64_t estimate =
            estimateFatClustersUsed(device, v.type, info.clusters, block.sectorsPerFat, block.reservedSectors);
        if (v.type == 32) {
            std::uint32_t free = 0;
            std::memcpy(&free, bytes.data() + 512 + 488, 4);
            ASSERT_LT(free, info.clusters);
            EXPECT_EQ(estimate, info.clusters - free);
            // Without a free count the FAT is counted.
            bytes[512 + 488] = bytes[512 + 489] = bytes[512 + 490] = bytes[512 + 491] = 0xFF;
            std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
            EXPECT_EQ(estimateFatClustersUsed(device, 32, info.clusters, block.sectorsPerFat, block.reservedSectors),
                      counted);
        } else {
            EXPECT_EQ(estimate, counted);
        }

        ImageDriveRecord record;
        ImagePartitionRecord entry;
        entry.sectorCount = static_cast<std::int64_t>(bytes.size() / 512);
        const std::uint64_t used = estimateFatSectorsUsed(device, info, block, entry, record);
        EXPECT_EQ(used, std::min<std::uint64_t>(bytes.size() / 512,
                                                info.data_sector + block.sectorsPerCluster * counted));
        EXPECT_EQ(entry.sectorsUsed, static_cast<std::int64_t>(used));
        EXPECT_EQ(record.estimatedUsed, used);

        device.failingSector = block.reservedSectors;
        EXPECT_EQ(errorCodeOf([&] {
                      estimateFatClustersUsed(device, v.type == 32 ? 16 : v.type, info.clusters, block.sectorsPerFat,
                                              block.reservedSectors);
                  }),
                  static_cast<int>(ERROR_FAT_SECTOR_READ));
    }
    FileSectorDevice none(folder_.file("missing"));
    EXPECT_EQ(errorCodeOf([&] { estimateFatClustersUsed(none, 15, 10, 1, 1); }), 19330);
}

TEST_F(FatUsageTest, VolumeLabels)
{
    const std::string image = folder_.file("label.img");
    if (runQuietly("truncate -s 8M " + image) != 0 || runQuietly("mkfs.fat -n 'MY DISK' " + image) != 0)
        GTEST_SKIP() << "mkfs.fat is not available";
    Bytes bytes = fileBytes(image);
    EXPECT_EQ(fatVolumeLabel(bytes.data()), "MY DISK");
    std::memcpy(bytes.data() + 43, "           ", 11);
    EXPECT_EQ(fatVolumeLabel(bytes.data()), "No name");
    bytes[11] = 0;
    bytes[12] = 3;
    EXPECT_EQ(fatVolumeLabel(bytes.data()), "Unknown");
}

} // namespace
} // namespace Tovra::Testing
