/*
 * Builds a small NTFS image with the ntfs-3g tools, loads it through the library and checks the
 * directory nodes made from the root's index keys. The fixture puts hello.txt with an extra named
 * stream on the image; RootNodes walks the root index and keeps a node for each key. The tests
 * then compare names, sizes, flags, streams and share modes with what was written or with what
 * ntfsinfo reports. Nodes depend on the index server and that on the volume, so teardown runs in
 * this order, and a writable volume must be gone before outside tools read the image.
 */
#include "NtfsMountVolume.h"

#include "Core/ByteOrder.h"

#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

// Cuts each UTF-16 unit to one char, so the result is right for ASCII names, which the names
// looked up in these tests are.
std::string ntfsDirectoryNodeUtf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// The root directory's keys of a volume as nodes, by name.
struct RootNodes {
    // Walks the root index once and turns each key into a node. If the volume does not load or the
    // index is not found, the maps stay empty, so a test has to check loaded.ok and nodes.count
    // before it uses a name.
    explicit RootNodes(const std::string& image, bool writable) : loaded(image, writable)
    {
        if (!loaded.ok)
            return;
        indexes = std::make_unique<NTFSIndexServer>(&loaded.volume, loaded.volume.getStreamServer());
        // Record 5 is the root directory in NTFS, and $I30 is the name of its index over file
        // names.
        NTFSIndexHandle index = indexes->getIndex(5, u"$I30");
        if (!index)
            return;
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
            NTFSDirectoryEntry key(entry);
            std::shared_ptr<NTFSDirectoryNode> node;
            // The node class follows the directory flag of the key, so isDirectory and isFile
            // later answer by the same key.
            if (key.isDirectory())
                node = std::make_shared<NTFSDirectoryDirectoryEntry>(&loaded.volume, entry);
            else
                node = std::make_shared<NTFSFileDirectoryEntry>(&loaded.volume, entry);
            // Two keys of one file can give the same name, as a Win32 and DOS pair does; the later
            // one then replaces the earlier in the map, while the list keeps both.
            nodes[ntfsDirectoryNodeUtf8(node->getName())] = node;
            all.push_back(node);
        }
    }
    ~RootNodes()
    {
        // The keys hold entries of the index blocks: they go first.
        nodes.clear();
        // The list shares ownership of the same nodes, so they die only once both containers are
        // empty.
        all.clear();
        indexes.reset();
    }
    // Declared first and so destroyed last: the index server holds a pointer to this volume.
    LoadedVolume loaded;
    std::unique_ptr<NTFSIndexServer> indexes;
    std::map<std::string, std::shared_ptr<NTFSDirectoryNode>> nodes;
    std::vector<std::shared_ptr<NTFSDirectoryNode>> all;
};

// Reads once, at most 64 bytes from the start, which is enough for the short test contents. A
// failed read gives an empty string and not an error.
std::string ntfsDirectoryNodeReadAll(const StreamRef& stream)
{
    std::string text(64, '\0');
    FilesystemStatus status;
    const std::int64_t got = stream->readAt(status, 0, text.data(), static_cast<std::int64_t>(text.size()));
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
}

