// A disk copy of each filesystem it copies file by file, whose source stops
// answering in the middle of a large file (read in transfers, the next one
// read ahead) or whose destination fails the writes of the middle of its
// partition: the copy ends with the device's error (a write with the write
// error naming the disk and its sectors) and a failed run's exit
// code, and the destination is not marked as done. Without the fault the
// same copy passes the filesystem's checker.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionBytes = 64ull << 20;
constexpr std::size_t kFileBytes = 40u << 20;

class CopyDeviceFault : public ImagingRun {};

TEST_F(CopyDeviceFault, AReadOrWriteThatFailsMidFileEndsTheCopyWithTheDevicesError)
{
    struct Kind {
        const char* name;
        const char* type;
        // Makes the file system in part holding big (a folder d for mke2fs).
        const char* make;
        const char* check;
        // Writes the copy's big to the standard output.
        const char* cat;
    };
    const Kind kinds[] = {
        {"fat32", "c", "mkfs.fat -F 32 part >/dev/null && mcopy -i part d/big ::/", "fsck.fat -n part",
         "mtype -i part ::/big"},
        {"ntfs", "7", "mkntfs -q -F -Q part >/dev/null 2>&1 && ntfscp -q part d/big /big", "ntfsfix -n part",
         "ntfscat part /big"},
        {"ext4", "83", "mke2fs -q -F -t ext4 -d d part", "e2fsck -fn part", "debugfs -R 'cat /big' part 2>/dev/null"},
    };
    const std::string big = randomBytes(kFileBytes, 77);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        fs::remove_all(path("d"));
        fs::create_directory(path("d"));
        writeFile(path("d") / "big", big);
        folder_.makeImage("part", kPartitionBytes);
        const std::string cd = "cd " + quoted(folder_.path()) + " && ";
        ASSERT_TRUE(shellOk(cd + k.make)) << k.make;
        // The byte of the source disk that holds the middle of the file.
        const std::string partition = readFile(path("part"));
        const std::size_t middle = partition.find(big.substr(kFileBytes / 2, 4096));
        ASSERT_NE(middle, std::string::npos) << "the file's data is not in the partition whole";
        makeOnePartitionDisk("source.img", kPartitionBytes + (2u << 20), path("part"), kPartitionStart, k.type);
        folder_.makeImage("destination.img", kPartitionBytes + (2u << 20));
        describe({path("source.img").string(), path("destination.img").string()});
        const std::uint64_t at = kPartitionStart * kSector + middle;

        const ProgramResult read =
            programThrough({TOVRA_VANISHING_SOURCE_PATH, path("source.img").string(), std::to_string(at)},
                           {"-clone,mode=copy,src=1,dst=2"});
        expectFailed(read, std::string(k.name) + " read", 2);
        EXPECT_NE(read.output.find("device:Disk 1"), std::string::npos) << read.output;

        const ProgramResult write = programThrough({TOVRA_FAILING_WRITES_PATH, path("destination.img").string(),
                                                    std::to_string(kPartitionStart * kSector + kPartitionBytes / 4),
                                                    std::to_string(kPartitionBytes / 2)},
                                                   {"-clone,mode=copy,src=1,dst=2"});
        expectFailed(write, std::string(k.name) + " write", 2);
        // The write error names the disk and its sectors, one abort line.
        EXPECT_NE(write.output.find("ABORT: 64820, Write sector failure, result = "), std::string::npos)
            << write.output;
        EXPECT_NE(write.output.find(", device = Disk 2, sectors "), std::string::npos) << write.output;
        EXPECT_EQ(write.output.find("ABORT:"), write.output.rfind("ABORT:")) << write.output;
        // Each driver's error keeps the system's.
        EXPECT_NE(write.output.find("because of an I/O device error"), std::string::npos) << write.output;

        // Without a fault: the copy holds the file and passes the checker.
        folder_.makeImage("destination.img", kPartitionBytes + (2u << 20));
        const ProgramResult plain = program({"-clone,mode=copy,src=1,dst=2"});
        ASSERT_EQ(plain.exitCode, 0) << plain.output;
        const fs::path copied = partitionFile(path("destination.img"), 0, "part");
        ASSERT_FALSE(copied.empty());
        std::string report;
        EXPECT_TRUE(shellOk(cd + k.check + " 2>&1", &report)) << report;
        std::string data;
        EXPECT_TRUE(shellOk(cd + k.cat, &data));
        EXPECT_TRUE(data == big) << "the copy's file holds other bytes";
        fs::remove(copied);
    }
}

} // namespace
} // namespace Tovra::Testing
