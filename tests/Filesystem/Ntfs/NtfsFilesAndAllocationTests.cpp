#include "FilesystemTestSupport.h"
#include "TestSupport/NtfsImageFiles.h"

#include "Core/ByteOrder.h"
#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeList.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"
#include "Filesystem/Ntfs/NTFSCompressedAttribute.h"
#include "Filesystem/Ntfs/NTFSCompressionBuffer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTBitmap.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStreamProxy.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <regex>
#include <set>

using namespace Tovra::Filesystem;
using namespace NtfsTest;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian64;

namespace {

std::vector<std::uint8_t> ntfsFilesAndAllocationReadFile(const std::string& path)
{
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The bytes ntfscat gives of an attribute.
std::vector<std::uint8_t> ntfscat(const std::string& image, const std::string& arguments, const std::string& scratch)
{
    const std::string line =
        "PATH=/usr/sbin:$PATH ntfscat -f " + arguments + " '" + image + "' > '" + scratch + "' 2>/dev/null";
    if (std::system(line.c_str()) != 0)
        return {};
    return ntfsFilesAndAllocationReadFile(scratch);
}

std::vector<std::uint8_t> bootSectorOf(std::uint16_t sector, std::uint8_t perCluster)
{
    std::vector<std::uint8_t> b(512);
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    storeLittleEndian16(b.data() + 11, sector);
    b[13] = perCluster;
    storeLittleEndian64(b.data() + 40, 20000);
    storeLittleEndian64(b.data() + 48, 4);
    storeLittleEndian64(b.data() + 56, 100);
    b[64] = 0xF6;
    b[68] = 1;
    storeLittleEndian16(b.data() + 510, 0xAA55);
    return b;
}

struct NtfsFilesAndAllocationMemoryVolume {
    NtfsFilesAndAllocationMemoryVolume() : volume(nullptr, 0x0300), server(&volume)
    {
        volume.initialiseFilesystemConstants(bootSectorOf(512, 2).data());
    }
    NTFSFilesystem volume;
    NTFSStreamServer server;
};

struct NtfsFilesAndAllocationVolume {
    explicit NtfsFilesAndAllocationVolume(const std::string& image)
        : device(std::make_shared<FileDevice>(image)), node(std::make_shared<FileVolume>(device)), volume(node, 0x0300),
          server(&volume)
    {
        std::vector<std::uint8_t> boot(512);
        device->read(0, 1, boot.data());
        ok = volume.initialiseFilesystemConstants(boot.data());
        FilesystemStatus status;
        volume.promoteReadOnlyToReadWrite(status);
        ok = ok && server.detect();
    }
    // The cluster server holds records of the stream server: it goes first.
    ~NtfsFilesAndAllocationVolume() { volume.setClusterServer(nullptr); }
    // $Bitmap as the volume's cluster allocator; empty when it does not load.
    std::shared_ptr<NTFSClusterServer> attachClusterServer()
    {
        auto clusters = std::make_shared<NTFSBitmapClusterServer>(&server);
        if (!clusters->detect())
            return nullptr;
        volume.setClusterServer(clusters);
        return clusters;
    }
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> node;
    NTFSFilesystem volume;
    NTFSStreamServer server;
    bool ok = false;
};

// The record's ranges as they parse again from its bytes.
std::vector<std::pair<std::uint32_t, std::u16string>>
ntfsFilesAndAllocationReparsed(NTFSMFTRecord& record, NtfsFilesAndAllocationMemoryVolume& m)
{
    NTFSMFTRecord copy(&m.server, record.getRecordNumber() + 1000);
    EXPECT_TRUE(copy.set(record.getBuffer()));
    EXPECT_FALSE(copy.isRecordBaad());
    std::vector<std::pair<std::uint32_t, std::u16string>> out;
    for (const auto& range : copy.getRanges())
        out.emplace_back(range->getType(), range->getName());
    return out;
}

std::vector<std::uint8_t> ntfsFilesAndAllocationFileNameValue(const std::u16string& name)
{
    std::vector<std::uint8_t> v(66 + 2 * name.size());
    v[64] = static_cast<std::uint8_t>(name.size());
    std::memcpy(v.data() + 66, name.data(), 2 * name.size());
    return v;
}

} // namespace

TEST(NtfsNotifyPtr, OwnerHearsEveryCountAndTheLastReleaseDeletes)
{
    struct Counted {
        explicit Counted(int* deaths) : deaths_(deaths) {}
        ~Counted() { ++*deaths_; }
        int* deaths_;
    };
    struct Owner : Tovra::Core::NotifiedObject<Counted> {
        void notifyDecrement(Counted*, std::uint32_t count) override { heard.push_back(-static_cast<int>(count)); }
        void notifyIncrement(Counted*, std::uint32_t count) override { heard.push_back(static_cast<int>(count)); }
        std::vector<int> heard;
    } owner;
    int deaths = 0;
    {
        Tovra::Core::NotifyPtr<Counted> a(new Counted(&deaths), &owner);
        auto b = a;
        auto c = b;
        EXPECT_EQ(a.useCount(), 3u);
        EXPECT_TRUE(a == c);
        c = a; // the same object: no change
        b.setOwner(nullptr);
        c.reset();
        EXPECT_EQ(a.useCount(), 2u);
        b.setOwner(&owner);
    }
    EXPECT_EQ(owner.heard, (std::vector<int>{2, 3, -1, 0}));
    EXPECT_EQ(deaths, 1);
}

TEST(NtfsAttributePlacement, AttributesGoInOrderAndShiftTheirSuccessors)
{
    NtfsFilesAndAllocationMemoryVolume m;
    NTFSMFTRecord record(&m.server, 40);
    ASSERT_TRUE(record.initialise());
    const std::uint8_t info[72] = {};
    const std::uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(record.createResidentAttribute(0x80, u"", data, 10, 0));
    ASSERT_TRUE(record.createResidentAttribute(0x10, u"", info, 72, 0));
    const auto second = ntfsFilesAndAllocationFileNameValue(u"b");
    const auto first = ntfsFilesAndAllocationFileNameValue(u"a");
    auto nameB = record.createResidentAttribute(0x30, u"", second.data(), static_cast<std::uint32_t>(second.size()), 0);
    auto nameA = record.createResidentAttribute(0x30, u"", first.data(), static_cast<std::uint32_t>(first.size()), 0);
    ASSERT_TRUE(nameA && nameB);
    EXPECT_LT(nameA->getOffsetInRecord(), nameB->getOffsetInRecord());
    EXPECT_EQ(nameA->getHeader()[0x16], 1) << "a file name is indexed";
    // A second unnamed $DATA and an equal file name are refused, the record unchanged.
    const std::uint32_t used = record.getFirstFreeByte();
    EXPECT_FALSE(record.createResidentAttribute(0x80, u"", data, 4, 0));
    EXPECT_FALSE(record.createResidentAttribute(0x30, u"", first.data(), static_cast<std::uint32_t>(first.size()), 0));
    EXPECT_EQ(record.getFirstFreeByte(), used);
    ASSERT_TRUE(record.createResidentAttribute(0x80, u"zz", data, 3, 0));
    using Entry = std::pair<std::uint32_t, std::u16string>;
    EXPECT_EQ(ntfsFilesAndAllocationReparsed(record, m),
              (std::vector<Entry>{{0x10, u""}, {0x30, u""}, {0x30, u""}, {0x80, u""}, {0x80, u"zz"}}));
    EXPECT_EQ(record.getNextAttributeInstance(), 5);

    // Growing the unnamed $DATA by 16 bytes moves the named one and the end by 16.
    auto unnamed = std::dynamic_pointer_cast<NTFSResidentAttribute>(record.findRange(0x80, u""));
    auto named = record.findRange(0x80, u"zz");
    const std::uint32_t namedAt = named->getOffsetInRecord();
    const std::uint32_t freeAt = record.getFirstFreeByte();
    ASSERT_TRUE(unnamed->setLengthInBytes(26));
    EXPECT_EQ(named->getOffsetInRecord(), namedAt + 16);
    EXPECT_EQ(record.getFirstFreeByte(), freeAt + 16);
    EXPECT_EQ(loadLittleEndian32(record.getBuffer() + record.getFirstFreeByte() - 8), 0xFFFFFFFFu);
    std::uint8_t back[3];
    EXPECT_EQ(dynamic_cast<NTFSResidentAttribute&>(*named).readValue(back, 0, 3), 3u);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
    ASSERT_TRUE(unnamed->setLengthInBytes(2));
    EXPECT_EQ(named->getOffsetInRecord(), namedAt - 8);
    EXPECT_EQ(ntfsFilesAndAllocationReparsed(record, m).size(), 5u);
    // Each entry of an attribute list: (2 x name length + 33) & ~7.
    const std::u16string extra = u"abc";
    EXPECT_EQ(record.calculateSizeForAttributeList(&extra), 6 * 32u);

    // A record without room: $MFT's base record is full, any other needs the file's registry.
    std::vector<std::uint8_t> big(900);
    EXPECT_THROW(record.createResidentAttribute(0x80, u"big", big.data(), 900, 0), XNTFSUnexpectedError);
    NTFSMFTRecord mft(&m.server, 0);
    ASSERT_TRUE(mft.initialise());
    EXPECT_THROW(mft.createResidentAttribute(0x80, u"", big.data(), 980, 0), XNTFSDiskFull);
    EXPECT_EQ(ntfsFilesAndAllocationReparsed(record, m).size(), 5u);
}

TEST(NtfsAttributePlacement, TransferMovesAnAttributeToAnotherRecord)
{
    NtfsFilesAndAllocationMemoryVolume m;
    NTFSMFTRecord base(&m.server, 50);
    NTFSMFTRecord extension(&m.server, 51);
    ASSERT_TRUE(base.initialise() && extension.initialise());
    const std::uint8_t value[40] = {7};
    ASSERT_TRUE(base.createResidentAttribute(0x10, u"", value, 40, 0));
    auto stream = base.createResidentAttribute(0x80, u"s", value, 40, 0);
    ASSERT_TRUE(base.createResidentAttribute(0xC0, u"", value, 8, 0));
    auto runs = std::make_shared<NTFSExtentList>(&m.volume, 0);
    runs->appendExtent(100, 6, false, false);
    auto nonResident = base.createNonResidentAttributeRange(0xA0, u"$I30", 0, runs, nullptr, 0, 0);
    ASSERT_TRUE(nonResident);
    EXPECT_EQ(nonResident->getAllocatedSize(), 6u * 1024);
    const std::uint32_t before = base.getFirstFreeByte();
    const std::uint32_t length = stream->getRecordLength();
    ASSERT_TRUE(extension.transferAttributeIntoRecord(stream, true));
    EXPECT_EQ(base.getFirstFreeByte(), before - length);
    EXPECT_FALSE(base.findRange(0x80, u"s"));
    auto moved = std::dynamic_pointer_cast<NTFSResidentAttribute>(extension.findRange(0x80, u"s"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->getValue()[0], 7);
    using Entry = std::pair<std::uint32_t, std::u16string>;
    EXPECT_EQ(ntfsFilesAndAllocationReparsed(base, m), (std::vector<Entry>{{0x10, u""}, {0xA0, u"$I30"}, {0xC0, u""}}));
    EXPECT_EQ(ntfsFilesAndAllocationReparsed(extension, m), (std::vector<Entry>{{0x80, u"s"}}));
    NTFSMFTRecord::RangeSet forUpdate;
    base.loadAttributeRangeListForAttributeListUpdate(forUpdate);
    EXPECT_EQ(forUpdate.size(), 3u);
}

namespace {

// A volume mkntfs made and ntfs-3g filled through a FUSE mount.
class FilledNtfsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!haveNtfsTools() || run("command -v ntfs-3g") != 0 || run("command -v fusermount") != 0)
            return;
        folder_ = new Folder;
        image_ = *folder_ / "filled.img";
        const std::string mount = *folder_ / "m";
        std::filesystem::create_directory(mount);
        ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
        if (!makeNtfs(image_, 24, "-c 1024") ||
            run("ntfs-3g -o streams_interface=windows '" + image_ + "' '" + mount + "'") != 0)
            return;
        const std::string script =
            "cd '" + mount +
            "' && echo small > small.txt"
            " && for i in $(seq 1 40); do head -c 9000 /dev/urandom > f$i; done"
            " && for i in $(seq 1 2 40); do rm f$i; done && head -c 300000 /dev/urandom > fragmented"
            " && echo body > ads.txt && echo streamdata > ads.txt:alt"
            " && truncate -s 5000000 sparse && printf x | dd of=sparse bs=1 seek=3000000 conv=notrunc 2>/dev/null"
            " && head -c 600000 /dev/urandom > grow && truncate -s 1000000 grow"
            " && echo t > linked && for i in $(seq 1 200); do ln linked link$i; done"
            " && printf 'hello\\n' > prealloc && mkdir comp && (setfattr -n system.ntfs_attrib_be -v 0x00000800 comp "
            "2>/dev/null; true)"
            " && head -c 100000 /dev/urandom > comp/c1 && yes hello | head -c 200000 > comp/c2";
        const std::string scriptFile = *folder_ / "fill.sh";
        std::ofstream(scriptFile) << script << '\n';
        const bool filled = run("sh '" + scriptFile + "'") == 0;
        filled_ = run("fusermount -u '" + mount + "'") == 0 && filled;
        // Clusters allocated past the initialised size, not sparse.
        preallocated_ = filled_ && run("ntfsfallocate -f -l 200000 '" + image_ + "' /prealloc") == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        if (!filled_)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g and /dev/fuse are needed)";
    }
    // ntfsfix finds nothing to mend and ntfsresize no cluster mismatch.
    static void expectToolsAccept(const std::string& image) { EXPECT_EQ(ntfsToolComplaints(image), ""); }
    // A private copy of the filled volume.
    std::string copy(const std::string& name)
    {
        const std::string path = *folder_ / name;
        std::filesystem::copy_file(image_, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    std::uint64_t inode(const std::string& path)
    {
        const std::string text = output("ntfsinfo -F '" + path + "' '" + image_ + "'");
        std::smatch m;
        return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }

    static inline Folder* folder_ = nullptr;
    static inline std::string image_;
    static inline bool filled_ = false;
    static inline bool preallocated_ = false;
};

} // namespace