// Each test gets a fresh folder and image, so changes made on a writable volume do not reach the
// next test.
class NtfsDirectoryNode : public ::testing::Test {
protected:
    // A skip or a failed assertion in here keeps the test body from running, so the tests can rely
    // on hello.txt and its extra stream.
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfsinfo") != 0)
            GTEST_SKIP() << "ntfs-3g tools (mkntfs, ntfscp, ntfsinfo) are not installed";
        ASSERT_TRUE(makeNtfs(image_, 8));
        const std::string data = folder_ / "data";
        // The unnamed stream closes at the end of the statement, so the 11 bytes are on disk
        // before ntfscp reads them.
        std::ofstream(data) << "hello, node";
        const std::string extra = folder_ / "extra";
        std::ofstream(extra) << "xyz";
        ASSERT_EQ(run("ntfscp -q '" + image_ + "' '" + data + "' /hello.txt"), 0);
        // With -N the bytes go into a data stream named extra of the same file, not into its
        // unnamed data.
        ASSERT_EQ(run("ntfscp -q -N extra '" + image_ + "' '" + extra + "' /hello.txt"), 0);
    }
    // Asks ntfsinfo for the record number, as a source independent of the library. No match gives
    // 0, which is also the number of $MFT, so a caller that needs a hit must rule out 0.
    std::uint64_t inode(const std::string& path)
    {
        const std::string text = output("ntfsinfo -F '" + path + "' '" + image_ + "'");
        std::smatch m;
        return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }
    // Lists attribute types in the order ntfsinfo dumps them, with one entry per attribute, so a
    // type repeats when a file has several such as two data streams.
    std::vector<std::uint32_t> attributeTypes(const std::string& path)
    {
        const std::string text = output("ntfsinfo -F '" + path + "' '" + image_ + "'");
        std::vector<std::uint32_t> types;
        // Captures the hexadecimal type in brackets: a line "Dumping attribute $DATA (0x80)"
        // yields 80, which is read in base 16 below.
        const std::regex dumped("Dumping attribute \\S+ \\(0x([0-9a-fA-F]+)\\)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), dumped); it != std::sregex_iterator(); ++it)
            types.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1], nullptr, 16)));
        return types;
    }
    Folder folder_;
    // Built from folder_, which therefore has to be declared before it.
    std::string image_ = folder_ / "volume.img";
};

TEST_F(NtfsDirectoryNode, KeysGiveNamesSizesFlagsAndIdentity)
{
    RootNodes root(image_, false);
    ASSERT_TRUE(root.loaded.ok);
    // These must be assertions: operator[] on a missing name would insert a null node, and the
    // references taken below would dereference it.
    ASSERT_TRUE(root.nodes.count("hello.txt"));
    ASSERT_TRUE(root.nodes.count("$MFT"));
    ASSERT_TRUE(root.nodes.count("$Extend"));

    auto& file = *root.nodes["hello.txt"];
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_EQ(file.getSize(), 11);
    // The node's number comes from the index key, the expected one from ntfsinfo reading the file
    // record.
    EXPECT_EQ(file.getId(), inode("/hello.txt"));
    EXPECT_EQ(file.getRecordNumber(), file.getId());
    EXPECT_EQ(file.getParentRecordNumber(), 5u);
    EXPECT_EQ(file.getNumberOfHardLinks(), 1u);
    EXPECT_TRUE(file.isReadable());
    EXPECT_TRUE(file.isWritable());
    EXPECT_FALSE(file.isExecutable());
    EXPECT_FALSE(file.isHidden());
    EXPECT_FALSE(file.isCompressedStream());
    EXPECT_FALSE(file.isSparseStream());
    // ntfscp names its files in the POSIX name space: their own alternate name.
    EXPECT_FALSE(file.hasAlternateName());
    EXPECT_EQ(file.getAlternateName(), u"hello.txt");
    EXPECT_GT(file.getModifiedDateTime().getValue(), 0u);
    FilesystemStatus status;
    // A file has no children to iterate, so the result is null and the status tells why.
    EXPECT_FALSE(file.getIterator(status, u"*"));
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotADirectory);

    auto& mft = *root.nodes["$MFT"];
    // Record 0 is a valid identity, that of $MFT itself, so an id of 0 does not mean that a node
    // is missing.
    EXPECT_EQ(mft.getId(), 0u);
    EXPECT_TRUE(mft.isHidden());
    EXPECT_TRUE(mft.isSystem());
    EXPECT_FALSE(mft.hasAlternateName());
    EXPECT_EQ(mft.getAlternateName(), u"$MFT");

    auto& extend = *root.nodes["$Extend"];
    EXPECT_TRUE(extend.isDirectory());
    EXPECT_FALSE(extend.isFile());
    EXPECT_EQ(extend.getSize(), 0);
    EXPECT_EQ(extend.getId(), 11u);
    EXPECT_FALSE(extend.isCompressedStream());

    // The root's own entry "." is the root directory.
    ASSERT_TRUE(root.nodes.count("."));
    EXPECT_EQ(root.nodes["."]->getId(), 5u);

    // A key without an entry is bad data.
    EXPECT_THROW(NTFSFileDirectoryEntry(&root.loaded.volume, nullptr), XNTFSBadDataError);
}

