#include "NtfsMountVolume.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSObjectId.h"
#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSQuotaDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointId.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSSecurityDatabase.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Filesystem/Ntfs/NTFSSid.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

using namespace Tovra::Filesystem;
using namespace NtfsTest;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;

namespace {

constexpr std::uint32_t kReparseTag = 0x80000099;

// A mounted volume with cluster and index servers, the databases opened on demand.
struct NtfsMetadataDatabaseVolume {
    explicit NtfsMetadataDatabaseVolume(const std::string& image) : loaded(image, true)
    {
        if (!loaded.ok)
            return;
        clusters = std::make_shared<NTFSBitmapClusterServer>(loaded.volume.getStreamServer());
        ok = clusters->detect();
        loaded.volume.setClusterServer(clusters);
        loaded.volume.setIndexServer(
            std::make_shared<NTFSIndexServer>(&loaded.volume, loaded.volume.getStreamServer()));
    }
    ~NtfsMetadataDatabaseVolume()
    {
        loaded.volume.setIndexServer(nullptr);
        loaded.volume.setClusterServer(nullptr);
    }
    void flush()
    {
        loaded.volume.flush();
        ASSERT_TRUE(clusters->flush());
    }
    NTFSFilesystem& fs() { return loaded.volume; }
    NTFSStreamServer& streams() { return *loaded.volume.getStreamServer(); }
    std::uint32_t securityIdOf(std::uint64_t record)
    {
        auto handle = streams().getStreamHandle(record, 0x10, u"");
        std::uint8_t value[72] = {};
        EXPECT_EQ(handle.getAttribute()->readAt(0, value, 72, true), 72u);
        return loadLittleEndian32(value + 52);
    }
    LoadedVolume loaded;
    std::shared_ptr<NTFSClusterServer> clusters;
    bool ok = false;
};

class NtfsDatabases : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfs-3g") != 0 || run("command -v fusermount") != 0 ||
            run("command -v ntfssecaudit") != 0 || run("command -v setfattr") != 0)
            GTEST_SKIP() << "ntfs-3g, ntfssecaudit and setfattr are needed";
        ASSERT_TRUE(makeNtfs(image_, 6));
        const std::string mount = folder_ / "m";
        std::filesystem::create_directory(mount);
        ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
        if (run("ntfs-3g '" + image_ + "' '" + mount + "'") != 0)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here";
        const std::string m = "'" + mount + "'";
        const bool filled =
            run("cd " + m +
                " && mkdir d && echo a > a.txt && echo b > d/b.txt && for f in o1 o2 r1 r2; do echo $f > $f; done"
                " && setfattr -n system.ntfs_object_id -v 0x00112233445566778899aabbccddeeff o1"
                " && setfattr -n system.ntfs_object_id -v 0x0102030405060708090a0b0c0d0e0f10"
                "2122232425262728292a2b2c2d2e2f30313233343536373839303132333435363738393a3b3c3d3e3f40 o2"
                " && setfattr -n system.ntfs_reparse_data -v 0x9900008004000000aabbccdd r1"
                " && setfattr -n system.ntfs_reparse_data -v 0x9900008004000000eeff0011 r2") == 0;
        ASSERT_EQ(run("fusermount -u " + m), 0);
        ASSERT_TRUE(filled);
    }
    std::uint64_t inode(const std::string& path)
    {
        std::smatch m;
        const std::string text = output("ntfsinfo -F '" + path + "' '" + image_ + "'");
        return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }
    std::vector<std::uint8_t> auditedDescriptor(const std::string& path)
    {
        return NtfsTest::auditedDescriptor(image_, path);
    }
    bool toolsAccept()
    {
        const std::string audit = output("ntfssecaudit -a '" + image_ + "' 2>&1");
        EXPECT_NE(audit.find("No errors were found"), std::string::npos) << audit;
        EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0);
        return audit.find("No errors were found") != std::string::npos;
    }
    Folder folder_;
    std::string image_ = folder_ / "volume.img";
};

NTFSGuid ntfsMetadataDatabaseGuid(std::uint8_t first, std::uint8_t step)
{
    NTFSGuid id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(first + step * i);
    return id;
}

} // namespace

