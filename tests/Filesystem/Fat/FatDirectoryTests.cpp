// Directory records and entry streams: the record views, the long-name
// checksum, loading up to the end mark, growing, flushing changed blocks
// only, and long-name runs that are broken (wrong checksum or order) giving
// the short record alone.
#include "FatTestGraph.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamTraverser.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatLongNameRecordView.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace {

using namespace FatTest;
using Record = std::array<std::uint8_t, 32>;

// The name is 11 raw bytes, padded with spaces and without a dot; a shorter string would be read
// past its end.
Record shortRecord(const char* name, std::uint8_t attributes = 0x20)
{
    Record r{};
    Fs::FatDirectoryRecordView view(r.data());
    view.setName(reinterpret_cast<const std::uint8_t*>(name));
    view.setAttributes(attributes);
    return r;
}

// The long-name records of name for a short name's checksum, in directory
// order (highest sequence first).
std::vector<Record> longNameRecords(const std::u16string& name, std::uint8_t checksum)
{
    // Rounds up to whole records of 13 units: 13 gives 1, 14 gives 2. An empty name gives 0 and so
    // no records.
    const std::size_t count = (name.size() + 12) / 13;
    std::vector<Record> records;
    for (std::size_t k = count; k >= 1; --k) {
        Record r{};
        Fs::FatLongNameRecordView view(r.data());
        view.initialise();
        view.setSequenceNumber(static_cast<std::uint8_t>(k));
        // The last flag belongs to the highest sequence number, which is the first record written
        // to the directory.
        view.setLast(k == count);
        view.setChecksum(checksum);
        char16_t units[13];
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t at = (k - 1) * 13 + i;
            // The terminator is written only if a slot is left for it, and the slots behind it are
            // filled with 0xFFFF. For 14 units and k = 2, slot 0 is unit 13, slot 1 the terminator
            // and slots 2 to 12 the filler.
            units[i] = at < name.size() ? name[at] : at == name.size() ? u'\0' : u'\xFFFF';
        }
        view.setUnicodeChars(units);
        records.push_back(r);
    }
    return records;
}

TEST(FatDirectoryRecords, ViewsAndChecksum)
{
    Record r = shortRecord("\xE5NAME   TXT");
    // 0xE5 as first byte marks a deleted record, so a name that really starts with it is stored
    // with 0x05 and turned back by getName.
    EXPECT_EQ(r[0], 0x05);
    std::uint8_t name[11];
    Fs::FatDirectoryRecordView(r.data()).getName(name);
    EXPECT_EQ(name[0], 0xE5);
    EXPECT_EQ(Fs::FatDirectoryRecordView(r.data()).checksum(), Fs::FatDirectoryRecordView::checksumOf(r.data()));
    // The checksum runs over the stored bytes, so the 0x05 form and the 0xE5 form give different
    // sums.
    EXPECT_NE(Fs::FatDirectoryRecordView::checksumOf(r.data()), Fs::FatDirectoryRecordView::checksumOf(name));

    Fs::FatDirectoryRecordView view(r.data());
    view.setFirstCluster(0x12345);
    // The cluster number is split: the high 16 bits are at offset 20, the low 16 bits at offset
    // 26.
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(&r[20]), 0x0001);
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(&r[26]), 0x2345);
    EXPECT_EQ(view.getFirstCluster(), 0x12345u);
    view.setDirectory();
    EXPECT_TRUE(view.isDirectory());
    view.setVolumeLabel();
    EXPECT_TRUE(view.isVolumeLabel());
    EXPECT_FALSE(view.isDirectory());
    view.setAttributes(0x0F);
    // The view works on r itself, so this changes its type byte. Long-name attributes with a type
    // other than 0 make a record that is neither a long-name nor a short one.
    r[12] = 1;
    EXPECT_FALSE(view.isLongNameEntry());
    EXPECT_FALSE(view.isShortEntry());

    // 13 units: one record without a terminator; 14: two, the last flagged.
    const auto thirteen = longNameRecords(u"abcdefghijklm", 0x11);
    ASSERT_EQ(thirteen.size(), 1u);
    EXPECT_EQ(Fs::FatLongNameRecordView(thirteen[0].data()).getNameLength(), 13u);
    const auto fourteen = longNameRecords(u"abcdefghijklmn", 0x11);
    ASSERT_EQ(fourteen.size(), 2u);
    const Fs::FatLongNameRecordView second(fourteen[0].data());
    EXPECT_TRUE(second.isLast());
    EXPECT_EQ(second.getSequenceNumber(), 2);
    // The first record in directory order holds the end of the name, here only the fourteenth
    // unit.
    EXPECT_EQ(second.getNameLength(), 1u);
    char16_t units[13];
    second.getUnicodeChars(units);
    EXPECT_EQ(units[1], u'\0');
    EXPECT_EQ(units[12], u'\xFFFF');
}