TEST_F(FilledNtfsTest, EveryRecordReadsAsMftHoldsItAndInUseFollowsTheBitmap)
{
    NtfsFilesAndAllocationVolume v(image_);
    ASSERT_TRUE(v.ok);
    const std::string scratch = *folder_ / "cat.bin";
    const auto mft = ntfscat(image_, "-i 0", scratch);
    const auto bitmap = ntfscat(image_, "-i 0 -a 0xb0", scratch);
    ASSERT_FALSE(mft.empty());
    ASSERT_FALSE(bitmap.empty());
    const std::uint64_t records = mft.size() / 1024;
    EXPECT_EQ(v.server.getMaxMFTRecords(), std::min<std::uint64_t>(records, bitmap.size() * 8));
    std::uint64_t inUse = 0;
    std::uint64_t handed = 0;
    std::uint64_t deleted = 0;
    for (std::uint64_t n = 0; n < v.server.getMaxMFTRecords(); ++n) {
        auto bytes = v.server.returnMFTHeader(n);
        ASSERT_TRUE(bytes) << n;
        // ntfscat gives the records with their fix-ups undone.
        if (NTFSUpdateSequenceArray(bytes->data()).getSignature() == "FILE") {
            EXPECT_TRUE(NTFSUpdateSequenceArray(bytes->data()).unpack()) << n;
        }
        std::size_t differs = 0;
        while (differs < 1024 && (*bytes)[differs] == mft[n * 1024 + differs])
            ++differs;
        EXPECT_EQ(differs, 1024u) << n;
        const bool allocated = (bitmap[n / 8] >> (n % 8) & 1) != 0;
        inUse += allocated ? 1 : 0;
        // A deleted file's record still says FILE, but its bit is clear.
        deleted += !allocated && std::memcmp(mft.data() + n * 1024, "FILE", 4) == 0 ? 1 : 0;
        auto record = v.server.getMFTRecordHandle(n);
        EXPECT_EQ(static_cast<bool>(record), allocated) << n;
        if (record) {
            ++handed;
            EXPECT_TRUE(record->isInUse()) << n;
        }
    }
    EXPECT_EQ(v.server.getUsedMFTRecords(), inUse);
    EXPECT_EQ(handed, inUse);
    EXPECT_GT(inUse, 16u + 20u);
    EXPECT_GE(deleted, 20u);
    // Past the end of $MFT nothing is read.
    EXPECT_FALSE(v.server.returnMFTHeader(records + 64));
    EXPECT_FALSE(v.server.getMFTRecordHandle(records + 64));
    std::ostringstream text;
    v.server.diagnosticDisplay(text);
    EXPECT_NE(text.str().find(" Max Records [" + std::to_string(v.server.getMaxMFTRecords()) + "]"), std::string::npos);
}

TEST_F(FilledNtfsTest, RecordsAreSharedCachedAndWrittenOnlyWhenReleased)
{
    const std::string image = copy("cache.img");
    const std::uint64_t small = inode("/small.txt");
    ASSERT_NE(small, 0u);
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto a = v.server.getMFTRecordHandle(small);
        auto b = v.server.getMFTRecordHandle(small);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.get(), b.get());
        // An unsaved change survives release and return without a read.
        a->setLsn(0x1234);
        NTFSMFTRecord* object = a.get();
        a.reset();
        b.reset();
        const int reads = v.device->reads;
        const int writes = v.device->writes;
        auto again = v.server.getMFTRecordHandle(small);
        EXPECT_EQ(again.get(), object);
        EXPECT_EQ(again->getLsn(), 0x1234u);
        EXPECT_EQ(v.device->reads, reads);
        again.reset();
        EXPECT_EQ(v.device->writes, writes) << "a released record is written when it leaves the cache";
        // 32 other records released after it push it out: written, then read again.
        std::uint64_t taken = 0;
        for (std::uint64_t n = 24; taken < NTFSStreamServer::kReleasedRecords && n < 400; ++n) {
            if (n == small || !v.server.checkRecordAllocated(n))
                continue;
            if (v.server.getMFTRecordHandle(n))
                ++taken;
        }
        ASSERT_EQ(taken, NTFSStreamServer::kReleasedRecords);
        EXPECT_FALSE(v.server.findMFTRecordHandle(small));
        EXPECT_GT(v.device->writes, writes);
        auto reread = v.server.getMFTRecordHandle(small);
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->getLsn(), 0x1234u);
        EXPECT_TRUE(v.server.flush());
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    EXPECT_NE(output("ntfsinfo -i " + std::to_string(small) + " '" + image + "'").find("0x1234"), std::string::npos);
}

TEST_F(FilledNtfsTest, FilesAreSharedWhileHeldAndLetTheirRecordsGoWithTheLastHandle)
{
    NtfsFilesAndAllocationVolume v(image_);
    ASSERT_TRUE(v.ok);
    const std::uint64_t linked = inode("/linked");
    auto a = v.server.getCollection(linked);
    auto b = v.server.getCollection(linked);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    ASSERT_GT(a->getMFTRecordCount(), 1u) << "200 names need extension records";
    const std::uint64_t extension = a->getMFTRecordByIndex(1)->getRecordNumber();
    EXPECT_EQ(v.server.getMFTRecordHandle(extension).useCount(), 3u) << "the record map, the file and this handle";
    a.reset();
    b.reset();
    EXPECT_EQ(v.server.findMFTRecordHandle(extension).useCount(), 2u) << "the file let its records go";
    // An extension record is no file; numbers past the MFT bitmap are none.
    EXPECT_FALSE(v.server.getCollection(extension));
    EXPECT_FALSE(v.server.getCollection(v.server.getMaxMFTRecords() + 64));
    const NTFSStreamHandle stream = v.server.getStreamHandle(linked, 0x80, u"");
    ASSERT_TRUE(stream.hasAttribute());
    EXPECT_EQ(stream.getFile()->getBaseMftRecordNumber(), linked);
}

TEST_F(FilledNtfsTest, FirstRecordsAreMirroredAndAFailedWriteIsReportedAtFlush)
{
    const std::string image = copy("mirror.img");
    NtfsFilesAndAllocationVolume v(image);
    ASSERT_TRUE(v.ok);
    const std::uint64_t mirrorByte = v.volume.getMft2StartLcn() * 1024;
    const std::uint64_t mftByte = v.volume.getMftStartLcn() * 1024;
    std::vector<std::uint8_t> record3(1024);
    ASSERT_TRUE(v.server.returnMFTHeader(3, record3.data()));
    record3[8] = 0x5A;
    std::vector<std::uint8_t> record4(1024);
    ASSERT_TRUE(v.server.returnMFTHeader(4, record4.data()));
    const auto mirror4 = ntfsFilesAndAllocationReadFile(image);
    record4[8] = 0x5B;
    ASSERT_TRUE(v.server.writeMFTHeader(3, record3.data(), false));
    ASSERT_TRUE(v.server.writeMFTHeader(4, record4.data(), false));
    const auto after = ntfsFilesAndAllocationReadFile(image);
    EXPECT_EQ(after[mftByte + 3 * 1024 + 8], 0x5A);
    EXPECT_EQ(after[mirrorByte + 3 * 1024 + 8], 0x5A);
    EXPECT_EQ(after[mftByte + 4 * 1024 + 8], 0x5B);
    EXPECT_EQ(after[mirrorByte + 4 * 1024 + 8], mirror4[mirrorByte + 4 * 1024 + 8]) << "record 4 is not mirrored";

    // A modified record whose write fails is reported by the flush, once.
    const std::uint64_t small = inode("/small.txt");
    auto record = v.server.getMFTRecordHandle(small);
    ASSERT_TRUE(record);
    record->setLsn(7);
    record.reset();
    v.device->failWrites = true;
    EXPECT_FALSE(v.server.flush());
    v.device->failWrites = false;
    EXPECT_TRUE(v.server.flush());
}

TEST_F(FilledNtfsTest, ANewStreamPlacedInAFileRecordReadsThroughNtfscat)
{
    const std::string image = copy("stream.img");
    const std::uint64_t ads = inode("/ads.txt");
    ASSERT_NE(ads, 0u);
    const std::string text = "written by the engine";
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto record = v.server.getMFTRecordHandle(ads);
        ASSERT_TRUE(record);
        auto range = record->createResidentAttribute(0x80, u"tovra", reinterpret_cast<const std::uint8_t*>(text.data()),
                                                     static_cast<std::uint32_t>(text.size()), 0);
        ASSERT_TRUE(range);
        // The existing stream moved along and still reads.
        EXPECT_FALSE(record->createResidentAttribute(0x80, u"alt", nullptr, 0, 0));
        record.reset();
        EXPECT_TRUE(v.server.flush());
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    const std::string scratch = *folder_ / "ads.bin";
    const auto got = ntfscat(image, "-i " + std::to_string(ads) + " -a 0x80 -n tovra", scratch);
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
    const auto alt = ntfscat(image, "-i " + std::to_string(ads) + " -a 0x80 -n alt", scratch);
    EXPECT_EQ(std::string(alt.begin(), alt.end()), "streamdata\n");
}

TEST_F(FilledNtfsTest, EveryAttributeOfEveryFileReadsAsNtfscatGivesIt)
{
    NtfsFilesAndAllocationVolume v(image_);
    ASSERT_TRUE(v.ok);
    const std::string scratch = *folder_ / "attribute.bin";
    std::uint64_t files = 0;
    std::uint64_t attributes = 0;
    bool sawList = false;
    bool sawCompressed = false;
    bool sawSparse = false;
    for (std::uint64_t n = 0; n < v.server.getMaxMFTRecords(); ++n) {
        auto record = v.server.getMFTRecordHandle(n);
        if (!record || !record->isBaseRecord())
            continue;
        record.reset();
        NTFSAttributeRangeCollection file(&v.server, n);
        ASSERT_TRUE(file.detect()) << n;
        ++files;
        sawList = sawList || file.getAttributeListAttribute() != nullptr;
        // The file's display: its list attribute first, then its attributes in order.
        std::ostringstream display;
        file.diagnosticDisplay(display);
        const std::string heading = "Attribute Registry Collection for Base MFT Record " + std::to_string(n) + "\n";
        EXPECT_EQ(display.str().substr(0, heading.size()), heading);
        if (file.getAttributeListAttribute()) {
            EXPECT_EQ(display.str().compare(heading.size(), 40, "Attribute Registry for $ATTRIBUTE_LIST ["), 0) << n;
        }
        std::set<std::pair<std::uint32_t, std::u16string>> seen;
        for (std::size_t i = 0; i < file.getAttributeCount(); ++i) {
            auto attribute = file.getAttributeByIndex(i);
            const std::uint64_t length = attribute->getLength();
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
            ASSERT_EQ(attribute->readAt(0, bytes.data(), length, true), length) << n;
            sawCompressed = sawCompressed || attribute->isCompressed();
            sawSparse = sawSparse || (attribute->isSparse() && attribute->getValidDataLength() < length);
            // One ntfscat per type and name: it gives the first of repeated ones.
            if (!seen.emplace(attribute->getType(), attribute->getName()).second)
                continue;
            ++attributes;
            std::string arguments = "-i " + std::to_string(n) + " -a 0x" + [&] {
                std::ostringstream hex;
                hex << std::hex << attribute->getType();
                return hex.str();
            }();
            if (!attribute->getName().empty())
                arguments += " -n '" + std::string(attribute->getName().begin(), attribute->getName().end()) + "'";
            auto expected = ntfscat(image_, arguments, scratch);
            // At any offset: a window from a third of the way to past the end.
            if (length > 2) {
                const std::uint64_t at = length / 3;
                std::vector<std::uint8_t> window(static_cast<std::size_t>(length - at + 100));
                EXPECT_EQ(attribute->readAt(at, window.data(), window.size(), true), length - at) << n;
                EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), window.begin()))
                    << n << ' ' << arguments;
            }
            // icat agrees on the unnamed data of ordinary files.
            if (n >= 16 && attribute->getType() == 0x80 && attribute->getName().empty()) {
                const std::string line = "icat -f ntfs '" + image_ + "' " + std::to_string(n) + " > '" + scratch + "'";
                ASSERT_EQ(std::system(line.c_str()), 0);
                EXPECT_EQ(bytes, ntfsFilesAndAllocationReadFile(scratch)) << "icat " << n;
            }
            // ntfscat gives records and index blocks with their fix-ups undone.
            const std::uint32_t block = attribute->getType() == 0xA0            ? v.volume.getBytesPerIndexBuffer()
                                        : attribute->getType() == 0x80 && n < 2 ? 1024
                                                                                : 0;
            for (std::size_t at = 0; block != 0 && at + block <= bytes.size(); at += block)
                NTFSUpdateSequenceArray(bytes.data() + at).unpack();
            EXPECT_EQ(bytes, expected) << n << ' ' << arguments;
            EXPECT_EQ(attribute->readAt(length, bytes.data(), 1, true), 0u);
        }
    }
    EXPECT_GT(files, 30u);
    EXPECT_GT(attributes, 100u);
    EXPECT_TRUE(sawList) << "the file of 200 links has an attribute list";
    EXPECT_TRUE(sawCompressed);
    EXPECT_TRUE(sawSparse);
}

