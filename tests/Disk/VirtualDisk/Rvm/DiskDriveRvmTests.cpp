#include "Disk/VirtualDisk/Rvm/DiskDriveRvm.h"

#include "DiskFixture.h"

#include "Core/ByteOrder.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/VirtualDisk/Rvm/RvmError.h"
#include "Platform/Library.h"
#include "Platform/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace Tovra::Disk {
namespace {

// The library double's image: its properties and its own boot track.
struct FakeImage {
    std::uint64_t usedSectors = 100000;
    std::uint8_t partitionType = 0x07;
    std::uint32_t diskSignature = 0x11223344;
    bool bootable = true;
    std::uint32_t heads = 255;
    std::uint32_t sectorsPerTrack = 63;
    std::uint64_t totalSectors = 100000;
    std::uint64_t firstDataSector = 63;
    bool readMbrAnswers = true;
    std::uint64_t bootTrackSectors = 63;      // 0: the library has none
    std::vector<std::uint8_t> bootTrack;      // what ReadMbr hands over
    std::uint64_t failingSector = UINT64_MAX; // ReadSectors answers false there
};

struct FakeLibrary {
    FakeImage image;
    std::uint32_t handshakeAnswer = 0;
    int closes = 0;
    std::vector<std::uint64_t> sectorsRead;
    std::u16string openedPath;
};

FakeLibrary* fake = nullptr;
constexpr std::int32_t kHandle = 7;
constexpr std::uint32_t kChallenge = 0xC0FFEE;

void registerHandshake(DiskDriveRvm::HandshakeCallback callback)
{
    fake->handshakeAnswer = callback(kChallenge);
}

std::int32_t openImage(const char16_t* path, const char16_t*)
{
    fake->openedPath = path;
    return fake->openedPath == u"missing.rvm" ? 0 : kHandle;
}

void getLastResult(char16_t* buffer, std::int32_t capacity)
{
    const std::u16string text = u"image not found";
    std::memcpy(buffer, text.c_str(), (std::min<std::size_t>(text.size(), capacity - 1) + 1) * 2);
}

void getImageProperties(std::int32_t, void* block)
{
    auto* p = static_cast<std::uint8_t*>(block);
    const FakeImage& i = fake->image;
    Core::storeLittleEndian64(p + 0x00, i.usedSectors);
    p[0x10] = i.partitionType;
    Core::storeLittleEndian32(p + 0x40, i.diskSignature);
    p[0x45] = i.bootable ? 1 : 0;
    Core::storeLittleEndian32(p + 0x48, 512);
    Core::storeLittleEndian32(p + 0x4C, i.sectorsPerTrack);
    Core::storeLittleEndian64(p + 0x50, i.totalSectors / (i.heads * i.sectorsPerTrack));
    Core::storeLittleEndian32(p + 0x58, i.heads);
    Core::storeLittleEndian64(p + 0x60, i.totalSectors);
    Core::storeLittleEndian64(p + 0x310, i.firstDataSector);
}

BOOL readMbr(std::int32_t, void* buffer, std::uint64_t* count)
{
    const FakeImage& i = fake->image;
    if (!i.readMbrAnswers)
        return 0;
    if (buffer == nullptr) {
        *count = i.bootTrackSectors;
        return 1;
    }
    std::memcpy(buffer, i.bootTrack.data(), std::min<std::size_t>(i.bootTrack.size(), *count * 512));
    return 1;
}

BOOL readSectors(std::int32_t, void* buffer, std::uint64_t first, std::uint64_t end)
{
    if (end != first + 1 || first == fake->image.failingSector)
        return 0;
    fake->sectorsRead.push_back(first);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0xD0, 512);
    Core::storeLittleEndian64(out, first);
    return 1;
}

void closeImage(std::int32_t)
{
    ++fake->closes;
}

template <class F>
FARPROC entry(F function)
{
    return reinterpret_cast<FARPROC>(function);
}

