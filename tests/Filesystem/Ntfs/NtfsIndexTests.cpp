/*
 * Runs the index code on real NTFS images and compares it with the NTFS tools, ntfs-3g mounts and
 * its own tree check. NtfsIndexVolume opens an image and wires the stream, cluster and index
 * servers together; tests take an index from it, work through cursors, let both go, flush and then
 * hand the image to the tools. checkTree walks the blocks themselves, so it finds damage that a
 * cursor walk would hide. Tests that write use a copy of the shared image or a volume of their
 * own. The last groups cover stored bytes from a corpus and index roots in FILE records of
 * different geometry.
 */
#include "TestSupport/NtfsImageFiles.h"

#include "../../../fuzz/Support/NtfsMemoryIndex.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexAllocationBlock.h"
#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexRootBlock.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSRecordBitmap.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <set>
#include <sstream>

using namespace Tovra::Filesystem;
using namespace NtfsTest;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;
using Tovra::Core::storeLittleEndian32;

namespace {

// The root directory's record number, fixed by NTFS. It also serves as a record in which to place
// further indexes, next to the directory's own $I30.
constexpr std::uint64_t kRoot = 5;

// Equality takes in the name space, so a long name and a DOS name with the same text count as
// different keys.
struct NtfsIndexName {
    std::u16string text;
    std::uint8_t space = 0;
    bool operator==(const NtfsIndexName&) const = default;
};

// Turns names into the form the tools print. Each 16-bit unit is encoded by itself, which is right
// for names without surrogate pairs, such as those made here: U+00E9 becomes C3 A9.
std::string ntfsIndexUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes a $FILE_NAME key: the length in characters at 0x40, the name space at 0x41 and the
// little-endian text from 0x42. The result is a copy, so it stays valid after the cursor moves on.
// The entry must have a key; an end entry has none to read.
NtfsIndexName nameOf(const NTFSIndexEntry& entry)
{
    const std::uint8_t* key = entry.getKey();
    NtfsIndexName name;
    name.space = key[0x41];
    for (std::uint8_t i = 0; i < key[0x40]; ++i)
        name.text += static_cast<char16_t>(key[0x42 + 2 * i] | (key[0x43 + 2 * i] << 8));
    return name;
}

// A search entry holding a $FILE_NAME value with the name.
std::vector<std::uint8_t> fileNameKey(const std::u16string& name)
{
    // The name starts 0x42 bytes into the key, behind a 16-byte entry header, and the entry is
    // rounded up to 8 bytes. For "File0.txt" that is 66 + 18 = 84 bytes of key and an entry of
    // 104. The parent, times and name space stay zero, which is enough because lookups go by the
    // name.
    const std::size_t keyLength = 0x42 + 2 * name.size();
    std::vector<std::uint8_t> entry((16 + keyLength + 7) & ~std::size_t{7}, 0);
    Tovra::Core::storeLittleEndian16(entry.data() + 8, static_cast<std::uint16_t>(entry.size()));
    Tovra::Core::storeLittleEndian16(entry.data() + 10, static_cast<std::uint16_t>(keyLength));
    // The length is one byte, so names of up to 255 characters can be built.
    entry[16 + 0x40] = static_cast<std::uint8_t>(name.size());
    std::memcpy(entry.data() + 16 + 0x42, name.data(), 2 * name.size());
    return entry;
}

// Builds a whole view-index entry with the words as key and one 32-bit value as data. Two words
// give 16 + 8 + 4 = 28 bytes, rounded up to 32. The check is an EXPECT because a function that
// returns a value cannot use ASSERT.
std::vector<std::uint8_t> viewEntry(const std::vector<std::uint32_t>& words, std::uint32_t data)
{
    std::vector<std::uint8_t> key(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        storeLittleEndian32(key.data() + 4 * i, words[i]);
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(static_cast<std::uint16_t>(key.size()), 4));
    EXPECT_TRUE(NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), key.data(),
                                                             static_cast<std::uint16_t>(key.size()), &data, 4));
    return entry;
}

// The keys of a view index as their little-endian words, in walk order.
std::vector<std::vector<std::uint32_t>> walkedWords(const NTFSIndexHandle& index)
{
    // Opens a cursor of its own, so the place of a cursor held by the caller does not change.
    // Reading the keys back as words allows a direct comparison with the vectors they were built
    // from.
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    std::vector<std::vector<std::uint32_t>> out;
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        std::vector<std::uint32_t> words(entry->getKeyLength() / 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = loadLittleEndian32(entry->getKey() + 4 * i);
        out.push_back(words);
    }
    return out;
}

// Stands in for a mount: it sets up the parts of a volume that indexes need on top of a plain
// image file. The members are built from device to streams, each on the one before it, and go in
// reverse. Handles and cursors taken from it have to be let go before it is destroyed.
struct NtfsIndexVolume {
    explicit NtfsIndexVolume(const std::string& image)
        : device(std::make_shared<FileDevice>(image)), node(std::make_shared<FileVolume>(device)), volume(node, 0x0301),
          streams(&volume)
    {
        // The boot sector comes first, because cluster and record sizes are read from it and the
        // servers started below work with them.
        std::vector<std::uint8_t> boot(512);
        device->read(0, 1, boot.data());
        ok = volume.initialiseFilesystemConstants(boot.data());
        FilesystemStatus status;
        volume.promoteReadOnlyToReadWrite(status);
        // From here on ok joins the results, and the && keeps a later step from running once an
        // earlier one has failed. Tests check ok before they use the volume.
        ok = ok && streams.detect();
        // The cluster server reads $Bitmap through the streams, so it comes after detect, and the
        // index server is set last, with the volume and streams ready.
        clusters = std::make_shared<NTFSBitmapClusterServer>(&streams);
        ok = ok && clusters->detect();
        volume.setClusterServer(clusters);
        indexes = std::make_shared<NTFSIndexServer>(&volume, &streams);
        volume.setIndexServer(indexes);
    }
    // Takes down in the reverse order of the set-up: the index server goes while the volume still
    // has its cluster server. It does not flush, so a test that wants its changes in the image has
    // to call flush first.
    ~NtfsIndexVolume()
    {
        volume.setIndexServer(nullptr);
        indexes.reset();
        clusters.reset();
        volume.setClusterServer(nullptr);
    }
    // Index blocks (through the volume's flush), FILE records and $Bitmap to the image.
    void flush()
    {
        // Blocks go first, then FILE records, then the bitmap. The assertions are in a helper, so
        // a failed flush is recorded while the calling test goes on.
        volume.flush();
        ASSERT_TRUE(streams.flush());
        ASSERT_TRUE(clusters->flush());
    }
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> node;
    NTFSFilesystem volume;
    NTFSStreamServer streams;
    std::shared_ptr<NTFSClusterServer> clusters;
    std::shared_ptr<NTFSIndexServer> indexes;
    bool ok = false;
};

// Restarts the cursor at the first entry and runs it to the end, which moves the cursor away from
// any place it held before.
std::vector<NtfsIndexName> ntfsIndexWalk(NTFSIndexCursor& cursor)
{
    std::vector<NtfsIndexName> names;
    for (auto entry = cursor.getFirstIndexEntry(); entry; entry = cursor.getNextIndexEntry())
        names.push_back(nameOf(*entry));
    return names;
}

// The names without one name space and without the directory's own ".".
std::vector<std::string> ntfsIndexListed(const std::vector<NtfsIndexName>& names, std::uint8_t skipped)
{
    std::vector<std::string> out;
    for (const auto& name : names)
        if (name.space != skipped && name.text != u".")
            out.push_back(ntfsIndexUtf8(name.text));
    return out;
}

// The order ntfs-3g reads a directory in: the root's keys, then each block
// in use by ascending VCN.
std::vector<NtfsIndexName> blockOrder(const NTFSIndexHandle& index)
{
    // Goes around the cursors on purpose: it reads the blocks by the bitmap, so names in a block
    // that the tree no longer reaches would show up as well.
    std::vector<NtfsIndexName> names;
    const auto add = [&](const NTFSIndexBlockHandle& block) {
        // End entries carry no key, only perhaps a child, so they are passed over.
        for (const auto& entry : block->getEntries())
            if (entry->hasKey())
                names.push_back(nameOf(*entry));
    };
    add(index->getRootBlock());
    // An index that fits in its root has no bitmap, and then the root's keys are the whole result.
    // Otherwise bit n stands for the block at VCN n times the VCNs per block: with 8 per block,
    // bit 3 is VCN 24.
    if (NTFSBitmap* bitmap = index->getBlockBitmap())
        for (std::uint64_t bit = 0; bit < bitmap->getBitmapSize(); ++bit)
            if (bitmap->checkAllocated(bit))
                add(index->getIndexBlock(index, index->getBlockKey().withVcn(
                                                    static_cast<std::int64_t>(bit * index->getClustersPerBlock()))));
    return names;
}

