#include "../../Disk/TestDrive.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Platform/HostFileTestSupport.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"
#include "Filesystem/Preservation/RecoveryPathManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace Fs = Tovra::Filesystem;

struct FileDescriptor : Fs::DirectoryEntryDescriptor {
    explicit FileDescriptor(std::u16string n, std::int64_t s = 1000) : name(std::move(n)), size(s) {}
    std::u16string getName() override { return name; }
    bool hasAlternateName() override { return !alternate.empty(); }
    std::u16string getAlternateName() override { return alternate; }
    std::int64_t getSize() override { return size; }
    Utilities::DateTime getModifiedDateTime() override { return Utilities::DateTime(111); }
    Utilities::DateTime getLastAccessedDateTime() override { return Utilities::DateTime(222); }
    Utilities::DateTime getCreationDateTime() override { return Utilities::DateTime(333); }
    bool isHidden() override { return hidden; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return !readOnly; }
    bool isArchive() override { return true; }
    bool isFile() override { return true; }
    bool isDirectory() override { return false; }
    std::u16string name;
    std::u16string alternate;
    std::int64_t size;
    bool hidden = false;
    bool readOnly = false;
};

class RecoveryFilesystemTest : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Hal::LargeMemoryAllocationFactory(*manager_), false));
        ASSERT_TRUE(manager_->addObject(new Hal::ManagedLargeMemoryAllocationFactory(*manager_), false));
        drive_ = std::make_shared<TestDrive>(2, 4096, 512);
        for (std::size_t s = 0; s < 4096; ++s)
            std::memset(drive_->storage.data() + s * 512, static_cast<int>(s & 0xFF), 512);
        const std::uint8_t signature[4] = {0x12, 0x34, 0x56, 0x78};
        std::memcpy(drive_->storage.data() + 440, signature, 4);
        disks_ = new TestDiskManager();
        disks_->drives = {drive_};
        ASSERT_TRUE(manager_->addObject(disks_, false));
        volume_.reset(Fs::Win32LfoFilesystem::make(u"T:\\"));
        ASSERT_TRUE(volume_);
        root_ = volume_->getRootDirectory();
    }
    void TearDown() override
    {
        root_.reset();
        volume_.reset();
        manager_.reset();
        HostFolderTest::TearDown();
    }

    std::shared_ptr<Fs::RecoveryFilesystem> fresh()
    {
        return std::make_shared<Fs::RecoveryFilesystem>(drive_, volume_, root_);
    }
    std::shared_ptr<Fs::RecoveryFilesystem> load()
    {
        return Fs::RecoveryFilesystem::makeFromPersistenceStore(volume_, root_);
    }
    void add(Fs::RecoveryFilesystem& catalogue, const std::u16string& name, Fs::RecoveryExtentList extents,
             const std::u16string& restoreName = {}, std::uint64_t offset = 0)
    {
        FileDescriptor file(name);
        catalogue.addDirectoryEntry(file, u"Data\\Docs", !restoreName.empty(), u"New", restoreName, 7, extents, offset);
    }
    off_t sizeOf(const std::string& name)
    {
        struct stat st {};
        return ::stat((dir_ + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
    }
    std::uint32_t generationIn(const std::string& name)
    {
        const std::string content = readFile(name);
        std::uint32_t value = 0;
        std::memcpy(&value, content.data() + 8, 4);
        return value;
    }

    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    std::shared_ptr<TestDrive> drive_;
    TestDiskManager* disks_ = nullptr;
    Fs::LfoFilesystemRef volume_;
    Fs::LfoDirectoryEntryRef root_;
};

// Header, identity (id, sectors, signature), T, the slots, trailer.
constexpr off_t kFixedBytes = 12 + 4 + 8 + 16 + 8 + 12;

TEST_F(RecoveryFilesystemTest, EntriesKeepTheirIndexesAcrossADeletion)
{
    auto catalogue = fresh();
    add(*catalogue, u"a.txt", {{100, 4}});
    add(*catalogue, u"b.txt", {{200, 2}, {300, 3}}, u"b2.txt");
    add(*catalogue, u"c.txt", {{400, 1}}, u"a.txt");
    add(*catalogue, u"a.txt", {});
    ASSERT_EQ(catalogue->getDirectoryEntryCount(), 4u);
    std::size_t index = 99;
    ASSERT_EQ(catalogue->findDirectoryEntryByOriginalPath(u"Data\\Docs\\a.txt", &index),
              &catalogue->getDirectoryEntry(0));
    EXPECT_EQ(index, 0u) << "the first of two equal paths";
    EXPECT_EQ(catalogue->getDirectoryEntry(3).getSectorCount(), 0u);
    EXPECT_EQ(catalogue->getDirectoryEntry(3).getLogicalStart(), 0u);

    Fs::RecoveryDirectoryEntry& b = catalogue->getDirectoryEntry(1);
    EXPECT_EQ(b.getName(), u"b2.txt");
    EXPECT_EQ(b.getLogicalStart(), 4u);
    EXPECT_EQ(b.getRestoreFullPath(), u"New\\b2.txt");
    std::int64_t start = 0;
    std::int64_t count = 0;
    ASSERT_TRUE(b.getFirstExtent(start, count));
    EXPECT_EQ(start, 200);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(b.getNextExtent(start, count));
    EXPECT_EQ(start, 300);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(b.getNextExtent(start, count));

    // Restore order follows the restore paths.
    EXPECT_EQ(catalogue->getFirstDirectoryEntryInRestoreOrder(), &catalogue->getDirectoryEntry(2));
    EXPECT_EQ(catalogue->getNextDirectoryEntryInRestoreOrder(), &catalogue->getDirectoryEntry(1));
    EXPECT_EQ(catalogue->getNextDirectoryEntryInRestoreOrder(), nullptr);

    catalogue->deleteDirectoryEntry(0);
    ASSERT_EQ(catalogue->getDirectoryEntryCount(), 3u);
    EXPECT_EQ(catalogue->getDirectoryEntry(0).getLogicalStart(), 0u);
    EXPECT_EQ(catalogue->getDirectoryEntry(1).getLogicalStart(), 5u);
    ASSERT_TRUE(catalogue->findDirectoryEntryByRestorePath(u"New\\a.txt", &index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(catalogue->findDirectoryEntryByOriginalPath(u"Data\\Docs\\a.txt", &index), nullptr)
        << "the key named the deleted entry";
    std::int64_t inUse = 0;
    EXPECT_EQ(catalogue->findNextForwardRunInUse(0, inUse), 2);
    EXPECT_EQ(inUse, 200) << "100..103 freed";
    EXPECT_EQ(generationIn("FPMFILE1.DAT"), 1u) << "a deletion writes";

    catalogue->setDirectoryEntryRestorePathAndName(0, u"New", u"");
    EXPECT_EQ(catalogue->getFirstDirectoryEntryInRestoreOrder(), &catalogue->getDirectoryEntry(1));
    EXPECT_EQ(catalogue->getNextDirectoryEntryInRestoreOrder(), nullptr);
    EXPECT_EQ(generationIn("FPMFILE2.DAT"), 2u);
}

TEST_F(RecoveryFilesystemTest, AlternateNameAndReadsAcrossSectorsAndExtents)
{
    auto catalogue = fresh();
    FileDescriptor file(u"LONGNAME.TXT");
    file.alternate = u"LONGNA~1.TXT";
    catalogue->addDirectoryEntry(file, u"", true, u"", u"LONGNAME.TXT", 0, {{10, 1}, {20, 3}}, 100);
    catalogue->addDirectoryEntry(file, u"", true, u"", u"other.txt", 0, {}, 0);
    EXPECT_TRUE(catalogue->getDirectoryEntry(0).hasAlternateName());
    EXPECT_FALSE(catalogue->getDirectoryEntry(1).hasAlternateName()) << "renamed";
    EXPECT_EQ(catalogue->getDirectoryEntry(1).getAlternateName(), u"");

    std::vector<std::uint8_t> out(412);
    catalogue->getDirectoryEntry(0).readAt(0, out.data(), out.size());
    EXPECT_EQ(out, std::vector<std::uint8_t>(412, 10)) << "bytes 100..511 of the first sector";
    out.assign(1200, 0);
    catalogue->getDirectoryEntry(0).readAt(300, out.data(), out.size());
    // File byte 300 is byte 400 of sector 10; then sectors 20, 21 and part of 22.
    EXPECT_EQ(out[111], 10);
    EXPECT_EQ(out[112], 20);
    EXPECT_EQ(out[112 + 512], 21);
    EXPECT_EQ(out[1199], 22);
}

TEST_F(RecoveryFilesystemTest, GenerationsAlternateBetweenTheTwoFiles)
{
    auto catalogue = fresh();
    add(*catalogue, u"a.txt", {{100, 4}, {110, 4}});
    add(*catalogue, u"b.txt", {{300, 1}}, u"b.txt");
    catalogue->updatePersistenceIfPersisted();
    EXPECT_EQ(sizeOf("FPMFILE1.DAT"), -1) << "never written";
    catalogue->ensurePersistence();
    const off_t first = sizeOf("FPMFILE1.DAT");
    EXPECT_GT(first, kFixedBytes + 64 * 16);
    catalogue->ensurePersistence();
    EXPECT_EQ(sizeOf("FPMFILE2.DAT"), -1) << "already written";
    catalogue->updatePersistence();
    EXPECT_EQ(sizeOf("FPMFILE2.DAT"), first);

    auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getGeneration(), 2u);
    EXPECT_EQ(loaded->getCurrentFileIndex(), 1);
    ASSERT_EQ(loaded->getDirectoryEntryCount(), 2u);
    Fs::RecoveryDirectoryEntry& a = loaded->getDirectoryEntry(0);
    EXPECT_EQ(a.getOriginalFullPath(), u"Data\\Docs\\a.txt");
    EXPECT_EQ(a.getModifiedDateTime().getValue(), 111u);
    EXPECT_EQ(a.getProprietaryValue(), 7u);
    std::vector<std::uint8_t> out(8 * 512);
    a.readAt(0, out.data(), out.size());
    EXPECT_EQ(out[4 * 512], 110);
    ASSERT_TRUE(loaded->findDirectoryEntryByRestorePath(u"New\\b.txt"));
    std::int64_t start = 0;
    EXPECT_EQ(loaded->findNextForwardRunInUse(0, start), 4);
    EXPECT_EQ(start, 100);

    loaded->updatePersistence();
    EXPECT_EQ(generationIn("FPMFILE1.DAT"), 3u);
    loaded->deletePersistence();
    EXPECT_EQ(sizeOf("FPMFILE1.DAT"), -1);
    EXPECT_EQ(sizeOf("FPMFILE2.DAT"), -1);
    EXPECT_FALSE(load());
}

TEST_F(RecoveryFilesystemTest, ATornOrDamagedNewerFileFallsBackToTheOlder)
{
    auto catalogue = fresh();
    add(*catalogue, u"a.txt", {{100, 4}});
    catalogue->ensurePersistence();
    catalogue->moveExtent(100, 600, 4);
    const std::string newer = readFile("FPMFILE2.DAT");
    struct Case {
        const char* what;
        std::string content;
    };
    std::string badBool = newer;
    // The restore flag of the entry record: after the two strings.
    const std::size_t record = kFixedBytes - 12 + 64 * 16 + 4;
    badBool[record + 1 + 9 + 1 + 5] = 7;
    std::string otherTrailer = newer;
    otherTrailer[otherTrailer.size() - 4] = 1;
    const Case cases[] = {
        {"cut inside the header", newer.substr(0, 10)},
        {"cut before its trailer", newer.substr(0, newer.size() - 5)},
        {"trailer of another generation", otherTrailer},
        {"a bool byte above 1", badBool},
    };
    for (const Case& c : cases) {
        writeFile("FPMFILE2.DAT", c.content);
        auto loaded = load();
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(loaded->getGeneration(), 1u) << c.what;
        std::int64_t start = 0;
        EXPECT_EQ(loaded->findNextForwardRunInUse(0, start), 4) << c.what;
        EXPECT_EQ(start, 100) << c.what << ": the older file names the old place";
    }
    writeFile("FPMFILE2.DAT", newer);
    auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getGeneration(), 2u);
}

TEST_F(RecoveryFilesystemTest, ACatalogueIsMatchedByIdSizeAndSignature)
{
    auto catalogue = fresh();
    add(*catalogue, u"a.txt", {{100, 4}});
    catalogue->ensurePersistence();
    const std::string before = readFile("FPMFILE1.DAT");

    // Same number, other signature: another disk.
    drive_->storage[440] ^= 0xFF;
    EXPECT_FALSE(load());
    drive_->storage[440] ^= 0xFF;
    auto other = std::make_shared<TestDrive>(2, 2048, 512);
    disks_->drives = {other};
    EXPECT_FALSE(load()) << "same number and signature, other size";
    EXPECT_EQ(readFile("FPMFILE1.DAT"), before) << "the files stay untouched";
    disks_->drives = {other, drive_};
    EXPECT_TRUE(load());
}

TEST_F(RecoveryFilesystemTest, ARewriteInPlaceEndsAtItsTrailer)
{
    auto catalogue = fresh();
    Fs::RecoveryExtentList extents;
    for (std::int64_t i = 0; i < 65; ++i)
        extents.push_back({100 + 2 * i, 1});
    add(*catalogue, u"a.txt", extents);
    catalogue->updatePersistence();
    catalogue->updatePersistence();
    catalogue->updatePersistence();
    const off_t wide = sizeOf("FPMFILE2.DAT");
    // The second sector moves next to the first: 64 ranges, 64 slots.
    catalogue->moveExtent(102, 101, 1);
    EXPECT_EQ(sizeOf("FPMFILE2.DAT"), wide - 64 * 16);
    auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getGeneration(), 4u);
    std::vector<std::uint8_t> out(2 * 512);
    loaded->getDirectoryEntry(0).readAt(0, out.data(), out.size());
    EXPECT_EQ(out[512], 102) << "the moved data, read from its new place";
    EXPECT_EQ(Fs::RecoveryFilesystem::getFileNameIndex(u"fpmfile2.dat"), 1);
    EXPECT_EQ(Fs::RecoveryFilesystem::getFileNameIndex(u"other.dat"), 0);
}