TEST_F(FilledNtfsTest, LinksOverExtensionRecordsAndZerosPastTheInitialisedSize)
{
    NtfsFilesAndAllocationVolume v(image_);
    ASSERT_TRUE(v.ok);
    const std::uint64_t linked = inode("/linked");
    NTFSAttributeRangeCollection file(&v.server, linked);
    ASSERT_TRUE(file.detect());
    EXPECT_GT(file.getMFTRecordCount(), 1u);
    std::size_t names = 0;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < file.getAttributeCount(); ++i) {
        auto attribute = file.getAttributeByIndex(i);
        if (attribute->getType() != 0x30)
            continue;
        ++names;
        std::vector<std::uint8_t> value(static_cast<std::size_t>(attribute->getLength()));
        ASSERT_EQ(attribute->readAt(0, value.data(), value.size(), true), value.size());
        ASSERT_GT(value.size(), 66u);
        std::string name;
        for (std::size_t c = 0; c < value[64]; ++c)
            name.push_back(static_cast<char>(value[66 + 2 * c]));
        seen.insert(name);
    }
    EXPECT_EQ(names, 201u);
    EXPECT_TRUE(seen.count("linked") && seen.count("link200"));

    // 600,000 bytes written, then the length raised to 1,000,000.
    NTFSAttributeRangeCollection grow(&v.server, inode("/grow"));
    ASSERT_TRUE(grow.detect());
    auto data = grow.getAttribute(0x80, u"");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getLength(), 1000000u);
    EXPECT_EQ(data->getValidDataLength(), 600000u);
    const auto whole = ntfscat(image_, "-i " + std::to_string(inode("/grow")), *folder_ / "grow.bin");
    ASSERT_EQ(whole.size(), 1000000u);
    std::vector<std::uint8_t> window(100000, 0xEE);
    ASSERT_EQ(data->readAt(550000, window.data(), window.size(), true), window.size()) << "never short";
    EXPECT_TRUE(std::equal(window.begin(), window.end(), whole.begin() + 550000));
    EXPECT_TRUE(std::all_of(window.begin() + 50000, window.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(data->readAt(999990, window.data(), 100, true), 10u);
}

TEST_F(FilledNtfsTest, WritesPastTheInitialisedSizeZeroFillAndLengthsWithinTheAllocation)
{
    if (!preallocated_)
        GTEST_SKIP() << "ntfsfallocate is not installed";
    const std::string image = copy("write.img");
    const std::uint64_t prealloc = inode("/prealloc");
    const std::uint64_t ads = inode("/ads.txt");
    // Whatever the preallocated clusters held must not show through.
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSAttributeRangeCollection file(&v.server, prealloc);
        ASSERT_TRUE(file.detect());
        auto data = file.getAttribute(0x80, u"");
        auto& range = dynamic_cast<NTFSNonResidentAttributeRange&>(*data->getFirstRange());
        std::vector<std::uint8_t> junk(4096, 0xA5);
        NTFSExtentList::Position position;
        ASSERT_TRUE(range.findExtent(10, position));
        ASSERT_TRUE(v.volume.writeClusters(position->second->getLcn() + (10 - position->second->getStartVcn()),
                                           junk.data(), 4, false));
    }
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSAttributeRangeCollection file(&v.server, prealloc);
        ASSERT_TRUE(file.detect());
        auto data = file.getAttribute(0x80, u"");
        ASSERT_TRUE(data);
        EXPECT_EQ(data->getLength(), 200000u);
        EXPECT_EQ(data->getValidDataLength(), 6u);
        std::vector<std::uint8_t> whole(200000, 0xEE);
        ASSERT_EQ(data->readAt(0, whole.data(), whole.size(), true), whole.size());
        EXPECT_EQ(std::string(whole.begin(), whole.begin() + 6), "hello\n");
        EXPECT_TRUE(std::all_of(whole.begin() + 6, whole.end(), [](std::uint8_t b) { return b == 0; }));
        const std::uint8_t xyz[3] = {'X', 'Y', 'Z'};
        EXPECT_EQ(data->writeAt(150000, xyz, 3, true), 3u);
        EXPECT_EQ(data->getValidDataLength(), 150003u);
        EXPECT_EQ(data->getLength(), 200000u);
        // Lengths inside the allocation; beyond it the change is refused.
        EXPECT_FALSE(data->setLength(500000));
        EXPECT_EQ(data->getLength(), 200000u);
        EXPECT_TRUE(data->setLength(160000));
        EXPECT_EQ(data->getValidDataLength(), 150003u);
        EXPECT_TRUE(data->setLength(140000));
        EXPECT_EQ(data->getValidDataLength(), 140000u);
        EXPECT_TRUE(data->setLength(190000));
        EXPECT_EQ(data->getValidDataLength(), 140000u) << "unwritten bytes never become valid";
        // A resident stream grows in its record.
        NTFSAttributeRangeCollection other(&v.server, ads);
        ASSERT_TRUE(other.detect());
        auto alt = other.getAttribute(0x80, u"alt");
        ASSERT_TRUE(alt && alt->isResident());
        const std::string longer = "a longer stream than before, resident";
        EXPECT_EQ(alt->writeAt(0, reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size(), true),
                  longer.size());
        EXPECT_TRUE(file.flush());
        EXPECT_TRUE(other.flush());
        EXPECT_TRUE(v.server.flush());
    }
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    const auto written = ntfscat(image, "-i " + std::to_string(prealloc), *folder_ / "w.bin");
    ASSERT_EQ(written.size(), 190000u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "hello\n");
    EXPECT_TRUE(std::all_of(written.begin() + 6, written.end(), [](std::uint8_t b) { return b == 0; }))
        << "the junk and the bytes past 140000 read as zeros";
    EXPECT_NE(output("ntfsinfo -i " + std::to_string(prealloc) + " '" + image + "'").find("140000"), std::string::npos);
    const auto alt = ntfscat(image, "-i " + std::to_string(ads) + " -a 0x80 -n alt", *folder_ / "w.bin");
    EXPECT_EQ(std::string(alt.begin(), alt.end()), "a longer stream than before, resident");
}

TEST_F(FilledNtfsTest, ClusterAndRecordBitmapsCountAndChangeAsTheToolsSee)
{
    const std::string image = copy("bitmap.img");
    const std::string scratch = *folder_ / "bitmap.bin";
    const auto clusters = ntfscat(image, "-i 6", scratch);
    const auto records = ntfscat(image, "-i 0 -a 0xb0", scratch);
    std::uint64_t start = 0;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        const std::uint64_t total = v.volume.getTotalClusters();
        NTFSAttributeRangeCollection bitmapFile(&v.server, 6);
        ASSERT_TRUE(bitmapFile.detect());
        NTFSBitmap bitmap(bitmapFile.getAttribute(0x80, u""), total);
        ASSERT_TRUE(bitmap.detect());
        EXPECT_EQ(bitmap.getAllocatedBits(), NTFSBitmap::countSetBits(clusters.data(), clusters.size(), total));
        EXPECT_EQ(bitmap.getFreeBits() + bitmap.getAllocatedBits(), total);
        // The stream holds more bits than the volume has clusters: those count as allocated.
        ASSERT_GT(clusters.size() * 8, total);
        EXPECT_TRUE(bitmap.checkAllocated(total));
        EXPECT_FALSE(bitmap.findContiguousRun(bitmap.getFreeBits() + 1, 0));
        const auto tail = bitmap.findContiguousRun(1, total - 1);
        ASSERT_TRUE(tail);
        EXPECT_LT(*tail, total);

        NTFSAttributeRangeCollection mft(&v.server, 0);
        ASSERT_TRUE(mft.detect());
        NTFSBitmap recordBitmap(mft.getAttribute(0xB0, u""), v.server.getMaxMFTRecords());
        ASSERT_TRUE(recordBitmap.detect());
        EXPECT_EQ(recordBitmap.getAllocatedBits(), v.server.getUsedMFTRecords());
        EXPECT_EQ(recordBitmap.getAllocatedBits(),
                  NTFSBitmap::countSetBits(records.data(), records.size(), v.server.getMaxMFTRecords()));

        // Ten clusters marked in use and written: the tools see them taken.
        const auto run = bitmap.findContiguousRun(10, 1000);
        ASSERT_TRUE(run);
        start = *run;
        EXPECT_TRUE(bitmap.checkContiguousDeallocatedRun(10, start));
        const std::uint64_t free = bitmap.getFreeBits();
        bitmap.allocateContiguousRun(start, 10);
        EXPECT_EQ(bitmap.getFreeBits(), free - 10);
        EXPECT_TRUE(bitmap.checkContiguousAllocatedRun(10, start));
        EXPECT_THROW(bitmap.allocateContiguousRun(total - 1, 2), XNTFSUnexpectedError);
        EXPECT_TRUE(bitmap.flush());
        EXPECT_TRUE(bitmapFile.flush());
    }
    const auto after = ntfscat(image, "-i 6", scratch);
    for (std::uint64_t bit = start; bit < start + 10; ++bit)
        EXPECT_TRUE(after[bit / 8] >> (bit % 8) & 1) << bit;
    EXPECT_NE(TestSupport::commandOutput("ntfsresize --info --force '" + image + "'", true).find("mismatch"),
              std::string::npos);
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSAttributeRangeCollection bitmapFile(&v.server, 6);
        ASSERT_TRUE(bitmapFile.detect());
        NTFSBitmap bitmap(bitmapFile.getAttribute(0x80, u""), v.volume.getTotalClusters());
        ASSERT_TRUE(bitmap.detect());
        bitmap.deallocateContiguousRun(start, 10);
        EXPECT_TRUE(bitmap.flush());
        EXPECT_TRUE(bitmapFile.flush());
    }
    EXPECT_EQ(ntfscat(image, "-i 6", scratch), clusters);
    expectToolsAccept(image);
}

TEST_F(FilledNtfsTest, TheStreamProxyReportsRefusedChanges)
{
    if (!preallocated_)
        GTEST_SKIP() << "ntfsfallocate is not installed";
    const std::string image = copy("proxy.img");
    NtfsFilesAndAllocationVolume v(image);
    ASSERT_TRUE(v.ok);
    const NTFSStreamHandle handle = v.server.getStreamHandle(inode("/prealloc"), 0x80, u"");
    ASSERT_TRUE(handle.hasAttribute());
    EXPECT_FALSE(v.server.getStreamHandle(inode("/prealloc"), 0x80, u"none").hasAttribute());
    NTFSStreamProxy both(handle, 2);
    FilesystemStatus status;
    EXPECT_EQ(both.getType(), 1u);
    EXPECT_EQ(both.getLength(status), 200000);
    both.setLength(status, 500000);
    EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeFull) << "growth past the allocation is refused";
    EXPECT_EQ(both.getLength(status), 200000);
    both.setLength(status, 150000);
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    both.setAllocatedLength(status, 4096);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    const char bytes[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(both.writeAt(status, 300000, bytes, 4), 0);
    EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeFull);
    EXPECT_EQ(both.writeAt(status, 10, bytes, 4), 4);
    EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
    char back[4] = {};
    NTFSStreamProxy readOnly(handle, 0);
    EXPECT_EQ(readOnly.writeAt(status, 0, bytes, 4), 0);
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamNotWriteable);
    EXPECT_EQ(readOnly.readAt(status, 10, back, 4), 4);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    NTFSStreamProxy writeOnly(handle, 1);
    EXPECT_EQ(writeOnly.readAt(status, 0, back, 4), 0);
    EXPECT_EQ(status.code(), FilesystemStatus::fsStreamNotReadable);
}