// The view of a key's $FILE_NAME value reads the fields mkntfs and ntfscp
// wrote, as the key itself reads them.
TEST_F(NtfsDirectoryNode, TheViewOfAKeyReadsItsTimesSizesAndFlags)
{
    LoadedVolume loaded(image_);
    ASSERT_TRUE(loaded.ok);
    // The locals are declared in the order volume, server, index, cursor, so they go in reverse
    // and nothing outlives what it was made from.
    NTFSIndexServer indexes(&loaded.volume, loaded.volume.getStreamServer());
    NTFSIndexHandle index = indexes.getIndex(5, u"$I30");
    ASSERT_TRUE(index);
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    // Counts the three known names met in the loop; without it an index that yields no entries
    // would pass.
    std::size_t seen = 0;
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        NTFSDirectoryEntry key(entry);
        // The key is declared before the view that is built on its value, so it outlives the view.
        const NTFSDirectoryEntryData view(key.getFileNameValue(), key.getKeyLength());
        const std::string name = ntfsDirectoryNodeUtf8(view.getName());
        SCOPED_TRACE(name);
        EXPECT_EQ(view.getCreationTime(), key.getCreationTime());
        EXPECT_EQ(view.getModificationTime(), key.getModificationTime());
        EXPECT_EQ(view.getMftChangeTime(), key.getMftChangeTime());
        EXPECT_EQ(view.getLastAccessTime(), key.getLastAccessTime());
        EXPECT_EQ(view.getAllocatedSize(), key.getAllocatedSize());
        EXPECT_EQ(view.getFileSize(), key.getFileSize());
        EXPECT_EQ(view.getFileAttributes(), key.getFileAttributes());
        EXPECT_EQ(view.getEaSize(), key.getEaSize());
        // Lists the times in their order within the value. Each takes eight little-endian bytes,
        // so the MFT change time, index 2, is read at getTimes() + 16.
        const std::uint64_t times[] = {view.getCreationTime(), view.getModificationTime(), view.getMftChangeTime(),
                                       view.getLastAccessTime()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Tovra::Core::loadLittleEndian64(view.getTimes() + 8 * i), times[i]) << i;
            EXPECT_EQ(Tovra::Core::loadLittleEndian64(key.getTimes() + 8 * i), times[i]) << i;
        }
        // Times after 2000-01-01 (FILETIME), as every file of a new volume has.
        EXPECT_GT(view.getCreationTime(), 125911584000000000ull);
        EXPECT_EQ(view.getEaSize(), 0);
        if (name == "hello.txt") {
            ++seen;
            EXPECT_EQ(view.getFileSize(), 11u);
            EXPECT_EQ(view.getFileAttributes() & NTFSFileNameLayout::kDirectoryFlag, 0u);
        } else if (name == "$Extend") {
            ++seen;
            EXPECT_NE(view.getFileAttributes() & NTFSFileNameLayout::kDirectoryFlag, 0u);
            EXPECT_EQ(view.getFileSize(), 0u);
        } else if (name == "$MFT") {
            ++seen;
            // Hidden and system.
            EXPECT_EQ(view.getFileAttributes() & 0x6u, 0x6u);
        }
    }
    EXPECT_EQ(seen, 3u);
}

