// The storage under the keys: the base block's checks, the order of a
// flush's writes, cells and subkey-list hints, hashes and order.
#include "TestSupport/HiveFixture.h"

#include "Core/ExtLib/FileError.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/NtRegistryHive.h"
#include "WindowsRegistry/NtRegistryListNode.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

// Records every write: its position and the first 12 bytes.
class RecordingStream : public HostFileStream {
public:
    using HostFileStream::HostFileStream;
    struct Write {
        std::int64_t position;
        std::int64_t count;
        Bytes head;
    };
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        log.push_back({getPos(), count, Bytes(bytes, bytes + std::min<std::int64_t>(count, 12))});
        return HostFileStream::write(buffer, count);
    }
    std::vector<Write> log;
};

class NtHiveStorageTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file("hive"); }
    std::shared_ptr<RecordingStream> stream;
    NtRegistryHiveRef open(const Bytes& bytes, bool readOnly = false)
    {
        writeBytes(path(), bytes);
        stream = std::make_shared<RecordingStream>(path(), readOnly);
        return NtRegistryHive::make(stream, u"hive", readOnly, false);
    }
    static std::uint32_t u32(const Bytes& b, std::size_t at) { return Tovra::Core::loadLittleEndian32(b.data() + at); }
    TempDir dir;
};

Bytes withField(Bytes hive, std::size_t at, std::uint32_t value)
{
    Tovra::Core::storeLittleEndian32(hive.data() + at, value);
    setChecksum(hive);
    return hive;
}

TEST_F(NtHiveStorageTest, TheBaseBlockDecidesWhatOpens)
{
    const Bytes sound = minimalHive();
    EXPECT_FALSE(open(Bytes(sound.begin(), sound.begin() + 511)));
    EXPECT_FALSE(open(withField(Bytes(sound.begin(), sound.begin() + 512), 0x28, 0))) << "shorter than 4096 bytes";
    EXPECT_FALSE(open(withField(sound, 4, 7), true)) << "unequal sequence numbers, also read-only";
    EXPECT_FALSE(open(withField(sound, 0x14, 2)));
    EXPECT_TRUE(open(withField(sound, 0x14, 2), true)) << "major version 2 reads";
    EXPECT_FALSE(open(withField(sound, 0x24, 4096)));
    EXPECT_FALSE(open(withField(sound, 0x18, 4), true)) << "minor version 4";
    // A block whose checksum is 0 is taken as stored.
    Bytes zero = sound;
    const std::uint32_t sum = NtRegistryFile::checksumOf(zero.data());
    Tovra::Core::storeLittleEndian32(zero.data() + 0x30, sum);
    Tovra::Core::storeLittleEndian32(zero.data() + 0x1FC, 0);
    ASSERT_EQ(NtRegistryFile::checksumOf(zero.data()), 0u);
    EXPECT_TRUE(open(zero));
}

TEST_F(NtHiveStorageTest, AFlushWritesTheBlockFirstThenTheBinsThenTheBlockAgain)
{
    NtRegistryHiveRef hive = open(minimalHive());
    hive->flush();
    EXPECT_TRUE(stream->log.empty()) << "nothing changed, nothing written";
    // More bins than the server keeps: none may reach the file before the flush.
    RegistryKeyRef root = hive->getRootKey();
    for (int i = 0; i < 40; ++i) {
        std::string data(5000, static_cast<char>(i));
        RegistryValue value = RegistryValue::makeBinary(data.data(), data.size());
        root->createChildKey(u"K" + std::u16string(1, static_cast<char16_t>(u'A' + i)), nullptr, 0, std::nullopt,
                             nullptr)
            ->setValue(u"v", value);
    }
    EXPECT_TRUE(stream->log.empty()) << "bins and the base block wait for the flush";
    hive->flush();
    ASSERT_GE(stream->log.size(), 3u);
    const auto& first = stream->log.front();
    const auto& last = stream->log.back();
    EXPECT_EQ(first.position, 0);
    EXPECT_EQ(u32(first.head, 4), 2u) << "primary raised";
    EXPECT_EQ(u32(first.head, 8), 1u) << "secondary still old";
    EXPECT_EQ(last.position, 0);
    EXPECT_EQ(u32(last.head, 4), 2u);
    EXPECT_EQ(u32(last.head, 8), 2u);
    for (std::size_t i = 1; i + 1 < stream->log.size(); ++i) {
        EXPECT_GE(stream->log[i].position, 4096);
        EXPECT_EQ(Bytes(stream->log[i].head.begin(), stream->log[i].head.begin() + 4), (Bytes{'h', 'b', 'i', 'n'}));
    }
    const Bytes file = readBytes(path());
    EXPECT_EQ(u32(file, 0x1FC), NtRegistryFile::checksumOf(file.data()));
    EXPECT_EQ(file.size(), 4096u + u32(file, 0x28));
}