// A FAT16 volume of one-sector clusters and a directory of four clusters
// made through the layer.
class FatDirectory : public Fat16Volume {
protected:
    void SetUp() override
    {
        Fat16Volume::SetUp();
        if (IsSkipped())
            return;
        auto stream = graph_->streams->createStream();
        cluster_ = stream->getClusterStream()->getFirstCluster();
        // The length of a cluster stream is counted in clusters, and the call returns the length
        // reached.
        ASSERT_EQ(stream->getClusterStream()->setLength(4), 4u);
        stream_ = stream;
    }
    // The directory's blocks written as records, padded with 0xCC bytes.
    void writeRecords(const std::vector<Record>& records)
    {
        // The four clusters hold 64 records, the most that may be passed in. The 0xCC filler
        // stands for leftovers behind the end mark, so a loader that reads too far gives bytes
        // that are not zero.
        std::vector<std::uint8_t> blocks(4 * 512, 0xCC);
        for (std::size_t i = 0; i < records.size(); ++i)
            std::memcpy(&blocks[i * 32], records[i].data(), 32);
        stream_->get()->writeAt(0, blocks.data(), 4, false);
    }

    Fs::CountedPtr<Fs::FatClusterStreamProxy> stream_;
    std::uint32_t cluster_ = 0;
};

TEST_F(FatDirectory, LoadsUpToTheEndMarkAndFlushesChangedBlocks)
{
    // 16 records fill block 0 exactly, which puts the end mark at record 16, the first of block 1.
    std::vector<Record> records(16, shortRecord("FILE    TXT"));
    records.push_back(Record{}); // the end mark, in block 1
    writeRecords(records);
    EntryStreamHandle handle = openEntryStream(*graph_, cluster_);
    Fs::FatDirectoryEntryStream& entries = *handle->get();
    // Only the blocks up to the one with the end mark are held: 2 blocks of 16 records.
    EXPECT_EQ(entries.getEntryCount(), 32u);
    EXPECT_EQ(entries.getEntry(20)[0], 0) << "behind the end mark reads as zero";
    std::vector<std::uint8_t> bytes(4 * 512, 0xAA);
    // readAt counts in bytes and covers the whole chain of 2048, although only 1024 bytes are
    // held. From the end on it returns 0.
    EXPECT_EQ(entries.readAt(0, bytes.data(), bytes.size()), 2048u);
    EXPECT_EQ(bytes[17 * 32 + 5], 0);
    EXPECT_EQ(bytes[3 * 512], 0) << "blocks not held read as zeros";
    EXPECT_EQ(entries.readAt(2048, bytes.data(), 10), 0u);

    // Two changes in block 0, one in block 1: two writes, lower block first.
    graph_->device->writes.clear();
    const Record changed = shortRecord("CHANGED TXT");
    entries.updateEntry(1, changed.data());
    entries.updateEntry(2, changed.data());
    entries.updateEntry(17, changed.data());
    entries.flush();
    ASSERT_EQ(graph_->device->writes.size(), 2u);
    EXPECT_LT(graph_->device->writes[0].start, graph_->device->writes[1].start);

    // A full last block grows by one cluster, and only that block is dirty.
    graph_->device->writes.clear();
    // 33 more records after 32 make 65, one more than four clusters hold, so a fifth is added.
    entries.appendEntries(64 - 32 + 1);
    EXPECT_EQ(stream_->get()->getLength(), 5u);
    entries.flush();
    EXPECT_EQ(graph_->device->writes.size(), 1u);
    // A directory in clusters is limited to 65536 records, and with those already held this
    // request goes past it.
    EXPECT_EQ(statusOf([&] { entries.appendEntries(65536); }), 9);
    // The count itself is the first index out of range.
    EXPECT_EQ(statusOf([&] { entries.getEntry(entries.getEntryCount()); }), 37);
    graph_->guard.setReadOnly(true);
    EXPECT_EQ(statusOf([&] { entries.updateEntry(1, changed.data()); }), 20);
    EXPECT_EQ(statusOf([&] { entries.appendEntries(1); }), 20);
}

// The root region's limit is its own record count.
TEST_F(FatDirectory, RootRegionIsFullAtItsRecordCount)
{
    EntryStreamHandle root = openEntryStream(*graph_, 0);
    // The refused request must leave the region as it was, since the next call still fills it to
    // exactly 512.
    EXPECT_EQ(statusOf([&] { root->get()->appendEntries(513); }), 9);
    root->get()->appendEntries(512 - root->get()->getEntryCount());
    EXPECT_EQ(root->get()->getEntryCount(), 512u);
}