TEST(NtfsSecurityDatabaseRules, HashAndPlacement)
{
    const std::vector<std::uint8_t> one{1, 0, 0, 0}, two{1, 0, 0, 0, 1, 0, 0, 0}, tail{1, 0, 0, 0, 2};
    EXPECT_EQ(NTFSSecurityDatabase::calculateHash(nullptr, 0), 0u);
    EXPECT_EQ(NTFSSecurityDatabase::calculateHash(one.data(), 4), 1u);
    EXPECT_EQ(NTFSSecurityDatabase::calculateHash(two.data(), 8), 9u);
    EXPECT_EQ(NTFSSecurityDatabase::calculateHash(tail.data(), 5), 1u);
    struct Case {
        std::uint64_t offset, length;
        bool usable;
    };
    const Case cases[] = {{0, 124, true},         {0x3FF80, 0x100, false}, {0x3FF00, 0x100, false},
                          {0x3FEF0, 0x100, true}, {0x40000, 20, false},    {0x80000, 124, true},
                          {0xBFFF0, 20, false}};
    for (const auto& c : cases)
        EXPECT_EQ(NTFSSecurityDatabase::isUsableOffset(c.offset, c.length), c.usable) << std::hex << c.offset;
}

TEST_F(NtfsDatabases, StoredDescriptorsAreWhatNtfs3gShows)
{
    NtfsMetadataDatabaseVolume volume(image_);
    ASSERT_TRUE(volume.ok);
    NTFSSecurityDatabase* database = volume.fs().getSecurityDatabase();
    ASSERT_TRUE(database);
    const auto [lowest, highest] = database->getSecurityIdRange();
    EXPECT_EQ(lowest, 0x100u);
    // mkntfs gives the system files security ids; ntfs-3g gives its files descriptor attributes.
    for (const auto& [path, record] :
         std::map<std::string, std::uint64_t>{{"/$MFTMirr", 1}, {"/$Secure", 9}, {"/$UpCase", 10}}) {
        SCOPED_TRACE(path);
        const std::uint32_t id = volume.securityIdOf(record);
        EXPECT_GE(id, lowest);
        EXPECT_LE(id, highest);
        std::vector<std::uint8_t> entry;
        ASSERT_TRUE(database->getDescriptorById(id, entry));
        const std::vector<std::uint8_t> stored(entry.begin() + 20, entry.end());
        const auto audited = auditedDescriptor(path);
        ASSERT_GE(audited.size(), 20u);
        EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + std::min(stored.size(), audited.size())),
                  audited);
        EXPECT_EQ(NTFSSecurityDatabase::calculateHash(stored.data(), static_cast<std::uint32_t>(stored.size())),
                  loadLittleEndian32(entry.data()));
        // The same bytes give the same id and add nothing.
        const std::uint64_t append = database->getAppendOffset();
        std::uint32_t again = 0;
        ASSERT_TRUE(
            database->getSecurityIdForDescriptor(stored.data(), static_cast<std::uint32_t>(stored.size()), again));
        EXPECT_EQ(again, id);
        EXPECT_EQ(database->getAppendOffset(), append);
    }
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(database->getDescriptorById(highest + 100, none));
    std::vector<std::uint8_t> canned;
    EXPECT_TRUE(database->buildDefaultDescriptor(0xFFFF, canned));
    EXPECT_FALSE(database->buildDefaultDescriptor(300, canned));
}

