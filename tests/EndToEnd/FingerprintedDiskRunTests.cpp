// A disk named by its fingerprint ("@VF" and the UUID its sector 10
// carries): the partitions of a partition capture and of a partition
// restore are then given by their start sectors, as a user writes them,
// and a start where no partition begins stops the run. Restores are
// proved with fsck.fat and mtools.
#include "ImagingRun.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceUuid = "01020304-0506-0708-090a-0b0c0d0e0f10";
constexpr const char* kDestinationUuid = "11121314-1516-1718-191a-1b1c1d1e1f20";

// The tagged record holding the UUID, as the fingerprint search reads it.
std::string uuidRecord(const std::string& text)
{
    auto hex = [&](std::size_t at) { return static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16)); };
    // The first three fields are stored lowest byte first.
    const std::size_t order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    std::string record("\x12\x91\xF2\x60\x90\xA0\x2F\x19", 8);
    record += std::string("\x04\0\0\0\x10\0", 6);
    for (std::size_t at : order)
        record += hex(at);
    // The end record holds the CRC-32 of what comes before it.
    std::string crc(4, '\0');
    Core::storeLittleEndian32(reinterpret_cast<std::uint8_t*>(crc.data()), Core::crc32(record.data(), record.size()));
    return record + std::string("\0\0\0\0\x04\0", 6) + crc;
}

class FingerprintedDiskRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        // source.img: FAT16 at 2048 holding A.TXT, FAT16 at 10240 holding
        // B.TXT; destination.img: the same table, blank. Each carries its UUID.
        const fs::path source = folder_.makeImage("source.img", 16u << 20);
        const fs::path destination = folder_.makeImage("destination.img", 16u << 20);
        writeFile(path("a.txt"), "first\n");
        writeFile(path("b.txt"), "second\n");
        const std::string table = "printf 'label: dos\\nstart=2048, size=8192, type=6\\nstart=10240, size=8192, "
                                  "type=6\\n' | sfdisk -q ";
        std::string out;
        ASSERT_TRUE(shellOk(table + quoted(source) + " && " + table + quoted(destination) +
                                " && mkfs.fat -F 16 -s 1 --offset 2048 " + quoted(source) +
                                " 4096 >/dev/null && mkfs.fat -F 16 -s 1 --offset 10240 " + quoted(source) +
                                " 4096 >/dev/null && mcopy -i " + quoted(source) + "@@1M " + quoted(path("a.txt")) +
                                " ::A.TXT && mcopy -i " + quoted(source) + "@@5M " + quoted(path("b.txt")) +
                                " ::B.TXT",
                            &out))
            << out;
        for (const auto& [image, uuid] : {std::pair{source, kSourceUuid}, std::pair{destination, kDestinationUuid}}) {
            std::string bytes = readFile(image);
            const std::string record = uuidRecord(uuid);
            bytes.replace(10 * kSector, record.size(), record);
            writeFile(image, bytes);
        }
        describe({source.string(), destination.string()});
    }

    // The file of the destination's partition at the byte offset.
    std::string fileOnDestination(const std::string& offset, const std::string& name)
    {
        std::string out;
        const fs::path back = path("back.txt");
        fs::remove(back);
        if (!shellOk("mcopy -n -i " + quoted(path("destination.img")) + "@@" + offset + " ::" + name + " " +
                         quoted(back) + " 2>&1",
                     &out))
            return "(none: " + out + ")";
        return readFile(back);
    }
};

TEST_F(FingerprintedDiskRun, PartitionsOfAFingerprintedDiskAreGivenByTheirStart)
{
    const std::string source = std::string("@VF") + kSourceUuid;
    const std::string destination = std::string("@VF") + kDestinationUuid;
    ProgramResult result = program({"-clone,mode=pcreate,src=" + source + ":10240,dst=C:\\p.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The UUID found in sector 10 is copied to the disk's fingerprint
    // sector, the one before the end of its first track; sector 10 keeps it.
    const std::string record = uuidRecord(kSourceUuid);
    const std::string captured = readFile(path("source.img"));
    EXPECT_EQ(captured.substr(62 * kSector, record.size()), record);
    EXPECT_EQ(captured.substr(10 * kSector, record.size()), record);
    result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=" + destination + ":2048"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(fileOnDestination("1M", "B.TXT"), "second\n") << "the partition at 10240 onto the one at 2048";
    std::string out;
    EXPECT_TRUE(shellOk("dd if=" + quoted(path("destination.img")) + " of=" + quoted(path("part.img")) +
                            " bs=1M skip=1 count=4 status=none && fsck.fat -n " + quoted(path("part.img")) + " 2>&1",
                        &out))
        << out;

    // Two partitions of one capture, then a copy of a partition.
    result = program({"-clone,mode=pcreate,src=" + source + ":2048:10240,dst=C:\\two.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=pload,src=C:\\two.tov:1,dst=2:2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(fileOnDestination("5M", "A.TXT"), "first\n");
    result = program({"-clone,mode=pcopy,src=" + source + ":10240,dst=" + destination + ":10240"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(fileOnDestination("5M", "B.TXT"), "second\n");

    // A start where no partition begins.
    for (const std::string& text : {"-clone,mode=pcreate,src=" + source + ":10241,dst=C:\\bad.tov",
                                    "-clone,mode=pload,src=C:\\p.tov:1,dst=" + destination + ":4096",
                                    "-clone,mode=pcopy,src=" + source + ":2049,dst=2:1"}) {
        SCOPED_TRACE(text);
        result = program({text});
        expectFailed(result, "a start of no partition");
        EXPECT_NE(result.output.find("Invalid partition offset"), std::string::npos) << result.output;
    }
    EXPECT_FALSE(fs::exists(path("bad.tov")));
}

} // namespace
} // namespace Tovra::Testing
