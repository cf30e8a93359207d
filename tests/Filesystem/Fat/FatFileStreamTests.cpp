// File streams through the entry server: data written across cluster ends,
// read back by mtype, the length reaching the entry on flush, lengthening
// that zeroes old bytes, shortening that drops buffered data past the end,
// and a length the volume cannot hold refused with the size kept.
#include "FatTestGraph.h"

#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatDirectoryServer.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace FatTest;

class FatFiles : public Fat16Volume {
protected:
    void SetUp() override
    {
        Fat16Volume::SetUp();
        if (IsSkipped())
            return;
        image_ = folder_.file("v.img");
        names_ = std::make_unique<Fs::FatNameHelper>(Tovra::Utilities::makeStringConverter(437));
        entryStreams_ = std::make_unique<Fs::FatDirectoryEntryStreamServer>(*graph_->streams, graph_->guard.flag());
        directories_ =
            std::make_unique<Fs::FatDirectoryServer>(*entryStreams_, *names_, graph_->guard.flag(), 0);
        entries_ = std::make_unique<Fs::FatDirectoryEntryServer>(*graph_->streams, *graph_->freeClusters,
                                                                 graph_->guard.flag());
        // Held for the whole test, because creating, finding and deleting entries all take this
        // handle.
        root_ = directories_->getDirectory(0);
    }
    // Taken down from user to provider: the root handle first, then the entries, the directories
    // and last the entry streams they work on.
    void TearDown() override
    {
        root_.reset();
        entries_.reset();
        directories_.reset();
        entryStreams_.reset();
    }

    // The empty short name leaves the 8.3 name to be made from the long one. The record has no
    // cluster and size 0 until data is written.
    Fs::FatDirectoryEntryServer::EntryHandle create(const std::u16string& name)
    {
        std::array<std::uint8_t, 32> record{};
        Fs::FatDirectoryRecordView(record.data()).setAttributes(Fs::FatDirectoryRecordView::kArchive);
        return entries_->createDirectoryEntry(root_, name, "", record.data());
    }

    // Each layer flushes into the one below it, so the order is fixed: file data and lengths into
    // the entries, then the directories, their streams, the graph and the image file. Flushing the
    // directories first would miss the new lengths.
    void save()
    {
        entries_->flush();
        directories_->flush();
        entryStreams_->flush();
        graph_->flush();
        writeBytes(image_, graph_->bytes());
    }
    std::string mtype(const std::string& name)
    {
        return mtoolsOutput("mtype -i '" + image_ + "' '::/" + name + "'");
    }
    bool fsckClean() { return TestSupport::runQuiet("fsck.fat -n '" + image_ + "'") == 0; }

    std::string image_;
    std::unique_ptr<Fs::FatNameHelper> names_;
    std::unique_ptr<Fs::FatDirectoryEntryStreamServer> entryStreams_;
    std::unique_ptr<Fs::FatDirectoryServer> directories_;
    std::unique_ptr<Fs::FatDirectoryEntryServer> entries_;
    Fs::CountedPtr<Fs::FatDirectoryProxy> root_;
};

// Steps of 7 through 26 letters visit each letter before repeating. 512 is not a multiple of 26,
// so a cluster written in the wrong place does not match. Seed 1 starts with b, then i.
std::string fatFileStreamPattern(std::size_t n, char seed)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
    return s;
}