TEST_F(NtfsDatabases, NewDescriptorsGetNewIdsTheToolsAccept)
{
    std::uint32_t fileId = 0, dirId = 0, highest = 0;
    std::vector<std::uint8_t> fileDescriptor;
    {
        NtfsMetadataDatabaseVolume volume(image_);
        ASSERT_TRUE(volume.ok);
        NTFSSecurityDatabase* database = volume.fs().getSecurityDatabase();
        ASSERT_TRUE(database);
        highest = database->getSecurityIdRange().second;
        const auto& parent = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindowsXP);
        fileDescriptor = NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), false);
        const auto dirDescriptor = NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), true);
        const std::uint64_t append = database->getAppendOffset();
        ASSERT_TRUE(database->getSecurityIdForDescriptor(fileDescriptor.data(),
                                                         static_cast<std::uint32_t>(fileDescriptor.size()), fileId));
        EXPECT_EQ(fileId, highest + 1);
        EXPECT_EQ(database->getAppendOffset(), append + ((fileDescriptor.size() + 20 + 15) & ~std::size_t{15}));
        ASSERT_TRUE(database->getSecurityIdForDescriptor(dirDescriptor.data(),
                                                         static_cast<std::uint32_t>(dirDescriptor.size()), dirId));
        EXPECT_EQ(dirId, highest + 2);
        std::uint32_t again = 0;
        ASSERT_TRUE(database->getSecurityIdForDescriptor(fileDescriptor.data(),
                                                         static_cast<std::uint32_t>(fileDescriptor.size()), again));
        EXPECT_EQ(again, fileId);
        // The mirror block holds the same entry.
        std::vector<std::uint8_t> entry, mirror(fileDescriptor.size() + 20);
        ASSERT_TRUE(database->getDescriptorById(fileId, entry));
        const std::uint64_t offset = loadLittleEndian64(entry.data() + 8);
        auto sds = database->getSdsStream().getAttribute();
        ASSERT_EQ(sds->readAt(offset + 0x40000, mirror.data(), mirror.size(), true), mirror.size());
        EXPECT_EQ(mirror, entry);
        volume.flush();
    }
    EXPECT_TRUE(toolsAccept());
    NtfsMetadataDatabaseVolume volume(image_);
    ASSERT_TRUE(volume.ok);
    NTFSSecurityDatabase* database = volume.fs().getSecurityDatabase();
    ASSERT_TRUE(database);
    EXPECT_EQ(database->getSecurityIdRange().second, highest + 2);
    std::vector<std::uint8_t> entry;
    ASSERT_TRUE(database->getDescriptorById(fileId, entry));
    EXPECT_EQ(std::vector<std::uint8_t>(entry.begin() + 20, entry.end()), fileDescriptor);
}

TEST_F(NtfsDatabases, RefusedSdhEntryTakesTheSiiEntryBack)
{
    NtfsMetadataDatabaseVolume volume(image_);
    ASSERT_TRUE(volume.ok);
    NTFSSecurityDatabase* database = volume.fs().getSecurityDatabase();
    ASSERT_TRUE(database);
    const auto& canned = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindows2000);
    std::uint32_t id = 0;
    ASSERT_TRUE(database->getSecurityIdForDescriptor(canned.data(), static_cast<std::uint32_t>(canned.size()), id));
    // $SII loses the id while $SDH keeps it: adding it again is refused by $SDH.
    ASSERT_TRUE(database->removeSiiEntry(id));
    std::vector<std::uint8_t> entry(20 + canned.size());
    NTFSSdsEntryHeader{NTFSSecurityDatabase::calculateHash(canned.data(), static_cast<std::uint32_t>(canned.size())),
                       id, 0, static_cast<std::uint32_t>(entry.size())}
        .store(entry.data());
    std::copy(canned.begin(), canned.end(), entry.begin() + 20);
    EXPECT_FALSE(database->addDescriptor(id, entry));
    EXPECT_FALSE(database->hasSecurityId(id));
    // New ids are still handed out.
    const auto& other = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindowsXP);
    std::uint32_t next = 0;
    ASSERT_TRUE(database->getSecurityIdForDescriptor(other.data(), static_cast<std::uint32_t>(other.size()), next));
    EXPECT_EQ(next, id + 1);
    EXPECT_TRUE(database->hasSecurityId(next));
}