// Takes a copy and sorts it, for comparisons where the order of the listing may differ, such as
// the tree order of the engine against the block order of the tools.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The tree's shape: every block reached once, keys strictly in order, the
// node flags agree with the entries, the bitmap holds exactly the blocks.
struct TreeShape {
    // Counts over the whole tree. The root's keys are included, but the root is not counted as a
    // block; depth is 1 for a root without children.
    std::size_t keys = 0;
    std::size_t blocks = 0;
    std::size_t depth = 0;
};

// Visits one node and, before each key, the child in front of that key, because the child holds
// the smaller ones. So the keys come out in the order the tree claims, ready to be compared
// pairwise by checkTree. VCN -1 stands for the root.
void ntfsIndexVisit(const NTFSIndexHandle& index, std::int64_t vcn, std::size_t depth, std::set<std::int64_t>& seen,
                    std::vector<std::vector<std::uint8_t>>& keys, TreeShape& shape)
{
    NTFSIndexBlockHandle block = index->getIndexBlock(index, index->getBlockKey().withVcn(vcn));
    ASSERT_TRUE(block);
    if (vcn != -1) {
        // Stops at a block met twice. Besides reporting the fault, this keeps a loop between
        // blocks from recursing without end.
        ASSERT_TRUE(seen.insert(vcn).second) << "block " << vcn << " reached twice";
        ++shape.blocks;
    }
    shape.depth = std::max(shape.depth, depth);
    // Bit 0 of the node flags says that the entries have children. Below, each entry is held
    // against it, the end entry included, so a node with children below some entries and none
    // below others is reported.
    const bool inner = (block->getIndexNodeFlags() & 1) != 0;
    const auto entries = block->getEntries();
    ASSERT_FALSE(entries.empty());
    ASSERT_TRUE(entries.back()->isEndEntry());
    if (vcn != -1) {
        // A block needs a key besides its end entry. The root is let off, as an empty index is an
        // empty root.
        EXPECT_GT(entries.size(), 1u) << "empty block " << vcn;
    }
    for (const auto& entry : entries) {
        EXPECT_EQ(entry->hasSubBlock(), inner) << "block " << vcn;
        if (entry->hasSubBlock())
            ntfsIndexVisit(index, entry->getSubBlockVcn(), depth + 1, seen, keys, shape);
        if (entry->hasKey()) {
            // The bytes are copied, as the block handle goes out of scope while the keys are still
            // being gathered.
            keys.emplace_back(entry->getEntry(), entry->getEntry() + entry->getEntryLength());
            ++shape.keys;
        }
    }
}

// Runs the walk and then judges it as a whole. A failed assertion inside the walk leaves that call
// only, so the later checks may add messages that follow from the first one.
TreeShape checkTree(const NTFSIndexHandle& index)
{
    TreeShape shape;
    std::set<std::int64_t> seen;
    std::vector<std::vector<std::uint8_t>> keys;
    ntfsIndexVisit(index, -1, 1, seen, keys, shape);
    // Each key must collate strictly before the next. A result of 0 fails too, so duplicates are
    // found, and comparing neighbours is enough for the whole order.
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_EQ(index->collate(keys[i - 1].data(), keys[i].data()), -1) << "keys " << i - 1 << " and " << i;
    if (NTFSBitmap* bitmap = index->getBlockBitmap()) {
        std::set<std::int64_t> bits;
        for (std::uint64_t bit = 0; bit < bitmap->getBitmapSize(); ++bit)
            if (bitmap->checkAllocated(bit))
                bits.insert(static_cast<std::int64_t>(bit * index->getClustersPerBlock()));
        // Equality works both ways: a bit without a reached block is a lost block, and a reached
        // block without a bit could be given out again.
        EXPECT_EQ(bits, seen);
    } else {
        EXPECT_TRUE(seen.empty());
    }
    return shape;
}

// Asks ntfsinfo for the record number, so the test does not depend on the engine's own lookup. It
// returns 0 when the path is not found; 0 is the record of $MFT, so it cannot be a real answer for
// the paths used here.
std::uint64_t ntfsIndexInode(const std::string& image, const std::string& path)
{
    const std::string text = output("ntfsinfo -F '" + path + "' '" + image + "'");
    std::smatch m;
    return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
}

// ntfsls of the directory without "." and "..".
std::vector<std::string> ntfsls(const std::string& image, const std::string& path, bool dos)
{
    // Option -x asks for DOS names. The lines are kept in the order printed, which is the order of
    // the blocks on disk.
    std::istringstream text(
        output("ntfsls -a -s " + std::string(dos ? "-x " : "") + "-p '" + path + "' '" + image + "'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(text, line);)
        if (line != "." && line != "..")
            out.push_back(line);
    return out;
}

// These are needed to fill a volume. Whether a mount really works is found out only when one is
// tried, so callers handle that failure too.
bool haveFuseTools()
{
    return haveNtfsTools() && run("command -v ntfs-3g") == 0 && run("command -v fusermount") == 0;
}

// Shares one filled image between its tests, since making it takes a mount and thousands of files.
// Tests that write work on copy(name), so that the shared image stays as it was made.
class FilledIndexTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaves filled_ false on each early return, and SetUp then skips the tests instead of
        // failing them.
        if (!haveFuseTools())
            return;
        folder_ = new Folder;
        image_ = *folder_ / "filled.img";
        const std::string mount = *folder_ / "m";
        std::filesystem::create_directory(mount);
        ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
        if (!makeNtfs(image_, 24) || run("ntfs-3g '" + image_ + "' '" + mount + "'") != 0)
            return;
        // Names of mixed case and length, some beyond ASCII; long ones get DOS names.
        std::ofstream names(*folder_ / "names");
        std::ofstream dos(*folder_ / "dos");
        // Five patterns of 600 names each. The third scatters its numbers: 2 gives Z15838, and
        // since 7919 shares no factor with 100000, none repeat. The second varies in length, up to
        // 36 added letters, so blocks do not fill evenly.
        for (int i = 0; i < 3000; ++i) {
            std::ostringstream name;
            switch (i % 5) {
            case 0:
                name << "File" << i << ".txt";
                break;
            case 1:
                name << "file_" << i << "_" << std::string(static_cast<std::size_t>(i % 37), 'x');
                break;
            case 2:
                name << "Z" << (i * 7919) % 100000;
                break;
            case 3:
                name << "\xc3\xa9t\xc3\xa9" << i;
                break;
            default:
                name << "Long Name With Spaces " << i << ".document";
                break;
            }
            names << name.str() << '\n';
            // Holds for i = 9, 24, 39 and so on to 2994, which makes 200 DOS names. A DOS name is
            // a key of its own in the directory, so the index has 3200 keys for 3000 files.
            if (i % 5 == 4 && i % 3 == 0)
                dos << name.str() << '\t' << "LN" << i << "~1.DOC" << '\n';
        }
        // Both lists have to be closed before the script reads them; lines still in the buffers
        // would be missing from the directory.
        names.close();
        dos.close();
        // The names hold spaces, so xargs splits at line breaks and read splits at the tab. The
        // directory small gets three names out of order and in mixed case, few enough to stay in
        // the index root.
        const std::string script = "cd '" + mount + "' && mkdir d3 small && cd d3 && xargs -d '\\n' touch < '" +
                                   *folder_ / "names" +
                                   "' && while IFS='\t' read -r long short; do setfattr -n "
                                   "system.ntfs_dos_name -v \"$short\" \"$long\" || exit 1; done < '" +
                                   *folder_ / "dos" + "' && cd ../small && touch b a C";
        // The script goes into a file because its own quotes would clash with those of a command
        // line passed to the shell.
        std::ofstream(*folder_ / "fill.sh") << script << '\n';
        const bool filled = run("sh '" + *folder_ / "fill.sh" + "'") == 0;
        // The unmount stands first in the condition, so it happens even if filling failed. It also
        // brings the last changes into the image, which the tests read directly afterwards.
        filled_ = run("fusermount -u '" + mount + "'") == 0 && filled;
    }
    static void TearDownTestSuite()
    {
        // Also right when the tools were missing and no folder was made, as deleting a null
        // pointer does nothing.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        if (!filled_)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g, setfattr and /dev/fuse are needed)";
    }
    // Overwrites a copy of the same name, so each use begins with the filled image.
    std::string copy(const std::string& name)
    {
        const std::string path = *folder_ / name;
        std::filesystem::copy_file(image_, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    // The "$I30" index of a directory of the image.
    static NTFSIndexHandle directory(NtfsIndexVolume& v, const std::string& image, const std::string& path)
    {
        return v.ok ? v.indexes->getIndex(ntfsIndexInode(image, path), u"$I30") : NTFSIndexHandle();
    }
    // Lists a directory through ntfs-3g, an independent reader of the same index. A failed mount
    // gives one marker text in place of the names. The result is sorted, so two listings can be
    // compared after the tree was rebuilt in another shape.
    static std::vector<std::string> mountedListing(const std::string& image, const std::string& path)
    {
        const std::string mount = *folder_ / "listing";
        std::filesystem::create_directories(mount);
        ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
        if (run("ntfs-3g -o ro '" + image + "' '" + mount + "'") != 0)
            return {"mount failed"};
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(mount + path))
            out.push_back(entry.path().filename().string());
        // The iterator is gone when the loop ends; an open directory would keep the mount busy.
        run("fusermount -u '" + mount + "'");
        std::sort(out.begin(), out.end());
        return out;
    }

    static inline Folder* folder_ = nullptr;
    static inline std::string image_;
    static inline bool filled_ = false;
};

} // namespace