TEST_F(RecoveryFilesystemTest, PathsAreFoundWithoutRegardToCase)
{
    auto catalogue = fresh();
    FileDescriptor a(u"a.txt");
    FileDescriptor b(u"B.TXT");
    FileDescriptor old(u"x.txt");
    catalogue->addDirectoryEntry(a, u"Data\\Docs", false, u"", u"", 0, {{100, 1}}, 0);
    catalogue->addDirectoryEntry(b, u"DATA\\docs", true, u"Kept", u"b.txt", 0, {{200, 1}}, 0);
    catalogue->addDirectoryEntry(old, u"DataOld", false, u"", u"", 0, {{300, 1}}, 0);
    Fs::RecoveryPathManager paths(*catalogue, false);

    EXPECT_TRUE(paths.havePath(u"data\\DOCS"));
    EXPECT_FALSE(paths.haveDirectoryEntry(u"data\\DOCS"));
    EXPECT_TRUE(paths.haveDirectoryEntry(u"data\\docs\\b.txt"));
    EXPECT_EQ(paths.getEntryName(u"DATA\\DOCS"), u"Docs") << "spelled as the first entry spells it";
    EXPECT_EQ(paths.getEntryName(u"data\\docs\\b.txt"), u"b.txt") << "the entry's own name";
    using List = std::vector<std::u16string>;
    EXPECT_EQ(paths.getPartialPathMatches(u"DATA\\DOCS"),
              (List{u"Data\\Docs", u"Data\\Docs\\a.txt", u"DATA\\docs\\B.TXT"}));
    EXPECT_EQ(paths.getPartialPathMatches(u"DAT"), List{});
    EXPECT_EQ(paths.getPartialPathMatches(u"Data"),
              (List{u"Data", u"DataOld", u"DataOld\\x.txt", u"Data\\Docs", u"Data\\Docs\\a.txt", u"DATA\\docs\\B.TXT"}))
        << "also the paths that merely begin with the same letters, in code-unit order";
    EXPECT_EQ(paths.getPartialPathMatches(u"").front(), u"");
    EXPECT_EQ(paths.getPartialPathMatches(u"").size(), 7u);

    paths.deletePath(u"DATA\\DOCS\\A.TXT");
    EXPECT_EQ(catalogue->getDirectoryEntryCount(), 2u);
    EXPECT_EQ(paths.getDirectoryEntryIndex(u"data\\docs\\b.txt"), 0u);
    EXPECT_TRUE(paths.havePath(u"Data\\Docs")) << "the directory stays";

    Fs::RecoveryPathManager restored(*catalogue, true);
    EXPECT_TRUE(restored.haveDirectoryEntry(u"kept\\B.TXT"));
    EXPECT_FALSE(restored.havePath(u"DataOld")) << "no restore location, no path";

    // An entry lost behind the index's back.
    catalogue->deleteDirectoryEntry(1);
    paths.refreshPaths();
    EXPECT_FALSE(paths.havePath(u"DataOld\\x.txt"));
    EXPECT_EQ(paths.getDirectoryEntryIndex(u"data\\docs\\b.txt"), 0u);
}