TEST_F(NtfsDatabases, ReplacedSidInEveryStoredDescriptor)
{
    const auto oldSid = NTFSSid::fromString(std::string("S-1-5-32-544"));
    const auto newSid = NTFSSid::fromString(std::string("S-1-5-32-545"));
    {
        NtfsMetadataDatabaseVolume volume(image_);
        ASSERT_TRUE(volume.ok);
        NTFSSecurityDatabase* database = volume.fs().getSecurityDatabase();
        ASSERT_TRUE(database);
        std::vector<std::uint8_t> before;
        ASSERT_TRUE(database->getDescriptorById(volume.securityIdOf(1), before));
        EXPECT_GT(database->replaceSid(*oldSid, *newSid), 0u);
        EXPECT_EQ(database->replaceSid(*oldSid, *newSid), 0u);
        std::vector<std::uint8_t> after;
        ASSERT_TRUE(database->getDescriptorById(volume.securityIdOf(1), after));
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(loadLittleEndian64(after.data() + 4), loadLittleEndian64(before.data() + 4));
        NTFSSecurityDescriptor d(after.data() + 20, after.size() - 20);
        ASSERT_TRUE(d.parse());
        EXPECT_EQ(d.getOwner()->toString(), "S-1-5-32-545");
        NTFSQuotaDatabase* quota = volume.fs().getQuotaDatabase();
        ASSERT_TRUE(quota);
        EXPECT_TRUE(quota->replaceSid(*oldSid, *newSid));
        volume.flush();
    }
    EXPECT_TRUE(toolsAccept());
    const std::string audit = output("ntfssecaudit -v '" + image_ + "' '/$MFTMirr' 2>&1");
    EXPECT_NE(audit.find("Windows owner S-1-5-32-545"), std::string::npos) << audit;
    // The quota file lists the owner under the new SID with its old owner id.
    NtfsMetadataDatabaseVolume volume(image_);
    ASSERT_TRUE(volume.ok);
    NTFSQuotaDatabase* quota = volume.fs().getQuotaDatabase();
    ASSERT_TRUE(quota);
    const auto& owners = quota->getOwnerIndex();
    auto cursor = owners->getCursor(owners);
    std::vector<std::string> keys;
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        NTFSQuotaDatabase::ownerIdOf(*entry);
        keys.push_back(NTFSSid(entry->getKey(), entry->getKeyLength()).toString());
    }
    EXPECT_NE(std::find(keys.begin(), keys.end(), "S-1-5-32-545"), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "S-1-5-32-544"), keys.end());
}