TEST(NtfsIndexEntry, ViewEntriesAreBuiltAlignedWithTheirDataAndStayValidWhenDetached)
{
    struct Case {
        std::uint16_t key;
        std::uint16_t data;
        std::uint16_t dataOffset;
        std::uint16_t length;
    };
    // The data starts at the next multiple of 4 after the 16-byte header and the key, and the
    // whole is rounded up to 8. With a key of 5 and data of 3: 21 becomes 24, 24 + 3 = 27 becomes
    // 32.
    for (const Case c : {Case{5, 3, 24, 32}, Case{16, 56, 32, 88}, Case{4, 20, 20, 40}}) {
        std::vector<std::uint8_t> key(c.key, 0x61);
        // Eight bytes more than the entry needs, filled with 0xEE, show whether the builder writes
        // past its end.
        std::vector<std::uint8_t> buffer(c.length + 8, 0xEE);
        // One byte too few has to be refused. The null data pointer is allowed and means data of
        // zeros, which is checked below.
        ASSERT_FALSE(NTFSIndexEntry::makeIndexEntryFromKeyAndData(buffer.data(), c.length - 1u, key.data(), c.key,
                                                                  nullptr, c.data));
        ASSERT_TRUE(
            NTFSIndexEntry::makeIndexEntryFromKeyAndData(buffer.data(), c.length, key.data(), c.key, nullptr, c.data));
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(buffer.data()), c.dataOffset);
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(buffer.data() + 2), c.data);
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(buffer.data() + 8), c.length);
        EXPECT_EQ(buffer[c.length], 0xEE) << "written past the entry";
        EXPECT_TRUE(std::all_of(buffer.begin() + c.dataOffset, buffer.begin() + c.dataOffset + c.data,
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(NTFSIndexEntry::isWellFormed(buffer.data(), c.length));
        EXPECT_FALSE(NTFSIndexEntry::isWellFormed(buffer.data(), c.length - 8u));

        NTFSIndexEntry entry(buffer.data());
        EXPECT_TRUE(entry.isPersistenceDataCopied());
        EXPECT_EQ(entry.getSubBlockVcn(), -1);
        // The first call adds the 8 bytes of a child VCN to the length, the second only replaces
        // the number: 32 becomes 40 and stays 40.
        entry.setSubBlockVcn(77);
        entry.setSubBlockVcn(78);
        EXPECT_EQ(entry.getEntryLength(), c.length + 8);
        EXPECT_EQ(entry.getSubBlockVcn(), 78);
        // The child is held apart from the entry's raw bytes, so an entry made from those bytes
        // has the old length and no child.
        NTFSIndexEntry fromRaw(entry.getEntry());
        EXPECT_EQ(fromRaw.getEntryLength(), c.length);
        EXPECT_FALSE(fromRaw.hasSubBlock());
        EXPECT_TRUE(entry.setAsChildless());
        EXPECT_EQ(entry.getEntryLength(), c.length);
        // Removing a child that is not there succeeds and changes nothing; taking off another 8
        // bytes would cut into the data.
        EXPECT_TRUE(entry.setAsChildless());
        EXPECT_EQ(entry.getEntryLength(), c.length);
    }
    // Lengths of 0, past the bytes, keys past the entry: not well formed.
    std::vector<std::uint8_t> bad(32, 0);
    EXPECT_FALSE(NTFSIndexEntry::isWellFormed(bad.data(), 32));
    // Makes the entry 24 bytes long with a key of 9, which would end at 16 + 9 = 25. A key of 8
    // ends at 24 and fits, but the flag for a child then asks for 8 more bytes that are not there.
    // With the flag cleared the same entry is accepted.
    Tovra::Core::storeLittleEndian16(bad.data() + 8, 24);
    Tovra::Core::storeLittleEndian16(bad.data() + 10, 9);
    EXPECT_FALSE(NTFSIndexEntry::isWellFormed(bad.data(), 32));
    Tovra::Core::storeLittleEndian16(bad.data() + 10, 8);
    Tovra::Core::storeLittleEndian16(bad.data() + 12, 1);
    EXPECT_FALSE(NTFSIndexEntry::isWellFormed(bad.data(), 32));
    Tovra::Core::storeLittleEndian16(bad.data() + 12, 0);
    EXPECT_TRUE(NTFSIndexEntry::isWellFormed(bad.data(), 32));
    EXPECT_FALSE(NTFSIndexEntry::isWellFormed(bad.data(), 16));
}

TEST(NtfsIndexBlockCacheKey, OrdersByRecordInstanceAndVcnWithAnyVcnMatchingAll)
{
    // The four keys are in ascending order: the root's VCN of -1 sorts before the index's blocks,
    // another instance in the same record comes later, and a higher record number decides before
    // anything else.
    const NTFSIndexBlockCacheKey root{5, -1, 3, false};
    const NTFSIndexBlockCacheKey block{5, 0, 3, false};
    const NTFSIndexBlockCacheKey other{5, 0, 4, false};
    const NTFSIndexBlockCacheKey later{6, -1, 0, false};
    EXPECT_TRUE(root < block);
    EXPECT_TRUE(block < other);
    EXPECT_TRUE(other < later);
    // With anyVcn set the VCN of 99 is ignored, so one key matches the root and the blocks of its
    // index. That lets a cache be searched for whatever belongs to one index, while another
    // instance in the same record stays apart.
    NTFSIndexBlockCacheKey any = block;
    any.anyVcn = true;
    any.vcn = 99;
    EXPECT_TRUE(any == root);
    EXPECT_TRUE(any == block);
    EXPECT_FALSE(any == other);
    EXPECT_FALSE(root == block);
}

TEST_F(FilledIndexTest, CursorsWalkDirectoriesInTheOrderNtfslsGivesAndFindEveryName)
{
    NtfsIndexVolume v(image_);
    ASSERT_TRUE(v.ok);
    const std::uint64_t d3 = ntfsIndexInode(image_, "/d3");
    const std::uint64_t small = ntfsIndexInode(image_, "/small");
    // 0 would mean that the path was not found, and the loop would then open the wrong record.
    ASSERT_NE(d3, 0u);
    for (const auto& [record, path] :
         std::vector<std::pair<std::uint64_t, std::string>>{{kRoot, "/"}, {d3, "/d3"}, {small, "/small"}}) {
        SCOPED_TRACE(path);
        NTFSIndexHandle index = v.indexes->getIndex(record, u"$I30");
        ASSERT_TRUE(index);
        EXPECT_FALSE(index->isViewIndex());
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        const std::vector<NtfsIndexName> names = ntfsIndexWalk(*cursor);
        // Without DOS names, and with them in place of their long names:
        // the blocks as ntfs-3g reads them, and the same names in collation order.
        const std::vector<NtfsIndexName> blocks = blockOrder(index);
        // The block order is compared as it stands, while the cursor's order is compared after
        // sorting. So the first pair checks where names are stored and the second that the walk
        // misses and repeats none.
        EXPECT_EQ(ntfsIndexListed(blocks, 2), ntfsls(image_, path, false));
        EXPECT_EQ(ntfsIndexListed(blocks, 1), ntfsls(image_, path, true));
        EXPECT_EQ(sorted(ntfsIndexListed(names, 2)), sorted(ntfsls(image_, path, false)));
        EXPECT_EQ(sorted(ntfsIndexListed(names, 1)), sorted(ntfsls(image_, path, true)));
        for (const auto& name : names) {
            const auto key = fileNameKey(name.text);
            auto found = cursor->findEntryEQ(key.data());
            ASSERT_TRUE(found) << ntfsIndexUtf8(name.text);
            // Only the length is compared, because collation ignores case and the key found may
            // differ from the one sought in that.
            EXPECT_EQ(nameOf(*found).text.size(), name.text.size());
            // Case does not matter to file-name collation.
            std::u16string upper = name.text;
            // Raises ASCII letters alone; for the names beginning with an accented letter the
            // accented part stays as it is, which is still a valid search.
            for (auto& c : upper)
                c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
            EXPECT_TRUE(cursor->findEntryEQ(fileNameKey(upper).data())) << ntfsIndexUtf8(upper);
        }
        // Chosen to fall next to real names: a prefix, a longer form, the empty name and texts
        // before and after the others. A search that accepted the nearest key would find something
        // for them.
        for (const std::u16string absent : {u"", u"File0.tx", u"File0.txtt", u"zzzzzzzz", u"!", u"\uFFFF"})
            EXPECT_FALSE(cursor->findEntryEQ(fileNameKey(absent).data())) << ntfsIndexUtf8(absent);
        const TreeShape shape = checkTree(index);
        EXPECT_EQ(shape.keys, names.size());
        if (record == d3) {
            // One key for each file and one more for each of the 200 DOS names. The depth shows
            // that the directory is large enough to test inner blocks below the root.
            EXPECT_EQ(names.size(), 3000u + 200u);
            EXPECT_GE(shape.depth, 3u);
        }
        if (record == small) {
            // Three short names fit in the root, so this directory covers the case without blocks
            // and without a bitmap.
            EXPECT_EQ(shape.blocks, 0u);
        }
    }
}