TEST_F(RecoveryFilesystemTest, TheLaterOfTwoPathsThatDifferInCaseIsIndexed)
{
    auto catalogue = fresh();
    FileDescriptor first(u"same.txt");
    FileDescriptor second(u"SAME.TXT");
    catalogue->addDirectoryEntry(first, u"d", false, u"", u"", 0, {}, 0);
    catalogue->addDirectoryEntry(second, u"D", false, u"", u"", 0, {}, 0);
    Fs::RecoveryPathManager paths(*catalogue, false);
    EXPECT_EQ(paths.getDirectoryEntryIndex(u"d\\same.txt"), 1u);
}

// A catalogue is matched by the MBR signature, or by the GPT disk GUID as it
// lies at byte 56 of the header behind a protective MBR.
TEST_F(RecoveryFilesystemTest, TheDiskIsKnownByItsMbrSignatureOrItsGptDiskGuid)
{
    const std::uint8_t guid[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                   0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    std::array<std::uint8_t, 16> mbr{};
    std::memcpy(mbr.data(), drive_->storage.data() + 440, 4);
    std::array<std::uint8_t, 16> gpt{};
    std::memcpy(gpt.data(), guid, sizeof guid);
    struct Case {
        std::uint8_t type;
        bool header;
        const std::array<std::uint8_t, 16>& expected;
    };
    const Case cases[] = {{0x07, true, mbr}, {0xEE, false, mbr}, {0xEE, true, gpt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << (c.header ? " with a header" : ""));
        drive_->storage[450] = c.type;
        std::memset(drive_->storage.data() + 512, 0, 512);
        if (c.header) {
            std::memcpy(drive_->storage.data() + 512, "EFI PART", 8);
            std::memcpy(drive_->storage.data() + 512 + 56, guid, sizeof guid);
        }
        const Fs::RecoveryDiskIdentity identity = Fs::RecoveryDiskIdentity::of(*drive_);
        EXPECT_EQ(identity.totalSectors, 4096u);
        EXPECT_EQ(identity.signature, c.expected);
    }
}

} // namespace
} // namespace Tovra::Testing
