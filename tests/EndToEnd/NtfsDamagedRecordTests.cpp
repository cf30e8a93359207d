// An MFT record whose $FILE_NAME value lies outside its attribute: on the
// volume the capture and the copy refuse it as a damaged volume, in an image
// the check and the restore refuse it as a corrupt image; none reads past
// the record.
#include "ImagingRun.h"

#include <cstdint>
#include <string>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kNtfsStart = 14336; // the NTFS partition of mbrDisk()
constexpr std::size_t kRecordSize = 1024;

std::uint32_t le(const std::string& bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The offset of the resident $FILE_NAME attribute that names the file, in
// the first FILE record after from that holds one; npos for none.
std::size_t fileNameAttribute(const std::string& bytes, const std::string& name, std::size_t from = 0)
{
    std::string wide;
    for (const char c : name)
        wide += std::string{c, '\0'};
    for (std::size_t record = bytes.find("FILE", from); record != std::string::npos;
         record = bytes.find("FILE", record + 1)) {
        if (record + kRecordSize > bytes.size())
            break;
        std::size_t at = record + le(bytes, record + 0x14, 2);
        while (at + 0x18 <= record + kRecordSize && le(bytes, at, 4) != 0xFFFFFFFF) {
            const std::uint32_t length = le(bytes, at + 4, 4);
            if (length < 0x18 || at + length > record + kRecordSize)
                break;
            const std::size_t value = at + le(bytes, at + 0x14, 2);
            if (le(bytes, at, 4) == 0x30 && bytes[at + 8] == 0 && value + 0x42 + wide.size() <= at + length
                && static_cast<unsigned char>(bytes[value + 0x40]) == name.size()
                && bytes.compare(value + 0x42, wide.size(), wide) == 0)
                return at;
            at += length;
        }
    }
    return std::string::npos;
}

// Points the value of the $FILE_NAME at offset far past its attribute.
void pointValueOutside(std::string& bytes, std::size_t attribute)
{
    bytes[attribute + 0x14] = 0x00;
    bytes[attribute + 0x15] = static_cast<char>(0xF0);
}

class NtfsDamagedRecord : public ImagingRun {};

TEST_F(NtfsDamagedRecord, CaptureRefusesTheVolume)
{
    makeDisk("source.img", mbrDisk());
    std::string disk = readFile(path("source.img"));
    const std::size_t attribute = fileNameAttribute(disk, "TEXT.TXT", kNtfsStart * kSector);
    ASSERT_NE(attribute, std::string::npos) << "no record of TEXT.TXT on the volume";
    // The field is no sector's last two bytes, which the update sequence holds.
    ASSERT_LT((attribute + 0x14) % kSector, kSector - 2);
    pointValueOutside(disk, attribute);
    writeFile(path("source.img"), disk);
    makeDisk("destination.img", mbrDisk());
    describe({path("source.img").string(), path("destination.img").string()});

    for (const char* run : {"-clone,mode=pcreate,src=1:3,dst=C:\\n.tov", "-clone,mode=pcopy,src=1:3,dst=2:3"}) {
        const ProgramResult result = program({run});
        EXPECT_EQ(result.exitCode, 1) << run << '\n' << result.output;
        expectFailed(result, run, 2);
        EXPECT_NE(result.output.find("Damaged NTFS volume"), std::string::npos) << run << '\n' << result.output;
    }
}

TEST_F(NtfsDamagedRecord, CheckAndRestoreRefuseTheImage)
{
    makeDisk("source.img", mbrDisk());
    makeDisk("destination.img", mbrDisk());
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:3,dst=C:\\n.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // The record lies in the image twice: in the clusters of $MFT and as
    // the record the restore reads.
    std::string image = readFile(path("n.tov"));
    int records = 0;
    for (std::size_t at = fileNameAttribute(image, "TEXT.TXT"); at != std::string::npos;
         at = fileNameAttribute(image, "TEXT.TXT", at)) {
        pointValueOutside(image, at);
        ++records;
    }
    ASSERT_EQ(records, 2) << "the records of TEXT.TXT in the image";
    writeFile(path("n.tov"), image);

    result = program({"-chkimg,C:\\n.tov"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    expectFailed(result, "check of a corrupt image");
    EXPECT_NE(result.output.find("Image file contains corrupt data run"), std::string::npos) << result.output;

    result = program({"-clone,mode=pload,src=C:\\n.tov:1,dst=2:3"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    expectFailed(result, "restore of a corrupt image", 2);
    EXPECT_NE(result.output.find("Image file contains corrupt data run"), std::string::npos) << result.output;
}

} // namespace
} // namespace Tovra::Testing