class DiskDriveRvmTest : public DiskTest::DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        fake = &library_;
        // A boot track whose sectors each carry their number.
        library_.image.bootTrack.assign(63 * 512, 0);
        for (std::size_t s = 1; s < 63; ++s)
            std::memset(&library_.image.bootTrack[s * 512], static_cast<int>(0x40 + s), 512);
    }
    void TearDown() override
    {
        Platform::removeLibrary(DiskDriveRvm::kLibraryName);
        fake = nullptr;
        DiskFixture::TearDown();
    }
    void install(bool withHandshake = true)
    {
        Platform::LibraryExports exports;
        if (withHandshake)
            exports.byName["RegisterHandshakeCallback"] = entry(&registerHandshake);
        exports.byName["ReadMbr"] = entry(&readMbr);
        exports.byName["ReadSectors"] = entry(&readSectors);
        exports.byName["OpenImage"] = entry(&openImage);
        exports.byName["GetImageProperties"] = entry(&getImageProperties);
        exports.byName["CloseImage"] = entry(&closeImage);
        exports.byName["GetLastResult"] = entry(&getLastResult);
        Platform::installLibrary(DiskDriveRvm::kLibraryName, exports);
    }
    static std::string text(const XVirtualDiskErrorRef& error)
    {
        std::ostringstream out;
        if (error)
            Core::writeGenericError(out, error->getError());
        return out.str();
    }
    static std::int32_t type(const XVirtualDiskErrorRef& error)
    {
        auto* payload = error ? dynamic_cast<const RvmError*>(error->getError().get()) : nullptr;
        return payload ? payload->getType() : -1;
    }
    // The library's sector number that a served sector carries.
    static std::uint64_t librarySector(const std::uint8_t* sector) { return Core::loadLittleEndian64(sector); }

    FakeLibrary library_;
};

TEST_F(DiskDriveRvmTest, WithoutTheLibraryEveryOpenFails)
{
    DiskDriveRvm disk;
    const XVirtualDiskErrorRef error = disk.open("C:\\images\\a.rvm", 0, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(type(error), RvmError::kLibraryNotFound);
    EXPECT_EQ(text(error), "Could not find rvmDiskLib.dll: C:\\images\\a.rvm");
    EXPECT_STREQ(error->getLocation().file, "DiskDriveRvm");
    EXPECT_EQ(type(disk.readDevice(0, 1, nullptr)), RvmError::kReadFailed);
    EXPECT_EQ(type(disk.close()), RvmError::kCloseFailed);
    EXPECT_EQ(disk.getVirtualDiskType(), VirtualDisk::kRvm);
}

TEST_F(DiskDriveRvmTest, TheLibraryComesOnlyFromTheProgramsFolder)
{
    Platform::setExecutablePath("/opt/tovra/bin/tovra.exe");
    EXPECT_EQ(DiskDriveRvm::libraryPath(), "/opt/tovra/bin/RvmDiskLib.dll");
    Platform::setExecutablePath("");
    // Loaded once, by that path, with the handshake registered.
    install();
    DiskDriveRvm disk;
    EXPECT_EQ(Platform::libraryLoadCount(DiskDriveRvm::kLibraryName), 1);
    EXPECT_EQ(library_.handshakeAnswer, DiskDriveRvm::handshakeCallback(kChallenge));
    EXPECT_NE(library_.handshakeAnswer, kChallenge);
}

TEST_F(DiskDriveRvmTest, ServesTheBootTrackZerosAndLibrarySectorsByTheirNumbers)
{
    install();
    struct Case {
        const char* name;
        std::uint64_t firstDataSector;
        std::uint64_t first;
        std::uint64_t count;
    } cases[] = {
        {"boot track then data", 63, 0, 128},
        {"zeros before the data", 2048, 2000, 100},
        {"one boot-track sector alone", 63, 5, 1},
        {"across the boot track's end", 2048, 60, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library_.image.firstDataSector = c.firstDataSector;
        DiskDriveRvm disk;
        ASSERT_FALSE(disk.open("a.rvm", 0, nullptr));
        ASSERT_EQ(disk.getBootTrackSectors(), 63u);
        std::vector<std::uint8_t> buffer(c.count * 512, 0xEE);
        ASSERT_FALSE(disk.readDevice(c.first, c.count, buffer.data()));
        for (std::uint64_t i = 0; i < c.count; ++i) {
            const std::uint64_t s = c.first + i;
            const std::uint8_t* sector = &buffer[i * 512];
            SCOPED_TRACE(s);
            if (s == 0) {
                EXPECT_EQ(sector[510], 0x55);
                EXPECT_EQ(sector[511], 0xAA);
            } else if (s < 63) {
                EXPECT_EQ(sector[0], 0x40 + s);
                EXPECT_EQ(sector[511], 0x40 + s);
            } else if (s < c.firstDataSector) {
                EXPECT_TRUE(std::all_of(sector, sector + 512, [](std::uint8_t b) { return b == 0; }));
            } else {
                EXPECT_EQ(librarySector(sector), s - c.firstDataSector);
            }
        }
        EXPECT_FALSE(disk.close());
    }
    EXPECT_EQ(library_.closes, 4);
}

TEST_F(DiskDriveRvmTest, MakesUpAMasterBootRecordForOnePartition)
{
    install();
    library_.image.bootTrackSectors = 0;
    library_.image.totalSectors = library_.image.usedSectors;
    DiskDriveRvm disk;
    ASSERT_FALSE(disk.open("a.rvm", 0, nullptr));
    EXPECT_EQ(disk.getBootTrackSectors(), 63u);
    std::vector<std::uint8_t> mbr(512);
    ASSERT_FALSE(disk.readDevice(0, 1, mbr.data()));
    EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + 440, getBuiltInMbrBootCode()));
    EXPECT_EQ(Core::loadLittleEndian32(&mbr[440]), 0x11223344u);
    EXPECT_EQ(mbr[446], 0x80) << "bootable";
    EXPECT_EQ(mbr[446 + 4], 0x07);
    EXPECT_EQ(Core::loadLittleEndian32(&mbr[446 + 8]), 63u);
    EXPECT_EQ(Core::loadLittleEndian32(&mbr[446 + 12]), 100000u);
    EXPECT_EQ(mbr[462 + 4], 0) << "one entry";
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    // The disk holds the boot track and the partition.
    EXPECT_EQ(disk.getTotalSectors(), 100063u);
    EXPECT_EQ(disk.getHeads(), 255u);
    EXPECT_EQ(disk.getSectorsPerTrack(), 63u);
}

