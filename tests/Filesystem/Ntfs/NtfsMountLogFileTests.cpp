#include "NtfsMountVolume.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSBootFile.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSLogFile.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Tovra::Filesystem;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;
using Tovra::Core::storeLittleEndian64;

namespace {

constexpr std::uint32_t kPageSize = 4096;
constexpr std::size_t kArea = 0x40;
constexpr std::size_t kClients = kArea + 0x30;
constexpr std::uint32_t kSequenceBits = 44;
constexpr std::uint16_t kNtfsMountLogFileHeaderLength = 0x30;
constexpr std::uint16_t kNtfsMountLogFileDataOffset = 0x40;

void pageHeader(std::vector<std::uint8_t>& log, std::size_t page, const char* signature)
{
    std::memcpy(&log[page], signature, 4);
    storeLittleEndian16(&log[page + 4], 0x28);
    storeLittleEndian16(&log[page + 6], kPageSize / 512 + 1);
}

// A log of restart pages at 0 and 4,096 and record pages behind them, with
// one client in use whose restart record lies at the LSN given.
struct Log {
    explicit Log(std::uint64_t clientLsn = 0) : bytes(8 * kPageSize, 0)
    {
        for (std::size_t restart : {std::size_t{0}, std::size_t{kPageSize}}) {
            pageHeader(bytes, restart, "RSTR");
            storeLittleEndian32(&bytes[restart + 16], kPageSize);
            storeLittleEndian32(&bytes[restart + 20], kPageSize);
            storeLittleEndian16(&bytes[restart + 24], kArea);
            storeLittleEndian64(&bytes[restart + kArea], restart == 0 ? 100 : 50);
            storeLittleEndian16(&bytes[restart + kArea + 8], 1);
            storeLittleEndian16(&bytes[restart + kArea + 12], 0);
            storeLittleEndian32(&bytes[restart + kArea + 16], kSequenceBits);
            storeLittleEndian16(&bytes[restart + kArea + 22], kClients - kArea);
            storeLittleEndian16(&bytes[restart + kArea + 36], kNtfsMountLogFileHeaderLength);
            storeLittleEndian16(&bytes[restart + kArea + 38], kNtfsMountLogFileDataOffset);
            storeLittleEndian64(&bytes[restart + kClients + 8], clientLsn);
            storeLittleEndian16(&bytes[restart + kClients + 18], 0xFFFF);
        }
        for (std::size_t page = 2 * kPageSize; page < bytes.size(); page += kPageSize)
            pageHeader(bytes, page, "RCRD");
        if (clientLsn != 0) {
            const std::size_t at = static_cast<std::size_t>(clientLsn * 8);
            storeLittleEndian64(&bytes[at], clientLsn);
            storeLittleEndian32(&bytes[at + 24], 0x58);
            storeLittleEndian16(&bytes[at + 30], 0);
            storeLittleEndian32(&bytes[at + 32], 2);
        }
    }
    // The byte n of the client restart data.
    std::uint8_t& clientData(std::uint64_t lsn, std::size_t n)
    {
        std::size_t at = static_cast<std::size_t>(lsn * 8) + kNtfsMountLogFileHeaderLength + n;
        const std::size_t pageEnd = (static_cast<std::size_t>(lsn * 8) / kPageSize + 1) * kPageSize;
        if (at >= pageEnd)
            at = pageEnd + kNtfsMountLogFileDataOffset + (at - pageEnd);
        return bytes[at];
    }
    bool unflushed() const
    {
        const auto read = [this](std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count) -> std::uint64_t {
            if (offset >= bytes.size())
                return 0;
            const std::uint64_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
            std::memcpy(buffer, &bytes[offset], n);
            return n;
        };
        return NTFSLogFile::isLogFileUnflushed(read, bytes.size());
    }
    std::vector<std::uint8_t> bytes;
};

// LSNs whose client record is in the middle of the third page and across its end.
constexpr std::uint64_t kInside = (2 * kPageSize + 0x40) / 8;
constexpr std::uint64_t kAcross = (2 * kPageSize + kPageSize - kNtfsMountLogFileHeaderLength - 32) / 8;

TEST(NtfsLogFile, LogSizeFollowsTheVolume)
{
    EXPECT_EQ(NTFSLogFile::calculateLogSizeInClusters(1ull << 30, 4096), 1312u);
    EXPECT_EQ(NTFSLogFile::calculateLogSizeInClusters(20ull << 30, 4096), 16384u);
    EXPECT_EQ(NTFSLogFile::calculateLogSizeInClusters(399ull << 20, 4096), 512u);
    EXPECT_EQ(NTFSLogFile::calculateLogSizeInClusters(399ull << 20, 3000), 700u);
}

TEST(NtfsLogFile, FlushedOrNotFromTheRestartPages)
{
    Log empty;
    std::fill(empty.bytes.begin(), empty.bytes.end(), 0xFF);
    EXPECT_FALSE(empty.unflushed());

    // A first page that cannot be judged counts as unflushed.
    Log junk;
    std::memcpy(junk.bytes.data(), "JUNK", 4);
    EXPECT_TRUE(junk.unflushed());
    Log shortLog;
    shortLog.bytes.resize(100);
    EXPECT_TRUE(shortLog.unflushed());
    Log farArea;
    storeLittleEndian16(&farArea.bytes[24], 510);
    EXPECT_TRUE(farArea.unflushed());

    Log chkdsk;
    std::memcpy(chkdsk.bytes.data(), "CHKD", 4);
    std::memcpy(chkdsk.bytes.data() + kPageSize, "CHKD", 4);
    EXPECT_FALSE(chkdsk.unflushed());

    // The newer page is read: a clean second page decides.
    Log clean(kInside);
    clean.clientData(kInside, 20) = 1;
    storeLittleEndian16(&clean.bytes[kPageSize + kArea + 14], 2);
    EXPECT_TRUE(clean.unflushed());
    storeLittleEndian64(&clean.bytes[kPageSize + kArea], 200);
    EXPECT_FALSE(clean.unflushed());

    Log noClientLsn(0);
    EXPECT_FALSE(noClientLsn.unflushed());
    Log noClient;
    storeLittleEndian16(&noClient.bytes[kArea + 12], 0xFFFF);
    EXPECT_FALSE(noClient.unflushed());
    Log wrongPageSize(kInside);
    storeLittleEndian32(&wrongPageSize.bytes[16], 8192);
    EXPECT_TRUE(wrongPageSize.unflushed());
    Log version(kInside);
    version.bytes[26] = 1;
    version.bytes[27] = 1;
    EXPECT_THROW(version.unflushed(), XNTFSUnexpectedError);
}

TEST(NtfsLogFile, ClientRestartRecords)
{
    for (std::uint64_t lsn : {kInside, kAcross}) {
        SCOPED_TRACE(lsn);
        Log log(lsn);
        EXPECT_FALSE(log.unflushed());
        for (std::size_t n : {16, 40, 63}) {
            Log changed(lsn);
            changed.clientData(lsn, n) = 1;
            EXPECT_TRUE(changed.unflushed()) << n;
        }
        Log header(lsn);
        header.clientData(lsn, 15) = 1;
        EXPECT_FALSE(header.unflushed());
        Log otherRecord(lsn);
        storeLittleEndian32(&otherRecord.bytes[lsn * 8 + 32], 1);
        EXPECT_TRUE(otherRecord.unflushed());
        Log shortData(lsn);
        storeLittleEndian32(&shortData.bytes[lsn * 8 + 24], 63);
        EXPECT_TRUE(shortData.unflushed());
    }
    // A client list that loops is not followed for ever.
    Log loop(kInside);
    storeLittleEndian16(&loop.bytes[kClients + 18], 0);
    EXPECT_TRUE(loop.unflushed());
}

TEST(NtfsLogFile, MkntfsVolumeIsFlushed)
{
    if (!NtfsTest::haveNtfsTools())
        GTEST_SKIP() << "ntfs-3g tools are not installed";
    NtfsTest::Folder folder;
    const std::string image = folder / "log.img";
    ASSERT_TRUE(NtfsTest::makeNtfs(image, 8));
    auto node = std::make_shared<NtfsTest::FileVolume>(std::make_shared<NtfsTest::FileDevice>(image));
    NtfsTest::LoadedVolume loaded(image);
    ASSERT_TRUE(loaded.ok);
    NTFSLogFile log;
    ASSERT_TRUE(log.checkFlushed(&loaded.volume));
    EXPECT_TRUE(log.isFlushed());
    EXPECT_EQ(log.getLogSize(), std::stoull(NtfsTest::output(
                                    "ntfsinfo -F '/$LogFile' '" + image +
                                    "' 2>/dev/null | sed -n 's/.*Data Size:[^0-9]*\\([0-9]*\\).*/\\1/p' | head -1")));
}

} // namespace