TEST_F(FilledNtfsTest, RecordsAllocatedFreedAndAFullMftRaisesDiskFull)
{
    const std::string image = copy("records.img");
    const std::string scratch = *folder_ / "records.bin";
    const auto bitmap = ntfscat(image, "-i 0 -a 0xb0", scratch);
    std::uint64_t firstFree = 16;
    while (bitmap[firstFree / 8] >> (firstFree % 8) & 1)
        ++firstFree;
    std::uint64_t number = 0;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        const std::uint64_t used = v.server.getUsedMFTRecords();
        auto record = v.server.getNewMFTRecord();
        ASSERT_TRUE(record);
        number = record->getRecordNumber();
        // The first 8 clear records from 16 on that start on a multiple of 8 are the MFT's reserve.
        const std::uint64_t reserve = v.server.getMFTBitmap()->getReservedRecordNumber();
        ASSERT_NE(reserve, NTFSBitmap::kNone);
        EXPECT_EQ(reserve % 8, 0u);
        for (std::uint64_t n = reserve; n < reserve + 8; ++n)
            EXPECT_FALSE(bitmap[n / 8] >> (n % 8) & 1) << n;
        while (firstFree >= reserve && firstFree < reserve + 8)
            firstFree = reserve + 8;
        while (bitmap[firstFree / 8] >> (firstFree % 8) & 1)
            ++firstFree;
        EXPECT_EQ(number, firstFree);
        EXPECT_TRUE(record->isInUse());
        EXPECT_EQ(v.server.getUsedMFTRecords(), used + 1);
        record.reset();
        EXPECT_TRUE(v.server.flush());
    }
    const auto taken = ntfscat(image, "-i 0 -a 0xb0", scratch);
    EXPECT_TRUE(taken[number / 8] >> (number % 8) & 1);
    const auto mft = ntfscat(image, "-i 0", scratch);
    ASSERT_GE(mft.size(), (number + 1) * 1024);
    EXPECT_EQ(std::memcmp(mft.data() + number * 1024, "FILE", 4), 0);
    EXPECT_EQ(mft[number * 1024 + 22] & 1, 1) << "written in use";
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        const std::uint64_t used = v.server.getUsedMFTRecords();
        // Every free record taken, then one more: $MFT cannot grow, the number is given back.
        std::vector<std::uint64_t> numbers{number};
        bool full = false;
        for (int i = 0; i < 100000 && !full; ++i) {
            try {
                auto record = v.server.getNewMFTRecord();
                numbers.push_back(record->getRecordNumber());
            } catch (const XNTFSDiskFull&) {
                full = true;
            }
        }
        ASSERT_TRUE(full);
        EXPECT_EQ(v.server.getUsedMFTRecords(), used + numbers.size() - 1);
        EXPECT_EQ(v.server.getUsedMFTRecords() + v.server.getMFTBitmap()->getReservedBits(),
                  v.server.getMaxMFTRecords());
        for (std::uint64_t n : numbers) {
            auto record = v.server.getMFTRecordHandle(n);
            ASSERT_TRUE(record) << n;
            record->setFlags(0);
            v.server.deallocateFileRecordNumber(n);
        }
        EXPECT_EQ(v.server.getUsedMFTRecords(), used - 1);
        EXPECT_TRUE(v.server.flush());
    }
    EXPECT_EQ(ntfscat(image, "-i 0 -a 0xb0", scratch), bitmap);
    expectToolsAccept(image);
}

TEST_F(FilledNtfsTest, ClustersAllocatedInRunsFreedAndAFullVolumeRaisesDiskFull)
{
    const std::string image = copy("clusters.img");
    const std::string scratch = *folder_ / "clusters.bin";
    const auto before = ntfscat(image, "-i 6", scratch);
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t free = clusters->getFreeClusters();
        NTFSExtentList list(&v.volume, 0);
        ASSERT_TRUE(list.appendAllocation(60));
        EXPECT_EQ(list.getVirtualLength(), 60);
        EXPECT_EQ(clusters->getFreeClusters(), free - 60);
        // More than is free: refused whole.
        NTFSExtentList tooMuch(&v.volume, 0);
        EXPECT_THROW(tooMuch.appendAllocation(static_cast<std::int64_t>(free)), XNTFSDiskFull);
        EXPECT_EQ(tooMuch.getVirtualLength(), 0);
        EXPECT_EQ(clusters->getFreeClusters(), free - 60);
        // The rest of the volume: taken, then given back.
        NTFSExtentList rest(&v.volume, 0);
        ASSERT_TRUE(rest.appendAllocation(static_cast<std::int64_t>(free - 60)));
        EXPECT_EQ(clusters->getFreeClusters(), 0u);
        EXPECT_GT(rest.getExtentCount(), 1u) << "the holes between the files, run by run";
        EXPECT_THROW(tooMuch.appendAllocation(1), XNTFSDiskFull);
        std::int64_t released = 0;
        rest.releaseAllocation(0, released);
        EXPECT_EQ(released, static_cast<std::int64_t>(free - 60));
        EXPECT_TRUE(clusters->flush());
    }
    // Sixty clusters marked and owned by nothing: the tools see the mismatch.
    EXPECT_NE(ntfscat(image, "-i 6", scratch), before);
    EXPECT_NE(TestSupport::commandOutput("ntfsresize --info --force '" + image + "'", true).find("mismatch"),
              std::string::npos);
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        // The same 60 clusters, found again from the bitmap's holes, go back.
        std::uint64_t givenBack = 0;
        const auto now = ntfscat(image, "-i 6", scratch);
        for (std::uint64_t bit = 0; bit < v.volume.getTotalClusters(); ++bit) {
            const bool was = before[bit / 8] >> (bit % 8) & 1;
            const bool is = now[bit / 8] >> (bit % 8) & 1;
            if (is && !was) {
                clusters->deallocate(static_cast<std::int64_t>(bit), 1);
                ++givenBack;
            }
        }
        EXPECT_EQ(givenBack, 60u);
        EXPECT_TRUE(clusters->flush());
    }
    EXPECT_EQ(ntfscat(image, "-i 6", scratch), before);
    expectToolsAccept(image);
}

TEST_F(FilledNtfsTest, RunsReleasedAtEitherEndAndRangesMadeSparseOrRealStayTidy)
{
    const std::string image = copy("ranges.img");
    NtfsFilesAndAllocationVolume v(image);
    ASSERT_TRUE(v.ok);
    auto clusters = v.attachClusterServer();
    ASSERT_TRUE(clusters);
    const std::uint64_t free = clusters->getFreeClusters();
    NTFSExtentList list(&v.volume, 0);
    ASSERT_TRUE(list.appendAllocation(40));
    std::int64_t released = -1;
    // The front and the back of the list go; a run in its middle is refused.
    list.releaseAllocationRange(0, 10, released);
    EXPECT_EQ(released, 10);
    EXPECT_EQ(list.getStartVcn(), 10);
    EXPECT_EQ(list.getVirtualLength(), 30);
    list.releaseAllocationRange(30, 10, released);
    EXPECT_EQ(released, 10);
    EXPECT_EQ(list.getStartVcn(), 10);
    EXPECT_EQ(list.getVirtualLength(), 20);
    EXPECT_THROW(list.releaseAllocationRange(15, 5, released), XNTFSUnexpectedError);
    EXPECT_EQ(clusters->getFreeClusters(), free - 20);
    EXPECT_NO_THROW(list.checkExtentList());

    // A hole at the end of the real clusters joins the hole after them.
    ASSERT_TRUE(list.appendVirtualAllocation(0, 16));
    std::int64_t change = 0;
    list.replaceAllocationRange(22, 8, true, change);
    EXPECT_EQ(change, -8);
    EXPECT_NO_THROW(list.checkExtentList());
    NTFSExtentList::Position at;
    ASSERT_TRUE(list.findExtent(22, at));
    EXPECT_TRUE(at->second->isVirtual());
    EXPECT_EQ(at->second->getStartVcn(), 22);
    EXPECT_EQ(at->second->getLength(), 24);
    list.replaceAllocationRange(22, 8, true, change);
    EXPECT_EQ(change, 0);
    // Clusters given to its front: the rest of the hole chains from them.
    list.replaceAllocationRange(22, 4, false, change);
    EXPECT_EQ(change, 4);
    EXPECT_NO_THROW(list.checkExtentList());
    ASSERT_TRUE(list.findExtent(26, at));
    EXPECT_TRUE(at->second->isVirtual());
    EXPECT_EQ(at->second->getLength(), 20);
    EXPECT_EQ(clusters->getFreeClusters(), free - 16);
    list.releaseAllocation(10, released);
    EXPECT_EQ(released, 16);
    EXPECT_EQ(clusters->getFreeClusters(), free);

    // A list that starts sparse: clusters made sparse after it join that hole.
    NTFSExtentList holeFirst(&v.volume, 0);
    ASSERT_TRUE(holeFirst.appendVirtualAllocation(5, 10));
    ASSERT_TRUE(holeFirst.appendAllocation(10));
    holeFirst.replaceAllocationRange(10, 10, true, change);
    EXPECT_EQ(change, -10);
    EXPECT_EQ(holeFirst.getExtentCount(), 1u);
    EXPECT_NO_THROW(holeFirst.checkExtentList());
    EXPECT_EQ(clusters->getFreeClusters(), free);
}

TEST_F(FilledNtfsTest, AttributesGrowIntoNewClustersThatReadAsZerosUntilWritten)
{
    if (!preallocated_)
        GTEST_SKIP() << "ntfsfallocate is not installed";
    const std::string image = copy("grow.img");
    const std::uint64_t prealloc = inode("/prealloc");
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t free = clusters->getFreeClusters();
        NTFSAttributeRangeCollection file(&v.server, prealloc);
        ASSERT_TRUE(file.detect());
        auto data = file.getAttribute(0x80, u"");
        ASSERT_TRUE(data->setLength(500000));
        EXPECT_EQ(data->getLength(), 500000u);
        EXPECT_EQ(data->getAllocatedLength(), 500736u);
        EXPECT_EQ(data->getValidDataLength(), 6u) << "new clusters are not valid data";
        EXPECT_EQ(clusters->getFreeClusters(), free - (500736 - 200704) / 1024);
        std::vector<std::uint8_t> tail(1000, 0xEE);
        ASSERT_EQ(data->readAt(499000, tail.data(), tail.size(), true), tail.size());
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; }));
        const std::uint8_t xyz[3] = {'X', 'Y', 'Z'};
        EXPECT_EQ(data->writeAt(450000, xyz, 3, true), 3u);
        EXPECT_EQ(data->getValidDataLength(), 450003u);
        // More than the volume holds: Disk full, nothing taken.
        EXPECT_THROW(data->setLength(500000 + 1024 * (free + 10)), XNTFSDiskFull);
        EXPECT_EQ(data->getLength(), 500000u);
        EXPECT_EQ(clusters->getFreeClusters(), free - (500736 - 200704) / 1024);
        EXPECT_TRUE(file.flush());
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    const auto written = ntfscat(image, "-i " + std::to_string(prealloc), *folder_ / "g.bin");
    ASSERT_EQ(written.size(), 500000u);
    EXPECT_EQ(std::string(written.begin() + 450000, written.begin() + 450003), "XYZ");
    EXPECT_TRUE(std::all_of(written.begin() + 6, written.begin() + 450000, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(FilledNtfsTest, AResidentStreamGrowsIntoClustersOfItsOwn)
{
    const std::string image = copy("convert.img");
    const std::uint64_t ads = inode("/ads.txt");
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t free = clusters->getFreeClusters();
        NTFSAttributeRangeCollection file(&v.server, ads);
        ASSERT_TRUE(file.detect());
        auto alt = file.getAttribute(0x80, u"alt");
        ASSERT_TRUE(alt && alt->isResident());
        EXPECT_EQ(alt->writeAt(0, bytes.data(), bytes.size(), true), bytes.size());
        EXPECT_FALSE(alt->isResident());
        EXPECT_EQ(alt->getLength(), 5000u);
        EXPECT_EQ(alt->getValidDataLength(), 5000u);
        EXPECT_EQ(clusters->getFreeClusters(), free - 5);
        // The record's other attributes are untouched and the record reparses.
        EXPECT_TRUE(file.getAttribute(0x80, u""));
        std::vector<std::uint8_t> back(5000);
        EXPECT_EQ(alt->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, bytes);
        EXPECT_TRUE(file.flush());
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(ads) + " -a 0x80 -n alt", *folder_ / "c.bin"), bytes);
    const auto body = ntfscat(image, "-i " + std::to_string(ads), *folder_ / "c.bin");
    EXPECT_EQ(std::string(body.begin(), body.end()), "body\n");
}

