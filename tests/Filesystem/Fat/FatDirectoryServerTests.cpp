// The directory and entry-stream servers: the root keyed 0 on every type,
// new directories of several clusters, deletes that free the chain (and a
// create that fails gives its cluster back), closed proxies and re-keying.
#include "FatTestGraph.h"

#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatDirectoryServer.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace FatTest;

// Member order matters: directories is built from entryStreams and names, so it is declared after
// both. Members are initialised in declaration order and destroyed in reverse, whatever the
// initialiser list says.
struct FatDirectoryServerServers {
    explicit FatDirectoryServerServers(FatGraph& g)
        : names(Tovra::Utilities::makeStringConverter(437)), entryStreams(*g.streams, g.guard.flag()),
          directories(entryStreams, names, g.guard.flag(), g.rootCluster())
    {
    }
    Fs::FatNameHelper names;
    Fs::FatDirectoryEntryStreamServer entryStreams;
    Fs::FatDirectoryServer directories;
};

// Parent 0 means the root. Only the dates are set here; fields not named keep their defaults.
Fs::FatNewDirectory subdirectoryOf(std::uint32_t parent, std::uint32_t clusters = 1)
{
    Fs::FatNewDirectory values;
    values.parentCluster = parent;
    values.creationDate = values.writeDate = values.lastAccessDate = 0x5A21;
    values.clusterCount = clusters;
    return values;
}

TEST(FatDirectoryServers, RootIsKeyedZeroOnEveryType)
{
    DiskTest::TempFolder folder;
    struct Case {
        const char* options;
        std::uint64_t megabytes;
    };
    // One sector per cluster gives small images enough clusters for their type: 8 MB makes about
    // 16000, above the 4085 that FAT16 needs, and 40 MB about 81000, above the 65525 for FAT32.
    for (const Case c : {Case{"-F 12", 2}, Case{"-F 16 -s 1", 8}, Case{"-F 32 -s 1", 40}}) {
        const std::string image = folder.file("v.img");
        if (!makeFatImage(image, c.megabytes, c.options))
            GTEST_SKIP() << "mkfs.fat is not available";
        FatGraph g(readBytes(image));
        FatDirectoryServerServers s(g);
        auto root = s.directories.getDirectory(0);
        EXPECT_TRUE(root->get()->isRoot()) << c.options;
        EXPECT_EQ(root->get()->getDirectoryCluster(), 0u);
        const std::uint64_t records = root->get()->getEntryStream()->get()->getEntryCount();
        // On FAT32 the root is an ordinary cluster chain, so its stream starts at the cluster in
        // the boot sector while the directory itself still reports 0.
        if (g.type == 32)
            EXPECT_EQ(root->get()->getEntryStream()->get()->getFirstCluster(), g.bpb.getRootCluster());
        else {
            // The region's size is the limit, not that of a directory in clusters.
            Fs::FatDirectoryEntryStream& entries = *root->get()->getEntryStream()->get();
            // Filled to exactly the count in the boot sector, so the single record asked for next
            // is the first that does not fit.
            entries.appendEntries(g.bpb.getRootEntries() - records);
            EXPECT_EQ(statusOf([&] { entries.appendEntries(1); }), 9) << c.options;
        }
        auto same = s.directories.getDirectory(0);
        // A second request gives another proxy to the same directory object, so only one entry
        // stream is open.
        EXPECT_EQ(same->get(), root->get());
        EXPECT_EQ(s.entryStreams.getOpenStreamCount(), 1u);
    }
}

TEST_F(Fat16Volume, NewDirectoriesAreMadeCheckedAndFreed)
{
    FatDirectoryServerServers s(*graph_);
    const std::uint32_t freeBefore = graph_->freeClusters->getFreeClusterCount();
    auto made = s.directories.createDirectory(subdirectoryOf(0, 3));
    const std::uint32_t cluster = made->get()->getDirectoryCluster();
    EXPECT_EQ(graph_->freeClusters->getFreeClusterCount(), freeBefore - 3);
    // Three clusters of 512 bytes hold 48 records of 32 bytes.
    EXPECT_EQ(made->get()->getEntryCount(), 3u * 512 / 32);
    std::array<std::uint8_t, 32> record{};
    made->get()->addEntry(u"", "A.TXT", record.data());
    // Status 7 is a directory that still has entries. A.TXT is at index 2, behind the dot entries,
    // and must go before the delete succeeds.
    EXPECT_EQ(statusOf([&] { s.directories.deleteDirectory(cluster); }), 7);
    made->get()->deleteEntry(2);
    auto other = s.directories.getDirectory(cluster);
    EXPECT_EQ(other->get(), made->get());
    s.directories.deleteDirectory(cluster);
    // The delete closes the directory under all its proxies: one still held gives status 8 instead
    // of a stale object.
    EXPECT_EQ(statusOf([&] { other->get(); }), 8);
    EXPECT_EQ(graph_->freeClusters->getFreeClusterCount(), freeBefore);

    // A directory that is not open is loaded, deleted and left out.
    std::uint32_t closed = 0;
    {
        auto d = s.directories.createDirectory(subdirectoryOf(0));
        closed = d->get()->getDirectoryCluster();
    }
    // made and other are still alive here, but a deleted directory no longer counts as open, and d
    // let go of its own at the end of the block.
    EXPECT_EQ(s.directories.getOpenDirectoryCount(), 0u);
    s.directories.deleteDirectory(closed);
    EXPECT_EQ(s.directories.getOpenDirectoryCount(), 0u);
    EXPECT_EQ(graph_->freeClusters->getFreeClusterCount(), freeBefore);

    // More clusters than are free: refused, and its first cluster goes back.
    EXPECT_EQ(statusOf([&] { s.directories.createDirectory(subdirectoryOf(0, freeBefore + 1)); }), 26);
    EXPECT_EQ(graph_->freeClusters->getFreeClusterCount(), freeBefore);
    // The failed create also leaves no entry stream open behind it.
    EXPECT_EQ(s.entryStreams.getOpenStreamCount(), 0u);

    graph_->guard.setReadOnly(true);
    EXPECT_EQ(statusOf([&] { s.directories.createDirectory(subdirectoryOf(0)); }), 20);
}

TEST_F(Fat16Volume, MovedDirectoryIsFoundUnderItsNewCluster)
{
    FatDirectoryServerServers s(*graph_);
    auto made = s.directories.createDirectory(subdirectoryOf(0));
    const std::uint32_t cluster = made->get()->getDirectoryCluster();
    // Nothing was allocated at cluster + 100, so getting the same object back proves that the open
    // directory was re-keyed and not loaded anew.
    s.directories.directoryMoved(cluster, cluster + 100);
    auto moved = s.directories.getDirectory(cluster + 100);
    EXPECT_EQ(moved->get(), made->get());
}

} // namespace