TEST_F(FilledIndexTest, ViewIndexesOfSecureWalkInCollationOrder)
{
    NtfsIndexVolume v(image_);
    ASSERT_TRUE(v.ok);
    // Record 9 is $Secure. Its two indexes are ordered by different rules, so both the walk and
    // the searches run through collation other than that of file names.
    for (const std::u16string name : {u"$SDH", u"$SII"}) {
        NTFSIndexHandle index = v.indexes->getIndex(9, name);
        ASSERT_TRUE(index);
        EXPECT_TRUE(index->isViewIndex());
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        std::vector<std::vector<std::uint8_t>> entries;
        // Whole entries are copied and used as search keys afterwards, when the cursor has moved
        // on.
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
            entries.emplace_back(entry->getEntry(), entry->getEntry() + entry->getEntryLength());
        EXPECT_GE(entries.size(), 2u);
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(index->collate(entries[i - 1].data(), entries[i].data()), -1);
        for (const auto& entry : entries)
            EXPECT_TRUE(cursor->findEntryEQ(entry.data()));
        checkTree(index);
    }
}

TEST_F(FilledIndexTest, OpenIndexesAreSharedAndDroppedWithTheirLastHolder)
{
    NtfsIndexVolume v(image_);
    ASSERT_TRUE(v.ok);
    const std::uint64_t d3 = ntfsIndexInode(image_, "/d3");
    {
        NTFSIndexHandle a = v.indexes->getIndex(d3, u"$I30");
        NTFSIndexHandle b = v.indexes->getIndex(d3, u"$I30");
        // A second request gives the same object and not a second view of the same blocks; two
        // caches of one index could overwrite each other's changes.
        EXPECT_EQ(a.get(), b.get());
        // Index names are compared with their case, unlike file names. Neither failed request may
        // leave an index open, which the count of 1 shows.
        EXPECT_FALSE(v.indexes->getIndex(d3, u"$i30"));
        EXPECT_FALSE(v.indexes->getIndex(d3, u"$SDH"));
        EXPECT_EQ(v.indexes->getOpenIndexCount(), 1u);
        NTFSIndexCursorHandle cursor = a->getCursor(a);
        ntfsIndexWalk(*cursor);
        // Blocks the walk has passed are kept in the cache, ready for the next search, although no
        // handle holds them.
        EXPECT_GT(v.indexes->getIndexBlockCache()->getReleasedBlocks(), 0u);
        // A copied handle shares the cursor, so letting one go leaves the count at 1 and the
        // second brings it to 0.
        NTFSIndexCursorHandle second = cursor;
        cursor.reset();
        EXPECT_EQ(a->getCursorCount(), 1u);
        second.reset();
        EXPECT_EQ(a->getCursorCount(), 0u);
    }
    // The directory's index goes, its released blocks with it.
    EXPECT_EQ(v.indexes->getOpenIndexCount(), 0u);
    EXPECT_EQ(v.indexes->getIndexBlockCache()->getReleasedBlocks(), 0u);
    EXPECT_EQ(v.indexes->getIndexBlockCache()->getBlocksInUse(), 0u);
    // The root directory's stays.
    v.indexes->getIndex(kRoot, u"$I30");
    EXPECT_EQ(v.indexes->getOpenIndexCount(), 1u);
}

TEST_F(FilledIndexTest, ACursorFindsItsPlaceAgainAfterAnotherChangedTheIndex)
{
    const std::string image = copy("reposition.img");
    NtfsIndexVolume v(image);
    NTFSIndexHandle index = directory(v, image, "/d3");
    ASSERT_TRUE(index);
    NTFSIndexCursorHandle reader = index->getCursor(index);
    NTFSIndexCursorHandle writer = index->getCursor(index);
    const std::vector<NtfsIndexName> names = ntfsIndexWalk(*reader);
    // Places near the start, in the middle and at the end. The last is size - 4 because the test
    // looks three names ahead, and size - 4 + 3 is the last name.
    for (std::size_t at : {std::size_t{10}, std::size_t{1500}, names.size() - 4}) {
        ASSERT_TRUE(reader->findEntryEQ(fileNameKey(names[at].text).data()));
        // The key after it goes, and a new one comes before it.
        auto next = writer->findEntryEQ(fileNameKey(names[at + 1].text).data());
        ASSERT_TRUE(next);
        // Copied before the removal, since the entry goes with it and is needed to put the name
        // back.
        const std::vector<std::uint8_t> removed(next->getEntry(), next->getEntry() + next->getEntryLength());
        ASSERT_TRUE(writer->deleteCurrentEntry());
        // The reader learns of the change through this flag and searches for its last key again at
        // the next step, because its old place in the block may now hold something else.
        EXPECT_TRUE(reader->getNeedsReposition());
        auto after = reader->getNextIndexEntry();
        ASSERT_TRUE(after);
        // Exactly one name is missing, so the reader has to land on at + 2. Landing on at + 3
        // would mean that it stepped over a name as the others moved up.
        EXPECT_EQ(nameOf(*after), names[at + 2]);
        EXPECT_TRUE(writer->createIndexEntry(removed.data()));
        after = reader->getNextIndexEntry();
        ASSERT_TRUE(after);
        // The name put back lies behind the reader by now. It must not turn up again, and the next
        // one must not be skipped.
        EXPECT_EQ(nameOf(*after), names[at + 3]);
    }
    // After three rounds of removing and putting back, a fresh walk has to give the names as
    // before, name spaces included.
    EXPECT_EQ(ntfsIndexWalk(*reader), names);
}