namespace {

// Every other free cluster taken, so new allocations come one cluster a run.
std::vector<std::int64_t> fragmentFreeSpace(NTFSClusterServer& clusters)
{
    std::vector<std::pair<std::int64_t, std::uint64_t>> runs;
    while (clusters.getFreeClusters() != 0) {
        std::uint64_t count = clusters.getFreeClusters();
        std::int64_t lcn = -1;
        clusters.allocate(count, lcn, nullptr);
        runs.emplace_back(lcn, count);
    }
    std::vector<std::int64_t> held;
    for (const auto& [lcn, count] : runs) {
        for (std::uint64_t c = 0; c < count; ++c) {
            if (c % 2 == 0)
                held.push_back(lcn + static_cast<std::int64_t>(c));
            else
                clusters.deallocate(lcn + static_cast<std::int64_t>(c), 1);
        }
    }
    return held;
}

// The free clusters ntfsinfo -m reports.
std::uint64_t toolFreeClusters(const std::string& image)
{
    const std::string text = output("ntfsinfo -m '" + image + "'");
    std::smatch m;
    return std::regex_search(text, m, std::regex("Free Clusters: ([0-9]+)")) ? std::stoull(m[1]) : ~0ull;
}

void releaseHeld(NTFSClusterServer& clusters, const std::vector<std::int64_t>& held)
{
    for (const std::int64_t lcn : held)
        clusters.deallocate(lcn, 1);
}

std::vector<std::uint8_t> ntfsFilesAndAllocationPattern(std::size_t length, unsigned seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
    return bytes;
}

} // namespace

TEST_F(FilledNtfsTest, AFragmentedStreamSpreadsOverExtensionRecordsAndShrinksBack)
{
    const std::string image = copy("spread.img");
    const std::uint64_t ads = inode("/ads.txt");
    const std::string scratch = *folder_ / "spread.bin";
    const auto bytes = ntfsFilesAndAllocationPattern(1500 * 1024 + 300, 5);
    std::uint64_t freeBefore = 0;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        freeBefore = clusters->getFreeClusters();
        const std::uint64_t recordsBefore = v.server.getUsedMFTRecords();
        const auto held = fragmentFreeSpace(*clusters);
        auto file = v.server.getCollection(ads);
        ASSERT_TRUE(file);
        auto data = file->getAttribute(0x80, u"");
        ASSERT_TRUE(data && data->isResident());
        EXPECT_EQ(data->writeAt(0, bytes.data(), bytes.size(), true), bytes.size());
        EXPECT_FALSE(data->isResident());
        EXPECT_GT(data->getRangeCount(), 3u) << "1501 runs do not fit one record";
        EXPECT_TRUE(file->getAttributeListAttribute());
        EXPECT_EQ(v.server.getUsedMFTRecords(), recordsBefore + file->getMFTRecordCount() - 1);
        // The other stream of the file and the new bytes read back through the same objects.
        std::vector<std::uint8_t> back(bytes.size());
        EXPECT_EQ(data->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, bytes);
        releaseHeld(*clusters, held);
        EXPECT_EQ(clusters->getFreeClusters(), freeBefore - 1501);
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(ads), scratch), bytes);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(ads) + " -a 0x80 -n alt", scratch),
              std::vector<std::uint8_t>({'s', 't', 'r', 'e', 'a', 'm', 'd', 'a', 't', 'a', '\n'}));
    EXPECT_NE(output("ntfsinfo -i " + std::to_string(ads) + " '" + image + "'").find("$ATTRIBUTE_LIST"),
              std::string::npos);
    {
        // Loaded again from its list, then shrunk: the clusters and the extension records go back.
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t recordsBefore = v.server.getUsedMFTRecords();
        auto file = v.server.getCollection(ads);
        ASSERT_TRUE(file);
        auto data = file->getAttribute(0x80, u"");
        ASSERT_GT(data->getRangeCount(), 3u);
        // A span of VCNs loads the ranges up to its end and names those that hold it.
        const std::int64_t second = data->getRange(1)->startVcn;
        const std::int64_t third = data->getRange(2)->startVcn;
        EXPECT_FALSE(data->getRange(2)->range);
        using Span = std::pair<std::size_t, std::size_t>;
        EXPECT_EQ(data->getRangesForVcnSpan(second + 1, third - second - 2), Span(1, 2));
        EXPECT_TRUE(data->getRange(0)->range && data->getRange(1)->range);
        EXPECT_FALSE(data->getRange(2)->range);
        EXPECT_EQ(data->getRangesForVcnSpan(second - 1, 1), Span(0, 2));
        EXPECT_EQ(data->getRangesForVcnSpan(third, 0), Span(2, 3));
        EXPECT_EQ(data->loadAllRanges(), Span(0, data->getRangeCount()));
        for (std::uint32_t i = 0; i < data->getRangeCount(); ++i)
            EXPECT_TRUE(data->getRange(i)->range) << i;
        std::vector<std::uint8_t> back(bytes.size());
        EXPECT_EQ(data->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, bytes);
        const std::size_t records = file->getMFTRecordCount();
        EXPECT_EQ(records, data->getRangeCount() + 1) << "each range in its own record, the base apart";
        ASSERT_TRUE(data->setLength(3000));
        EXPECT_EQ(data->getRangeCount(), 1u);
        EXPECT_EQ(data->getAllocatedLength(), 3072u);
        EXPECT_EQ(clusters->getFreeClusters(), freeBefore - 3);
        EXPECT_LT(file->getMFTRecordCount(), records);
        EXPECT_EQ(v.server.getUsedMFTRecords(), recordsBefore - (records - file->getMFTRecordCount()));
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(ads), scratch),
              std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3000));
    {
        // What the engine counts is what the tools count.
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const NTFSBitmap& bitmap = *clusters->getBitmap();
        EXPECT_EQ(bitmap.getFreeBits() + bitmap.getReservedBits(), toolFreeClusters(image));
        const auto records = ntfscat(image, "-i 0 -a 0xb0", scratch);
        EXPECT_EQ(v.server.getUsedMFTRecords(),
                  NTFSBitmap::countSetBits(records.data(), records.size(), records.size() * 8));
    }
}

TEST_F(FilledNtfsTest, ResidentCompressedAndSparseValuesGrowInTheirRecordOnlyWhileItHasTheRoom)
{
    const std::uint64_t small = inode("/small.txt");
    const std::string scratch = *folder_ / "grown.bin";
    const struct {
        const char* what;
        std::uint16_t flags; // 1 compressed, 2 sparse
        std::uint32_t grownTo;
        bool resident;
    } cases[] = {{"compressed, within the free space", 1, 110, true},
                 {"compressed, past the free space", 1, 150, false},
                 {"sparse, within the free space", 2, 110, true},
                 {"sparse, past the free space", 2, 150, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = copy("grown.img");
        const auto value = ntfsFilesAndAllocationPattern(c.grownTo, 7);
        {
            NtfsFilesAndAllocationVolume v(image);
            ASSERT_TRUE(v.ok);
            ASSERT_TRUE(v.attachClusterServer());
            auto file = v.server.getCollection(small);
            ASSERT_TRUE(file);
            auto grown = file->createNewAttribute(0x80, u"c", value.data(), 100, c.flags, false);
            ASSERT_TRUE(grown);
            ASSERT_TRUE(grown->isResident());
            // The record left with 24 bytes free: room for 8 more value bytes, not 48.
            NTFSMFTRecordHandle base = file->getMFTRecord(small);
            ASSERT_GE(base->getFreeSpace(), 56u);
            const std::vector<std::uint8_t> pad(base->getFreeSpace() - 56, 0x5A);
            ASSERT_TRUE(
                file->createNewAttribute(0x80, u"pd", pad.data(), static_cast<std::uint32_t>(pad.size()), 0, false));
            ASSERT_EQ(base->getFreeSpace(), 24u);
            const std::size_t ranges = base->getRangeCount();
            EXPECT_EQ(grown->writeAt(100, value.data() + 100, c.grownTo - 100, true), c.grownTo - 100);
            EXPECT_EQ(grown->isResident(), c.resident);
            EXPECT_EQ(grown->getLength(), c.grownTo);
            // Nothing else left the base record to make room.
            EXPECT_EQ(file->getMFTRecordCount(), 1u);
            EXPECT_EQ(base->getRangeCount(), ranges);
            std::vector<std::uint8_t> back(c.grownTo);
            EXPECT_EQ(grown->readAt(0, back.data(), back.size(), true), back.size());
            EXPECT_EQ(back, value);
            grown.reset();
            EXPECT_TRUE(file->flush());
            EXPECT_TRUE(v.server.flush());
        }
        expectToolsAccept(image);
        EXPECT_EQ(ntfscat(image, "-i " + std::to_string(small) + " -a 0x80 -n c", scratch), value);
    }
}

TEST_F(FilledNtfsTest, AFullBaseRecordIsSplitAndTheFileGetsAnAttributeList)
{
    const std::string image = copy("split.img");
    const std::uint64_t small = inode("/small.txt");
    const std::string scratch = *folder_ / "split.bin";
    constexpr int kStreams = 8;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        ASSERT_TRUE(v.attachClusterServer());
        auto file = v.server.getCollection(small);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->getMFTRecordCount(), 1u);
        auto data = file->getAttribute(0x80, u"");
        std::vector<std::uint32_t> residentListRoom;
        for (int i = 0; i < kStreams; ++i) {
            const auto value = ntfsFilesAndAllocationPattern(200, static_cast<unsigned>(i));
            const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            auto stream = file->createNewAttribute(0x80, name, value.data(), 200, 0, false);
            ASSERT_TRUE(stream) << i;
            EXPECT_TRUE(stream->isResident());
            const auto listed = file->getAttributeListAttribute();
            if (listed && listed->isResident() && residentListRoom.empty()) {
                const NTFSAttributeList list(file.get());
                for (const char16_t* other : {u"", u"abc", u"four"})
                    residentListRoom.push_back(list.getEntrySpaceForNewAttribute(other));
            }
        }
        EXPECT_GT(file->getMFTRecordCount(), 1u);
        ASSERT_TRUE(file->getAttributeListAttribute());
        EXPECT_EQ(file->getAttribute(0x80, u""), data) << "attributes keep their objects over a split";
        // The room one more attribute's entry takes in the base record:
        // its entry in a resident list, the list's growth of its run list else.
        const NTFSAttributeList list(file.get());
        EXPECT_EQ(list.getEntrySpaceForNewAttribute(u"four"), 16u) << "the list of the 8 streams is non-resident";
        EXPECT_EQ(residentListRoom, (std::vector<std::uint32_t>{32, 32, 40}));
        std::vector<std::uint8_t> body(6);
        EXPECT_EQ(data->readAt(0, body.data(), 6, true), 6u);
        EXPECT_EQ(std::string(body.begin(), body.end()), "small\n");
        // A second attribute of a type and name that allow no duplicate is refused.
        const std::uint8_t one = 1;
        EXPECT_THROW(file->createNewAttribute(0x80, u"s0", &one, 1, 0, false), XNTFSUnexpectedError);
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(small), scratch),
              std::vector<std::uint8_t>({'s', 'm', 'a', 'l', 'l', '\n'}));
    for (int i = 0; i < kStreams; ++i)
        EXPECT_EQ(ntfscat(image, "-i " + std::to_string(small) + " -a 0x80 -n s" + std::to_string(i), scratch),
                  ntfsFilesAndAllocationPattern(200, static_cast<unsigned>(i)))
            << i;
}

TEST_F(FilledNtfsTest, AFilesRefusedChangesNameTheLinesTheyAreRaisedAt)
{
    const std::string image = copy("lines.img");
    NtfsFilesAndAllocationVolume v(image);
    ASSERT_TRUE(v.ok);
    ASSERT_TRUE(v.attachClusterServer());
    auto file = v.server.getCollection(inode("/small.txt"));
    ASSERT_TRUE(file);
    auto information = file->getAttribute(0x10, u"");
    ASSERT_TRUE(information);
    auto range = information->getFirstRange();
    ASSERT_TRUE(range);
    const std::uint64_t record = range->getMFTRecord()->getRecordNumber();
    const std::uint16_t instance = range->getInstance();
    range.reset();
    NTFSUncompressedAttribute stranger(file.get(), 0x80, u"stranger", nullptr, 0);
    struct Case {
        const char* what;
        std::function<void()> change;
        int line;
    };
    const Case cases[] = {
        {"a record the file does not hold retired", [&] { file->retireMFTRecord(record + 1000); }, 1173},
        {"$STANDARD_INFORMATION made non-resident", [&] { file->convertAttributeToNonResident(record, instance); },
         1856},
        {"an attribute of no file deleted", [&] { file->deleteAttribute(stranger); }, 921},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.change();
            ADD_FAILURE() << "not refused";
        } catch (const XNTFSUnexpectedError& e) {
            EXPECT_STREQ(e.getLocation().file, "src/Filesystem/NTFSAttributeRangeCollection");
            EXPECT_EQ(e.getLocation().line, c.line);
        }
    }
    EXPECT_TRUE(file->getAttribute(0x10, u"")->isResident());
}

