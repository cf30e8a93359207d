// A capture from a disk whose sectors cannot be read: found when the disks
// are scanned, when the copy drivers look at the partition or while the
// image is made, the run ends with exit code 1 and the console names the
// sector and the system's text of the failed read.
#include "ImagingRun.h"

#include <algorithm>
#include <cctype>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionBytes = 64ull << 20;
constexpr std::size_t kFileBytes = 8u << 20;

class SourceReadFault : public ImagingRun {};

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST_F(SourceReadFault, TheConsoleNamesTheSectorAndTheSystemsText)
{
    const std::string big = randomBytes(kFileBytes, 5);
    fs::create_directory(path("d"));
    writeFile(path("d") / "big", big);
    folder_.makeImage("part", kPartitionBytes);
    const std::string cd = "cd " + quoted(folder_.path()) + " && ";
    ASSERT_TRUE(shellOk(cd + "mkfs.fat -F 32 part >/dev/null && mcopy -i part d/big ::/"));
    const std::string partition = readFile(path("part"));
    const std::size_t middle = partition.find(big.substr(kFileBytes / 2, 4096));
    ASSERT_NE(middle, std::string::npos) << "the file's data is not in the partition whole";
    makeOnePartitionDisk("source.img", kPartitionBytes + (2u << 20), path("part"), kPartitionStart, "c");
    describe({path("source.img").string()});

    struct Fault {
        const char* when;
        std::uint64_t sector; // of the disk
    };
    const Fault faults[] = {
        // Read by the disks' scan (the volume containers' labels) at the start.
        {"the disks are scanned", kPartitionStart},
        // Read by the NTFS driver's look at the partition, not by the scan.
        {"the drivers recognise the partition", kPartitionStart + 6},
        // The FAT and the file's data, read by the capture.
        {"the FAT is read", kPartitionStart + 32},
        {"the file's data is read", kPartitionStart + middle / kSector},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.when);
        fs::remove(path("x.tov"));
        const ProgramResult r = programThrough({TOVRA_FAILING_WRITES_PATH, path("source.img").string(), "reads",
                                                std::to_string(f.sector * kSector), std::to_string(kSector)},
                                               {"-clone,mode=create,src=1,dst=C:\\x.tov"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("ABORT:"), std::string::npos) << r.output;
        EXPECT_NE(lowered(r.output).find("sector " + std::to_string(f.sector)), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("The request could not be performed because of an I/O device error."),
                  std::string::npos)
            << r.output;
    }

    // Without the fault the same capture is made.
    fs::remove(path("x.tov"));
    const ProgramResult plain = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_TRUE(fs::exists(path("x.tov")));
}

} // namespace
} // namespace Tovra::Testing