TEST_F(NtfsDatabases, ObjectIdsAndReparsePointsAreListed)
{
    NtfsMetadataDatabaseVolume volume(image_);
    ASSERT_TRUE(volume.ok);
    NTFSObjectIdDatabase* ids = volume.fs().getObjectIdDatabase();
    NTFSReparsePointDatabase* reparse = volume.fs().getReparsePointDatabase();
    ASSERT_TRUE(ids);
    ASSERT_TRUE(reparse);
    const NTFSGuid first = ntfsMetadataDatabaseGuid(0x00, 0x11), second = ntfsMetadataDatabaseGuid(0x01, 0x01);
    const std::uint64_t o1 = volume.streams().getCollection(inode("/o1"))->getBaseFileReference();
    const std::uint64_t o2 = volume.streams().getCollection(inode("/o2"))->getBaseFileReference();
    EXPECT_EQ(ids->getFileReferenceForGuid(first), o1);
    EXPECT_EQ(ids->getFileReferenceForGuid(second), o2);
    EXPECT_EQ(ids->getFileReferenceForGuid(ntfsMetadataDatabaseGuid(9, 9)), NTFSObjectIdDatabase::kNoFile);
    // The birth ids ntfs-3g stored follow the file reference.
    {
        auto cursor = ids->getIndex()->getCursor(ids->getIndex());
        std::vector<std::uint8_t> key(32, 0);
        Tovra::Core::storeLittleEndian16(key.data() + 8, 32);
        Tovra::Core::storeLittleEndian16(key.data() + 10, 16);
        std::copy(second.begin(), second.end(), key.begin() + 16);
        auto entry = cursor->findEntryEQ(key.data());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->getData()[8], 0x21);
    }
    // The file's own object id.
    auto file = volume.streams().getCollection(inode("/o2"));
    ASSERT_TRUE(file->getObjectId());
    EXPECT_EQ(file->getObjectId()->getObjectId(), second);
    EXPECT_TRUE(file->getObjectId()->commit());
    EXPECT_FALSE(volume.streams().getCollection(inode("/a.txt"))->getObjectId());

    // An id listed once; another file's id is left alone.
    std::uint8_t value[64] = {};
    std::copy(first.begin(), first.end(), value);
    EXPECT_FALSE(ids->addObjectId(value, 12345));
    EXPECT_EQ(ids->getFileReferenceForGuid(first), o1);
    EXPECT_FALSE(ids->removeObjectId(first, o2 & 0xFFFFFFFFFFFF));
    EXPECT_EQ(ids->getFileReferenceForGuid(first), o1);

    const std::uint64_t r1 = volume.streams().getCollection(inode("/r1"))->getBaseFileReference();
    const std::uint64_t r2 = volume.streams().getCollection(inode("/r2"))->getBaseFileReference();
    std::vector<std::pair<std::uint32_t, std::uint64_t>> listed;
    auto cursor = reparse->getIndex()->getCursor(reparse->getIndex());
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
        listed.emplace_back(loadLittleEndian32(entry->getKey()), loadLittleEndian64(entry->getKey() + 4));
    cursor.reset();
    EXPECT_EQ(listed, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{kReparseTag, r1}, {kReparseTag, r2}}));
    EXPECT_FALSE(reparse->addReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r1)));
    EXPECT_FALSE(reparse->removeReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r1 + (1ull << 48))));
    EXPECT_FALSE(reparse->removeReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag + 1, r1)));

    // A new sequence number re-points the file's entry at its next commit, once.
    auto owner = volume.streams().getCollection(inode("/o1"));
    auto objectId = owner->getObjectId();
    ASSERT_TRUE(objectId);
    auto base = volume.streams().getMFTRecordHandle(inode("/o1"));
    base->setSequenceNumber(static_cast<std::uint16_t>(base->getSequenceNumber() + 1));
    EXPECT_TRUE(objectId->commit());
    EXPECT_EQ(ids->getFileReferenceForGuid(first), o1 + (1ull << 48));
    ASSERT_TRUE(ids->updateFileReferenceForObjectId(first, 77));
    EXPECT_TRUE(objectId->commit());
    EXPECT_EQ(ids->getFileReferenceForGuid(first), 77u);

    // Merging another object-id file copies only the ids not listed yet.
    {
        NTFSIndexHandle made = volume.fs().getIndexServer()->createComplexIndexAt(
            inode("/$Extend/$Reparse"), u"$O", NTFSObjectIdDatabase::kComparatorRule, 0);
        ASSERT_TRUE(made);
        NTFSObjectIdDatabase other(&volume.fs());
        ASSERT_TRUE(other.detect(u"$Reparse"));
        std::uint8_t value[64] = {};
        const NTFSGuid fresh = ntfsMetadataDatabaseGuid(0x40, 3);
        std::copy(fresh.begin(), fresh.end(), value);
        ASSERT_TRUE(other.addObjectId(value, 1234));
        std::copy(second.begin(), second.end(), value);
        ASSERT_TRUE(other.addObjectId(value, 4321));
        EXPECT_FALSE(ids->mergeDatabase(u"$Missing"));
        EXPECT_TRUE(ids->mergeDatabase(u"$Reparse"));
        EXPECT_EQ(ids->getFileReferenceForGuid(fresh), 1234u);
        EXPECT_EQ(ids->getFileReferenceForGuid(second), o2);
        EXPECT_TRUE(ids->removeObjectId(fresh, 1234));
    }

    // A deleted file leaves both databases when it is marked.
    ASSERT_TRUE(volume.streams().deleteCollection(inode("/o2")));
    EXPECT_EQ(ids->getFileReferenceForGuid(second), NTFSObjectIdDatabase::kNoFile);
    ASSERT_TRUE(volume.streams().deleteCollection(inode("/r2")));
    EXPECT_FALSE(reparse->removeReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r2)));
    EXPECT_TRUE(reparse->removeReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r1)));
}