TEST_F(FilledNtfsTest, BitmapSearchesFollowTheFreeRangeIndexAndReservedBitsStayOffTheStream)
{
    const std::string image = copy("index.img");
    const std::string scratch = *folder_ / "index.bin";
    const auto stored = ntfscat(image, "-i 6", scratch);
    NtfsFilesAndAllocationVolume v(image);
    ASSERT_TRUE(v.ok);
    const std::uint64_t total = v.volume.getTotalClusters();
    auto file = v.server.getCollection(6);
    ASSERT_TRUE(file);
    NTFSBitmap bitmap(file->getAttribute(0x80, u""), total);
    ASSERT_TRUE(bitmap.detect());
    // The clear runs of the stream as the tools give it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t highest = 0;
    for (std::uint64_t bit = 0; bit < total; ++bit) {
        if (stored[bit / 8] >> (bit % 8) & 1) {
            highest = bit;
            continue;
        }
        if (runs.empty() || runs.back().first + runs.back().second != bit)
            runs.emplace_back(bit, 0);
        ++runs.back().second;
    }
    ASSERT_GT(runs.size(), 2u);
    EXPECT_EQ(bitmap.getHighestAllocatedBit(), highest);
    std::uint64_t first = 0;
    EXPECT_EQ(bitmap.findNextForwardRunClear(0, first), runs[0].second);
    EXPECT_EQ(first, runs[0].first);
    // Best fit: the smallest run that holds the length, with its whole length, else the largest run.
    for (const std::uint64_t wanted : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{8}, total}) {
        std::uint64_t length = wanted;
        const std::uint64_t start = bitmap.findContiguousRun(length, nullptr);
        std::pair<std::uint64_t, std::uint64_t> expected{0, 0};
        for (const auto& run : runs)
            if (run.second >= wanted && (expected.second == 0 || run.second < expected.second))
                expected = run;
        if (expected.second == 0) {
            for (const auto& run : runs)
                if (run.second > expected.second)
                    expected = run;
        }
        EXPECT_EQ(length, expected.second) << wanted;
        EXPECT_EQ(start, expected.first) << wanted;
    }
    // A hint on a clear bit gives the run from there, shorter than asked when it is.
    const std::uint64_t hint = runs[1].first + 1;
    std::uint64_t count = runs[1].second + 100;
    EXPECT_EQ(bitmap.findAndAllocateContiguousRun(count, &hint), hint);
    EXPECT_EQ(count, runs[1].second - 1);
    EXPECT_TRUE(bitmap.checkContiguousAllocatedRun(count, hint));
    bitmap.deallocateContiguousRun(hint, count);
    // Reserved bits are taken for every search and never written.
    const std::uint64_t freeBefore = bitmap.getFreeBits();
    {
        const NTFSReservedBitRangeHandle reserve = bitmap.getReservedRange(runs[0].first, runs[0].second);
        EXPECT_EQ(bitmap.getFreeBits(), freeBefore - runs[0].second);
        EXPECT_EQ(bitmap.getReservedBits(), runs[0].second);
        EXPECT_TRUE(bitmap.checkAllocated(runs[0].first));
        EXPECT_NE(bitmap.findContiguousRun(1, 0), runs[0].first);
        // Allocating out of the reserve takes its first bits for real.
        EXPECT_EQ(reserve->allocate(1), runs[0].first + 1);
        EXPECT_EQ(bitmap.getReservedBits(), runs[0].second - 1);
        EXPECT_TRUE(bitmap.flush());
        const auto written = ntfscat(image, "-i 6", scratch);
        EXPECT_EQ(written[runs[0].first / 8] >> (runs[0].first % 8) & 1, 1);
        if (runs[0].second > 1) {
            EXPECT_EQ(written[(runs[0].first + 1) / 8] >> ((runs[0].first + 1) % 8) & 1, 0);
        }
    }
    EXPECT_EQ(bitmap.getReservedBits(), 0u);
    EXPECT_EQ(bitmap.getFreeBits(), freeBefore - 1);
    bitmap.deallocateContiguousRun(runs[0].first, 1);
    // A ceiling lets allocations reach it exactly, and no further.
    bitmap.setAllocationCeiling(bitmap.getAllocatedBits() + 2);
    std::uint64_t two = 2;
    const std::uint64_t at = bitmap.findAndAllocateContiguousRun(two, nullptr);
    ASSERT_NE(at, NTFSBitmap::kNone);
    EXPECT_EQ(two, 2u);
    std::uint64_t one = 1;
    EXPECT_EQ(bitmap.findAndAllocateContiguousRun(one, nullptr), NTFSBitmap::kNone);
    EXPECT_EQ(one, 0u);
    bitmap.deallocateContiguousRun(at, 2);
    EXPECT_EQ(bitmap.getHighestAllocatedBit(), highest);
    EXPECT_TRUE(bitmap.flush());
    EXPECT_EQ(ntfscat(image, "-i 6", scratch), stored);
}

// Bitmaps laid into the $Bitmap stream of an empty volume of 262,144
// clusters (eight nodes), each given as its clear runs, all else set.
class NtfsBitmapTableTest : public ::testing::Test {
protected:
    using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    static constexpr std::uint64_t kNode = 32768;

    void SetUp() override
    {
        if (!haveNtfsTools() || !makeNtfs(image_, 128, "-c 512"))
            GTEST_SKIP() << "mkntfs is needed";
        volume_ = std::make_unique<NtfsFilesAndAllocationVolume>(image_);
        ASSERT_TRUE(volume_->ok);
        file_ = volume_->server.getCollection(6);
        ASSERT_TRUE(file_);
        stream_ = file_->getAttribute(0x80, u"");
        ASSERT_TRUE(stream_);
        ASSERT_GE(stream_->getLength(), 8 * kNode / 8);
    }
    // A bitmap of that many bits over the stream, holding the clear runs.
    std::unique_ptr<NTFSBitmap> lay(std::uint64_t bits, const Runs& clear)
    {
        std::vector<std::uint8_t> bytes(stream_->getLength(), 0xFF);
        for (const auto& [first, length] : clear)
            for (std::uint64_t bit = first; bit < first + length; ++bit)
                bytes[bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
        EXPECT_EQ(stream_->writeAt(0, bytes.data(), bytes.size(), true), bytes.size());
        auto bitmap = std::make_unique<NTFSBitmap>(stream_, bits);
        EXPECT_TRUE(bitmap->detect());
        return bitmap;
    }

    Folder folder_;
    std::string image_ = folder_ / "table.img";
    std::unique_ptr<NtfsFilesAndAllocationVolume> volume_;
    NTFSFileHandle file_;
    std::shared_ptr<NTFSAttribute> stream_;
};

TEST_F(NtfsBitmapTableTest, BestFitSearchGivesTheRunsOfTheTable)
{
    constexpr std::uint64_t N = kNode;
    constexpr std::uint64_t kNone = NTFSBitmap::kNone;
    struct Case {
        const char* what;
        std::uint64_t bits;
        Runs clear;
        std::uint64_t asked;
        std::uint64_t first;
        std::uint64_t length;
    };
    const Runs fiveThreeEightThree{{100, 5}, {200, 3}, {300, 8}, {400, 3}};
    const Runs crossing{{N - 200, 500}, {2 * N - 50, 110}, {2 * N + 1000, 20}};
    const Runs inside{{1000, 300}, {N + 1000, 200}};
    const Runs wholeNode{{N - 10, N + 10}, {3 * N - 5, 40}};
    const Case cases[] = {
        {"an exact fit ends the walk at the first such run", 4 * N, fiveThreeEightThree, 3, 200, 3},
        {"the shortest longer run, with its length", 4 * N, fiveThreeEightThree, 4, 100, 5},
        {"a longer request skips the shorter runs", 4 * N, fiveThreeEightThree, 6, 300, 8},
        {"the largest run when none fits", 4 * N, fiveThreeEightThree, 9, 300, 8},
        {"a run on a node's first bit starts where the free space does", 2 * N, {{N - 100, 250}}, 120, N - 100, 150},
        {"the first node that holds the run, not the best fit of all", 4 * N, {{10, 50}, {N + 10, 20}}, 20, 10, 50},
        {"a crossing run of exactly the length", 4 * N, crossing, 500, N - 200, 500},
        {"the smallest crossing run that is long enough", 4 * N, crossing, 400, N - 200, 500},
        {"the longest crossing run when none is long enough", 4 * N, crossing, 600, N - 200, 500},
        {"a request that one node holds: that node's run, moved back over the free bits before it", 4 * N, crossing,
         250, N - 200, 300},
        {"no crossing run: the longest run inside a node", 4 * N, inside, 1000, 1000, 300},
        {"a run over a whole node up to a set first bit is no crossing candidate", 4 * N, wholeNode, N + 5, 3 * N - 5,
         40},
        {"the last node's crossing run closes at its end", 3 * N, {{2 * N - 4, 8}}, 6, 2 * N - 4, 8},
        {"a bitmap shorter than a node", 1000, {{990, 10}}, 4, 990, 10},
        {"nothing free", 4 * N, {}, 1, kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bitmap = lay(c.bits, c.clear);
        std::uint64_t length = c.asked;
        EXPECT_EQ(bitmap->findRunByIndex(length), c.first);
        EXPECT_EQ(length, c.length);
        std::uint64_t free = 0;
        for (const auto& run : c.clear)
            free += std::min(run.second, c.bits - std::min(c.bits, run.first));
        EXPECT_EQ(bitmap->getFreeBits(), free);
        EXPECT_EQ(bitmap->getFreeBits() + bitmap->getAllocatedBits(), c.bits);
        if (c.first != kNone) {
            EXPECT_TRUE(bitmap->checkContiguousDeallocatedRun(c.length, c.first));
            // A forward search from the run's first bit sees the same run, across nodes.
            std::uint64_t first = 0;
            EXPECT_GE(bitmap->findNextForwardRunClear(c.first, first), c.length);
            EXPECT_EQ(first, c.first);
        }
    }
}

TEST_F(NtfsBitmapTableTest, TheTreeCoversTheNodesAndEveryNodeCountsAfterTheBitmapGrows)
{
    // Three nodes: the entries padded to four, a tree of four elements.
    auto bitmap = lay(3 * kNode, {{5, 10}, {3 * kNode + 100, 4000}, {4 * kNode + 7, 9}});
    NTFSBitmapFreeRangeIndex& index = *bitmap->getFreeRangeIndex();
    EXPECT_EQ(index.getTreeSize(), 4u);
    EXPECT_EQ(index.getEntryCount(), 4u);
    EXPECT_EQ(index.getTreeElement(1), 10u);
    EXPECT_EQ(bitmap->getFreeBits(), 10u);
    // Five nodes: the former filler entry is node 3's, and its clear bits count.
    bitmap->setBitmapSize(5 * kNode);
    EXPECT_EQ(index.getTreeSize(), 8u);
    EXPECT_EQ(index.getNodeEntry(3)->lengthBits, kNode);
    EXPECT_EQ(index.getTreeElement(1), 4000u);
    EXPECT_EQ(bitmap->getFreeBits(), 10u + 4000u + 9u);
    EXPECT_EQ(bitmap->getFreeBits() + bitmap->getAllocatedBits(), 5 * kNode);
    std::uint64_t first = 0;
    EXPECT_EQ(bitmap->findNextForwardRunClear(20, first), 4000u);
    EXPECT_EQ(first, 3 * kNode + 100);
    std::uint64_t length = 100;
    EXPECT_EQ(bitmap->findRunByIndex(length), 3 * kNode + 100);
    // And back to two: the last node's entry goes, the counts follow.
    bitmap->setBitmapSize(2 * kNode);
    EXPECT_EQ(index.getEntryCount(), 2u);
    EXPECT_EQ(bitmap->getFreeBits(), 10u);
    EXPECT_EQ(bitmap->getHighestAllocatedBit(), 2 * kNode - 1);
}

TEST_F(NtfsBitmapTableTest, NodesKeepTheirCountersAndReservationsOffTheStream)
{
    auto bitmap = lay(4 * kNode, {{kNode - 10, 200}, {2 * kNode, 64}});
    // Allocating across a node's end sets the first node's part, then the next's.
    auto node = bitmap->getNodeContaining(kNode - 10);
    std::uint64_t count = 100;
    node->allocate(kNode - 10, count);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(node->getTrailingFreeRun(), 0u);
    EXPECT_EQ(bitmap->getFreeRangeIndex()->getNodeEntry(0)->trailingFreeRun, 0u);
    node->deallocate(kNode - 10, count);
    node.reset();
    // Bits that are already set do not count twice.
    const std::uint64_t free = bitmap->getFreeBits();
    bitmap->allocateContiguousRun(kNode - 20, 30);
    EXPECT_EQ(bitmap->getFreeBits(), free - 20);
    bitmap->deallocateContiguousRun(kNode - 10, 10);
    EXPECT_EQ(bitmap->getFreeBits(), free - 10);
    bitmap->allocateContiguousRun(kNode - 10, 10);
    bitmap->deallocateContiguousRun(kNode - 10, 10);
    // A reservation changes the node's statistics and entry but not its dirty flag.
    ASSERT_TRUE(bitmap->flush());
    {
        const NTFSReservedBitRangeHandle reserve = bitmap->getReservedRange(2 * kNode, 64);
        auto reserved = bitmap->getNodeContaining(2 * kNode);
        EXPECT_FALSE(reserved->isDirty());
        EXPECT_EQ(reserved->getNodeFreeBits(), 0u);
        EXPECT_EQ(bitmap->getFreeRangeIndex()->getNodeEntry(2)->freeBits, 0u);
        EXPECT_EQ(bitmap->getReservedBits(), 64u);
        std::uint64_t one = 1;
        reserved->allocate(2 * kNode + 100, one);
        EXPECT_TRUE(reserved->isDirty());
        ASSERT_TRUE(bitmap->flush());
        std::uint8_t byte = 0;
        ASSERT_EQ(stream_->readAt(2 * kNode / 8, &byte, 1, true), 1u);
        EXPECT_EQ(byte, 0u) << "the reservation never reaches the stream";
    }
    EXPECT_EQ(bitmap->getReservedBits(), 0u);
    EXPECT_EQ(bitmap->getFreeRangeIndex()->getNodeEntry(2)->freeBits, 64u);
    // The 33rd node looked up evicts the least recently used one, written when dirty.
    auto wide = lay(8 * kNode, {{0, 8 * kNode}});
    std::uint64_t bit = 1;
    wide->getNodeContaining(0)->allocate(0, bit);
    wide->getNodeContaining(5 * kNode);
    std::uint8_t first = 0;
    ASSERT_EQ(stream_->readAt(0, &first, 1, true), 1u);
    EXPECT_EQ(first, 0u);
    EXPECT_TRUE(wide->flush());
    ASSERT_EQ(stream_->readAt(0, &first, 1, true), 1u);
    EXPECT_EQ(first, 1u);
}

TEST_F(NtfsBitmapTableTest, AnIndexThatDisagreesWithTheCountersFailsItsAssertion)
{
    auto bitmap = lay(2 * kNode, {});
    bitmap->setIndexUpdatesSuspended(true);
    bitmap->deallocateContiguousRun(40, 10);
    std::uint64_t length = 5;
    {
        FilesystemTest::RecordingAbortServer server;
        EXPECT_EQ(bitmap->findRunByIndex(length), NTFSBitmap::kNone);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(server.expression, "bitmap->getReservedBits() != 0 || bitmap->getFreeBits() == 0");
        EXPECT_EQ(server.location, "src/Filesystem/NTFSBitmapFreeRangeIndex");
    }
    // Resuming synchronises the index again.
    bitmap->setIndexUpdatesSuspended(false);
    length = 5;
    EXPECT_EQ(bitmap->findRunByIndex(length), 40u);
    EXPECT_EQ(length, 10u);
}

TEST_F(NtfsBitmapTableTest, FailuresCarryTheSourceAndLineOfTheirCheck)
{
    auto bitmap = lay(2 * kNode, {{40, 10}});
    const auto failure = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const XNTFSUnexpectedError& e) {
            return std::string(e.getLocation().file) + ":" + std::to_string(e.getLocation().line);
        }
        return std::string("no error");
    };
    const std::shared_ptr<NTFSBitmapNode> node = bitmap->getNodeContaining(0);
    std::uint64_t first = 0;
    EXPECT_EQ(failure([&] { node->findNextForwardRunClear(kNode + 5, first); }), "src/Filesystem/NTFSBitmapNode:694");
    EXPECT_EQ(failure([&] { node->findNextBackwardRunClear(kNode + 5, first); }), "src/Filesystem/NTFSBitmapNode:884");
    EXPECT_EQ(failure([&] { bitmap->getNodeContaining(2 * kNode); }), "src/Filesystem/NTFSBitmap:385");
    // A node wholly past the stream's end fails on its short read.
    NTFSBitmapNode beyond(bitmap.get(), stream_->getLength() * 8 + kNode);
    EXPECT_EQ(failure([&] { beyond.detect(static_cast<std::uint32_t>(kNode)); }), "src/Filesystem/NTFSBitmapNode:89");
}