// Records what the traverser reports. count is the number of long-name records that belong to the
// entry, 0 when the short record stands alone.
class Collector : public Fs::FatDirectoryEntryStreamTraverser {
public:
    void fileFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t count) override
    {
        found.push_back({index, count, getLongName(stream, index, count)});
    }
    void volumeLabelFound(const StreamHandle&, std::uint64_t index) override { labels.push_back(index); }
    struct Found {
        std::uint64_t index;
        std::uint32_t count;
        std::u16string name;
    };
    std::vector<Found> found;
    std::vector<std::uint64_t> labels;
};

TEST_F(FatDirectory, LongNamesAssembleOnlyFromWholeRuns)
{
    const Record a = shortRecord("ALONGN~1TXT");
    const std::uint8_t sum = Fs::FatDirectoryRecordView::checksumOf(a.data());
    // 31 units take three records. In the cases below r[0] therefore has sequence 3, r[1] has 2
    // and r[2] has 1.
    const std::u16string name = u"A long name of thirty units.txt";
    struct Case {
        const char* what;
        std::function<void(std::vector<Record>&)> spoil;
        std::uint32_t count;
    };
    // Each spoiled case breaks one rule of a run, and one broken record is enough to drop the
    // whole long name while the file is still found.
    const Case cases[] = {
        {"whole run", [](auto&) {}, 3},
        {"wrong checksum", [](auto& r) { Fs::FatLongNameRecordView(r[1].data()).setChecksum(0x99); }, 0},
        {"skipped sequence", [](auto& r) { Fs::FatLongNameRecordView(r[1].data()).setSequenceNumber(1); }, 0},
        {"run ending at 2", [](auto& r) { r.erase(r.begin() + 2); }, 0},
        {"no first flag", [](auto& r) { Fs::FatLongNameRecordView(r[0].data()).setLast(false); }, 0},
        {"swapped order", [](auto& r) { std::swap(r[1], r[2]); }, 0},
        {"record of type 1 inside", [](auto& r) { r[1][12] = 1; }, 0},
    };
    for (const Case& c : cases) {
        std::vector<Record> records = longNameRecords(name, sum);
        c.spoil(records);
        records.push_back(a);
        records.push_back(shortRecord("LABEL      ", 0x08));
        // With both the label and the directory bit set the record is neither a file nor a label:
        // one of each is expected below.
        records.push_back(shortRecord("ODD        ", 0x18));
        records.push_back(Record{});
        writeRecords(records);
        EntryStreamHandle handle = openEntryStream(*graph_, cluster_);
        Collector collector;
        EXPECT_TRUE(collector.traverse(handle, 0, false));
        ASSERT_EQ(collector.found.size(), 1u) << c.what;
        EXPECT_EQ(collector.found[0].count, c.count) << c.what;
        if (c.count != 0) {
            EXPECT_EQ(collector.found[0].name, name);
        }
        EXPECT_EQ(collector.labels.size(), 1u);
        Collector first;
        // With true as last argument the same traversal returns false, where the full pass above
        // returned true.
        EXPECT_FALSE(first.traverse(handle, 0, true));
    }
}

TEST_F(FatDirectory, NewDirectoryHoldsDotAndDotDot)
{
    auto stream = graph_->streams->createStream();
    const std::uint32_t cluster = stream->getClusterStream()->getFirstCluster();
    // Cleared after the stream is created, so that only the writes of the new directory count.
    graph_->device->writes.clear();
    // The limit of 2097152 bytes is 65536 records of 32. Parent cluster 7 need not exist, as it is
    // only stored in the second record.
    Fs::FatDirectoryEntryStream made(graph_->guard.flag(), stream, 2097152, false, 7, 0x5A21, 0x6000, 10, 0x5A21,
                                     0x6000, 0x5A21);
    EXPECT_EQ(made.getEntryCount(), 16u);
    const Fs::FatDirectoryRecordView dot(made.getEntry(0));
    const Fs::FatDirectoryRecordView dotDot(made.getEntry(1));
    EXPECT_EQ(std::memcmp(made.getEntry(0), ".          ", 11), 0);
    EXPECT_EQ(std::memcmp(made.getEntry(1), "..         ", 11), 0);
    EXPECT_EQ(dot.getFirstCluster(), cluster);
    EXPECT_EQ(dotDot.getFirstCluster(), 7u);
    EXPECT_TRUE(dot.isDirectory());
    EXPECT_EQ(dot.getCreationDate(), 0x5A21);
    // The zeroed third record is the end mark, so the new directory reads as empty behind its dot
    // entries.
    EXPECT_EQ(made.getEntry(2)[0], 0);
    made.flush();
    ASSERT_EQ(graph_->device->writes.size(), 1u);
    EXPECT_EQ(graph_->device->writes[0].count, 1u);
}

} // namespace
