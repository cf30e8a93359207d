#include "HostTreeFixture.h"

#include "Core/ExtLib/FileError.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/WinNtDefrag.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Platform/File.h"
#include "Platform/VolumeInformation.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <memory>

namespace {

using namespace Tovra::Filesystem;

// Drive V: has the tree's folder as its files and an image file as its
// device; the host answers none of the defragmentation controls.
class WinNtDefragTest : public FilesystemTest::HostTreeTest {
protected:
    void addVolumes(Tovra::Platform::Machine& machine) override
    {
        device_ = dir_ + ".dev";
        const int fd = ::open(device_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
        ::close(fd);
        Tovra::Platform::Volume v;
        v.letter = 'V';
        v.directory = dir_;
        v.device = device_;
        machine.addVolume(v);
    }
    void TearDown() override
    {
        HostTreeTest::TearDown();
        ::unlink(device_.c_str());
    }
    std::unique_ptr<Win32LfoFilesystem> volume() { return std::unique_ptr<Win32LfoFilesystem>(Win32LfoFilesystem::make(u"V:\\")); }

    std::string device_;
};

TEST(WinNtDefragPaths, TheVolumeDeviceIsTheRootWithoutItsSeparator)
{
    EXPECT_EQ(WinNtDefrag::volumePath(u"C:\\"), u"\\\\.\\C:");
    EXPECT_EQ(WinNtDefrag::volumePath(u"\\\\server\\share\\"), u"\\\\.\\server\\share");
}

TEST_F(WinNtDefragTest, ReportsTheGeometryAndRefusesWhatTheHostCannotDo)
{
    auto fs = volume();
    ASSERT_TRUE(fs);
    auto defragger = fs->getDefragger();
    ASSERT_TRUE(defragger);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(u"V:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    ULARGE_INTEGER available{}, totalBytes{}, totalFree{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"V:\\", &available, &totalBytes, &totalFree));
    EXPECT_EQ(defragger->getClusterSize(), std::uint64_t(sectorsPerCluster) * bytesPerSector);
    EXPECT_EQ(defragger->getBytesPerSector(), bytesPerSector);
    EXPECT_EQ(defragger->getTotalClusters(), totalBytes.QuadPart / (std::uint64_t(sectorsPerCluster) * bytesPerSector));
    // The host folder is shared with other processes: its free count may move between the two reads.
    const auto freeNow = std::int64_t(defragger->getFreeClusters());
    const auto slack = std::max<std::int64_t>(4096, std::int64_t(totalClusters) / 100);
    EXPECT_NEAR(double(freeNow), double(freeClusters), double(slack));
    EXPECT_EQ(defragger->getRootDirectoryEnd(), 0u);

    FilesystemStatus status;
    std::vector<std::uint8_t> buffer(16 + 512);
    std::int64_t count = -1;
    bool complete = false;
    EXPECT_FALSE(defragger->getVolumeBitmap(status, 0, buffer.data(), 512, count, complete));
    EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
    EXPECT_TRUE(status.getDetail());

    auto stream = fs->openFile({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), 0, 0);
    status.set(0);
    EXPECT_FALSE(defragger->getRetrievalPointers(status, stream, 0, buffer.data(), 16, complete));
    EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
    status.set(0);
    EXPECT_FALSE(defragger->moveFileData(status, stream, 0, 10, 1, false));
    EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
    // A stream of no host file is refused.
    EXPECT_FALSE(defragger->moveFileData(status, nullptr, 0, 10, 1, false));

    std::int64_t first = 7, clusters = 9;
    EXPECT_FALSE(defragger->getReserved(first, clusters));
    EXPECT_EQ(first, 7);
    EXPECT_EQ(clusters, 9);
}

TEST_F(WinNtDefragTest, ResizeLimitsComeFromTheUsedClusters)
{
    auto fs = volume();
    ASSERT_TRUE(fs);
    auto defragger = fs->getDefragger();
    const std::uint64_t perCluster = defragger->getClusterSize() / defragger->getBytesPerSector();
    const std::uint64_t total = defragger->getTotalClusters();
    const auto used = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(static_cast<double>(total - std::min(total, defragger->getFreeClusters())) * 1.05),
        total);
    const ResizeLimits limits = fs->getResizeLimits();
    // The free count moves with the host between the two readings.
    EXPECT_NEAR(static_cast<double>(limits.minimum), static_cast<double>(used * perCluster),
                static_cast<double>(perCluster * std::max<std::uint64_t>(1024, total / 100)));
    EXPECT_EQ(limits.granularity, perCluster);
    EXPECT_EQ(limits.maximum, fs->getKind() == Win32FilesystemKind::Fat
                                  ? static_cast<std::int64_t>(0x20000000000ull / defragger->getBytesPerSector())
                                  : std::numeric_limits<std::int64_t>::max());
}

TEST_F(WinNtDefragTest, AVolumeWithoutDeviceCannotBeOpened)
{
    std::unique_ptr<Win32LfoFilesystem> fs(Win32LfoFilesystem::make(u"T:\\"));
    ASSERT_TRUE(fs);
    bool raised = false;
    try {
        fs->getDefragger();
    } catch (const Tovra::ExtLib::XFileOpenError&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
}

} // namespace
