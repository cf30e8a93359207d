#include "NtfsEngineVolume.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

// $Bitmap follows the volume's cluster count: from 1,000 clusters to 2,000
// and back.
TEST(NtfsClusterServerResize, TheVolumeBitmapGrowsWithFreeClustersAndShrinksWithItsTailSet)
{
    if (!haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    Folder folder;
    const std::string image = folder / "bitmap.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 1000 * 4096 + 512);
    ASSERT_EQ(run("mkntfs -f -Q -F -q -c 4096 '" + image + "'"), 0);
    std::filesystem::resize_file(image, 2000 * 4096 + 512);
    EngineVolume v(image);
    ASSERT_TRUE(v.ok);
    ASSERT_EQ(v.volume->getTotalClusters(), 1000u);
    const auto bitmapBytes = [&v] {
        const auto& stream = v.clusters().getBitmap()->getStream();
        std::vector<std::uint8_t> bytes(stream->getLength());
        EXPECT_EQ(stream->readAt(0, bytes.data(), bytes.size(), true), bytes.size());
        return bytes;
    };
    const std::vector<std::uint8_t> before = bitmapBytes();
    ASSERT_EQ(before.size(), 128u);
    const std::uint64_t freeBefore = v.clusters().getBitmap()->getFreeBits();
    // The volume takes its new size first, as a resize does.
    const auto sized = [&v](std::uint64_t sectors) {
        std::vector<std::uint8_t> boot(512);
        v.device->read(0, 1, boot.data());
        Tovra::Core::storeLittleEndian64(boot.data() + 0x28, sectors);
        return v.volume->initialiseFilesystemConstants(boot.data());
    };
    for (const bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grown" : "shrunk");
        ASSERT_TRUE(sized(grow ? 16000 : 8000));
        ASSERT_TRUE(v.clusters().resizeToVolume(grow));
        EXPECT_EQ(v.clusters().getTotalClusters(), grow ? 2000u : 1000u);
        const std::vector<std::uint8_t> after = bitmapBytes();
        ASSERT_EQ(after.size(), grow ? 256u : 128u);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 125, after.begin()));
        for (std::size_t i = 125; i < after.size(); ++i)
            EXPECT_EQ(after[i], grow && i < 250 ? 0x00 : 0xFF) << i;
        EXPECT_EQ(v.clusters().getBitmap()->getFreeBits(), freeBefore + (grow ? 1000 : 0));
        // A second call at the same size changes nothing.
        EXPECT_TRUE(v.clusters().resizeToVolume(grow));
        EXPECT_EQ(bitmapBytes(), after);
    }
    EXPECT_EQ(NTFSClusterServer::getBitmapSizeInBytes(2000), 256u);
    EXPECT_EQ(NTFSClusterServer::getBitmapSizeInBytes(1001), 128u);
    EXPECT_EQ(NTFSClusterServer::getBitmapSizeInBytes(1025), 136u);
    EXPECT_EQ(NTFSClusterServer::getBitmapSizeInClusters(1025, 128), 2u);
}