TEST_F(NtfsDatabases, DeletedIdsAndReparsePointsLeaveTheirDatabases)
{
    const NTFSGuid first = ntfsMetadataDatabaseGuid(0x00, 0x11), second = ntfsMetadataDatabaseGuid(0x01, 0x01);
    const std::uint64_t o1 = inode("/o1"), r1 = inode("/r1");
    {
        NtfsMetadataDatabaseVolume volume(image_);
        ASSERT_TRUE(volume.ok);
        {
            auto file = volume.streams().getCollection(o1);
            ASSERT_TRUE(file->getObjectId());
            ASSERT_TRUE(file->deleteAttribute(0x40, u""));
            EXPECT_FALSE(file->getObjectId());
            ASSERT_TRUE(volume.streams().getCollection(r1)->deleteAttribute(0xC0, u""));
        }
        NTFSObjectIdDatabase* ids = volume.fs().getObjectIdDatabase();
        ASSERT_TRUE(ids);
        EXPECT_EQ(ids->getFileReferenceForGuid(first), NTFSObjectIdDatabase::kNoFile);
        EXPECT_NE(ids->getFileReferenceForGuid(second), NTFSObjectIdDatabase::kNoFile);
        // Added again by hand, removed by record number whatever the sequence number.
        std::uint8_t value[64] = {};
        std::copy(first.begin(), first.end(), value);
        ASSERT_TRUE(ids->addObjectId(value, o1 | (7ull << 48)));
        EXPECT_TRUE(ids->updateFileReferenceForObjectId(first, o1 | (9ull << 48)));
        EXPECT_EQ(ids->getFileReferenceForGuid(first), o1 | (9ull << 48));
        EXPECT_TRUE(ids->removeObjectId(first, o1));
        EXPECT_FALSE(ids->updateFileReferenceForObjectId(first, o1));
        NTFSReparsePointDatabase* reparse = volume.fs().getReparsePointDatabase();
        ASSERT_TRUE(reparse);
        const std::uint64_t r2 = volume.streams().getCollection(inode("/r2"))->getBaseFileReference();
        EXPECT_TRUE(reparse->removeReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r2)));
        EXPECT_TRUE(reparse->addReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r2)));
        // The same through the file's own key.
        auto file = volume.streams().getCollection(inode("/r2"));
        const auto key = file->getReparsePointId();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->getReparseTag(), kReparseTag);
        EXPECT_EQ(key->getFileReference(), r2);
        EXPECT_TRUE(key->removeFromDatabase());
        EXPECT_FALSE(key->removeFromDatabase());
        EXPECT_TRUE(reparse->addReparseId(NTFSReparsePointDatabase::makeKey(kReparseTag, r2)));
        volume.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0);
    EXPECT_EQ(output("ntfsinfo -F /o1 '" + image_ + "'").find("$OBJECT_ID"), std::string::npos);
    EXPECT_EQ(output("ntfsinfo -F /r1 '" + image_ + "'").find("$REPARSE_POINT (0xc0)"), std::string::npos);
    const std::string mount = folder_ / "m";
    ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
    ASSERT_EQ(run("ntfs-3g -o ro '" + image_ + "' '" + mount + "'"), 0);
    const std::string ids = output("getfattr -h -e hex -n system.ntfs_object_id '" + mount + "/o2' 2>&1");
    const std::string gone = output("getfattr -h -e hex -n system.ntfs_object_id '" + mount + "/o1' 2>&1");
    run("fusermount -u '" + mount + "'");
    EXPECT_NE(ids.find("0x0102030405060708090a0b0c0d0e0f10"), std::string::npos) << ids;
    EXPECT_EQ(gone.find("0x0011"), std::string::npos) << gone;
}