TEST_F(FilledNtfsTest, TheMftGrowsByWholeGranulesForNewRecordsAndShrinksWhenTheHighestIsFreed)
{
    const std::string image = copy("mftgrow.img");
    const std::string scratch = *folder_ / "mftgrow.bin";
    const auto before = ntfscat(image, "-i 0", scratch);
    std::vector<std::uint64_t> numbers;
    std::uint64_t used = 0;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t max = v.server.getMaxMFTRecords();
        const std::uint64_t free = clusters->getFreeClusters();
        while (numbers.empty() || numbers.back() < max + 20)
            numbers.push_back(v.server.getNewMFTRecord()->getRecordNumber());
        // 1024-byte records, 1024-byte clusters: the MFT grows 16 records past the need.
        const std::uint64_t grown = v.server.getMaxMFTRecords();
        EXPECT_GT(grown, numbers.back());
        NTFSAttributeRangeCollection mft(&v.server, 0);
        ASSERT_TRUE(mft.detect());
        EXPECT_EQ(mft.getAttribute(0x80, u"")->getAllocatedLength() % (16 * 1024), 0u);
        EXPECT_LT(clusters->getFreeClusters(), free);
        used = v.server.getUsedMFTRecords();
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    const auto bitmap = ntfscat(image, "-i 0 -a 0xb0", scratch);
    EXPECT_EQ(NTFSBitmap::countSetBits(bitmap.data(), bitmap.size(), bitmap.size() * 8), used)
        << "the reserve never reaches the disk";
    const auto mft = ntfscat(image, "-i 0", scratch);
    ASSERT_GT(mft.size(), before.size());
    for (const std::uint64_t n : numbers)
        EXPECT_EQ(mft[n * 1024 + 22] & 1, 1) << n;
    {
        // Freed from the highest down: the MFT and its bitmap shrink to the records in use.
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        ASSERT_TRUE(v.attachClusterServer());
        for (auto n = numbers.rbegin(); n != numbers.rend(); ++n) {
            auto record = v.server.getMFTRecordHandle(*n);
            ASSERT_TRUE(record) << *n;
            record->setFlags(0);
            record.reset();
            v.server.deallocateFileRecordNumber(*n);
        }
        EXPECT_LT(v.server.getMaxMFTRecords(), numbers.back());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_LE(ntfscat(image, "-i 0", scratch).size(), mft.size());
}

TEST_F(FilledNtfsTest, TheMftZoneIsHeldForTheMftAndForcedFragmentationScattersClusters)
{
    const std::string image = copy("zone.img");
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::int64_t total = static_cast<std::int64_t>(v.volume.getTotalClusters());
        const auto start = static_cast<std::int64_t>(v.volume.getMftStartLcn());
        EXPECT_EQ(clusters->getMFTZoneStart(), start);
        EXPECT_EQ(clusters->getMFTZoneEnd(), std::min(total, (start + total / 8 + 31) / 32 * 32));
        auto zone = clusters->getMFTZoneReservation();
        ASSERT_TRUE(zone);
        EXPECT_GE(static_cast<std::int64_t>(zone->getStart()), start);
        EXPECT_LE(static_cast<std::int64_t>(zone->getStart() + zone->getLength()), clusters->getMFTZoneEnd());
        // 2 MiB are kept in hand; the zone counts as free.
        NTFSBitmap& bitmap = *clusters->getBitmap();
        EXPECT_EQ(clusters->getFreeClusters(), bitmap.getFreeBits() + zone->getLength() - 2048);
        EXPECT_EQ(bitmap.getFreeBits() + bitmap.getReservedBits(), toolFreeClusters(image));
        const std::int64_t zoneFirst = static_cast<std::int64_t>(zone->getStart());
        zone.reset();
        // Ordinary clusters come from outside the zone, $MFT's from inside it.
        NTFSExtentList ordinary(&v.volume, 0);
        ASSERT_TRUE(ordinary.appendAllocation(20));
        for (auto it = ordinary.begin(); it != ordinary.end(); ++it)
            EXPECT_FALSE(it->second->getLcn() >= zoneFirst && it->second->getLcn() < clusters->getMFTZoneEnd());
        NTFSExtentList mft(&v.volume, 0);
        ASSERT_TRUE(mft.appendAllocationFromMFTZone(4));
        EXPECT_EQ(mft.begin()->second->getLcn(), zoneFirst);
        EXPECT_EQ(mft.getExtentCount(), 1u);
        // More than is free beyond what is kept in hand: refused whole.
        NTFSExtentList tooMuch(&v.volume, 0);
        EXPECT_THROW(tooMuch.appendAllocation(static_cast<std::int64_t>(clusters->getFreeClusters()) + 1),
                     XNTFSDiskFull);
        EXPECT_EQ(tooMuch.getVirtualLength(), 0);
        // Forced fragmentation: no zone, and clusters one by one at random places.
        v.volume.setForceFragmentation(true);
        EXPECT_FALSE(clusters->getMFTZoneReservation());
        NTFSExtentList scattered(&v.volume, 0);
        ASSERT_TRUE(scattered.appendAllocation(40));
        EXPECT_EQ(scattered.getVirtualLength(), 40);
        EXPECT_GT(scattered.getExtentCount(), 10u);
        v.volume.setForceFragmentation(false);
        EXPECT_TRUE(clusters->getMFTZoneReservation());
        for (NTFSExtentList* list : {&ordinary, &mft, &scattered}) {
            std::int64_t released = 0;
            list->releaseAllocation(0, released);
        }
        EXPECT_TRUE(clusters->flush());
    }
    expectToolsAccept(image);
}

TEST_F(FilledNtfsTest, CompressedFilesAreWrittenUnitByUnitAsTheToolsReadThem)
{
    const std::string image = copy("compress.img");
    const std::string scratch = *folder_ / "compress.bin";
    const std::uint64_t c1 = inode("/comp/c1");
    const std::uint64_t c2 = inode("/comp/c2");
    auto random = ntfscat(image, "-i " + std::to_string(c1), scratch);
    auto text = ntfscat(image, "-i " + std::to_string(c2), scratch);
    ASSERT_EQ(random.size(), 100000u);
    ASSERT_EQ(text.size(), 200000u);
    constexpr std::size_t kUnit = 16 * 1024;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        auto randomFile = v.server.getCollection(c1);
        auto textFile = v.server.getCollection(c2);
        ASSERT_TRUE(randomFile && textFile);
        auto r = randomFile->getAttribute(0x80, u"");
        auto t = textFile->getAttribute(0x80, u"");
        if (!r->isCompressed() || !t->isCompressed())
            GTEST_SKIP() << "ntfs-3g made no compressed files here";
        // A unit of zeros takes no clusters; a unit of random bytes all 16, raw.
        const std::uint64_t free = clusters->getFreeClusters();
        const std::uint64_t onDisk = r->getAllocatedSizeOnDisk();
        const std::vector<std::uint8_t> zeros(kUnit, 0);
        ASSERT_EQ(r->writeAt(kUnit, zeros.data(), kUnit, true), kUnit);
        std::copy(zeros.begin(), zeros.end(), random.begin() + kUnit);
        EXPECT_EQ(r->getAllocatedSizeOnDisk(), onDisk - kUnit);
        EXPECT_EQ(clusters->getFreeClusters(), free + 16);
        const auto noise = ntfsFilesAndAllocationPattern(3000, 77);
        ASSERT_EQ(r->writeAt(3 * kUnit + 100, noise.data(), noise.size(), true), noise.size());
        std::copy(noise.begin(), noise.end(), random.begin() + 3 * kUnit + 100);
        // Text compresses: a patch of noise in it recompresses its unit.
        const std::uint64_t textOnDisk = t->getAllocatedSizeOnDisk();
        EXPECT_LT(textOnDisk, text.size() / 4);
        ASSERT_EQ(t->writeAt(70000, noise.data(), noise.size(), true), noise.size());
        std::copy(noise.begin(), noise.end(), text.begin() + 70000);
        EXPECT_GT(t->getAllocatedSizeOnDisk(), textOnDisk);
        // Past the end: the gap reads as zeros; shortened inside a unit and grown again, zeros too.
        const auto tail = ntfsFilesAndAllocationPattern(5000, 9);
        ASSERT_EQ(t->writeAt(260000, tail.data(), tail.size(), true), tail.size());
        text.resize(260000, 0);
        text.insert(text.end(), tail.begin(), tail.end());
        ASSERT_TRUE(t->setLength(250000));
        ASSERT_TRUE(t->setLength(262000));
        text.resize(250000);
        text.resize(262000, 0);
        std::vector<std::uint8_t> back(text.size());
        EXPECT_EQ(t->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, text);
        back.assign(random.size(), 0xEE);
        EXPECT_EQ(r->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, random);
        EXPECT_TRUE(randomFile->flush());
        EXPECT_TRUE(textFile->flush());
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(c1), scratch), random);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(c2), scratch), text);
}

