// The CD streams over a drive whose disc is memory: whole sectors read from
// the item's extents, runs of whole sectors appended as parts of a file.
#include "OpticalTools.h"

#include "OpticalMedia/IsoTree/I_CdDrive.h"
#include "OpticalMedia/IsoTree/cdstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

using Testing::patterned;

// A drive whose disc is a byte string; it answers the start query with 304
// and records every transfer.
class MemoryDrive : public I_CdDrive {
public:
    bool isIsoFile() override { return true; }
    bool isPresent(bool) override { return true; }
    bool isWriter() override { return true; }
    Mmc::MediaStatus* getMediaInfo() override { return nullptr; }
    CdResult setBootImage(const char*) override { return NotSupported; }
    CdResult setFileImage(const char*) override { return NotSupported; }
    CdResult getReadyState() override { return Ok; }
    CdResult startWrite(bool, CdProgressFn, std::shared_ptr<I_CdDrive>) override { return Ok; }
    CdResult writeIso(IsoImageTree&, CdProgressFn) override { return NotSupported; }
    CdResult checkCapacity(IsoImageTree&, CdProgressFn) override { return Ok; }
    int writeData(const void*, int) override { return -1; }
    CdResult endWrite(const char*) override { return Ok; }
    CdResult erase(bool) override { return Ok; }
    CdResult eraseProgress(double*) override { return Ok; }
    CdResult eject() override { return Ok; }
    const char* vendorId() override { return "Memory"; }
    const char* productId() override { return "Disc"; }
    CdResult readSectors(std::uint32_t address, std::uint16_t count, void* buffer) override
    {
        // The transfer is recorded before the range check, so a read that then fails is in the
        // list too.
        reads.emplace_back(address, count);
        const std::size_t at = std::size_t{address} * kIsoSector;
        const std::size_t bytes = std::size_t{count} * kIsoSector;
        // A transfer must lie wholly inside the byte string. put() rounds the disc up to a sector,
        // so the partly filled last sector of an item can still be read.
        if (at + bytes > disc.size())
            return ReadFailed;
        std::memcpy(buffer, disc.data() + at, bytes);
        return Ok;
    }
    CdResult writeSectors(std::uint32_t address, std::uint16_t count, const void* buffer, std::uint32_t* next) override
    {
        // Address 0 is a question, not a write: the answer comes back through next together with
        // Failed, and nothing is recorded, so the list of writes holds real transfers alone. Both
        // paths store through next, so it must not be null.
        if (address == 0) {
            *next = 304;
            return Failed;
        }
        *next = 0;
        writes.emplace_back(address, count);
        const std::size_t at = std::size_t{address} * kIsoSector;
        const std::size_t bytes = std::size_t{count} * kIsoSector;
        // The maximum keeps the disc from shrinking when a write lands before its end; a write
        // beyond the end leaves zero bytes in the gap.
        disc.resize(std::max(disc.size(), at + bytes));
        std::memcpy(disc.data() + at, buffer, bytes);
        return Ok;
    }
    // The bytes at a sector.
    void put(std::uint32_t sector, const std::string& bytes)
    {
        const std::size_t at = std::size_t{sector} * kIsoSector;
        // The end is rounded up to a sector: 10000 bytes at sector 500 end inside sector 504, so
        // an empty disc grows to 505 sectors and the tail of the last one is zero.
        disc.resize(std::max(disc.size(), (at + bytes.size() + kIsoSector - 1) / kIsoSector * kIsoSector));
        std::memcpy(disc.data() + at, bytes.data(), bytes.size());
    }

    std::string disc;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> reads;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> writes;
};

using SectorRun = std::pair<std::uint32_t, std::uint16_t>;