namespace {

TEST(NtfsLogFile, ConsistencyOfAVolumeByItsLogAndChkdskBit)
{
    if (!NtfsTest::haveNtfsTools())
        GTEST_SKIP() << "ntfs-3g tools are not installed";
    NtfsTest::Folder folder;
    const std::string image = folder / "consistent.img";
    ASSERT_TRUE(NtfsTest::makeNtfs(image, 8));
    const auto check = [&image]() {
        NtfsTest::LoadedVolume loaded(image);
        EXPECT_TRUE(loaded.ok);
        FilesystemStatus status;
        loaded.volume.checkConsistency(status);
        return status.code();
    };
    EXPECT_EQ(check(), FilesystemStatus::fsOk);
    // A log page that cannot be judged: not flushed.
    {
        NtfsTest::LoadedVolume loaded(image, true);
        ASSERT_TRUE(loaded.ok);
        NTFSFilesystem& volume = loaded.volume;
        FilesystemStatus status;
        NTFSStreamHandle log = volume.getStreamServer()->getStreamHandle(2, 0x80, u"");
        ASSERT_TRUE(log.hasAttribute());
        ASSERT_EQ(log.getAttribute()->writeAt(0, reinterpret_cast<const std::uint8_t*>("JUNK"), 4, false), 4u);
        EXPECT_FALSE(volume.isLogFileFlushed());
        EXPECT_FALSE(volume.checkConsistency(status));
        EXPECT_EQ(status.code(), FilesystemStatus::fsLogNotFlushed);
        NTFSLogFile cleared;
        EXPECT_TRUE(cleared.clear(&volume));
        EXPECT_TRUE(volume.isLogFileFlushed());
        ASSERT_TRUE(volume.getStreamServer()->flush());
    }
    EXPECT_EQ(check(), FilesystemStatus::fsOk);
    EXPECT_EQ(NtfsTest::run("ntfsfix -n '" + image + "'"), 0);
}

} // namespace