TEST_F(NtfsDirectoryNode, StreamsByIdAndByIndex)
{
    RootNodes root(image_, false);
    ASSERT_TRUE(root.loaded.ok && root.nodes.count("hello.txt"));
    auto& file = *root.nodes["hello.txt"];
    FilesystemStatus status;

    // A default StreamId is the file's unnamed data, type 1 with a name is a named data stream,
    // and 257 is the $STANDARD_INFORMATION attribute. Type 300 maps to no attribute type.
    EXPECT_TRUE(file.hasStream(StreamId()));
    EXPECT_TRUE(file.hasStream(StreamId(1, u"extra")));
    EXPECT_TRUE(file.hasStream(StreamId(257)));
    EXPECT_FALSE(file.hasStream(StreamId(1, u"none")));
    EXPECT_FALSE(file.hasStream(StreamId(300)));

    StreamRef data = file.getStream(status, StreamId(), streamRead, 0);
    ASSERT_TRUE(data);
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    EXPECT_EQ(ntfsDirectoryNodeReadAll(data), "hello, node");
    StreamRef extra = file.getStream(status, StreamId(1, u"extra"), streamRead, 0);
    ASSERT_TRUE(extra);
    EXPECT_EQ(ntfsDirectoryNodeReadAll(extra), "xyz");

    // Two ways to miss: a type with no mapping is unsupported, while a known type with an unknown
    // name does not exist. Callers can tell the two apart by the status.
    EXPECT_FALSE(file.getStream(status, StreamId(300), streamRead, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsUnsupportedStreamId);
    EXPECT_FALSE(file.getStream(status, StreamId(1, u"none"), streamRead, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamDoesNotExist);

    // Every attribute is a stream, in the order ntfsinfo dumps them.
    const std::vector<std::uint32_t> types = attributeTypes("/hello.txt");
    const std::uint32_t count = file.getStreamCount();
    // Has to stop the test on a mismatch, because the loop below indexes types by stream number.
    ASSERT_EQ(count, types.size());
    std::vector<StreamId> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        ids.push_back(file.getStreamIdByIndex(status, i));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        // Stream ids carry the external type, so 257 has to be mapped back to 0x10 before it can
        // be compared with ntfsinfo.
        EXPECT_EQ(NTFSDirectoryNode::mapExternalToInternalType(ids.back().type), types[i]) << i;
    }
    EXPECT_EQ(ids.front(), StreamId(257));
    EXPECT_NE(std::find(ids.begin(), ids.end(), StreamId(1, u"extra")), ids.end());
    // An index past the end returns the default StreamId, which is also the valid id of the
    // unnamed data. The status is what marks the failure.
    EXPECT_EQ(file.getStreamIdByIndex(status, count), StreamId());
    EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
    StreamRef byIndex = file.getStream(status, 0, streamRead, 0);
    EXPECT_TRUE(byIndex);
    EXPECT_FALSE(file.getStream(status, count, streamRead, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
}

// Runs each changing call against a read-only volume and expects the same status, then checks that
// the node and the image are as before. Opening a stream for writing counts as a change too.
TEST_F(NtfsDirectoryNode, ReadOnlyVolumeRefusesEveryChange)
{
    RootNodes root(image_, false);
    ASSERT_TRUE(root.loaded.ok && root.nodes.count("hello.txt"));
    auto& file = *root.nodes["hello.txt"];
    const Tovra::Utilities::DateTime when(132000000000000000ull);
    using Change = std::function<void(FilesystemStatus&)>;
    // The setReadable entry asks for what already holds and is still refused, so the read-only
    // check comes before the check for an unchanged flag. setArchive inverts the current flag to
    // ask for a real change.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"setHidden", [&](FilesystemStatus& s) { file.setHidden(s, true); }},
        {"setSystem", [&](FilesystemStatus& s) { file.setSystem(s, true); }},
        {"setWritable", [&](FilesystemStatus& s) { file.setWritable(s, false); }},
        {"setArchive", [&](FilesystemStatus& s) { file.setArchive(s, !file.isArchive()); }},
        {"setReadable", [&](FilesystemStatus& s) { file.setReadable(s, true); }},
        {"setModifiedDateTime", [&](FilesystemStatus& s) { file.setModifiedDateTime(s, when); }},
        {"setLastAccessDateTime", [&](FilesystemStatus& s) { file.setLastAccessDateTime(s, when); }},
        {"setCreationDateTime", [&](FilesystemStatus& s) { file.setCreationDateTime(s, when); }},
        {"createStream", [&](FilesystemStatus& s) { EXPECT_FALSE(file.createStream(s, StreamId(1, u"n"), 1, 0)); }},
        {"deleteStream", [&](FilesystemStatus& s) { file.deleteStream(s, StreamId(1, u"extra")); }},
        {"deleteStreamByIndex", [&](FilesystemStatus& s) { file.deleteStreamByIndex(s, 0); }},
        {"getStream", [&](FilesystemStatus& s) { EXPECT_FALSE(file.getStream(s, StreamId(), streamWrite, 0)); }},
        {"getStreamByIndex", [&](FilesystemStatus& s) { EXPECT_FALSE(file.getStream(s, 0u, streamReadWrite, 0)); }},
    };
    const auto modified = file.getModifiedDateTime().getValue();
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh status for each call, so that a code left by the one before cannot satisfy the
        // check.
        FilesystemStatus status;
        change(status);
        EXPECT_EQ(status.code(), FilesystemStatus::fsFilesystemNotWriteable);
    }
    EXPECT_EQ(file.getModifiedDateTime().getValue(), modified);
    EXPECT_TRUE(file.hasStream(StreamId(1, u"extra")));
    // ntfsinfo reads the image file itself, so this compares the node's count with what is on disk
    // after the refused calls.
    EXPECT_EQ(file.getStreamCount(), attributeTypes("/hello.txt").size());
    FilesystemStatus status;
    // Taking the readable flag away is answered as not implemented, even here, where setting it is
    // refused because the volume is read-only.
    file.setReadable(status, false);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotImplemented);
}