TEST_F(DiskDriveRvmTest, KeepsTheLibrarysTableOfSeveralPartitions)
{
    install();
    std::uint8_t* mbr = library_.image.bootTrack.data();
    const std::uint32_t parts[][3] = {{0x07, 63, 400000}, {0x83, 400063, 599937}};
    for (int i = 0; i < 2; ++i) {
        mbr[446 + 16 * i + 4] = static_cast<std::uint8_t>(parts[i][0]);
        Core::storeLittleEndian32(mbr + 446 + 16 * i + 8, parts[i][1]);
        Core::storeLittleEndian32(mbr + 446 + 16 * i + 12, parts[i][2]);
    }
    library_.image.totalSectors = 900000;
    library_.image.firstDataSector = 0;
    DiskDriveRvm disk;
    ASSERT_FALSE(disk.open("a.rvm", 0, nullptr));
    EXPECT_EQ(disk.getTotalSectors(), 1000000u);
    EXPECT_EQ(disk.getFirstDataSector(), 63u);
    std::vector<std::uint8_t> sector(512);
    ASSERT_FALSE(disk.readDevice(0, 1, sector.data()));
    EXPECT_EQ(Core::loadLittleEndian32(&sector[462 + 8]), 400063u);
    ASSERT_FALSE(disk.readDevice(63, 1, sector.data()));
    EXPECT_EQ(librarySector(sector.data()), 0u);
}

TEST_F(DiskDriveRvmTest, FailuresCarryTheirKindAndText)
{
    install();
    DiskDriveRvm disk;
    XVirtualDiskErrorRef error = disk.open("missing.rvm", 0, nullptr);
    EXPECT_EQ(type(error), RvmError::kOpenFailed);
    EXPECT_EQ(text(error), "Failed to open rvm image: missing.rvm\nimage not found");
    ASSERT_FALSE(disk.open("a.rvm", 0, nullptr));
    EXPECT_EQ(library_.openedPath, u"a.rvm");
    std::vector<std::uint8_t> buffer(4 * 512);
    error = disk.writeDevice(0, 1, buffer.data());
    EXPECT_EQ(type(error), RvmError::kWriteNotSupported);
    EXPECT_EQ(text(error), "rvm images are read only: a.rvm");
    library_.image.failingSector = 10;
    error = disk.readDevice(63 + 8, 4, buffer.data());
    EXPECT_EQ(type(error), RvmError::kReadFailed);
    EXPECT_EQ(text(error), "Failed to read from rvm image: a.rvm");
    EXPECT_EQ(librarySector(buffer.data()), 8u) << "sectors read before stay";
    EXPECT_EQ(disk.describe(), "[RVM]");
    EXPECT_EQ(disk.getPreferredBlockCount(), 64u);
    EXPECT_TRUE(disk.hasMediumFlag());
    EXPECT_EQ(disk.getPath(), "a.rvm");
}

TEST_F(DiskDriveRvmTest, WithoutTheHandshakeThereIsNoBootTrack)
{
    install(false);
    DiskDriveRvm disk;
    ASSERT_FALSE(disk.open("a.rvm", 0, nullptr));
    EXPECT_EQ(disk.getBootTrackSectors(), 0u);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(type(disk.readDevice(70, 1, buffer.data())), RvmError::kReadFailed);
}

} // namespace
} // namespace Tovra::Disk