TEST(NtfsExtendEntries, DamagedEntriesAreBadData)
{
    const auto make = [](std::uint16_t keyLength, const std::vector<std::uint8_t>& key, std::uint16_t dataLength,
                         const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(keyLength, dataLength));
        EXPECT_TRUE(NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), key.data(), keyLength,
                                                                 data.data(), dataLength));
        return entry;
    };
    auto sid = NTFSSid::fromString(std::string("S-1-5-32-544"));
    std::vector<std::uint8_t> sidBytes(sid->getLength());
    sid->write(sidBytes.data(), sidBytes.size());
    std::vector<std::uint8_t> record(64, 0);
    std::copy(sidBytes.begin(), sidBytes.end(), record.begin() + 48);
    const std::vector<std::uint8_t> owner{1, 0, 0, 0};
    {
        auto bytes = make(4, owner, 64, record);
        EXPECT_EQ(NTFSQuotaDatabase::viewQuotaRecordSid(NTFSIndexEntry(bytes.data()))->toString(), "S-1-5-32-544");
        auto defaults = make(4, owner, 48, record);
        EXPECT_FALSE(NTFSQuotaDatabase::viewQuotaRecordSid(NTFSIndexEntry(defaults.data()))->isValid());
    }
    struct Case {
        const char* what;
        std::uint16_t dataLength;
        std::size_t offset;
        std::uint8_t value;
    };
    const Case quotaCases[] = {
        {"record shorter than its fixed part", 40, 0, 0},
        {"SID count past the record", 64, 49, 5},
        {"SID revision 0", 64, 48, 0},
        {"slack after the SID", 64 + 8, 0, 0},
    };
    for (const auto& c : quotaCases) {
        SCOPED_TRACE(c.what);
        auto data = record;
        data.resize(80, 0);
        if (c.offset)
            data[c.offset] = c.value;
        else if (c.what[0] == 'S')
            data[48] = 0;
        auto bytes = make(4, owner, c.dataLength, data);
        EXPECT_THROW(NTFSQuotaDatabase::viewQuotaRecordSid(NTFSIndexEntry(bytes.data())), XNTFSBadDataError);
    }
    // A data offset past the entry, in $Q, $O of $Quota and $O of $ObjId.
    auto bytes = make(4, owner, 64, record);
    Tovra::Core::storeLittleEndian16(bytes.data(), 0x100);
    EXPECT_THROW(NTFSQuotaDatabase::viewQuotaRecordSid(NTFSIndexEntry(bytes.data())), XNTFSBadDataError);
    auto ownerEntry = make(static_cast<std::uint16_t>(sidBytes.size()), sidBytes, 4, owner);
    EXPECT_EQ(NTFSQuotaDatabase::ownerIdOf(NTFSIndexEntry(ownerEntry.data())), 1u);
    auto shortKey = make(static_cast<std::uint16_t>(sidBytes.size() - 4), sidBytes, 4, owner);
    EXPECT_THROW(NTFSQuotaDatabase::ownerIdOf(NTFSIndexEntry(shortKey.data())), XNTFSBadDataError);
    auto noOwner = make(static_cast<std::uint16_t>(sidBytes.size()), sidBytes, 2, owner);
    EXPECT_THROW(NTFSQuotaDatabase::ownerIdOf(NTFSIndexEntry(noOwner.data())), XNTFSBadDataError);
    const std::vector<std::uint8_t> id(16, 7), reference(56, 1);
    auto objectEntry = make(16, id, 56, reference);
    EXPECT_EQ(NTFSObjectIdDatabase::fileReferenceOf(NTFSIndexEntry(objectEntry.data())), 0x0101010101010101u);
    auto shortObject = make(16, id, 8, reference);
    EXPECT_THROW(NTFSObjectIdDatabase::fileReferenceOf(NTFSIndexEntry(shortObject.data())), XNTFSBadDataError);
    // A reparse value shorter than its tag.
    const std::uint8_t value[8] = {0x99, 0, 0, 0x80, 0, 0, 0, 0};
    EXPECT_THROW(NTFSReparsePointDatabase::makeKey(value, 3, 5), XNTFSBadDataError);
    EXPECT_EQ(loadLittleEndian32(NTFSReparsePointDatabase::makeKey(value, 4, 5).data()), 0u);
    EXPECT_EQ(loadLittleEndian32(NTFSReparsePointDatabase::makeKey(value, 8, 5).data()), kReparseTag);
}

