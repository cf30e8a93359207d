// An NT 3.51 volume keeps a boot sector copy in its middle, placed by
// $MFTMirr: it is neither resized nor has its $MFTMirr moved.
#include "NtfsMountVolume.h"

#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSVolumeFile.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

class NtfsOldLayout : public MountedVolumeTest {
protected:
    // An mkntfs volume made to read as NT 3.51: version 1.2 and a $Boot
    // longer than 8 KiB.
    void SetUp() override
    {
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs is not here";
        ASSERT_TRUE(makeNtfs(image_, 16));
        auto volume = std::dynamic_pointer_cast<NTFSFilesystem>(mount(mountReadWrite));
        ASSERT_TRUE(volume);
        NTFSStreamHandle boot = volume->getStreamServer()->getStreamHandle(7, 0x80, u"");
        ASSERT_TRUE(boot.hasAttribute());
        ASSERT_TRUE(boot.getAttribute()->setLength(16384));
        boot.reset();
        volume->getVolumeFile()->setVersion(1, 2);
        ASSERT_TRUE(volume->getVolumeFile()->save(true));
        volume->flush();
    }
    std::string digest() { return output("sha256sum < '" + image_ + "'"); }
};

TEST_F(NtfsOldLayout, AnNt351VolumeIsNeitherResizedNorHasItsMirrorMoved)
{
    const std::string before = digest();
    {
        auto volume = std::dynamic_pointer_cast<NTFSFilesystem>(mount(mountReadWrite));
        ASSERT_TRUE(volume);
        ASSERT_TRUE(volume->isNt351());
        EXPECT_EQ(volume->getVersion(), 0x0102u);
        EXPECT_EQ(volume->getFilesystemFormat(), fsfNtfsWindowsNt351);
        const std::int64_t sectors = static_cast<std::int64_t>(volume->getNumberSectors());
        for (std::int64_t size : {sectors / 2, sectors - 4096}) {
            EXPECT_FALSE(volume->canResize(size)) << size;
            EXPECT_FALSE(volume->resize(size)) << size;
        }
        // A free run as long as $MFTMirr's: only the layout refuses it.
        NTFSStreamHandle mirror = volume->getStreamServer()->getStreamHandle(1, 0x80, u"");
        ASSERT_TRUE(mirror.hasAttribute());
        const auto clusters = static_cast<std::uint32_t>(
            (volume->getMftMirrorDataBytes() + volume->getBytesPerCluster() - 1) / volume->getBytesPerCluster());
        std::uint64_t free = volume->getTotalClusters() - 64;
        while (free > 0 && !volume->getClusterServer()->areClustersFreeAt(static_cast<std::int64_t>(free), clusters))
            --free;
        ASSERT_GT(free, 0u);
        FilesystemStatus status;
        EXPECT_FALSE(volume->moveAttributeClusters(*mirror.getAttribute(), status, 0, free, clusters));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
        mirror.reset();
        volume->flush();
    }
    EXPECT_EQ(digest(), before);
}

} // namespace