TEST_F(NtHiveStorageTest, CellsAreCutFromFreeSpaceAndMergedWhenFreed)
{
    EXPECT_EQ(NtRegistryCell::cellSizeFor(0), 8u);
    EXPECT_EQ(NtRegistryCell::cellSizeFor(4), 8u);
    EXPECT_EQ(NtRegistryCell::cellSizeFor(5), 16u);
    EXPECT_EQ(NtRegistryCell::cellSizeFor(12), 16u);
    EXPECT_EQ(NtRegistryCell::cellSizeFor(76), 80u);
    Bytes bytes = minimalHive();
    writeBytes(path(), bytes);
    auto file = NtRegistryFile::make(std::make_shared<HostFileStream>(path()), u"hive", false);
    NtRegistryBinServer bins(file);
    NtRegistryCellServer cells(&bins, false);
    NtRegistryBinRef first = bins.getBin(0);
    // The free cell of the bin starts at 168.
    NtRegistryCellRef a = cells.allocateCell(8, first);
    NtRegistryCellRef b = cells.allocateCell(8, first);
    NtRegistryCellRef c = cells.allocateCell(8, first);
    EXPECT_EQ(a->getId(), 168u);
    EXPECT_EQ(b->getId(), 184u);
    EXPECT_EQ(a->getSize(), 16);
    cells.freeCell(a->getId());
    cells.freeCell(c->getId());
    cells.freeCell(b->getId());
    NtRegistryCellRef merged = cells.getCell(168);
    EXPECT_FALSE(merged->isAllocated());
    EXPECT_EQ(merged->getSize(), 4096 - 168) << "the three and the rest of the bin are one free cell";
    // A cell no bin can take gets a new bin of its own.
    NtRegistryCellRef large = cells.allocateCell(4000, first);
    EXPECT_EQ(large->getId(), 4096u + 32);
    EXPECT_EQ(cells.getCell(4096 + 32 + 4008)->getSize(), 56);
    NtRegistryCellRef larger = cells.allocateCell(4070, first);
    EXPECT_EQ(larger->getId(), 8192u + 32);
    EXPECT_EQ(cells.getCell(8192 + 32 + 4080)->getSize(), 4080);
    // Grown in place into a free neighbour, else moved.
    NtRegistryCellRef small = cells.allocateCell(12, first);
    bool moved = true;
    NtRegistryCellRef grown = cells.enlargeCell(small, 20, moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(grown->getId(), small->getId());
    EXPECT_EQ(grown->getSize(), 24);
    cells.allocateCell(8, first);
    std::memcpy(grown->getDataForWrite(), "datadatadata", 12);
    NtRegistryCellRef away = cells.enlargeCell(grown, 200, moved);
    EXPECT_TRUE(moved);
    EXPECT_NE(away->getId(), grown->getId());
    EXPECT_EQ(std::memcmp(away->getData(), "datadatadata", 12), 0);
    EXPECT_FALSE(cells.getCell(grown->getId())->isAllocated());
}

TEST_F(NtHiveStorageTest, CellOffsetsOutsideTheRulesRaise)
{
    writeBytes(path(), minimalHive());
    auto file = NtRegistryFile::make(std::make_shared<HostFileStream>(path()), u"hive", false);
    NtRegistryBinServer bins(file);
    NtRegistryCellServer cells(&bins, false);
    const std::pair<std::uint32_t, const char*> cases[] = {
        {36, "(pOffsetInBin & 0x00000007) == 0"},
        {8, "pOffsetInBin >= sizeof(Nt::BinHeader)"},
        {4096, "it != binExtentMap.end()"},
    };
    for (const auto& [offset, text] : cases) {
        try {
            cells.getCell(offset);
            ADD_FAILURE() << offset;
        } catch (const XRegistryError& error) {
            EXPECT_EQ(static_cast<const Tovra::Core::ErrorString&>(*error.getError()).getText(), text);
        }
    }
    try {
        file->readAt(1 << 20, 16, std::vector<char>(16).data());
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileIoError& error) {
        EXPECT_EQ(error.getFileName(), u"hive");
        EXPECT_EQ(static_cast<const Tovra::Core::ErrorString&>(*error.getError()).getText(), "Unexpected eof");
    }
}

TEST(NtSubkeyListTest, HintsHashesAndOrder)
{
    EXPECT_EQ(computeLfHint(u"Ab"), 0x6241u);
    EXPECT_EQ(upperCaseLfHint(computeLfHint(u"Ab")), computeLfHint(u"AB"));
    EXPECT_EQ(computeLfHint(u"\u0100bc"), 0x636200u);
    EXPECT_EQ(upperCaseLfHint(0xFF), 0u) << "0xFF upper-cases past a byte";
    EXPECT_EQ(computeLhHash(u"A"), 65u);
    EXPECT_EQ(computeLhHash(u"AB"), 2471u);
    EXPECT_LT(std::u16string(u"A"), std::u16string(u"A0"));
    EXPECT_LT(std::u16string(u"A0"), std::u16string(u"AB"));
    EXPECT_LT(std::u16string(u"A["), std::u16string(u"A_"));
}

} // namespace