TEST_F(NtfsDatabases, AnEmptyObjectIdGetsANewIdRegisteredAtFlush)
{
    const std::uint64_t record = inode("/a.txt");
    NTFSGuid id{};
    {
        NtfsMetadataDatabaseVolume volume(image_);
        ASSERT_TRUE(volume.ok);
        ASSERT_TRUE(volume.streams().createNewStreamHandle(record, 0x40, u"", 0, 0).hasAttribute());
        auto file = volume.streams().getCollection(record);
        auto objectId = file->getObjectId();
        ASSERT_TRUE(objectId);
        id = objectId->getObjectId();
        EXPECT_NE(loadLittleEndian64(id.data()), 0u);
        EXPECT_NE(loadLittleEndian64(id.data() + 8), 0u);
        EXPECT_TRUE(objectId->isRegistrationPending());
        ASSERT_TRUE(file->flush());
        EXPECT_FALSE(objectId->isRegistrationPending());
        EXPECT_EQ(volume.fs().getObjectIdDatabase()->getFileReferenceForGuid(id), file->getBaseFileReference());
        objectId.reset();
        file = NTFSFileHandle();
        volume.flush();
    }
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0);
    const std::string mount = folder_ / "m";
    ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
    ASSERT_EQ(run("ntfs-3g -o ro '" + image_ + "' '" + mount + "'"), 0);
    const std::string shown = output("getfattr -h -e hex -n system.ntfs_object_id '" + mount + "/a.txt' 2>&1");
    run("fusermount -u '" + mount + "'");
    std::string hex = "0x";
    for (std::uint8_t b : id) {
        const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_NE(shown.find(hex), std::string::npos) << shown;
}

TEST_F(NtfsDatabases, EntriesNeverCrossADataBlock)
{
    // Descriptors of about 60,000 bytes: the fifth does not fit the first data block.
    const auto large = [](std::uint32_t mask) {
        const auto system = NTFSSid::fromString(std::string("S-1-5-18"));
        std::vector<std::uint8_t> bytes(20 + 12 + 12 + 8 + 20 * 3000, 0);
        bytes[0] = 1;
        Tovra::Core::storeLittleEndian16(bytes.data() + 2, 0x8004);
        Tovra::Core::storeLittleEndian32(bytes.data() + 4, 20);
        Tovra::Core::storeLittleEndian32(bytes.data() + 8, 32);
        Tovra::Core::storeLittleEndian32(bytes.data() + 16, 44);
        system->write(bytes.data() + 20, 12);
        system->write(bytes.data() + 32, 12);
        std::uint8_t* acl = bytes.data() + 44;
        acl[0] = 2;
        Tovra::Core::storeLittleEndian16(acl + 2, static_cast<std::uint16_t>(8 + 20 * 3000));
        Tovra::Core::storeLittleEndian16(acl + 4, 3000);
        for (std::size_t i = 0; i < 3000; ++i) {
            std::uint8_t* ace = acl + 8 + 20 * i;
            Tovra::Core::storeLittleEndian16(ace + 2, 20);
            Tovra::Core::storeLittleEndian32(ace + 4, mask + static_cast<std::uint32_t>(i));
            system->write(ace + 8, 12);
        }
        return bytes;
    };
    std::vector<std::uint64_t> offsets;
    {
        NtfsMetadataDatabaseVolume volume(image_);
        ASSERT_TRUE(volume.ok);
        NTFSSecurityDatabase* database = volume.fs().getSecurityDatabase();
        ASSERT_TRUE(database);
        for (std::uint32_t n = 0; n < 5; ++n) {
            const auto descriptor = large(n << 16);
            std::uint32_t id = 0;
            ASSERT_TRUE(database->getSecurityIdForDescriptor(descriptor.data(),
                                                             static_cast<std::uint32_t>(descriptor.size()), id));
            std::vector<std::uint8_t> entry;
            ASSERT_TRUE(database->getDescriptorById(id, entry));
            offsets.push_back(loadLittleEndian64(entry.data() + 8));
            EXPECT_TRUE(NTFSSecurityDatabase::isUsableOffset(offsets.back(), entry.size()));
        }
        EXPECT_LT(offsets[3], 0x40000u);
        EXPECT_EQ(offsets[4], 0x80000u);
        // The mirror of the skipped end of the first data block is zero.
        auto sds = database->getSdsStream().getAttribute();
        std::vector<std::uint8_t> gap(0x40000 - 0x3C000);
        ASSERT_EQ(sds->readAt(0x7C000, gap.data(), gap.size(), true), gap.size());
        const std::uint64_t end = offsets[3] + 20 + large(0).size();
        ASSERT_LT(end, 0x3C000u);
        EXPECT_EQ(gap, std::vector<std::uint8_t>(gap.size(), 0));
        volume.flush();
    }
    EXPECT_TRUE(toolsAccept());
}