TEST_F(FilledNtfsTest, CompressedFilesShareTheVolumesBufferWithoutReadingEachOthersUnits)
{
    const std::string image = copy("shared.img");
    const std::string scratch = *folder_ / "shared.bin";
    const std::uint64_t c1 = inode("/comp/c1");
    const std::uint64_t c2 = inode("/comp/c2");
    auto random = ntfscat(image, "-i " + std::to_string(c1), scratch);
    auto text = ntfscat(image, "-i " + std::to_string(c2), scratch);
    constexpr std::size_t kUnit = 16 * 1024;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        ASSERT_TRUE(v.attachClusterServer());
        auto randomFile = v.server.getCollection(c1);
        auto textFile = v.server.getCollection(c2);
        ASSERT_TRUE(randomFile && textFile);
        auto r = std::dynamic_pointer_cast<NTFSCompressedAttribute>(randomFile->getAttribute(0x80, u""));
        auto t = std::dynamic_pointer_cast<NTFSCompressedAttribute>(textFile->getAttribute(0x80, u""));
        if (!r || !t)
            GTEST_SKIP() << "ntfs-3g made no compressed files here";

        // One buffer per unit size, its raw area on a sector boundary.
        auto buffer = v.volume.getCompressionBuffer(kUnit);
        EXPECT_EQ(v.volume.getCompressionBuffer(kUnit), buffer);
        EXPECT_EQ(buffer->getUnitSize(), kUnit);
        EXPECT_NE(v.volume.getCompressionBuffer(2 * kUnit), buffer);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->getRawArea()) % v.volume.getBytesPerSector(), 0u);

        // The same unit of both files in turn: each reads its own bytes.
        std::vector<std::uint8_t> got(1000);
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(r->readAt(kUnit + 10, got.data(), got.size(), true), got.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), random.begin() + kUnit + 10)) << round;
            EXPECT_EQ(buffer->getOwner(), r.get());
            ASSERT_EQ(t->readAt(kUnit + 10, got.data(), got.size(), true), got.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), text.begin() + kUnit + 10)) << round;
            EXPECT_EQ(buffer->getOwner(), t.get());
        }
        EXPECT_EQ(t->getCachedUnitOffset(), static_cast<std::int64_t>(kUnit));

        // A write of one file between reads of the other leaves the other's unit alone.
        const auto noise = ntfsFilesAndAllocationPattern(500, 31);
        ASSERT_EQ(t->writeAt(kUnit + 100, noise.data(), noise.size(), true), noise.size());
        std::copy(noise.begin(), noise.end(), text.begin() + kUnit + 100);
        ASSERT_EQ(r->readAt(kUnit + 100, got.data(), got.size(), true), got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), random.begin() + kUnit + 100));

        // Cut back to a unit's end and grown again: the unit held past the cut reads as zeros.
        ASSERT_EQ(t->writeAt(3 * kUnit, noise.data(), noise.size(), true), noise.size());
        ASSERT_TRUE(t->setLength(3 * kUnit));
        ASSERT_TRUE(t->setLength(4 * kUnit));
        text.resize(3 * kUnit);
        text.resize(4 * kUnit, 0);
        ASSERT_EQ(t->readAt(3 * kUnit, got.data(), got.size(), true), got.size());
        EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0; }));

        // Bytes past the initialised size that a later write makes initialised read as zeros.
        auto first = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(r->getFirstRange());
        ASSERT_TRUE(first);
        first->setValidDataLength(20000);
        ASSERT_EQ(r->writeAt(70000, noise.data(), noise.size(), true), noise.size());
        std::fill(random.begin() + 20000, random.end(), 0);
        std::copy(noise.begin(), noise.end(), random.begin() + 70000);

        std::vector<std::uint8_t> back(text.size());
        ASSERT_EQ(t->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, text);
        back.assign(random.size(), 0xEE);
        ASSERT_EQ(r->readAt(0, back.data(), back.size(), true), back.size());
        EXPECT_EQ(back, random);
        EXPECT_TRUE(randomFile->flush());
        EXPECT_TRUE(textFile->flush());
        EXPECT_TRUE(v.volume.getClusterServer()->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(c1), scratch), random);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(c2), scratch), text);
}

TEST_F(FilledNtfsTest, AttributesAreDeletedWithTheirClustersAndFilesErasedWithTheLastHandle)
{
    const std::string image = copy("delete.img");
    const std::string scratch = *folder_ / "delete.bin";
    const std::uint64_t ads = inode("/ads.txt");
    const std::uint64_t fragmented = inode("/fragmented");
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t free = clusters->getFreeClusters();
        auto file = v.server.getCollection(ads);
        ASSERT_TRUE(file);
        auto alt = file->getAttribute(0x80, u"alt");
        const auto bytes = ntfsFilesAndAllocationPattern(5000, 3);
        ASSERT_EQ(alt->writeAt(0, bytes.data(), bytes.size(), true), bytes.size());
        ASSERT_FALSE(alt->isResident());
        EXPECT_EQ(clusters->getFreeClusters(), free - 5);
        alt.reset();
        // The unnamed data, the standard information and the names stay.
        for (const std::uint32_t type : {0x80u, 0x10u, 0x30u})
            EXPECT_FALSE(file->deleteAttribute(type, u"")) << type;
        EXPECT_FALSE(file->deleteAttribute(0x80, u"ALT")) << "names are exact";
        EXPECT_TRUE(file->deleteAttribute(0x80, u"alt"));
        EXPECT_FALSE(file->getAttribute(0x80, u"alt"));
        EXPECT_EQ(clusters->getFreeClusters(), free);
        // A stream still open is deleted when its last handle goes.
        const std::uint8_t one = 1;
        ASSERT_TRUE(file->createNewAttribute(0x80, u"held", &one, 1, 0, false));
        {
            const NTFSStreamHandle held = v.server.getStreamHandle(ads, 0x80, u"held");
            ASSERT_TRUE(held.hasAttribute());
            EXPECT_TRUE(file->deleteAttribute(0x80, u"held"));
            EXPECT_TRUE(file->getAttribute(0x80, u"held"));
        }
        EXPECT_FALSE(file->getAttribute(0x80, u"held"));
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(clusters->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_TRUE(ntfscat(image, "-i " + std::to_string(ads) + " -a 0x80 -n alt", scratch).empty());
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(ads), scratch),
              std::vector<std::uint8_t>({'b', 'o', 'd', 'y', '\n'}));
    {
        // A deleted file goes when its last handle does: its clusters and its record.
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto clusters = v.attachClusterServer();
        ASSERT_TRUE(clusters);
        const std::uint64_t free = clusters->getFreeClusters();
        const std::uint64_t used = v.server.getUsedMFTRecords();
        auto file = v.server.getCollection(fragmented);
        ASSERT_TRUE(file);
        EXPECT_TRUE(v.server.deleteCollection(fragmented));
        EXPECT_TRUE(file->getAttribute(0x80, u"")) << "open handles keep working";
        EXPECT_EQ(clusters->getFreeClusters(), free);
        file.reset();
        EXPECT_EQ(clusters->getFreeClusters(), free + 293);
        EXPECT_EQ(v.server.getUsedMFTRecords(), used - 1);
        EXPECT_FALSE(v.server.getCollection(fragmented));
        EXPECT_FALSE(v.server.deleteCollection(fragmented));
    }
}

TEST_F(FilledNtfsTest, AScatteredMftSpillsItsRunListIntoAReservedExtensionRecord)
{
    const std::string image = copy("mftsplit.img");
    const std::string scratch = *folder_ / "mftsplit.bin";
    std::vector<std::uint64_t> numbers;
    std::uint64_t max = 0;
    {
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        ASSERT_TRUE(v.attachClusterServer());
        // Every new MFT cluster alone: the run list outgrows record 0.
        v.volume.setForceFragmentation(true);
        bool listed = false;
        while (!listed && numbers.size() < 1500) {
            numbers.push_back(v.server.getNewMFTRecord()->getRecordNumber());
            NTFSAttributeRangeCollection mft(&v.server, 0);
            ASSERT_TRUE(mft.detect());
            listed = mft.getAttributeListAttribute() != nullptr;
        }
        ASSERT_TRUE(listed) << numbers.size() << " records";
        // A few more after the split, written through the extension record.
        for (int i = 0; i < 40; ++i)
            numbers.push_back(v.server.getNewMFTRecord()->getRecordNumber());
        NTFSAttributeRangeCollection mft(&v.server, 0);
        ASSERT_TRUE(mft.detect());
        std::set<std::uint64_t> holders;
        const auto data = mft.getAttribute(0x80, u"");
        ASSERT_TRUE(data);
        for (std::size_t i = 0; i < data->getRangeCount(); ++i)
            holders.insert(data->getRange(i)->fileReference & 0xFFFFFFFFFFFFull);
        // Runs take a varying number of bytes: a second extension record may be needed.
        ASSERT_GE(holders.size(), 2u);
        EXPECT_EQ(*holders.begin(), 0u);
        for (auto it = std::next(holders.begin()); it != holders.end(); ++it)
            EXPECT_TRUE(*it >= 16 && *it < 24) << *it << " is not from the reserve";
        max = v.server.getMaxMFTRecords();
        EXPECT_TRUE(v.volume.getClusterServer()->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    const auto mft = ntfscat(image, "-i 0", scratch);
    ASSERT_EQ(mft.size(), max * 1024);
    for (const std::uint64_t n : numbers)
        EXPECT_EQ(mft[n * 1024 + 22] & 1, 1) << n;
    // Opened again: the list is followed to the whole run list.
    NtfsFilesAndAllocationVolume v(image);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.server.getMaxMFTRecords(), max);
}

TEST_F(FilledNtfsTest, AnAttributeThatTheListCannotTakeIsRefusedAndTheFileStaysWhole)
{
    const std::string image = copy("listfull.img");
    const std::uint64_t linked = inode("/linked");
    const std::string scratch = *folder_ / "listfull.bin";
    const auto streamName = [](int i) {
        return std::u16string(u"n") + static_cast<char16_t>(u'A' + i % 26) + static_cast<char16_t>(u'A' + i / 26);
    };
    int made = 0;
    {
        // No cluster server: the non-resident list cannot take a cluster more.
        NtfsFilesAndAllocationVolume v(image);
        ASSERT_TRUE(v.ok);
        auto file = v.server.getCollection(linked);
        ASSERT_TRUE(file);
        auto list = file->getAttributeListAttribute();
        ASSERT_TRUE(list);
        ASSERT_FALSE(list->isResident());
        const std::size_t count = file->getAttributeCount();
        const std::uint8_t one = 1;
        try {
            for (; made < 200; ++made)
                file->createNewAttribute(0x80, streamName(made), &one, 1, 0, false);
        } catch (const XNTFSUnexpectedError&) {
        }
        ASSERT_LT(made, 200) << "the list filled its clusters";
        EXPECT_EQ(list->getLength(), list->getAllocatedLength());
        EXPECT_EQ(file->getAttributeCount(), count + made);
        EXPECT_FALSE(file->getAttribute(0x80, streamName(made)));
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(v.server.flush());
    }
    expectToolsAccept(image);
    EXPECT_EQ(ntfscat(image, "-i " + std::to_string(linked) + " -a 0x80 -n nAA", scratch),
              std::vector<std::uint8_t>({1}));
    const std::string info = output("ntfsinfo -i " + std::to_string(linked) + " '" + image + "'");
    std::u16string last = streamName(made - 1);
    EXPECT_NE(info.find(std::string(last.begin(), last.end())), std::string::npos);
    last = streamName(made);
    EXPECT_EQ(info.find(std::string(last.begin(), last.end())), std::string::npos) << "the refused one is gone";
}