TEST_F(FilledIndexTest, EveryKeyRemovedAndInsertedAgainKeepsTheTreeWholeAndTheToolsAgree)
{
    const std::string image = copy("churn.img");
    const std::uint64_t d3 = ntfsIndexInode(image, "/d3");
    // Taken with the tools before the engine writes, so the comparison at the end rests on what
    // others read from the image.
    const std::vector<std::string> before = ntfsls(image, "/d3", false);
    const std::vector<std::string> beforeDos = ntfsls(image, "/d3", true);
    const std::vector<std::string> beforeMounted = mountedListing(image, "/d3");
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSIndexHandle index = v.indexes->getIndex(d3, u"$I30");
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        std::vector<std::vector<std::uint8_t>> keys;
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
            // Entries of inner blocks carry the VCN of a child. The copies are made childless, as
            // that number would point nowhere once the tree is rebuilt.
            NTFSIndexEntry copy(*entry);
            copy.setAsChildless();
            keys.emplace_back(copy.getEntry(), copy.getEntry() + copy.getEntryLength());
        }
        const TreeShape full = checkTree(index);
        // A fixed seed repeats the same order within one library, so a failure at a given step can
        // be reproduced.
        std::mt19937 random(42);
        std::vector<std::size_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        std::size_t fewestBlocks = full.blocks;
        for (std::size_t step = 0; step < order.size(); ++step) {
            ASSERT_TRUE(cursor->findEntryEQ(keys[order[step]].data())) << step;
            ASSERT_TRUE(cursor->deleteCurrentEntry());
            // A full check visits the whole tree, so it runs after each hundredth step and after
            // the last. At step 99, 100 keys are gone and 3100 of the 3200 have to be left.
            if (step % 100 == 99 || step + 1 == order.size()) {
                const TreeShape shape = checkTree(index);
                ASSERT_EQ(shape.keys, keys.size() - step - 1);
                fewestBlocks = std::min(fewestBlocks, shape.blocks);
            }
        }
        // Pruning gave every block back; the root is an empty leaf.
        EXPECT_EQ(fewestBlocks, 0u);
        // Flags of 0 mean that the root has no children any more. If the flag stayed set, a later
        // insertion would look for a child that is not there.
        EXPECT_EQ(index->getRootBlock()->getIndexNodeFlags(), 0);
        EXPECT_FALSE(cursor->getFirstIndexEntry());
        // The allocation stream shrank with its highest block in use.
        const auto allocation = index->getAllocationStream().getAttribute();
        ASSERT_TRUE(allocation);
        // The stream keeps one block when no block is in use; it does not shrink to nothing.
        EXPECT_EQ(allocation->getLength(), index->getBufferSize());
        // Inserts in another order than the removals, so the tree is split in new places and does
        // not merely retrace its steps.
        std::shuffle(order.begin(), order.end(), random);
        std::size_t deepest = 0;
        for (std::size_t step = 0; step < order.size(); ++step) {
            ASSERT_TRUE(cursor->createIndexEntry(keys[order[step]].data())) << step;
            // The same key again is refused with false and not by an exception, and the key counts
            // below show that it left nothing behind.
            EXPECT_FALSE(cursor->createIndexEntry(keys[order[step]].data()));
            if (step % 100 == 99 || step + 1 == order.size()) {
                const TreeShape shape = checkTree(index);
                ASSERT_EQ(shape.keys, step + 1);
                deepest = std::max(deepest, shape.depth);
            }
        }
        // Root push-downs and splits built the levels again.
        EXPECT_GE(deepest, 3u);
        const std::uint64_t highest = index->getBlockBitmap()->getHighestAllocatedBit();
        // The length follows the highest block in use, not the number of blocks: with bit 40 the
        // highest it is 41 buffers, even if lower bits are free.
        EXPECT_EQ(allocation->getLength(), (highest + 1) * index->getBufferSize());
        // Cursor and index go before the flush, and the volume closes at the end of the block, so
        // the tools run on an image that nobody else holds.
        cursor.reset();
        index.reset();
        v.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    // Sorted on both sides, because the tool lists by blocks and the new tree has its keys in
    // other blocks than the old one.
    EXPECT_EQ(sorted(ntfsls(image, "/d3", false)), sorted(before));
    EXPECT_EQ(sorted(ntfsls(image, "/d3", true)), sorted(beforeDos));
    EXPECT_EQ(mountedListing(image, "/d3"), beforeMounted);
}

TEST_F(FilledIndexTest, AnInsertThatNeedsABlockOnAFullVolumeRaisesDiskFullAndChangesNothing)
{
    const std::string image = copy("full.img");
    NtfsIndexVolume v(image);
    NTFSIndexHandle index = directory(v, image, "/small");
    ASSERT_TRUE(index);
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    // Every free cluster taken.
    NTFSExtentList taken;
    // Takes the free clusters through the cluster server itself, so a request for an index block
    // finds none, while insertions that need no new cluster still succeed.
    ASSERT_TRUE(v.clusters->allocate(taken, v.clusters->getFreeClusters(), nullptr));
    ASSERT_EQ(v.clusters->getFreeClusters(), 0u);
    std::vector<NtfsIndexName> expected = ntfsIndexWalk(*cursor);
    bool full = false;
    // An entry takes at least 168 bytes, as its name has 41 characters or more. No FILE record
    // holds 2000 of them, so a block is needed well before the loop runs out.
    for (int i = 0; i < 2000 && !full; ++i) {
        std::u16string name = u"name of some length for the full volume ";
        for (char c : std::to_string(i))
            name += static_cast<char16_t>(c);
        const auto key = fileNameKey(name);
        try {
            ASSERT_TRUE(cursor->createIndexEntry(key.data()));
            // Taken after each success, so when the exception comes it holds the state just before
            // the failed insertion.
            expected = ntfsIndexWalk(*cursor);
        } catch (const XNTFSDiskFull&) {
            full = true;
        }
    }
    ASSERT_TRUE(full);
    // The failed key must be absent and the earlier ones present. The tree check adds that no
    // half-made block stayed marked in the bitmap.
    EXPECT_EQ(ntfsIndexWalk(*cursor), expected);
    checkTree(index);
}

TEST_F(FilledIndexTest, AViewIndexMadeByTheServerWalksInTheOrderOfItsKeysWords)
{
    const std::string image = copy("view.img");
    const std::uint64_t file = ntfsIndexInode(image, "/small/a");
    ASSERT_NE(file, 0u);
    std::mt19937 random(7);
    std::vector<std::vector<std::uint32_t>> keys;
    for (int i = 0; i < 400; ++i) {
        // Keys have 2 to 4 words from very few values, so many share a beginning and differ only
        // later or in length. Words from 0x80000000 up catch a wrong comparison: signed numbers
        // would put them before 0, and comparing bytes would put 0x80000000, stored as 00 00 00
        // 80, before 1.
        std::vector<std::uint32_t> words(2 + random() % 3);
        for (auto& w : words)
            w = random() % 4 == 0 ? 0x80000000u + random() % 3 : random() % 5;
        keys.push_back(words);
    }
    std::sort(keys.begin(), keys.end());
    // Few values also mean repeated keys, and an index refuses a duplicate. The vector's own
    // order, word by word with the shorter key first on a tie, is the order expected of the index.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::vector<std::uint32_t>> order = keys;
    std::shuffle(order.begin(), order.end(), random);
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        // The index is placed in the record of an ordinary file, which has no index before this.
        // Rule 0x13 is the one under test.
        NTFSIndexHandle index = v.indexes->createIndexAt(file, u"$X", 0x13, 0, true);
        ASSERT_TRUE(index);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        EXPECT_FALSE(cursor->getFirstIndexEntry());
        for (const auto& key : order)
            ASSERT_TRUE(cursor->createIndexEntry(viewEntry(key, 0xD00D).data()));
        EXPECT_EQ(walkedWords(index), keys);
        // Makes sure the keys did not all fit in the root; otherwise the order between blocks
        // would not be tested.
        EXPECT_GT(checkTree(index).blocks, 0u);
        cursor.reset();
        index.reset();
        v.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    // A complex index on a new view index record, compared by its rule.
    std::uint64_t made = 0;
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSIndexHandle index = v.indexes->createComplexIndex(u"$Y", 0x13, 0, 0);
        ASSERT_TRUE(index);
        // The record is chosen by the server, so its number has to be kept to find the index again
        // after the volume is closed.
        made = index->getMftRecordNumber();
        EXPECT_NE(made, file);
        EXPECT_EQ(index->getComparatorRuleNumber(), 0x13);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        for (const auto& key : order)
            ASSERT_TRUE(cursor->createIndexEntry(viewEntry(key, 0xD00D).data()));
        EXPECT_EQ(walkedWords(index), keys);
        auto record = v.streams.getMFTRecordHandle(made);
        ASSERT_TRUE(record);
        // The flag marks the record as one whose index is not a directory's $I30, and it has to be
        // stored with the record.
        EXPECT_EQ(record->getFlags() & 0x0008, 0x0008) << "a view index record";
        record.reset();
        cursor.reset();
        index.reset();
        v.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    // A third opening of the image, so both indexes are read from disk alone and not from anything
    // the servers kept.
    NtfsIndexVolume again(image);
    ASSERT_TRUE(again.ok);
    NTFSIndexHandle complex = again.indexes->getComplexIndex(made, u"$Y", 0x13);
    ASSERT_TRUE(complex);
    EXPECT_EQ(walkedWords(complex), keys);
    complex.reset();
    NTFSIndexHandle index = again.indexes->getIndex(file, u"$X");
    ASSERT_TRUE(index);
    EXPECT_EQ(walkedWords(index), keys);
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
        EXPECT_EQ(loadLittleEndian32(entry->getData()), 0xD00Du);
}

