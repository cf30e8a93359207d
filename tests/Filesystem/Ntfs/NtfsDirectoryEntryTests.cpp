#include "../../../fuzz/Support/NtfsMemoryIndex.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexBlock.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Tovra::Filesystem;

namespace {

TEST(NtfsDirectoryEntry, StandaloneKeysFromNamesAndValues)
{
    struct SizeCase {
        std::size_t length;
        std::uint16_t keyLength;
        std::uint16_t entryLength;
    };
    for (const SizeCase& c : {SizeCase{0, 66, 88}, SizeCase{1, 68, 88}, SizeCase{255, 576, 592}}) {
        NTFSDirectoryEntry key(std::u16string(c.length, u'n'));
        EXPECT_EQ(key.getKeyLength(), c.keyLength) << c.length;
        EXPECT_EQ(key.getEntryLength(), c.entryLength) << c.length;
        EXPECT_EQ(key.getName().size(), c.length);
    }
    NTFSDirectoryEntry key(u"README.TXT");
    EXPECT_EQ(key.getName(), u"README.TXT");
    EXPECT_EQ(key.getFileReference(), 0u);
    EXPECT_EQ(key.getParentReference(), 0u);
    EXPECT_EQ(key.getCreationTime() | key.getModificationTime() | key.getMftChangeTime() | key.getLastAccessTime(), 0u);
    EXPECT_EQ(key.getAllocatedSize() | key.getFileSize() | key.getFileAttributes() | key.getEntryFlags(), 0u);
    EXPECT_TRUE(key.isPosix());
    EXPECT_TRUE(key.isFile());

    key.setParentReference(0x0005000000000005ull);
    key.setFileReference(0x0003000000000040ull);
    key.setNameSpace(3);
    key.setFileAttributes(NTFSFileNameLayout::kDirectoryFlag | 0x6, true);
    key.setFileSize(1234);
    EXPECT_EQ(key.getParentRecordNumber(), 5u);
    EXPECT_EQ(key.getRecordNumber(), 0x40u);
    EXPECT_TRUE(key.hasWin32Name() && key.hasDosName() && key.isWin32AndDos());
    EXPECT_FALSE(key.isPosix());
    EXPECT_TRUE(key.isDirectory());

    // A key from a value copies it behind a header of zeros.
    NTFSDirectoryEntry copy(key.getFileNameValue());
    EXPECT_EQ(std::vector<std::uint8_t>(copy.getFileNameValue(), copy.getFileNameValue() + 86),
              std::vector<std::uint8_t>(key.getFileNameValue(), key.getFileNameValue() + 86));
    EXPECT_EQ(copy.getFileReference(), 0u);
    EXPECT_EQ(copy.getEntryFlags(), 0u);
    EXPECT_EQ(copy.getEntryLength(), 104u);
}

TEST(NtfsDirectoryEntry, LiveKeysFollowTheirEntryAndMarkTheBlock)
{
    const char* source = std::getenv("TOVRA_TEST_SOURCE_DIR");
    if (source == nullptr)
        GTEST_SKIP() << "TOVRA_TEST_SOURCE_DIR is not set";
    std::ifstream in(std::string(source) + "/fuzz/NtfsEngineIndexRoot/corpus/small", std::ios::binary);
    std::vector<std::uint8_t> root{std::istreambuf_iterator<char>(in), {}};
    Tovra::Fuzz::MemoryIndex memory;
    ASSERT_TRUE(memory.openRoot(root));
    const NTFSIndexBlockHandle& block = memory.index()->getRootBlock();
    ASSERT_TRUE(block && block->getEntryCount() >= 2);
    auto entry = block->getIndexEntry(1);
    NTFSDirectoryEntry live(entry);
    const std::u16string name = live.getName();
    const std::uint64_t record = live.getRecordNumber();
    const std::uint8_t* before = live.getIndexEntry();

    ASSERT_FALSE(block->isDirty());
    live.setFileAttributes(0x20, false);
    EXPECT_FALSE(block->isDirty());
    EXPECT_EQ(live.getFileAttributes(), 0x20u);
    live.setLastAccessTime(42);
    EXPECT_TRUE(block->isDirty());
    EXPECT_EQ(block->getIndexEntry(1)->getKey()[0x20], 42);

    // Taking out the entry in front moves it: the key reads it at its new place.
    ASSERT_TRUE(block->eraseEntry(block->getIndexEntry(0)));
    EXPECT_NE(live.getIndexEntry(), before);
    EXPECT_EQ(live.getName(), name);
    EXPECT_EQ(live.getRecordNumber(), record);
    // Its view follows it too, and writes through it.
    EXPECT_EQ(live.getData().getValue(), live.getIndexEntry() + 16);
    EXPECT_EQ(live.getData().getName(), name);
    EXPECT_EQ(live.getData().getLastAccessTime(), 42u);
    live.getData().setEaSize(7);
    EXPECT_EQ(live.getEaSize(), 7u);

    // A live key whose name space is 4 or more is bad data.
    entry->getKey()[NTFSFileNameLayout::kNameSpace] = 4;
    EXPECT_THROW(NTFSDirectoryEntry{entry}, XNTFSBadDataError);
    EXPECT_THROW(NTFSDirectoryEntry{std::shared_ptr<NTFSIndexEntry>()}, XNTFSBadDataError);
}

// A view over a $FILE_NAME value: empty by default, over a value or an
// index entry's key, checked for its name space; its setters write the
// viewed bytes, and a view over const bytes or a name past them is refused.
TEST(NtfsDirectoryEntryData, ViewsAndTheirSetters)
{
    const NTFSDirectoryEntryData empty;
    EXPECT_FALSE(empty.hasValue());

    NTFSDirectoryEntry key(u"NAME.TXT");
    key.setParentReference(0x0002000000000005ull);
    std::vector<std::uint8_t> entry(key.getIndexEntry(), key.getIndexEntry() + key.getEntryLength());
    NTFSDirectoryEntryData fromEntry(NTFSDirectoryEntryData::IndexEntry{entry.data(), key.getEntryLength()});
    EXPECT_EQ(fromEntry.getValue(), entry.data() + 16);
    EXPECT_EQ(fromEntry.getName(), u"NAME.TXT");
    EXPECT_EQ(fromEntry.getParentRecordNumber(), 5u);

    fromEntry.setParentReference(0x0001000000000024ull);
    fromEntry.setNameSpace(2);
    fromEntry.setEaSize(0x1234);
    fromEntry.setName(u"B.TXT");
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(entry.data() + 16), 0x0001000000000024ull);
    EXPECT_EQ(entry[16 + NTFSFileNameLayout::kNameSpace], 2);
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(entry.data() + 16 + NTFSFileNameLayout::kEaSize), 0x1234u);
    EXPECT_EQ(entry[16 + NTFSFileNameLayout::kNameLength], 5);
    EXPECT_EQ(NTFSDirectoryEntry(entry.data() + 16).getName(), u"B.TXT");
    // The key's own bytes stay as they were.
    EXPECT_EQ(key.getName(), u"NAME.TXT");

    // Moved to a value, and to another entry.
    NTFSDirectoryEntryData moved;
    moved.setValue(entry.data() + 16, key.getKeyLength());
    EXPECT_EQ(moved.getName(), u"B.TXT");
    moved.setIndexEntry(NTFSDirectoryEntryData::IndexEntry{key.getIndexEntry(), key.getEntryLength()});
    EXPECT_EQ(moved.getName(), u"NAME.TXT");

    // No more characters than the value's 88 bytes hold (11).
    EXPECT_THROW(fromEntry.setName(std::u16string(12, u'x')), XNTFSUnexpectedError);
    const std::uint8_t* constant = entry.data() + 16;
    NTFSDirectoryEntryData readOnly(constant, key.getKeyLength());
    EXPECT_THROW(readOnly.setNameSpace(1), XNTFSUnexpectedError);
    EXPECT_THROW(NTFSDirectoryEntryData().setEaSize(1), XNTFSUnexpectedError);

    // A name space of 4 or more, or no entry, is bad data.
    entry[16 + NTFSFileNameLayout::kNameSpace] = 4;
    EXPECT_THROW(NTFSDirectoryEntryData(NTFSDirectoryEntryData::IndexEntry{entry.data(), key.getEntryLength()}),
                 XNTFSBadDataError);
    EXPECT_THROW(NTFSDirectoryEntryData(NTFSDirectoryEntryData::IndexEntry{nullptr, 0}), XNTFSBadDataError);
}

} // namespace