TEST_F(NtfsDirectoryNode, WritableVolumeStreamChecks)
{
    // Held by pointer so that the volume can be torn down within the test, before ntfsinfo and
    // ntfsfix look at the image.
    auto root = std::make_unique<RootNodes>(image_, true);
    ASSERT_TRUE(root->loaded.ok && root->nodes.count("hello.txt"));
    auto& file = *root->nodes["hello.txt"];
    FilesystemStatus status;
    // A flag already as asked changes nothing.
    file.setHidden(status, false);
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    file.setWritable(status, true);
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    file.setReadable(status, true);
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);

    EXPECT_FALSE(file.createStream(status, StreamId(1, u"extra"), 1, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamExists);
    EXPECT_FALSE(file.createStream(status, StreamId(300), 1, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsUnsupportedStreamId);
    file.deleteStream(status, StreamId(300));
    EXPECT_EQ(status.code(), FilesystemStatus::fsUnsupportedStreamId);
    file.deleteStream(status, StreamId(1, u"none"));
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamDoesNotExist);
    // Index 9 lies past the file's streams. Deleting by such an index reports a stream that does
    // not exist, while getStream by a too large index reports an invalid argument.
    file.deleteStreamByIndex(status, 9);
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamDoesNotExist);
    // The file's $FILE_NAME may not go.
    file.deleteStream(status, StreamId(259));
    // Type 259 stands for attribute 0x30, $FILE_NAME. The refusal has its own status, and the
    // attribute is still there afterwards.
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamNotDeletable);
    EXPECT_TRUE(file.hasStream(StreamId(259)));
    // The returned reference is a temporary and is released at the end of the statement, so it
    // holds no share mode against the calls below.
    EXPECT_TRUE(file.getStream(status, StreamId(), streamReadWrite, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    // A new named stream, empty; ntfsinfo finds it after the flush.
    EXPECT_TRUE(file.createStream(status, StreamId(1, u"added"), streamReadWrite, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    EXPECT_TRUE(file.hasStream(StreamId(1, u"added")));
    // Destroys the nodes, the index server and then the volume. This has to come before ntfsinfo,
    // which reads the image and not the memory of this process.
    root.reset();
    EXPECT_NE(output("ntfsinfo -F /hello.txt '" + image_ + "'").find("added"), std::string::npos);
    // With -n ntfsfix writes nothing to the volume, so this only checks the image that the library
    // left.
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0);
}

TEST_F(NtfsDirectoryNode, ConflictingShareModesAreRefusedUntilTheHolderLetsGo)
{
    auto root = std::make_unique<RootNodes>(image_, true);
    ASSERT_TRUE(root->loaded.ok && root->nodes.count("hello.txt"));
    auto& file = *root->nodes["hello.txt"];
    // Mode 1 is exclusive, every other mode shared.
    struct Case {
        int held;
        int asked;
        bool granted;
    };
    // Covers the pairs with either side exclusive and those with neither: a request is granted
    // only if both the held and the asked mode differ from 1. So 0 held and 2 asked pass, while 0
    // held and 1 asked do not.
    const Case cases[] = {{0, 0, true},  {2, 0, true},  {0, 2, true},  {0, 1, false},
                          {2, 1, false}, {1, 0, false}, {1, 2, false}, {1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.asked) + " asked");
        FilesystemStatus status;
        StreamRef held = file.getStream(status, StreamId(), streamRead, c.held);
        ASSERT_TRUE(held);
        // Asks for read and write access while the holder has read access; the shared pairs are
        // still granted, so the share mode decides and not the access.
        StreamRef byId = file.getStream(status, StreamId(), streamReadWrite, c.asked);
        EXPECT_EQ(byId != nullptr, c.granted);
        EXPECT_EQ(status.code(), c.granted ? FilesystemStatus::fsOk : FilesystemStatus::fsShareViolation);
        // Leaves held as the one holder, so the open by index below is judged against the same
        // mode as the open by id.
        byId.reset();
        std::uint32_t data = 0;
        // Looks for the index of the unnamed data stream, type 1 with an empty name. The fixture
        // gives hello.txt one, which ends the loop.
        while (file.getStreamIdByIndex(status, data).type != 1 || !file.getStreamIdByIndex(status, data).name.empty())
            ++data;
        StreamRef byIndex = file.getStream(status, data, streamRead, c.asked);
        EXPECT_EQ(byIndex != nullptr, c.granted);
        EXPECT_EQ(status.code(), c.granted ? FilesystemStatus::fsOk : FilesystemStatus::fsShareViolation);
        byIndex.reset();
        // Once the holder lets go, the mode is granted.
        held.reset();
        // Succeeds for an exclusive request too, because by now the references from both earlier
        // opens are gone.
        EXPECT_TRUE(file.getStream(status, StreamId(), streamRead, c.asked));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    }
    // A stream just created is held with its mode too.
    FilesystemStatus status;
    // Mode 1 is held from creation on, for as long as this reference lives. It is declared after
    // root and so lets go before the volume is torn down.
    StreamRef created = file.createStream(status, StreamId(1, u"new"), streamReadWrite, 1);
    ASSERT_TRUE(created);
    EXPECT_FALSE(file.getStream(status, StreamId(1, u"new"), streamRead, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsShareViolation);
    // An exclusive open of extra succeeds while the new stream is held exclusively: modes are kept
    // per stream and not per file.
    EXPECT_TRUE(file.getStream(status, StreamId(1, u"extra"), streamRead, 1)) << "other streams are apart";
}

// A resident value is stored inside its file record, so its place on the volume is a cluster of
// that record plus an offset. The test reads the raw image at this place and compares the bytes
// with those the stream gives.
TEST_F(NtfsDirectoryNode, AResidentStreamNamesTheClustersOfItsFileRecord)
{
    const std::string big = folder_ / "big";
    // 20000 bytes are too many for a file record, so this data gets clusters of its own and serves
    // as the opposite case.
    std::ofstream(big) << std::string(20000, 'b');
    ASSERT_EQ(run("ntfscp -q '" + image_ + "' '" + big + "' /big.bin"), 0);
    auto root = std::make_unique<RootNodes>(image_, false);
    ASSERT_TRUE(root->loaded.ok && root->nodes.count("hello.txt") && root->nodes.count("big.bin"));
    const std::uint64_t clusterSize = root->loaded.volume.getBytesPerCluster();
    std::ifstream image(image_, std::ios::binary);
    for (const auto& [name, text] :
         {std::pair{"hello.txt", StreamId()}, std::pair{"hello.txt", StreamId(1, u"extra")}}) {
        SCOPED_TRACE(ntfsDirectoryNodeUtf8(text.name));
        FilesystemStatus status;
        StreamRef stream = root->nodes[name]->getStream(status, text, streamRead, 0);
        ASSERT_TRUE(stream);
        std::vector<std::int64_t> clusters;
        // Fills the vector with the clusters and returns where the value starts within the first
        // of them, which is why the offset has to be below the cluster size.
        const std::int64_t offset = stream->getOffsetOfDataFromStartOfLogicalCluster(clusters);
        ASSERT_FALSE(clusters.empty());
        ASSERT_LT(static_cast<std::uint64_t>(offset), clusterSize);
        // The value's bytes lie there on the volume.
        const std::string expected = ntfsDirectoryNodeReadAll(stream);
        std::string found(expected.size(), '\0');
        // The byte position is cluster times cluster size plus offset: with clusters of 4096
        // bytes, cluster 4 and offset 344 would give 16384 + 344 = 16728.
        image.seekg(static_cast<std::streamoff>(static_cast<std::uint64_t>(clusters[0]) * clusterSize +
                                                static_cast<std::uint64_t>(offset)));
        image.read(found.data(), static_cast<std::streamsize>(found.size()));
        EXPECT_EQ(found, expected);
    }
    // A stream with clusters of its own names none.
    FilesystemStatus status;
    StreamRef stream = root->nodes["big.bin"]->getStream(status, StreamId(), streamRead, 0);
    ASSERT_TRUE(stream);
    // Starts with entries in it, to show that the call empties the vector and does not just leave
    // it alone.
    std::vector<std::int64_t> clusters{1, 2};
    EXPECT_EQ(stream->getOffsetOfDataFromStartOfLogicalCluster(clusters), 0);
    EXPECT_TRUE(clusters.empty());
}

// A long name with a DOS alias set through an ntfs-3g mount: a Win32 key and
// a DOS key of one file, each naming the other.
TEST_F(NtfsDirectoryNode, Win32AndDosKeysNameEachOther)
{
    // The mount needs more tools than the fixture checks for, so their absence skips this test
    // alone.
    if (run("command -v ntfs-3g") != 0 || run("command -v fusermount") != 0 || run("command -v setfattr") != 0)
        GTEST_SKIP() << "no ntfs-3g FUSE mount here (ntfs-3g, fusermount and setfattr are needed)";
    const std::string mount = folder_ / "m";
    std::filesystem::create_directory(mount);
    ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
    if (run("ntfs-3g '" + image_ + "' '" + mount + "'") != 0)
        GTEST_SKIP() << "no ntfs-3g FUSE mount here";
    // The outcome is kept and asserted only after the unmount; an assertion here would leave the
    // test with the image still mounted.
    const bool filled = run("cd '" + mount + "' && touch 'Program Files' && setfattr -n system.ntfs_dos_name -v " +
                            "PROGRA~1 'Program Files'") == 0;
    ASSERT_EQ(run("fusermount -u '" + mount + "'"), 0);
    ASSERT_TRUE(filled);
    const std::uint64_t record = inode("/Program Files");
    // Guards against the 0 that inode gives when ntfsinfo finds no such file.
    ASSERT_NE(record, 0u);

    RootNodes root(image_, false);
    ASSERT_TRUE(root.loaded.ok);
    // Collected from the list and not from the map: both keys give the same getName, so the map
    // holds just one of them.
    std::vector<std::shared_ptr<NTFSDirectoryNode>> keys;
    for (const auto& node : root.all) {
        if (node->getId() == record)
            keys.push_back(node);
    }
    ASSERT_EQ(keys.size(), 2u);
    for (const auto& node : keys) {
        SCOPED_TRACE(ntfsDirectoryNodeUtf8(node->getEntry()->getName()));
        EXPECT_TRUE(node->hasAlternateName());
        // Both nodes report the long name here, the DOS key too, although its own entry carries
        // the short one.
        EXPECT_EQ(node->getName(), u"Program Files");
        EXPECT_EQ(node->getAlternateName(), u"PROGRA~1");
        // Asks each key for the other's name space, 1 for Win32 and 2 for DOS: the Win32 key asks
        // for 2 and gets PROGRA~1, the DOS key asks for 1 and gets Program Files.
        EXPECT_EQ(node->getAlternateNameByForm(node->getEntry()->getNameSpace() == 1 ? 2 : 1),
                  node->getEntry()->getNameSpace() == 1 ? u"PROGRA~1" : u"Program Files");
    }
    // No $FILE_NAME of the file in another directory, nor of name space 0.
    EXPECT_EQ(keys.front()->getAlternateNameByForm(0), u"");
    // hello.txt has just a POSIX name, so there is no DOS form and the answer is empty, whereas
    // getAlternateName falls back to the file's own name.
    EXPECT_EQ(root.nodes["hello.txt"]->getAlternateNameByForm(2), u"");
}

// Needs neither an image nor the tools, since the mappings are static functions, so it is a plain
// test outside the fixture.
TEST(NtfsDirectoryNodeTypes, StreamTypesMapToAttributeTypes)
{
    // Up to 270 the attribute type is the stream type less 256, times 0x10: 270 gives 14 * 0x10 =
    // 0xE0. The last row breaks this, as 271 maps to 0x100 and not to 0xF0.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {
        {257, 0x10}, {258, 0x20}, {259, 0x30}, {260, 0x40}, {261, 0x50}, {262, 0x60}, {263, 0x70}, {264, 0x80},
        {265, 0x90}, {266, 0xA0}, {267, 0xB0}, {268, 0xC0}, {269, 0xD0}, {270, 0xE0}, {271, 0x100}};
    for (const auto& [stream, attribute] : table) {
        EXPECT_EQ(NTFSDirectoryNode::mapExternalToInternalType(stream), attribute) << stream;
        // Attribute 0x80 is reached from both 264 and 1, so the way back cannot return both; it
        // gives 1, as checked after the loop.
        if (attribute != 0x80) {
            EXPECT_EQ(NTFSDirectoryNode::mapInternalToExternalType(attribute), static_cast<std::int32_t>(stream));
        }
    }
    EXPECT_EQ(NTFSDirectoryNode::mapExternalToInternalType(1), 0x80u);
    EXPECT_EQ(NTFSDirectoryNode::mapInternalToExternalType(0x80), 1);
    // The values lie in the gaps and just outside the range, such as 256 and 272. An unmapped
    // stream type gives 0, which is no attribute type in the table.
    for (std::uint32_t unmapped : {0u, 2u, 256u, 272u, 300u})
        EXPECT_EQ(NTFSDirectoryNode::mapExternalToInternalType(unmapped), 0u) << unmapped;
    // In this direction a miss is -1 and not 0, so the result is signed. The values include 0x15,
    // which lies between two types, and 0xF0, the gap in the table.
    for (std::uint32_t unmapped : {0u, 0x15u, 0xF0u, 0x110u, 0xFFFFFFFFu})
        EXPECT_EQ(NTFSDirectoryNode::mapInternalToExternalType(unmapped), -1) << unmapped;
}

} // namespace