std::string readAll(icdstream& in)
{
    std::string bytes;
    // 7000 is not a multiple of the 2048-byte sector, so successive reads start and end inside
    // sectors and cross from one part of a file into the next.
    char chunk[7000];
    for (;;) {
        in.read(chunk, sizeof chunk);
        // A short last read still has its bytes appended; the loop ends at the read after it,
        // which brings none.
        if (in.gcount() <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

TEST(CdStreams, WritingAppendsWholeSectorsAndTheFinishingFlushTheRest)
{
    auto drive = std::make_shared<MemoryDrive>();
    auto file = std::make_shared<IsoComplexFile>();
    ocdstream out;
    ASSERT_TRUE(out.open(drive, file));
    const std::string data = patterned(40000, 3);
    out.write(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(out.pcount(), 40000);
    // 40000 bytes are 19 whole sectors and 1088 bytes, but 16 sectors have gone out so far. The
    // other 7232 bytes wait in the stream.
    EXPECT_EQ(drive->writes, (std::vector<SectorRun>{{304, 16}})) << "only whole sectors before the final flush";
    out.flush(true);
    EXPECT_FALSE(out.fail());
    // The 7232 bytes left need 4 sectors, which go right behind the first run: 304 + 16 = 320.
    EXPECT_EQ(drive->writes, (std::vector<SectorRun>{{304, 16}, {320, 4}}));
    // The two runs lie end to end on the disc, so they make one part and not two.
    ASSERT_EQ(file->parts.size(), 1u);
    EXPECT_EQ(file->getExtentStart(0), 304u);
    // The size counts the bytes given to the stream, not the 20 * 2048 = 40960 bytes on the disc,
    // so reading back ends without the padding.
    EXPECT_EQ(file->getSize(), 40000u);

    icdstream in;
    ASSERT_TRUE(in.open(drive, file));
    EXPECT_EQ(readAll(in), data);
}

TEST(CdStreams, AReadFillsWholeSectorsFromTheOffsetsSector)
{
    auto drive = std::make_shared<MemoryDrive>();
    const std::string data = patterned(10000, 5);
    drive->put(500, data);
    auto item = std::make_shared<IsoSimpleFile>(std::make_shared<IsoVolume>(drive), 500, data.size());
    icdstream in;
    ASSERT_TRUE(in.open(drive, item));
    in.seekg(3000);
    EXPECT_FALSE(in.fail()) << "a seek before the first read";
    char bytes[7000];
    in.read(bytes, sizeof bytes);
    ASSERT_EQ(in.gcount(), 7000);
    EXPECT_EQ(std::string(bytes, 7000), data.substr(3000));
    // Offset 3000 lies 952 bytes into the item's second sector, 501. 952 + 7000 = 7952 bytes need
    // 4 sectors, fetched in one transfer; sector 500 is never touched.
    EXPECT_EQ(drive->reads, (std::vector<SectorRun>{{501, 4}}));

    in.clear();
    in.seekg(512);
    in.read(bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), data.substr(512, 4));
    in.clear();
    in.seekg(0, Iostream::kEnd);
    EXPECT_EQ(in.tellg(), 10000);
    in.clear();
    in.seekg(20000);
    EXPECT_EQ(in.tellg(), 10000) << "a seek past the end lands at the end";
}

// The parts of a file lie anywhere on the disc: a read stays in its part.
TEST(CdStreams, AFileOfPartsReadsEachPartFromItsOwnSectors)
{
    auto drive = std::make_shared<MemoryDrive>();
    auto volume = std::make_shared<IsoVolume>(drive);
    const std::string first = patterned(3 * kIsoSector, 7);
    const std::string second = patterned(5000, 11);
    drive->put(600, first);
    // A decoy behind the first part, which fills sectors 600 to 602: a read that ran on past the
    // part would bring the zeros of 603 and these letters instead of the second part at 900.
    drive->put(604, std::string(kIsoSector, 'x'));
    drive->put(900, second);
    auto file = std::make_shared<IsoComplexFile>(IsoSource(volume));
    file->addPart(std::make_shared<IsoSimpleFile>(volume, 600, first.size()));
    file->addPart(std::make_shared<IsoSimpleFile>(volume, 900, second.size()));
    icdstream in;
    ASSERT_TRUE(in.open(drive, file));
    EXPECT_EQ(readAll(in), first + second);
}

TEST(CdStreams, AnItemThatWasReadTakesNoOutput)
{
    auto drive = std::make_shared<MemoryDrive>();
    drive->put(500, "data");
    auto item = std::make_shared<IsoSimpleFile>(std::make_shared<IsoVolume>(drive), 500, 4);
    // The buffer is counted by reference and made with new, so it is given up with Release() at
    // the end and not with delete.
    auto* buffer = new cdstreambuf;
    ASSERT_TRUE(buffer->openForReading(drive, item));
    EXPECT_EQ(buffer->sgetc(), 'd');
    EXPECT_EQ(buffer->sputc('x'), Iostream::kEof);
    buffer->close();
    EXPECT_EQ(buffer->sgetc(), Iostream::kEof) << "a closed buffer has no item";
    buffer->Release();
}

} // namespace
} // namespace Tovra