namespace {

// $Boot's data is the volume's first clusters: a rewritten boot sector is
// sector 0 of the image; the backup after the volume's end stays as it was.
TEST(NtfsBootFile, BootSectorRewrittenThroughBoot)
{
    if (!NtfsTest::haveNtfsTools())
        GTEST_SKIP() << "ntfs-3g tools are not installed";
    NtfsTest::Folder folder;
    const std::string image = folder / "boot.img";
    ASSERT_TRUE(NtfsTest::makeNtfs(image, 8));
    const auto sector = [&image](std::uint64_t at) {
        std::vector<std::uint8_t> bytes(512);
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at * 512));
        in.read(reinterpret_cast<char*>(bytes.data()), 512);
        return bytes;
    };
    const std::uint64_t last = std::filesystem::file_size(image) / 512 - 1;
    std::vector<std::uint8_t> boot = sector(0);
    const std::vector<std::uint8_t> backup = sector(last);
    ASSERT_EQ(boot, backup);
    boot[0x1F0] ^= 0x5A; // a byte of the boot code
    {
        NtfsTest::LoadedVolume loaded(image, true);
        ASSERT_TRUE(loaded.ok);
        ASSERT_FALSE(loaded.volume.isNt351());
        NTFSBootFile file;
        EXPECT_TRUE(file.writePBS(&loaded.volume, boot.data()));
        ASSERT_TRUE(loaded.volume.getStreamServer()->flush());
    }
    EXPECT_EQ(sector(0), boot);
    EXPECT_EQ(sector(last), backup);
    // With the backup brought level, the tools find the volume sound.
    {
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(last * 512));
        out.write(reinterpret_cast<const char*>(boot.data()), 512);
    }
    EXPECT_EQ(NtfsTest::run("ntfsfix -n '" + image + "'"), 0);
}

} // namespace