TEST_F(FilledIndexTest, ASplitWhoseParentFindsTheVolumeFullIsUndone)
{
    const std::uint64_t file = ntfsIndexInode(image_, "/small/b");
    std::vector<std::vector<std::uint8_t>> keys;
    // The first two words rise with i, so each key goes in at the right end of the tree. Such
    // growth can be repeated exactly, which the two runs below depend on.
    for (std::uint32_t i = 0; i < 3000; ++i)
        keys.push_back(viewEntry({i / 1000, i % 1000, 0xABCD0000u + i}, i));
    // Where one insertion takes two blocks: a split whose middle key makes
    // the root move down.
    std::size_t twoBlocks = 0;
    {
        NtfsIndexVolume v(copy("split-probe.img"));
        ASSERT_TRUE(v.ok);
        NTFSIndexHandle index = v.indexes->createIndexAt(file, u"$X", 0x13, 0, true);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        for (std::size_t i = 0; i < keys.size() && twoBlocks == 0; ++i) {
            // There is no bitmap before the first block exists, so that case counts as 0 blocks.
            // The first move down of the root takes one block and is therefore not taken for the
            // place sought.
            const std::uint64_t before = index->getBlockBitmap() ? index->getBlockBitmap()->getAllocatedBits() : 0;
            ASSERT_TRUE(cursor->createIndexEntry(keys[i].data()));
            if (index->getBlockBitmap() && index->getBlockBitmap()->getAllocatedBits() >= before + 2)
                twoBlocks = i;
        }
    }
    // 0 stands for "not found", which is free to use because the first key of an empty index
    // cannot take two blocks.
    ASSERT_NE(twoBlocks, 0u);
    NtfsIndexVolume v(copy("split-full.img"));
    ASSERT_TRUE(v.ok);
    // With 4,096-byte clusters a block is one cluster, so leaving one cluster free means leaving
    // room for exactly one block. Another cluster size would make the test miss its point.
    ASSERT_EQ(v.volume.getBytesPerCluster(), 4096u);
    NTFSIndexHandle index = v.indexes->createIndexAt(file, u"$X", 0x13, 0, true);
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    // Repeats the probe's insertions on a fresh copy of the same image, so the next key is again
    // the one that needs two blocks.
    for (std::size_t i = 0; i < twoBlocks; ++i)
        ASSERT_TRUE(cursor->createIndexEntry(keys[i].data()));
    const auto entries = [&] {
        std::vector<std::vector<std::uint8_t>> out;
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
            out.emplace_back(entry->getKey(), entry->getKey() + entry->getKeyLength());
        return out;
    };
    const auto before = entries();
    const TreeShape shape = checkTree(index);
    // One cluster left: the split gets its block, the root's move down does not.
    NTFSExtentList taken;
    ASSERT_TRUE(v.clusters->allocate(taken, v.clusters->getFreeClusters() - 1, nullptr));
    // The split has already taken the last cluster and moved keys when its parent fails. Undoing
    // it has to bring the keys back and return the block.
    EXPECT_THROW(cursor->createIndexEntry(keys[twoBlocks].data()), XNTFSDiskFull);
    EXPECT_EQ(entries(), before);
    const TreeShape after = checkTree(index);
    // Equal block counts show that the block of the split was given back; checkTree has also
    // compared the bitmap with the tree.
    EXPECT_EQ(after.blocks, shape.blocks);
    EXPECT_EQ(after.depth, shape.depth);
    EXPECT_FALSE(cursor->findEntryEQ(keys[twoBlocks].data()));
}

TEST_F(FilledIndexTest, ABlockWriteThatFailsWhileTheBlockIsLetGoFailsEveryLaterFlush)
{
    const std::string image = copy("write-fails.img");
    NtfsIndexVolume v(image);
    {
        NTFSIndexHandle index = directory(v, image, "/d3");
        ASSERT_TRUE(index);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        ASSERT_TRUE(cursor->getFirstIndexEntry());
        // The removal changes a block in memory and does not write it yet, so the write comes
        // later, at a time when no caller waits for its result.
        ASSERT_TRUE(cursor->deleteCurrentEntry());
        // Walking the directory pushes the dirty block out of the released list.
        v.device->failWrites = true;
        ntfsIndexWalk(*cursor);
        EXPECT_GE(v.device->writes, 1);
    }
    // The block was written as it went, and that failed.
    EXPECT_TRUE(v.indexes->getIndexBlockCache()->hasWriteFailed());
    EXPECT_THROW(v.indexes->flush(), XNTFSUnexpectedError);
    v.device->failWrites = false;
    // Throws again although the device works by now: the block's changes are lost, and a flush
    // that succeeded would claim otherwise.
    EXPECT_THROW(v.indexes->flush(), XNTFSUnexpectedError);
}

TEST(NtfsIndexLarge, ADirectoryOfThirtyThousandFilesWalksInTheOrderNtfslsGivesAndFindsEveryName)
{
    if (!haveFuseTools())
        GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g and /dev/fuse are needed)";
    Folder folder;
    const std::string image = folder / "large.img";
    const std::string mount = folder / "m";
    std::filesystem::create_directory(mount);
    ASSERT_TRUE(makeNtfs(image, 64));
    ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
    if (run("ntfs-3g '" + image + "' '" + mount + "'") != 0)
        GTEST_SKIP() << "no ntfs-3g FUSE mount here";
    // The numbers are padded to five digits, so sorting the names as text gives the collation
    // order. xargs splits the list over several calls, as 30,000 names may be too long for one.
    const bool filled = run("cd '" + mount +
                            "' && mkdir d && cd d && seq -f 'Entry %05g.dat' 1 30000 | "
                            "xargs -d '\\n' touch") == 0;
    // Unmounts before it judges the filling, so a failure there does not leave the mount behind.
    ASSERT_EQ(run("fusermount -u '" + mount + "'"), 0);
    ASSERT_TRUE(filled);

    NtfsIndexVolume v(image);
    ASSERT_TRUE(v.ok);
    NTFSIndexHandle index = v.indexes->getIndex(ntfsIndexInode(image, "/d"), u"$I30");
    ASSERT_TRUE(index);
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    const std::vector<NtfsIndexName> names = ntfsIndexWalk(*cursor);
    ASSERT_EQ(names.size(), 30000u);
    const std::vector<std::string> tool = ntfsls(image, "/d", true);
    EXPECT_EQ(ntfsIndexListed(blockOrder(index), 1), tool);
    // The names differ only in digits of equal length, so plain text order and the index's
    // collation agree, and the walk can be compared without sorting it.
    EXPECT_EQ(ntfsIndexListed(names, 1), sorted(tool)) << "the walk is not in collation order";
    for (const auto& name : names)
        ASSERT_TRUE(cursor->findEntryEQ(fileNameKey(name.text).data())) << ntfsIndexUtf8(name.text);
    // One name before the first, one after the last, and two that are the beginnings of real
    // names.
    for (const std::u16string absent : {u"Entry 00000.dat", u"Entry 30001.dat", u"Entry 15000.da", u"Entry"})
        EXPECT_FALSE(cursor->findEntryEQ(fileNameKey(absent).data())) << ntfsIndexUtf8(absent);
    const TreeShape shape = checkTree(index);
    EXPECT_EQ(shape.keys, 30000u);
    EXPECT_GE(shape.depth, 3u);
}

TEST(NtfsIndexBlocks, RootsAndIndxBlocksAreReadRefusedOrRejectedAsBadData)
{
    // Three ways an input can end: it loads, it is turned down by a false or empty result, or it
    // raises XNTFSBadDataError. The two failures are kept apart because callers see them
    // differently.
    enum Outcome { loads, refused, bad };
    const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "TOVRA_TEST_SOURCE_DIR does not name the source tree";
    const std::string corpus = std::string(root) + "/fuzz/";
    // A file that is missing reads as no bytes, which the size assertions after each call catch.
    const auto read = [&](const std::string& name) {
        std::ifstream in(corpus + name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& [name, outcome, entries] :
         std::vector<std::tuple<std::string, Outcome, std::size_t>>{{"small", loads, 4},
                                                                    {"sii", loads, 3},
                                                                    {"root", loads, 1},
                                                                    {"block-size-256", refused, 0},
                                                                    {"entries-offset-8", refused, 0},
                                                                    {"entry-length-zero", bad, 0},
                                                                    {"key-past-entry", bad, 0},
                                                                    {"used-past-value", bad, 0}}) {
        SCOPED_TRACE(name);
        const auto bytes = read("NtfsEngineIndexRoot/corpus/" + name);
        ASSERT_FALSE(bytes.empty());
        Tovra::Fuzz::MemoryIndex memory;
        if (outcome == bad) {
            EXPECT_THROW(memory.openRoot(bytes), XNTFSBadDataError);
            continue;
        }
        ASSERT_EQ(memory.openRoot(bytes), outcome == loads);
        if (outcome == loads) {
            // The count includes the end entry, so the root with 1 entry is an empty index.
            EXPECT_EQ(memory.index()->getRootBlock()->getEntries().size(), entries);
        }
    }
    for (const auto& [name, outcome] : std::vector<std::pair<std::string, Outcome>>{{"file-names-block", loads},
                                                                                    {"file-names-leaf", loads},
                                                                                    {"torn-second-sector", refused},
                                                                                    {"entry-length-zero", bad},
                                                                                    {"key-past-entry", bad},
                                                                                    {"node-past-block", bad}}) {
        SCOPED_TRACE(name);
        auto bytes = read("NtfsEngineIndexBlock/corpus/" + name);
        ASSERT_EQ(bytes.size(), 4097u);
        // A stored input is one leading byte followed by a 4,096-byte block; the byte is not part
        // of the block and is dropped. Keeping it would shift each field by one.
        bytes.erase(bytes.begin());
        Tovra::Fuzz::MemoryIndex memory;
        // A block is read in the setting of an index, so an empty root that allows for blocks is
        // opened first.
        ASSERT_TRUE(memory.openRoot(Tovra::Fuzz::emptyIndexRoot(1)));
        if (outcome == bad) {
            EXPECT_THROW(memory.openBlock(bytes), XNTFSBadDataError);
            continue;
        }
        auto block = memory.openBlock(bytes);
        ASSERT_EQ(static_cast<bool>(block), outcome == loads);
        if (!block)
            continue;
        EXPECT_GT(block->getEntries().size(), 1u);
        // A write packs the update sequence: the same block with a number one higher.
        const std::uint16_t usn = Tovra::Core::loadLittleEndian16(bytes.data() + 40);
        block->markDirty();
        block->flush();
        const auto& written = memory.allocation()->bytes();
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(written.data() + 40), static_cast<std::uint16_t>(usn + 1));
        // Sector 1 ends at byte 512, so its number is at 510; sector 8 has it at 4094. The cast
        // makes 65535 go over to 0, as the stored number has 16 bits.
        for (std::size_t sector = 1; sector <= 8; ++sector)
            EXPECT_EQ(Tovra::Core::loadLittleEndian16(written.data() + sector * 512 - 2),
                      static_cast<std::uint16_t>(usn + 1));
        // Bytes 24 to 39 are the node header. It must come back unchanged, since packing the
        // numbers concerns the sector ends alone.
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 24, written.begin() + 40),
                  std::vector<std::uint8_t>(bytes.begin() + 24, bytes.begin() + 40));
    }
}