TEST_F(FatFiles, WritesAcrossClusterEndsReachTheEntryOnFlush)
{
    auto entry = create(u"Data file.bin");
    auto stream = entries_->getFileStream(entry);
    const std::string head = fatFileStreamPattern(10, 1);
    EXPECT_EQ(stream->get()->writeAt(0, head.data(), 10, true), 10);
    // The first write gives the entry its cluster at once, but the true length of 10 comes only
    // with the flush. Until then the size reads 1, so a chain is not paired with size 0.
    EXPECT_EQ(entry->get()->getFileSize(), 1u) << "until flush";
    EXPECT_NE(entry->get()->getFirstCluster(), 0u);
    const std::string body = fatFileStreamPattern(1290, 2); // 2.5 clusters in all
    EXPECT_EQ(stream->get()->writeAt(10, body.data(), 1290, true), 1290);
    // The file ends at 1300, so a write at 5000 would leave a gap and writes nothing.
    EXPECT_EQ(stream->get()->writeAt(5000, body.data(), 10, true), 0) << "no holes";
    std::string back(100, '\0');
    // Reads are cut at the end of the file: 10 bytes remain after 1290.
    EXPECT_EQ(stream->get()->readAt(1290, back.data(), 100, true), 10);
    save();
    EXPECT_EQ(entry->get()->getFileSize(), 1300u);
    EXPECT_EQ(mtype("Data file.bin"), head + body);
    EXPECT_TRUE(fsckClean());

    // Renamed while open: the record moves, both stay reachable.
    const std::uint64_t before = entry->get()->getIndex();
    // The old name of 13 units fills one long-name record, the new one of 39 fills three, so the
    // entry no longer fits its place.
    entry->get()->setLongName(u"A data file with a much longer name.bin");
    EXPECT_NE(entry->get()->getIndex(), before);
    EXPECT_FALSE(entries_->getDirectoryEntry(root_, before));
    // Looked up under the new index, the entry must give the same stream object; a second one
    // would have its own view of length and data.
    EXPECT_EQ(entries_->getFileStream(entries_->getDirectoryEntry(root_, entry->get()->getIndex()))->get(),
              stream->get());
    stream->get()->writeAt(1300, "!", 1, true);
    save();
    EXPECT_EQ(mtype("A data file with a much longer name.bin"), head + body + "!");
    EXPECT_TRUE(fsckClean());

    // Deleted: its chain goes back.
    const std::uint32_t free = graph_->freeClusters->getFreeClusterCount();
    // The stream goes first, while the entry still leads to its chain. 1301 bytes occupy three
    // clusters, which is the gain checked below.
    entries_->deleteStream(entry);
    entries_->deleteDirectoryEntry(root_, entry->get()->getIndex());
    EXPECT_EQ(graph_->freeClusters->getFreeClusterCount(), free + 3);
    EXPECT_EQ(statusOf([&] { entry->get(); }), 8);
    save();
    EXPECT_TRUE(fsckClean());
}

TEST_F(FatFiles, LengthChangesNeverShowOldBytes)
{
    // A file whose clusters held other data, freed and reused.
    {
        auto old = create(u"old.bin");
        auto stream = entries_->getFileStream(old);
        const std::string junk(4096, 'J');
        stream->get()->writeAt(0, junk.data(), 4096, true);
        // The junk has to reach the volume before its clusters are freed, or there would be no old
        // bytes for the new file to meet.
        save();
        entries_->deleteStream(old);
        entries_->deleteDirectoryEntry(root_, old->get()->getIndex());
    }
    auto entry = create(u"grown.bin");
    auto stream = entries_->getFileStream(entry);
    stream->get()->writeAt(0, "abc", 3, true);
    // A file stream's length is in bytes, unlike a cluster stream's. From 3 to 3000 everything
    // must be zeroed, both the rest of the first cluster and the five added ones.
    stream->get()->setLength(3000);
    save();
    EXPECT_EQ(mtype("grown.bin"), "abc" + std::string(2997, '\0'));

    // Shorter, with a dirty buffered cluster past the new end.
    stream->get()->writeAt(2800, "zz", 2, true);
    stream->get()->setLength(600);
    save();
    EXPECT_EQ(mtype("grown.bin").size(), 600u);
    EXPECT_TRUE(fsckClean());
    // Growing over the same range again shows that neither the zz nor other old data comes back.
    stream->get()->setLength(2900);
    save();
    EXPECT_EQ(mtype("grown.bin"), "abc" + std::string(2897, '\0'));

    // More than the volume holds: refused, the length kept, nothing lost.
    const std::uint32_t free = graph_->freeClusters->getFreeClusterCount();
    // The file already has six clusters, so asking for free + 10 needs free + 4 new ones, more
    // than there are.
    EXPECT_EQ(statusOf([&] { stream->get()->setLength(std::int64_t{free + 10} * 512); }), 26);
    EXPECT_EQ(stream->get()->getLength(), 2900);
    EXPECT_EQ(graph_->freeClusters->getFreeClusterCount(), free);
    save();
    EXPECT_EQ(mtype("grown.bin").size(), 2900u);
    EXPECT_TRUE(fsckClean());

    stream->get()->setLength(0);
    save();
    // An empty file owns no cluster, so its entry must go back to first cluster 0.
    EXPECT_EQ(entry->get()->getFirstCluster(), 0u);
    EXPECT_TRUE(fsckClean());
    graph_->guard.setReadOnly(true);
    EXPECT_EQ(statusOf([&] { stream->get()->writeAt(0, "x", 1, true); }), 20);
}

} // namespace
