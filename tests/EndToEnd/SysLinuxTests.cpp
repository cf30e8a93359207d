// SYSLINUX on FAT partitions restored and copied onto a larger disk with -ALIGN=1MB:
// an LDLINUX.SYS of the sector-table layout gets its table and the boot
// sector's pointer for its new first sector; one that syslinux 6.04
// installed (an extent list there) comes back byte for byte as captured.
#include "ImagingRun.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 63;
constexpr std::uint64_t kSectors = 40960;
constexpr std::uint32_t kMagic = 0x3EB202FE;
constexpr std::size_t kMagicAt = 32;
constexpr std::size_t kFileBytes = 20 * 512 - 100;
constexpr std::uint32_t kOldFirst = 900;

std::uint32_t load32(const std::string& data, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + at, 4);
    return value;
}

std::uint32_t load16(const std::string& data, std::size_t at)
{
    return static_cast<std::uint8_t>(data[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 1]))
                                                     << 8;
}

// An LDLINUX.SYS of the sector-table layout: the magic, a checksum and 64
// pointers of an old place.
std::string tableLayoutFile()
{
    std::string data = randomBytes(kFileBytes, 17);
    putLittleEndian(data, kMagicAt, kMagic, 4);
    putLittleEndian(data, kMagicAt + 12, 0x0BADF00D, 4);
    for (std::size_t j = 0; j < 64; ++j)
        putLittleEndian(data, kMagicAt + 16 + 4 * j, kOldFirst + j + 1, 4);
    return data;
}

std::uint32_t checksumPlusPointers(const std::string& data)
{
    std::uint32_t sum = load32(data, kMagicAt + 12);
    for (std::size_t j = 0; j < 64; ++j)
        sum += load32(data, kMagicAt + 16 + 4 * j);
    return sum;
}

class SysLinuxRestore : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mshowfat", "syslinux"})
            if (!shellOk(std::string("command -v ") + tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    std::string mtype(const fs::path& part, const std::string& name)
    {
        fs::remove(path("out.bin"));
        EXPECT_TRUE(shellOk("mcopy -n -i " + quoted(part) + " ::/" + name + " " + quoted(path("out.bin"))));
        return readFile(path("out.bin"));
    }

    // The volume sector of the file's first byte, from its first cluster.
    std::uint64_t firstSector(const fs::path& part, const std::string& name)
    {
        std::string text;
        EXPECT_TRUE(shellOk("mshowfat -i " + quoted(part) + " ::/" + name, &text));
        const std::size_t at = text.find('<');
        EXPECT_NE(at, std::string::npos) << text;
        const std::uint64_t cluster = std::stoull(text.substr(at + 1));
        const std::string boot = readFile(part).substr(0, 512);
        const std::uint64_t reserved = load16(boot, 14);
        const std::uint64_t fats = static_cast<std::uint8_t>(boot[16]);
        const std::uint64_t rootSectors = (load16(boot, 17) * 32 + 511) / 512;
        const std::uint64_t fatSectors = load16(boot, 22);
        const std::uint64_t perCluster = static_cast<std::uint8_t>(boot[13]);
        return reserved + fats * fatSectors + rootSectors + perCluster * (cluster - 2);
    }
};

TEST_F(SysLinuxRestore, TheSectorTableFollowsTheFileAndLaterVersionsStayAsTheyWere)
{
    const fs::path disk = folder_.makeImage("source.img", (kStart + 2 * kSectors + 2048) * kSector);
    std::string out;
    ASSERT_TRUE(shellOk("printf 'label: dos\\nstart=" + std::to_string(kStart) + ", size=" + std::to_string(kSectors) +
                            ", type=6\\nstart=" + std::to_string(kStart + kSectors) +
                            ", size=" + std::to_string(kSectors) + ", type=6\\n' | sfdisk -q " + quoted(disk),
                        &out))
        << out;
    // Partition 1: a file before LDLINUX.SYS goes again, so the copy moves it.
    const fs::path table = folder_.makeImage("table.img", kSectors * kSector);
    writeFile(path("LDLINUX.SYS"), tableLayoutFile());
    writeFile(path("BEFORE.BIN"), randomBytes(300000, 3));
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(table) + " && mcopy -i " + quoted(table) + " " +
                            quoted(path("BEFORE.BIN")) + " " + quoted(path("LDLINUX.SYS")) + " ::/ && mdel -i " +
                            quoted(table) + " ::/BEFORE.BIN",
                        &out))
        << out;
    // Partition 2: SYSLINUX 6.04 as its installer leaves it.
    const fs::path later = folder_.makeImage("later.img", kSectors * kSector);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(later) + " && mcopy -i " + quoted(later) + " " +
                            quoted(path("BEFORE.BIN")) + " ::/ && syslinux --install " + quoted(later) +
                            " && mdel -i " + quoted(later) + " ::/BEFORE.BIN",
                        &out))
        << out;
    copySectors(table, 0, disk, kStart, kSectors);
    copySectors(later, 0, disk, kStart + kSectors, kSectors);
    const std::string laterFile = mtype(later, "LDLINUX.SYS");
    const std::string laterBoot = readFile(later).substr(0, 512);
    ASSERT_EQ(load32(laterBoot, 504), kMagic);

    folder_.makeImage("larger.img", 3 * kSectors * kSector);
    folder_.makeImage("copied.img", 3 * kSectors * kSector);
    describe({disk.string(), path("larger.img").string(), path("copied.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\s.tov,dst=2", "-ALIGN=1MB"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const auto expectRepaired = [&](const fs::path& destination) {
        SCOPED_TRACE(destination.filename().string());
        const fs::path first = partitionFile(destination, 0, "first.img");
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(first), &out)) << out;
        const std::string patched = mtype(first, "LDLINUX.SYS");
        ASSERT_EQ(patched.size(), kFileBytes);
        const std::uint64_t start = firstSector(first, "LDLINUX.SYS");
        EXPECT_NE(start, firstSector(table, "LDLINUX.SYS"));
        for (std::size_t j = 0; j < 64; ++j)
            EXPECT_EQ(load32(patched, kMagicAt + 16 + 4 * j), j < 19 ? start + j + 1 : kOldFirst + j + 1)
                << "pointer " << j;
        const std::string original = tableLayoutFile();
        EXPECT_EQ(checksumPlusPointers(patched), checksumPlusPointers(original));
        EXPECT_EQ(patched.substr(0, kMagicAt + 12), original.substr(0, kMagicAt + 12));
        EXPECT_EQ(patched.substr(kMagicAt + 16 + 64 * 4), original.substr(kMagicAt + 16 + 64 * 4));
        EXPECT_EQ(load32(readFile(first).substr(0, 512), 504), start);

        const fs::path second = partitionFile(destination, 1, "second.img");
        ASSERT_FALSE(second.empty());
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(second), &out)) << out;
        EXPECT_NE(firstSector(second, "LDLINUX.SYS"), firstSector(later, "LDLINUX.SYS"));
        EXPECT_TRUE(mtype(second, "LDLINUX.SYS") == laterFile);
        // The boot code after the parameter block, the magic at 504 with it.
        EXPECT_TRUE(readFile(second).substr(62, 450) == laterBoot.substr(62, 450));
    };
    expectRepaired(path("larger.img"));
    // A disk-to-disk copy points its boot sector at the file's new place too.
    result = program({"-clone,mode=copy,src=1,dst=3", "-ALIGN=1MB"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectRepaired(path("copied.img"));
}

} // namespace
} // namespace Tovra::Testing