// Fresh mkntfs volumes of one geometry each.
class NtfsIndexRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs is not installed";
    }
    std::string newVolume(const std::string& name, std::uint64_t megabytes, const std::string& options)
    {
        const std::string image = folder_ / name;
        return makeNtfs(image, megabytes, options) ? image : std::string();
    }
    Folder folder_;
};

TEST_F(NtfsIndexRoot, ARootGrowsPastAKilobyteInsideAFourKilobyteRecordAndMovesDownWhenFull)
{
    const std::string image = newVolume("4k.img", 16, "-s 4096");
    ASSERT_FALSE(image.empty());
    std::vector<std::vector<std::uint32_t>> keys;
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        // The larger record is the point of the volume: 4,096-byte sectors bring 4,096-byte FILE
        // records, so a root may grow well past what a 1 KiB record could hold.
        ASSERT_EQ(v.volume.getBytesPerFileRecord(), 4096u);
        NTFSIndexHandle index = v.indexes->createIndexAt(kRoot, u"$X", 0x13, 0, true);
        ASSERT_TRUE(index);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        // An entry has a 16-byte header, 16 bytes of key and 4 of data, rounded up to 40. Sixty of
        // them take 2400 bytes, which is over the 2048 checked below and still fits in the record.
        for (std::uint32_t i = 0; i < 60; ++i) {
            keys.push_back({i % 7, 60 - i, i, 0x12345678});
            ASSERT_TRUE(cursor->createIndexEntry(viewEntry(keys.back(), i).data()));
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(walkedWords(index), keys);
        EXPECT_EQ(checkTree(index).blocks, 0u);
        EXPECT_GT(index->getRootStream().getAttribute()->getLength(), 2048u);
        cursor.reset();
        index.reset();
        v.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    NtfsIndexVolume v(image);
    ASSERT_TRUE(v.ok);
    NTFSIndexHandle index = v.indexes->getIndex(kRoot, u"$X");
    ASSERT_TRUE(index);
    EXPECT_EQ(walkedWords(index), keys);
    // More than the record holds: the root moves down into a block.
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    // A hundred more entries of 32 bytes would bring the root to 5600 bytes, more than the whole
    // record. This runs on the reopened volume, so the move down starts from a root read from
    // disk.
    for (std::uint32_t i = 0; i < 100; ++i) {
        keys.push_back({0x1000 + i, i});
        ASSERT_TRUE(cursor->createIndexEntry(viewEntry(keys.back(), i).data()));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(walkedWords(index), keys);
    EXPECT_GT(checkTree(index).blocks, 0u);
    // After the move the root is limited by its record again; keys it no longer holds are counted
    // by the walk above.
    EXPECT_LE(index->getRootStream().getAttribute()->getLength(), 4096u);
}

TEST_F(NtfsIndexRoot, BlocksSmallerThanAClusterAreNumberedInSectorsAndTheStreamGrowsByWholeClusters)
{
    const std::string image = newVolume("64k.img", 32, "-c 65536");
    ASSERT_FALSE(image.empty());
    std::vector<std::vector<std::uint32_t>> keys;
    for (std::uint32_t i = 0; i < 1500; ++i)
        keys.push_back({(i * 7919) % 1500, i});
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSIndexHandle index = v.indexes->createIndexAt(kRoot, u"$X", 0x13, 0, true);
        ASSERT_TRUE(index);
        ASSERT_EQ(index->getBufferSize(), 4096u);
        // 4,096-byte blocks count in 512-byte units: block n has VCN 8n.
        EXPECT_EQ(index->getClustersPerBlock(), 8u);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        for (const auto& key : keys)
            ASSERT_TRUE(cursor->createIndexEntry(viewEntry(key, key[1]).data()));
        const TreeShape shape = checkTree(index);
        // 1500 entries of 32 bytes are 48,000 bytes and need at least 12 blocks. Most of the tree
        // therefore lies in blocks whose VCNs have to be multiplied by 8, and a mistake in that
        // would make blocks overlap.
        EXPECT_GT(shape.blocks, 8u);
        const auto allocation = index->getAllocationStream().getAttribute();
        const std::uint64_t highest = index->getBlockBitmap()->getHighestAllocatedBit();
        // The length counts 4,096-byte blocks, while the space behind it comes in clusters of
        // 65,536 bytes, 16 blocks at a time. So the two lengths are checked by different rules.
        EXPECT_EQ(allocation->getLength(), (highest + 1) * 4096);
        EXPECT_EQ(allocation->getAllocatedLength() % 65536, 0u);
        EXPECT_GE(allocation->getAllocatedLength(), allocation->getLength());
        cursor.reset();
        index.reset();
        v.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    std::sort(keys.begin(), keys.end());
    NtfsIndexVolume v(image);
    ASSERT_TRUE(v.ok);
    NTFSIndexHandle index = v.indexes->getIndex(kRoot, u"$X");
    ASSERT_TRUE(index);
    EXPECT_EQ(walkedWords(index), keys);
    checkTree(index);
}

TEST_F(NtfsIndexRoot, AnAllocatedLengthIsSetInWholeBlocksAndCreatesTheAllocationOnlyWhenNotZero)
{
    struct Case {
        const char* options;
        std::uint64_t allocated;
    };
    // The request is 5000 bytes in both cases. It rounds up to two blocks, 8192 bytes, and with 64
    // KiB clusters further up to one cluster.
    for (const Case c : {Case{"", 8192}, Case{"-c 65536", 65536}}) {
        SCOPED_TRACE(c.options);
        const std::string image = newVolume("alloc.img", 32, c.options);
        ASSERT_FALSE(image.empty());
        {
            NtfsIndexVolume v(image);
            ASSERT_TRUE(v.ok);
            NTFSIndexHandle index = v.indexes->createIndexAt(kRoot, u"$X", 0x13, 0, true);
            ASSERT_TRUE(index);
            // Zero on an index without an allocation succeeds and creates nothing, so the index
            // stays in its root alone.
            ASSERT_TRUE(index->setAllocatedLength(0));
            EXPECT_FALSE(index->getAllocationStream().hasAttribute());
            EXPECT_FALSE(index->getBlockBitmap());
            ASSERT_TRUE(index->setAllocatedLength(5000));
            const auto allocation = index->getAllocationStream().getAttribute();
            ASSERT_TRUE(allocation);
            EXPECT_EQ(allocation->getAllocatedLength(), c.allocated);
            // Reserved space is not used space: no block is marked as used until an insertion
            // needs one.
            EXPECT_EQ(index->getNonResidentBytesUsed(), 0u);
            // Blocks in use are not cut off.
            NTFSIndexCursorHandle cursor = index->getCursor(index);
            for (std::uint32_t i = 0; i < 400; ++i)
                ASSERT_TRUE(cursor->createIndexEntry(viewEntry({i, i}, i).data()));
            EXPECT_GT(checkTree(index).blocks, 0u);
            // Refused because the entries now live in those blocks. The count of 400 afterwards
            // shows that the refusal did not cut off any of them.
            EXPECT_FALSE(index->setAllocatedLength(0));
            EXPECT_EQ(walkedWords(index).size(), 400u);
            cursor.reset();
            index.reset();
            v.flush();
        }
        EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    }
}

TEST_F(NtfsIndexRoot, AnIndexWithBlocksButNoBlockBitmapDoesNotOpen)
{
    const std::string image = newVolume("nobitmap.img", 16, "");
    ASSERT_FALSE(image.empty());
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSIndexHandle index = v.indexes->createIndexAt(kRoot, u"$X", 0x13, 0, true);
        ASSERT_TRUE(index);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        // 400 entries of 32 bytes are 12,800 bytes, far more than the root can hold, so the index
        // gets blocks and with them the bitmap that is removed later.
        for (std::uint32_t i = 0; i < 400; ++i)
            ASSERT_TRUE(cursor->createIndexEntry(viewEntry({i, i}, i).data()));
        cursor.reset();
        index.reset();
        v.flush();
    }
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        // Opens once in its sound state, so the refusal at the end can be put down to the missing
        // bitmap and not to the way the index was built.
        ASSERT_TRUE(v.indexes->getIndex(kRoot, u"$X"));
    }
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSFileHandle file = v.streams.getCollection(kRoot);
        ASSERT_TRUE(file);
        NTFSMFTRecordHandle record = file->getMFTRecord(kRoot);
        ASSERT_TRUE(record);
        // 0xB0 is the $BITMAP type, and the name picks the one of this index; the record has
        // another for $I30 if that directory has blocks.
        auto bitmap = record->findRange(0xB0, u"$X");
        ASSERT_TRUE(bitmap);
        // The space is given back first by a negative change of the attribute's full record
        // length, then the range is removed, and the registry is loaded again so that the file no
        // longer lists it.
        ASSERT_TRUE(record->requestAndAlterAttributeStorageSize(*bitmap,
                                                                -static_cast<std::int32_t>(bitmap->getRecordLength())));
        ASSERT_TRUE(record->removeAttributeRange(bitmap));
        bitmap.reset();
        file->loadRegistry();
        record.reset();
        file.reset();
        v.flush();
    }
    // Opened afresh, so the index is judged from the stored record and not from a cached index
    // object.
    NtfsIndexVolume v(image);
    ASSERT_TRUE(v.ok);
    EXPECT_FALSE(v.indexes->getIndex(kRoot, u"$X"));
    // The directory beside it still opens.
    EXPECT_TRUE(v.indexes->getIndex(kRoot, u"$I30"));
}

