#include "HostFileTestSupport.h"

#include "Platform/Error.h"
#include "Platform/VolumeInformation.h"

#include <cstring>
#include <sys/statvfs.h>
#include <vector>

namespace {

using Tovra::Platform::Machine;
using Tovra::Platform::Testing::HostFolderTest;

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// F: is a FAT32 image without a folder, G: a folder with a FAT16 image as its
// device, E: an ext image as device.
class VolumeInformationTest : public HostFolderTest {
protected:
    void addVolumes(Machine& machine) override
    {
        if (!run("mkfs.fat -F 32 -C -n BIGLABEL '" + dir_ + "/fat32.img' 40000") ||
            !run("mkfs.fat -F 16 -C -n SMALL -i 1234abcd '" + dir_ + "/fat16.img' 32768") ||
            !run("mkdir '" + dir_ + "/g'"))
            return;
        tools_ = true;
        ext_ = run("truncate -s 4M '" + dir_ + "/ext.img'") && run("mke2fs -q -F -L extlabel '" + dir_ + "/ext.img'");
        Tovra::Platform::Volume f;
        f.letter = 'F';
        f.device = dir_ + "/fat32.img";
        f.guid.Data1 = 0xF;
        machine.addVolume(f);
        Tovra::Platform::Volume g;
        g.letter = 'G';
        g.directory = dir_ + "/g";
        g.device = dir_ + "/fat16.img";
        g.guid.Data1 = 0x6;
        machine.addVolume(g);
        Tovra::Platform::Volume e;
        e.letter = 'E';
        e.device = dir_ + "/ext.img";
        e.guid.Data1 = 0xE;
        machine.addVolume(e);
    }

    bool tools_ = false;
    bool ext_ = false;
};

TEST_F(VolumeInformationTest, LabelsAndFileSystemsFromTheBootSector)
{
    if (!tools_)
        GTEST_SKIP() << "mkfs.fat is not available";
    WCHAR label[260], name[260];
    DWORD serial = 0, maximum = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"F:\\", label, 260, &serial, &maximum, &flags, name, 260));
    EXPECT_EQ(std::u16string(label), u"BIGLABEL");
    EXPECT_EQ(std::u16string(name), u"FAT32");
    EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);

    ASSERT_TRUE(GetVolumeInformationW(u"G:\\", label, 260, &serial, nullptr, &flags, name, 260));
    EXPECT_EQ(std::u16string(label), u"SMALL");
    EXPECT_EQ(serial, 0x1234abcdu);

    if (ext_) {
        ASSERT_TRUE(GetVolumeInformationW(u"E:\\", label, 260, nullptr, nullptr, &flags, name, 260));
        EXPECT_EQ(std::u16string(label), u"extlabel");
        EXPECT_EQ(std::u16string(name), u"ext4");
        EXPECT_NE(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
    }
    // The folder-only volume answers from statfs, without a label.
    ASSERT_TRUE(GetVolumeInformationW(u"T:\\", label, 260, nullptr, &maximum, nullptr, name, 260));
    EXPECT_EQ(std::u16string(label), u"");
    EXPECT_EQ(maximum, 255u);
}

TEST_F(VolumeInformationTest, RootsMustBeRootsOfTheMachine)
{
    WCHAR name[260];
    EXPECT_FALSE(GetVolumeInformationW(u"T:", nullptr, 0, nullptr, nullptr, nullptr, name, 260));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(GetVolumeInformationW(u"Q:\\", nullptr, 0, nullptr, nullptr, nullptr, name, 260));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(GetVolumeInformationW(u"\\\\?\\Volume{00005151-0000-0000-0000-000000000000}\\", nullptr, 0, nullptr,
                                      nullptr, nullptr, name, 260));
    EXPECT_FALSE(GetVolumeInformationW(u"T:\\", nullptr, 0, nullptr, nullptr, nullptr, name, 2));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
}

TEST_F(VolumeInformationTest, SpaceIsTheFolderFileSystems)
{
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"T:\\", &available, &total, &free));
    struct statvfs fs{};
    ASSERT_EQ(::statvfs(dir_.c_str(), &fs), 0);
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(u"T:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    EXPECT_EQ(bytesPerSector, 512u);
    if (total.QuadPart / (sectorsPerCluster * 512ull) < 0xFFFFFFFFull) {
        EXPECT_EQ(static_cast<ULONGLONG>(totalClusters) * sectorsPerCluster * 512, total.QuadPart);
    }
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"Q:\\", &available, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"T:\\missing\\", &available, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(BootSectorIdentity, UnknownSectorsAreNone)
{
    std::vector<BYTE> zeros(4096, 0);
    Tovra::Platform::BootSectorIdentity identity;
    EXPECT_FALSE(Tovra::Platform::identifyBootSector(zeros.data(), zeros.size(), identity));
    std::vector<BYTE> ntfs(512, 0);
    std::memcpy(ntfs.data() + 3, "NTFS    ", 8);
    ASSERT_TRUE(Tovra::Platform::identifyBootSector(ntfs.data(), ntfs.size(), identity));
    EXPECT_EQ(identity.fileSystem, "NTFS");
    EXPECT_FALSE(Tovra::Platform::identifyBootSector(ntfs.data(), 100, identity));
}

} // namespace