namespace {

// Keys of 16 bytes into a new view index on the root directory until its
// FILE record has fewer than 200 bytes free.
std::vector<std::vector<std::uint32_t>> fillRootRecord(NtfsIndexVolume& v, NTFSIndexHandle& index)
{
    // Returns the keys and hands the index back through the second parameter; the index is empty
    // if it could not be made, and then so is the list. The record is asked for its free space
    // before each insertion, so the loop ends as soon as less than 200 bytes remain.
    std::vector<std::vector<std::uint32_t>> keys;
    index = v.indexes->createIndexAt(kRoot, u"$X", 0x13, 0, true);
    EXPECT_TRUE(index);
    if (!index)
        return keys;
    NTFSFileHandle file = v.streams.getCollection(kRoot);
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    for (std::uint32_t i = 0; file->getMFTRecord(kRoot)->getFreeSpace() >= 200; ++i) {
        keys.push_back({i, 0x5A5A0000u + i, 7, 9});
        EXPECT_TRUE(cursor->createIndexEntry(viewEntry(keys.back(), i).data()));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST_F(NtfsIndexRoot, AFullRecordPushesAnIndexRootDownOnlyWhileRootPushesAreAllowed)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "pushes allowed" : "pushes denied");
        const std::string image = newVolume(allowed ? "push.img" : "nopush.img", 16, "");
        ASSERT_FALSE(image.empty());
        std::vector<std::vector<std::uint32_t>> keys;
        // 300 bytes cannot fit into the fewer than 200 left free in the record, so creating the
        // attribute has to find room in some way.
        const std::vector<std::uint8_t> value(300, 0x6B);
        {
            NtfsIndexVolume v(image);
            ASSERT_TRUE(v.ok);
            NTFSIndexHandle index;
            keys = fillRootRecord(v, index);
            ASSERT_FALSE(keys.empty());
            // The filling must have stayed in the root. If it had already moved down, the counts
            // below would show nothing about the push.
            ASSERT_EQ(checkTree(index).blocks, 0u);
            const std::uint64_t rootLength = index->getRootStream().getAttribute()->getLength();
            if (!allowed)
                v.volume.setIndexRootPushesAllowed(false);
            NTFSFileHandle file = v.streams.getCollection(kRoot);
            ASSERT_TRUE(file->createNewAttribute(0x80, u"s", value.data(), 300, 0, false));
            if (!allowed)
                v.volume.setIndexRootPushesAllowed(true);
            // Where pushes are allowed, the root's keys move into one block and the record gains
            // space. Where they are not, the attribute still has to be created, but the root keeps
            // its keys and no block appears.
            EXPECT_EQ(checkTree(index).blocks, allowed ? 1u : 0u);
            if (allowed) {
                EXPECT_LT(index->getRootStream().getAttribute()->getLength(), rootLength);
            }
            EXPECT_EQ(walkedWords(index), keys);
            file.reset();
            index.reset();
            v.flush();
        }
        EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
        // Reads the value with a foreign tool, to show that it was stored whole in both cases,
        // wherever the attribute ended up.
        EXPECT_EQ(output("ntfscat -i 5 -a 0x80 -n s '" + image + "'"), std::string(value.begin(), value.end()));
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSIndexHandle index = v.indexes->getIndex(kRoot, u"$X");
        ASSERT_TRUE(index);
        EXPECT_EQ(walkedWords(index), keys);
        EXPECT_TRUE(v.indexes->getIndex(kRoot, u"$I30"));
    }
}

TEST_F(NtfsIndexRoot, DeletingAnIndexRemovesItsAttributesAndGivesBackItsClusters)
{
    const std::string image = newVolume("delete.img", 16, "");
    ASSERT_FALSE(image.empty());
    {
        NtfsIndexVolume v(image);
        ASSERT_TRUE(v.ok);
        // Counted before the index exists. Making the index, filling it and deleting it has to
        // bring back this very number, so one lost cluster is enough to fail.
        const std::uint64_t free = v.clusters->getFreeClusters();
        NTFSIndexHandle index = v.indexes->createIndexAt(kRoot, u"$X", 0x13, 0, true);
        ASSERT_TRUE(index);
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        // 600 entries of 32 bytes need several blocks, so the deletion has more than one to give
        // back.
        for (std::uint32_t i = 0; i < 600; ++i)
            ASSERT_TRUE(cursor->createIndexEntry(viewEntry({i, i}, i).data()));
        ASSERT_GT(checkTree(index).blocks, 1u);
        // The index has to be closed before it is deleted, so that no handle or cursor still
        // refers to its blocks.
        cursor.reset();
        index.reset();
        EXPECT_LT(v.clusters->getFreeClusters(), free);
        EXPECT_TRUE(v.indexes->deleteIndex(kRoot, u"$X"));
        EXPECT_EQ(v.clusters->getFreeClusters(), free);
        EXPECT_FALSE(v.indexes->getIndex(kRoot, u"$X"));
        // Nothing of that name left to delete.
        EXPECT_FALSE(v.indexes->deleteIndex(kRoot, u"$X"));
        // New files are not made here: a free record number is refused.
        std::uint64_t unused = 64;
        // Looks for a record number that is not in use, starting past the system files. An index
        // can be added to an existing file alone, and asking for one here raises an exception
        // instead of returning an empty handle.
        while (v.streams.checkRecordAllocated(unused))
            ++unused;
        EXPECT_THROW(v.indexes->createIndexAt(unused, u"$X", 0x13, 0, true), XNTFSUnexpectedError);
        v.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    const std::string attributes = output("ntfsinfo -v -i 5 '" + image + "'");
    // Searching the full dump for the name covers the root, the allocation and the bitmap
    // together, as the three attributes carry the same name.
    EXPECT_EQ(attributes.find("$X"), std::string::npos);
    EXPECT_NE(attributes.find("$I30"), std::string::npos);
    NtfsIndexVolume v(image);
    ASSERT_TRUE(v.ok);
    EXPECT_FALSE(v.indexes->getIndex(kRoot, u"$X"));
    // The directory's own index shares the record and attribute types with the deleted one, so it
    // shows that the deletion went by name.
    EXPECT_TRUE(v.indexes->getIndex(kRoot, u"$I30"));
}
