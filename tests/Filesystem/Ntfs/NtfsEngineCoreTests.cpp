#include "TestSupport/FileContent.h"
#include "TestSupport/NtfsImageFiles.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSCollationRule.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSUpCaseTable.h"
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"
#include "Filesystem/Ntfs/NTFSVirtualExtent.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

using namespace Tovra::Filesystem;
using namespace NtfsTest;
using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;
using Tovra::Core::storeLittleEndian64;

namespace {

std::vector<std::uint8_t> ntfsEngineCoreRandomBytes(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

std::vector<std::uint8_t> ntfsEngineCoreFileBytes(const std::string& path, std::uint64_t offset, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    return bytes;
}

// A boot sector of a plausible volume for the checks.
std::vector<std::uint8_t> ntfsEngineCoreBootSector(std::uint16_t sector = 512, std::uint8_t perCluster = 8,
                                                   std::uint8_t record = 0xF6, std::uint8_t index = 1,
                                                   std::uint64_t sectors = 20000)
{
    std::vector<std::uint8_t> b(512);
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    storeLittleEndian16(b.data() + 11, sector);
    b[13] = perCluster;
    storeLittleEndian64(b.data() + 40, sectors);
    storeLittleEndian64(b.data() + 48, 4);
    storeLittleEndian64(b.data() + 56, 100);
    b[64] = record;
    b[68] = index;
    storeLittleEndian16(b.data() + 510, 0xAA55);
    return b;
}

// "Key: value" of ntfsinfo's output.
std::string ntfsEngineCoreField(const std::string& text, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex(key + ":\\s*([0-9]+)")))
        return m[1];
    return "";
}

struct NtfsEngineCoreVolume {
    explicit NtfsEngineCoreVolume(const std::string& image, std::uint64_t firstByte = 0, std::uint64_t blockSize = 512)
        : device(std::make_shared<FileDevice>(image, firstByte, 0, blockSize)),
          node(std::make_shared<FileVolume>(device)), volume(node, 0x0300), server(&volume)
    {
        std::vector<std::uint8_t> boot(std::max<std::size_t>(512, blockSize));
        device->read(0, 1, boot.data());
        ok = volume.initialiseFilesystemConstants(boot.data());
    }
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> node;
    NTFSFilesystem volume;
    NTFSStreamServer server;
    bool ok = false;
};

} // namespace

TEST(NtfsExceptions, DescribeCloneAndPayload)
{
    try {
        throwNTFSDiskFull("src/Filesystem/NTFSAttribute", 77, 4096);
    } catch (const Tovra::Core::XRuntime& e) {
        std::ostringstream text;
        e.describe(text);
        EXPECT_EQ(text.str().rfind("NTFS disk is full\nGenerated at /NTFSAttribute:77", 0), 0u) << text.str();
        std::unique_ptr<Tovra::Core::GeneralException> copy(e.clone());
        EXPECT_EQ(dynamic_cast<XNTFSDiskFull&>(*copy).getBytesWritten(), 4096u);
        std::ostringstream payload;
        e.getError()->write(payload);
        EXPECT_EQ(payload.str(), "Disk full\n");
    }
    for (auto thrower : {+[] { throwNTFSBadDataError("f", 1); }, +[] { throwNTFSUnexpectedError("f", 2); }}) {
        try {
            thrower();
            FAIL();
        } catch (const Tovra::Core::XRuntime& e) {
            std::ostringstream text, payload;
            e.describe(text);
            e.getError()->write(payload);
            const bool bad = dynamic_cast<const XNTFSBadDataError*>(&e) != nullptr;
            EXPECT_EQ(text.str().substr(0, 6), bad ? "Bad NT" : "Unexpe");
            EXPECT_EQ(payload.str(), bad ? "Bad data\n" : "Unexpected\n");
        }
    }
}

TEST(NtfsUpdateSequence, PackUnpackAndTornStrides)
{
    std::vector<std::uint8_t> record(1024);
    NTFSUpdateSequenceArray created(record.data(), "FILE", 42, 1024, 0xFFFF);
    EXPECT_EQ(created.getArrayCount(), 3);
    record[510] = 0xAB;
    record[1022] = 0xCD;
    const std::vector<std::uint8_t> before = record;
    created.pack();
    EXPECT_EQ(loadLittleEndian16(record.data() + 510), 1);
    EXPECT_EQ(loadLittleEndian16(record.data() + 1022), 1);
    EXPECT_EQ(loadLittleEndian16(record.data() + 42), 1);
    NTFSUpdateSequenceArray read(record.data());
    EXPECT_TRUE(read.unpack());
    for (std::size_t i = 0; i < 1024; ++i)
        if (i < 42 || i > 47) {
            ASSERT_EQ(record[i], before[i]) << i;
        }
    // A torn second stride: the first is restored, the second left as read.
    read.pack();
    record[1022] = 0x77;
    EXPECT_FALSE(read.unpack());
    EXPECT_EQ(record[510], 0xAB);
    EXPECT_EQ(record[1022], 0x77);

    std::vector<std::uint8_t> block(4096);
    EXPECT_TRUE(NTFSUpdateSequenceArray(block.data()).isUninitialised());
    NTFSUpdateSequenceArray index(block.data(), "INDX", 40, 4096, 1);
    EXPECT_EQ(index.getArrayCount(), 9);
    EXPECT_EQ(index.getArraySize(), 18);
    EXPECT_FALSE(index.isUninitialised());
    EXPECT_TRUE(index.isWithin(4096));
    EXPECT_FALSE(index.isWithin(1024));
    storeLittleEndian16(block.data() + 4, 4090);
    EXPECT_FALSE(NTFSUpdateSequenceArray(block.data()).isWithin(4096));
}

TEST(NtfsVolumeGeometry, BootSectorChecks)
{
    struct Case {
        std::uint16_t sector;
        std::uint8_t perCluster, record, index;
        bool ntfs;
    };
    const Case cases[] = {
        {512, 8, 0xF6, 1, true},    {4096, 1, 0xF4, 1, true},  {256, 1, 0xF8, 0xF8, true},
        {512, 128, 0xF6, 1, true},  {4096, 16, 0xF6, 1, true}, {512, 8, 0xF0, 1, true},
        {512, 8, 0xEF, 1, false},   {512, 8, 0xE1, 1, false},  {512, 8, 0xF9, 1, false},
        {512, 8, 0xF6, 0xE1, false}, {512, 8, 0, 1, false},     {128, 8, 0xF6, 1, false},
        {8192, 1, 0xF6, 1, false},  {513, 8, 0xF6, 1, false},  {512, 3, 0xF6, 1, false},
        {512, 0, 0xF6, 1, false},   {4096, 32, 0xF6, 1, false}, {512, 8, 17, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sector) + "/" + std::to_string(c.perCluster) + "/" + std::to_string(c.record));
        const auto boot = ntfsEngineCoreBootSector(c.sector, c.perCluster, c.record, c.index);
        EXPECT_EQ(NTFSFilesystem::checkBootSector(boot.data(), boot.size()), c.ntfs);
    }
    auto boot = ntfsEngineCoreBootSector();
    std::memcpy(boot.data() + 3, "NTFX", 4);
    EXPECT_FALSE(NTFSFilesystem::checkBootSector(boot.data(), boot.size()));
    boot = ntfsEngineCoreBootSector();
    storeLittleEndian64(boot.data() + 48, 2500);
    EXPECT_FALSE(NTFSFilesystem::checkBootSector(boot.data(), boot.size()));
    EXPECT_FALSE(NTFSFilesystem::checkBootSector(boot.data(), 100));
}

TEST(NtfsVolumeGeometry, ConstantsFromTheBootSector)
{
    NTFSFilesystem volume(nullptr, 0x0300);
    auto boot = ntfsEngineCoreBootSector(512, 8, 0xF6, 0xF4, 1001);
    storeLittleEndian64(boot.data() + 48, 2);
    storeLittleEndian64(boot.data() + 56, 3);
    ASSERT_TRUE(volume.initialiseFilesystemConstants(boot.data()));
    EXPECT_EQ(volume.getTotalClusters(), 125u);
    EXPECT_EQ(volume.getBytesPerFileRecord(), 1024u);
    EXPECT_EQ(volume.getFileRecordsPerCluster(), 4u);
    EXPECT_EQ(volume.getClustersPerFileRecord(), 0u);
    EXPECT_EQ(volume.getRecordClusterShift(), 2);
    EXPECT_EQ(volume.getMftMirrorDataBytes(), 4096u);
    EXPECT_EQ(volume.getBlocksPerIndexBuffer(), 1u);
    EXPECT_EQ(volume.getClusterToSectorShift(), 3u);
    EXPECT_TRUE(volume.isCompressionEnabled());
    EXPECT_EQ(volume.getResidentAttributeThreshold(), 320u);
    EXPECT_EQ(volume.getMaximumAttributeSize(), 960u);
    EXPECT_EQ(volume.getBaseRecordReserveAfterHeader(), 96u);
    EXPECT_EQ(volume.getAttributeDefinitions()->getCount(), 16u);
    EXPECT_TRUE(volume.getUpCaseTable()->isLoaded());

    NTFSFilesystem small(nullptr, 0x0300);
    ASSERT_TRUE(small.initialiseFilesystemConstants(ntfsEngineCoreBootSector(512, 1, 2, 0xF4).data()));
    EXPECT_EQ(small.getBytesPerFileRecord(), 1024u);
    EXPECT_EQ(small.getClustersPerFileRecord(), 2u);
    EXPECT_EQ(small.getRecordClusterShift(), 1);
    EXPECT_EQ(small.getBlocksPerIndexBuffer(), 8u);

    NTFSFilesystem big(nullptr, 0x0300);
    ASSERT_TRUE(big.initialiseFilesystemConstants(ntfsEngineCoreBootSector(512, 128, 0xF6, 0xF4, 1 << 20).data()));
    EXPECT_EQ(big.getBlocksPerIndexBuffer(), 8u);
    EXPECT_EQ(big.getMftMirrorDataBytes(), 65536u);
    EXPECT_FALSE(big.isCompressionEnabled());
    EXPECT_EQ(big.setIndexRootPushesAllowed(false), 1u);
    EXPECT_EQ(big.setIndexRootPushesAllowed(false), 2u);
    EXPECT_EQ(big.setIndexRootPushesAllowed(true), 1u);
    EXPECT_EQ(big.setIndexRootPushesAllowed(true), 0u);
    EXPECT_EQ(NTFSFilesystem::formatFromVersion(0x0102, true), fsfNtfsWindowsNt351);
    EXPECT_EQ(NTFSFilesystem::formatFromVersion(0x0301, false), fsfNtfsWindowsXP);
    EXPECT_EQ(NTFSFilesystem::formatFromVersion(0x0302, false), fsfUnknown);
    EXPECT_EQ(generatePseudoRandom64(12345), generatePseudoRandom64(12345));
    EXPECT_NE(generatePseudoRandom64(0), 0u);
    EXPECT_EQ(volume.createStandardInformation(5, false)->getValueLength(), 48u);
    EXPECT_EQ(volume.createStandardInformation(6, false)->getValueLength(), 72u);
}

class NtfsEngineImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfsinfo") != 0)
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
    }
    Folder folder;
};

TEST_F(NtfsEngineImageTest, GeometryAndSectorIoMatchTheImage)
{
    struct Case {
        int cluster, sector;
        std::uint64_t megabytes;
        bool partition;
        std::uint64_t deviceBlock;
    };
    // The last: 4096-byte sectors on a device of 512-byte blocks.
    for (const Case c : {Case{512, 512, 4, false, 512}, Case{4096, 512, 4, false, 512}, Case{65536, 512, 8, false, 512},
                         Case{4096, 4096, 8, false, 4096}, Case{4096, 512, 6, true, 512}, Case{4096, 4096, 8, false, 512}}) {
        SCOPED_TRACE(std::to_string(c.cluster) + "/" + std::to_string(c.sector) + (c.partition ? " in MBR" : "") + " on " +
                     std::to_string(c.deviceBlock));
        const std::string image = folder / "v.img";
        std::uint64_t first = 0;
        std::string target = image;
        if (c.partition) {
            ASSERT_EQ(::truncate(image.c_str(), 0), 0);
            ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(c.megabytes << 20)), 0);
            ASSERT_EQ(run("echo 'start=2048, type=7' | sfdisk -q '" + image + "'"), 0);
            first = 2048 * 512;
            target = folder / "p.img";
            ASSERT_TRUE(makeNtfs(target, c.megabytes - 1, "-c " + std::to_string(c.cluster)));
            ASSERT_EQ(run("dd if='" + target + "' of='" + image + "' bs=1M seek=1 conv=notrunc status=none"), 0);
        } else {
            ASSERT_TRUE(makeNtfs(image, c.megabytes,
                                 "-c " + std::to_string(c.cluster) + " -s " + std::to_string(c.sector)));
        }
        const std::string info = output("ntfsinfo -m '" + target + "'");
        NtfsEngineCoreVolume v(image, first, c.deviceBlock);
        ASSERT_TRUE(v.ok);
        const NTFSFilesystem& vol = v.volume;
        EXPECT_EQ(std::to_string(vol.getBytesPerSector()), ntfsEngineCoreField(info, "Sector Size"));
        EXPECT_EQ(std::to_string(vol.getBytesPerCluster()), ntfsEngineCoreField(info, "Cluster Size"));
        EXPECT_EQ(std::to_string(vol.getBytesPerIndexBuffer()), ntfsEngineCoreField(info, "Index Block Size"));
        EXPECT_EQ(std::to_string(vol.getTotalClusters()), ntfsEngineCoreField(info, "Volume Size in Clusters"));
        EXPECT_EQ(std::to_string(vol.getBytesPerFileRecord()), ntfsEngineCoreField(info, "MFT Record Size"));
        EXPECT_EQ(std::to_string(vol.getMftStartLcn()),
                  ntfsEngineCoreField(info, "LCN of Data Attribute for FILE_MFT"));
        EXPECT_EQ(std::to_string(vol.getMft2StartLcn()),
                  ntfsEngineCoreField(info, "LCN of Data Attribute for File_MFTMirr"));

        // Clusters and sectors as they lie in the file, and written back.
        const std::uint64_t lcn = vol.getTotalClusters() - 2;
        std::vector<std::uint8_t> clusters(2 * vol.getBytesPerCluster());
        ASSERT_TRUE(v.volume.readClusters(lcn, clusters.data(), 2, true));
        EXPECT_EQ(clusters, ntfsEngineCoreFileBytes(image, first + lcn * vol.getBytesPerCluster(), clusters.size()));
        std::vector<std::uint8_t> sectors(3 * vol.getBytesPerSector());
        ASSERT_TRUE(v.volume.readSectors(1, sectors.data(), 3, false));
        EXPECT_EQ(sectors, ntfsEngineCoreFileBytes(image, first + vol.getBytesPerSector(), sectors.size()));
        FilesystemStatus status;
        v.volume.promoteReadOnlyToReadWrite(status);
        const std::vector<std::uint8_t> pattern = ntfsEngineCoreRandomBytes(clusters.size(), 7);
        ASSERT_TRUE(v.volume.writeClusters(lcn, pattern.data(), 2, false));
        EXPECT_EQ(ntfsEngineCoreFileBytes(image, first + lcn * vol.getBytesPerCluster(), pattern.size()), pattern);
        ASSERT_TRUE(v.volume.writeClusters(lcn, clusters.data(), 2, false));
        if (c.partition) {
            ASSERT_EQ(run("dd if='" + image + "' of='" + target + "' bs=1M skip=1 status=none"), 0);
        }
        EXPECT_EQ(run("ntfsfix -n '" + target + "'"), 0);
    }
}

TEST_F(NtfsEngineImageTest, MountCompletesOrFailsAsAResult)
{
    const std::string image = folder / "v.img";
    ASSERT_TRUE(makeNtfs(image, 4));
    // Sectors smaller than the device's blocks cannot be addressed.
    EXPECT_FALSE(NtfsEngineCoreVolume(image, 0, 4096).ok);
    auto device = std::make_shared<FileDevice>(image);
    {
        NTFSFilesystem volume(std::make_shared<FileVolume>(device), 0x0300);
        FilesystemStatus status;
        ASSERT_TRUE(volume.detect(mountReadOnly, forceNone, status, nullptr));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        ASSERT_TRUE(volume.getRootDirectory());
        EXPECT_TRUE(volume.getRootDirectory()->isDirectory());
        EXPECT_EQ(volume.getDirectory(5), volume.getRootDirectory());
        EXPECT_GT(volume.getTotalBytes(status), volume.getFreeBytes(status));
        std::vector<std::pair<std::int64_t, std::int64_t>> bad;
        volume.getBadClusters(bad);
        EXPECT_TRUE(bad.empty());
    }
    // Not NTFS: a result, not an error.
    std::vector<std::uint8_t> zero(512);
    device->write(0, 1, zero.data());
    NTFSFilesystem other(std::make_shared<FileVolume>(device), 0x0300);
    FilesystemStatus status;
    EXPECT_FALSE(other.detect(mountReadOnly, forceNone, status, nullptr));
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
}

namespace {

// istat's attribute lines: "Type: $NAME (type-instance)   Name: N/A   Resident   size: 72".
std::vector<std::string> istatAttributes(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    const std::regex pattern(R"(^Type: \S+ \((\d+)-(\d+)\)\s+Name: (\S+)\s+(Resident|Non-Resident)\s+size: (\d+).*)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, pattern))
            lines.push_back(m[1].str() + "-" + m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[5].str());
    return lines;
}

std::string describeRange(NTFSAttributeRange& range)
{
    std::string name;
    for (char16_t c : range.getName())
        name += static_cast<char>(c);
    return std::to_string(range.getType()) + "-" + std::to_string(range.getInstance()) + " " +
           (name.empty() ? "N/A" : name) + " " + (range.isResident() ? "Resident" : "Non-Resident") + " " +
           std::to_string(range.getLength());
}

} // namespace

TEST_F(NtfsEngineImageTest, FileRecordsMatchNtfsinfoAndIstat)
{
    if (run("command -v istat") != 0)
        GTEST_SKIP() << "sleuthkit is not installed";
    struct Case {
        int cluster, sector;
    };
    for (const Case c : {Case{512, 512}, Case{4096, 512}, Case{4096, 4096}}) {
        SCOPED_TRACE(std::to_string(c.cluster) + "/" + std::to_string(c.sector));
        const std::string image = folder / "r.img";
        ASSERT_TRUE(makeNtfs(image, 4,
                             "-c " + std::to_string(c.cluster) + " -s " + std::to_string(c.sector)));
        NtfsEngineCoreVolume v(image, 0, static_cast<std::uint64_t>(c.sector));
        ASSERT_TRUE(v.ok);
        const std::uint32_t size = v.volume.getBytesPerFileRecord();
        const std::uint32_t clusterSize = v.volume.getBytesPerCluster();
        for (std::uint64_t n = 0; n < 16; ++n) {
            SCOPED_TRACE(n);
            NTFSMFTRecord record(&v.server, n);
            const std::uint64_t byte = v.volume.getMftStartLcn() * clusterSize + n * size;
            if (byte % clusterSize == 0) {
                // Records that start a cluster are read by the record itself.
                ASSERT_TRUE(record.detectByClusterNo(byte / clusterSize));
            } else {
                std::vector<std::uint8_t> bytes = ntfsEngineCoreFileBytes(image, byte, size);
                ASSERT_TRUE(NTFSUpdateSequenceArray(bytes.data()).unpack());
                ASSERT_TRUE(record.set(bytes.data()));
            }
            ASSERT_FALSE(record.isRecordBaad());
            const std::string info = output("ntfsinfo -i " + std::to_string(n) + " '" + image + "'");
            const std::string istat = output("istat '" + image + "' " + std::to_string(n));
            EXPECT_EQ(std::to_string(record.getSequenceNumber()), ntfsEngineCoreField(info, "MFT Record Seq. Numb."));
            EXPECT_EQ(std::to_string(record.getReferenceCount()), ntfsEngineCoreField(info, "Number of Hard Links"));
            EXPECT_EQ(std::to_string(record.getFirstAttributeOffset()), ntfsEngineCoreField(info, "Attribute Offset"));
            EXPECT_EQ(std::to_string(record.getFirstFreeByte()), ntfsEngineCoreField(info, "Bytes Used"));
            EXPECT_EQ(std::to_string(record.getBytesAvailable()), ntfsEngineCoreField(info, "Bytes Allocated"));
            EXPECT_EQ(std::to_string(record.getNextAttributeInstance()),
                      ntfsEngineCoreField(info, "Next Attribute Instance"));
            EXPECT_EQ(record.isInUse(), std::regex_search(info, std::regex("MFT Record Flags:[^\\n]*IN_USE")));
            std::vector<std::string> ours;
            for (std::size_t i = 0; i < record.getRangeCount(); ++i) {
                auto range = record.getRange(i);
                ours.push_back(describeRange(*range));
                if (auto* resident = dynamic_cast<NTFSResidentAttribute*>(range.get())) {
                    if (!range->getName().empty())
                        continue;
                    std::vector<std::uint8_t> value(resident->getValueLength());
                    resident->readValue(value.data(), 0, resident->getValueLength());
                    const std::string cat = output("ntfscat -a " + std::to_string(range->getType()) + " -i " +
                                                   std::to_string(n) + " '" + image + "' 2>/dev/null");
                    EXPECT_EQ(std::string(value.begin(), value.end()), cat) << range->getType();
                } else {
                    auto& nonResident = dynamic_cast<NTFSNonResidentAttributeRange&>(*range);
                    auto list = nonResident.getExtentList();
                    ASSERT_TRUE(list);
                    std::int64_t clusters = 0;
                    for (auto e = list->begin(); e != list->end(); ++e)
                        clusters += e->second->getLength();
                    EXPECT_EQ(clusters, range->getLastVcn() - range->getStartVcn() + 1);
                    EXPECT_EQ(nonResident.getAllocatedSize(), static_cast<std::uint64_t>(clusters) * clusterSize);
                    // The runs as istat lists their clusters.
                    if (range->getType() == 0x80 && range->getName().empty() && n != 8) {
                        std::string runs;
                        for (auto e = list->begin(); e != list->end(); ++e)
                            for (std::int64_t k = 0; k < e->second->getLength(); ++k)
                                runs += std::to_string(e->second->getLcn() + k) + " ";
                        std::string listed;
                        std::istringstream in(istat.substr(istat.find("Type: $DATA (128-")));
                        std::string line;
                        std::getline(in, line);
                        while (std::getline(in, line) && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                            listed += line;
                        EXPECT_EQ(runs, listed);
                    }
                }
            }
            std::vector<std::string> theirs = istatAttributes(istat);
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST_F(NtfsEngineImageTest, ChangedRecordWrittenBackReadsAsChanged)
{
    const std::string image = folder / "w.img";
    ASSERT_TRUE(makeNtfs(image, 4, "-c 512"));
    {
        NtfsEngineCoreVolume v(image);
        ASSERT_TRUE(v.ok);
        FilesystemStatus status;
        v.volume.promoteReadOnlyToReadWrite(status);
        // Without $MFT loaded the write is refused and the record stays dirty.
        {
            NTFSMFTRecord loose(&v.server, 3);
            ASSERT_TRUE(loose.detectByClusterNo(v.volume.getMftStartLcn() + 3 * 2));
            loose.setDirty();
            EXPECT_FALSE(loose.writeToDisk(true));
            EXPECT_TRUE(loose.isDirty());
        }
        ASSERT_TRUE(v.server.detect());
        auto record = v.server.getMFTRecordHandle(3);
        ASSERT_TRUE(record);
        auto info = std::dynamic_pointer_cast<NTFSResidentAttribute>(record->findRange(0x10, u""));
        ASSERT_TRUE(info);
        std::uint8_t flags[4];
        storeLittleEndian32(flags, 0x26);
        EXPECT_EQ(info->writeValue(flags, 32, 4, true), 4u);
        EXPECT_TRUE(record->isDirty());
        record.reset();
        // Released, then written by the flush to $MFT and $MFTMirr.
        EXPECT_TRUE(v.server.flush());
    }
    EXPECT_NE(output("ntfsinfo -i 3 '" + image + "'").find("HIDDEN SYSTEM ARCHIVE"), std::string::npos);
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
    NtfsEngineCoreVolume v(image);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(ntfsEngineCoreFileBytes(image, v.volume.getMftStartLcn() * 512 + 3 * 1024, 1024),
              ntfsEngineCoreFileBytes(image, v.volume.getMft2StartLcn() * 512 + 3 * 1024, 1024));
    NTFSMFTRecord again(&v.server, 3);
    ASSERT_TRUE(again.detectByClusterNo(v.volume.getMftStartLcn() + 3 * 2));
    std::uint8_t flags[4];
    dynamic_cast<NTFSResidentAttribute&>(*again.findRange(0x10, u"")).readValue(flags, 32, 4);
    EXPECT_EQ(loadLittleEndian32(flags), 0x26u);
}

namespace {

// A volume without a device whose geometry is that of a plain boot sector.
struct NtfsEngineCoreMemoryVolume {
    NtfsEngineCoreMemoryVolume() : volume(nullptr, 0x0300), server(&volume)
    {
        volume.initialiseFilesystemConstants(ntfsEngineCoreBootSector(512, 2, 0xF6, 1).data());
    }
    NTFSFilesystem volume;
    NTFSStreamServer server;
};

// A fresh 1024-byte FILE record image with one attribute of the given bytes.
std::vector<std::uint8_t> recordWith(const std::vector<std::uint8_t>& attribute)
{
    std::vector<std::uint8_t> r(1024);
    NTFSUpdateSequenceArray(r.data(), "FILE", 42, 1024, 1);
    storeLittleEndian16(r.data() + 20, 48);
    storeLittleEndian16(r.data() + 22, 1);
    storeLittleEndian32(r.data() + 28, 1024);
    std::memcpy(r.data() + 48, attribute.data(), attribute.size());
    const std::uint32_t end = 48 + static_cast<std::uint32_t>(attribute.size());
    storeLittleEndian32(r.data() + end, 0xFFFFFFFF);
    storeLittleEndian32(r.data() + 24, end + 8);
    return r;
}

std::vector<std::uint8_t> residentHeader(std::uint32_t type, std::uint32_t length, std::uint16_t valueOffset,
                                         std::uint32_t valueLength)
{
    std::vector<std::uint8_t> a(std::max<std::uint32_t>(length, 24));
    storeLittleEndian32(a.data(), type);
    storeLittleEndian32(a.data() + 4, length);
    storeLittleEndian32(a.data() + 16, valueLength);
    storeLittleEndian16(a.data() + 20, valueOffset);
    return a;
}

} // namespace

TEST(NtfsFileRecord, DamagedRecordsAreBadData)
{
    NtfsEngineCoreMemoryVolume m;
    {
        NTFSMFTRecord record(&m.server, 20);
        ASSERT_TRUE(record.set(recordWith(residentHeader(0x80, 32, 24, 5)).data()));
        EXPECT_EQ(record.getRangeCount(), 1u);
        auto range = std::dynamic_pointer_cast<NTFSResidentAttribute>(record.getRange(0));
        EXPECT_EQ(range->getRequiredRecordLength(), 32u);
        std::uint8_t buffer[10];
        EXPECT_EQ(range->readValue(buffer, 3, 10), 2u);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> attribute;
    };
    std::vector<std::uint8_t> longName = residentHeader(0x80, 32, 24, 0);
    longName[9] = 20;
    storeLittleEndian16(longName.data() + 10, 24);
    std::vector<std::uint8_t> nonResident(64);
    storeLittleEndian32(nonResident.data(), 0x80);
    storeLittleEndian32(nonResident.data() + 4, 64);
    nonResident[8] = 1;
    storeLittleEndian16(nonResident.data() + 0x20, 80);
    const Case cases[] = {
        {"value past the attribute", residentHeader(0x80, 32, 24, 9)},
        {"value offset past the attribute", residentHeader(0x80, 32, 40, 0)},
        {"attribute past the used bytes", residentHeader(0x80, 2000, 24, 0)},
        {"attribute of length 8", residentHeader(0x80, 8, 0, 0)},
        {"name past the attribute", longName},
        {"mapping pairs past the attribute", nonResident},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> attribute = c.attribute;
        attribute.resize(std::min<std::size_t>(attribute.size(), 64));
        std::vector<std::uint8_t> image = recordWith(attribute);
        if (loadLittleEndian32(c.attribute.data() + 4) > 64)
            storeLittleEndian32(image.data() + 48 + 4, loadLittleEndian32(c.attribute.data() + 4));
        NTFSMFTRecord record(&m.server, 20);
        EXPECT_THROW(record.set(image.data()), XNTFSBadDataError);
    }
    // A type code that is not a multiple of 16: the ranges do not load.
    NTFSMFTRecord record(&m.server, 20);
    EXPECT_FALSE(record.set(recordWith(residentHeader(0x85, 24, 24, 0)).data()));
}

TEST_F(NtfsEngineImageTest, TornAndTruncatedRecordsOnDisk)
{
    const std::string image = folder / "t.img";
    ASSERT_TRUE(makeNtfs(image, 4, "-c 512"));
    const std::uint64_t mftByte = [&] {
        NtfsEngineCoreVolume v(image);
        return v.volume.getMftStartLcn() * 512;
    }();
    auto patch = [&](std::uint64_t record, std::uint32_t offset, std::vector<std::uint8_t> bytes) {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(mftByte + record * 1024 + offset));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    patch(1, 1022, {0x99, 0x99});     // torn second stride
    patch(2, 4, {0xF0, 0x03});        // update sequence array at 1008
    patch(3, 6, {0x40, 0x00});        // 64 strides
    patch(4, 20, {0xF8, 0x03});       // first attribute at 1016
    patch(5, 0, {'B', 'A', 'A', 'D'});
    NtfsEngineCoreVolume v(image);
    for (std::uint64_t n : {1, 2, 3}) {
        NTFSMFTRecord record(&v.server, n);
        EXPECT_THROW(record.detectByClusterNo(v.volume.getMftStartLcn() + 2 * n), XNTFSBadDataError) << n;
    }
    NTFSMFTRecord malformed(&v.server, 4);
    EXPECT_FALSE(malformed.detectByClusterNo(v.volume.getMftStartLcn() + 8));
    // A record marked bad is withdrawn for the rest of the mount.
    NTFSMFTRecord baad(&v.server, 5);
    EXPECT_TRUE(baad.detectByClusterNo(v.volume.getMftStartLcn() + 10));
    EXPECT_TRUE(baad.isRecordBaad());
    EXPECT_TRUE(v.server.isRecordWithdrawn(5));
}

TEST(NtfsRunList, MappingPairsBothWays)
{
    NtfsEngineCoreMemoryVolume m;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::array<std::int64_t, 3>> runs; // VCN, length, LCN (-1 sparse)
    };
    const Case cases[] = {
        {"real, sparse, negative delta",
         {0x21, 0x01, 0x00, 0x10, 0x21, 0x10, 0x34, 0x02, 0x01, 0x20, 0x12, 0x80, 0x00, 0xCC, 0x00},
         {{0, 1, 0x1000}, {1, 0x10, 0x1234}, {0x11, 0x20, -1}, {0x31, 0x80, 0x1200}}},
        {"offset 0 and -0x80", {0x11, 0x05, 0x10, 0x11, 0x02, 0x00, 0x11, 0x01, 0x80, 0x00},
         {{0, 5, 0x10}, {5, 2, 0x10}, {7, 1, -0x70}}},
        {"longest fields",
         {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00},
         {{0, 0x3FFFFFFFFFFFFFFF, 0x2000000000000001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NTFSExtentList list(&m.volume, 0);
        ASSERT_TRUE(list.decodeAndLoadExtentsFromMappingPairsArray(c.bytes.data(),
                                                                   static_cast<std::uint16_t>(c.bytes.size())));
        ASSERT_EQ(list.getExtentCount(), c.runs.size());
        auto it = list.begin();
        for (const auto& run : c.runs) {
            EXPECT_EQ(it->second->getStartVcn(), run[0]);
            EXPECT_EQ(it->second->getLength(), run[1]);
            if (run[2] >= 0 || !it->second->isVirtual()) {
                EXPECT_EQ(it->second->getLcn(), run[2]);
            }
            EXPECT_EQ(it->second->isVirtual(), run[2] == -1 && it->second->isVirtual());
            ++it;
        }
        EXPECT_EQ(list.getMappingPairsSize(), c.bytes.size());
        NTFSExtentList rebuilt(&m.volume, 0);
        for (auto e = list.begin(); e != list.end(); ++e)
            rebuilt.appendExtent(e->second->getLcn(), e->second->getLength(), e->second->isVirtual(), false);
        std::vector<std::uint8_t> encoded(c.bytes.size(), 0xEE);
        EXPECT_TRUE(rebuilt.encodeAndSaveExtentsToMappingPairsArray(encoded.data(),
                                                                     static_cast<std::uint16_t>(encoded.size())));
        EXPECT_EQ(encoded, c.bytes);
        // No room for the terminator.
        EXPECT_FALSE(rebuilt.encodeAndSaveExtentsToMappingPairsArray(encoded.data(),
                                                                      static_cast<std::uint16_t>(encoded.size() - 1)));
        EXPECT_EQ(NTFSExtent::getMappingPairsEncodedLength(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  c.bytes.size());
    }
    // Damaged arrays: a nibble above 8, a run cut short.
    for (std::vector<std::uint8_t> bad : {std::vector<std::uint8_t>{0x19, 1, 2}, {0x21, 0x10, 0x34}, {0x91, 1}}) {
        NTFSExtentList list(&m.volume, 0);
        EXPECT_FALSE(list.decodeAndLoadExtentsFromMappingPairsArray(bad.data(), static_cast<std::uint16_t>(bad.size())));
        EXPECT_EQ(NTFSExtent::getMappingPairsEncodedLength(bad.data(), static_cast<std::uint32_t>(bad.size())), 0u);
    }
    // The end run of an offset of -1 over the volume's sectors stops decoding.
    std::vector<std::uint8_t> stop = {0x11, 0x04, 0x10, 0x12, 0x00, 0x00, 0xFF, 0x11, 0x01, 0x01, 0x00};
    storeLittleEndian16(stop.data() + 4, static_cast<std::uint16_t>(m.volume.getNumberSectors()));
    NTFSExtentList list(&m.volume, 0);
    EXPECT_TRUE(list.decodeAndLoadExtentsFromMappingPairsArray(stop.data(), static_cast<std::uint16_t>(stop.size())));
    EXPECT_EQ(list.getExtentCount(), 1u);

    // Boundaries and splits.
    NTFSExtentList runs(&m.volume, 0);
    runs.appendExtent(100, 10, false, false);
    runs.appendExtent(110, 5, false, true);
    EXPECT_EQ(runs.getExtentCount(), 1u);
    EXPECT_EQ(runs.begin()->second->getValidLength(), 10u * 1024);
    runs.appendExtent(0, 4, true, false);
    runs.appendExtent(0, 4, true, false);
    EXPECT_EQ(runs.getExtentCount(), 2u);
    EXPECT_EQ(std::next(runs.begin())->second->getLcn(), 115);
    EXPECT_EQ(runs.createExtentBoundaryAt(0), runs.begin());
    EXPECT_EQ(runs.createExtentBoundaryAt(23), runs.end());
    auto at = runs.createExtentBoundaryAt(6);
    EXPECT_EQ(at->second->getLcn(), 106);
    EXPECT_EQ(runs.getExtentCount(), 3u);
    runs.checkExtentList();
    EXPECT_FALSE(runs.splitAtVcn(23));
    auto rest = runs.splitAtVcn(17);
    ASSERT_TRUE(rest);
    EXPECT_EQ(runs.getVirtualLength(), 17);
    EXPECT_EQ(rest->getStartVcn(), 17);
    EXPECT_EQ(rest->getVirtualLength(), 6);
    runs.mergeAdjacentExtents();
    EXPECT_EQ(runs.getExtentCount(), 2u);
    EXPECT_THROW(runs.appendAllocation(4), XNTFSUnexpectedError);
}

TEST(NtfsRunList, FailedDecodeStaysFailedAndPartialSectorsAreZeroed)
{
    NtfsEngineCoreMemoryVolume m;
    std::vector<std::uint8_t> attribute(72);
    storeLittleEndian32(attribute.data(), 0x80);
    storeLittleEndian32(attribute.data() + 4, 72);
    attribute[8] = 1;
    storeLittleEndian64(attribute.data() + 0x18, 15);
    storeLittleEndian16(attribute.data() + 0x20, 64);
    attribute[64] = 0x11;
    attribute[65] = 0x10;
    attribute[66] = 0x20;
    attribute[67] = 0x19; // a second run whose header is invalid
    NTFSMFTRecord record(&m.server, 30);
    ASSERT_TRUE(record.set(recordWith(attribute).data()));
    auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(record.getRange(0));
    ASSERT_TRUE(range);
    EXPECT_THROW(range->getExtentList(), XNTFSBadDataError);
    EXPECT_THROW(range->getExtentList(), XNTFSBadDataError);
    NTFSExtentList::Position position;
    EXPECT_THROW(range->findExtent(0, position), XNTFSBadDataError);
    EXPECT_THROW(range->growMappingPairsToSizeAndReturnRemainder(64), XNTFSBadDataError);
    range->discardExtents();
    EXPECT_THROW(range->getExtentList(), XNTFSBadDataError);
    EXPECT_EQ(attribute[67], record.getBuffer()[48 + 67]);
}

TEST_F(NtfsEngineImageTest, PartialSectorWritesBeyondValidDataAreZeroFilled)
{
    const std::string image = folder / "z.img";
    ASSERT_TRUE(makeNtfs(image, 4, "-c 4096"));
    NtfsEngineCoreVolume v(image);
    ASSERT_TRUE(v.ok);
    FilesystemStatus status;
    v.volume.promoteReadOnlyToReadWrite(status);
    const std::int64_t lcn = static_cast<std::int64_t>(v.volume.getTotalClusters()) - 3;
    const std::vector<std::uint8_t> junk = ntfsEngineCoreRandomBytes(4096, 3);
    ASSERT_TRUE(v.volume.writeClusters(static_cast<std::uint64_t>(lcn), junk.data(), 1, false));
    // The work buffer still holds the junk sector from a read.
    NTFSRealExtent reader(&v.volume, 0, 1, lcn);
    std::vector<std::uint8_t> scratch(100);
    ASSERT_EQ(reader.readBytesAt(0, 300, scratch.data(), 100, false), 100u);
    NTFSRealExtent fresh(&v.volume, 0, 1, lcn);
    fresh.setValidLength(0);
    const std::vector<std::uint8_t> data(10, 0x5A);
    ASSERT_EQ(fresh.writeBytesAt(0, 4, data.data(), 10, false), 10u);
    const std::vector<std::uint8_t> sector =
        ntfsEngineCoreFileBytes(image, static_cast<std::uint64_t>(lcn) * 4096, 512);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_EQ(sector[i], i >= 4 && i < 14 ? 0x5A : 0) << i;
    EXPECT_EQ(fresh.getValidLength(), 512u);
    // Below the valid length the sector is read first.
    ASSERT_EQ(fresh.writeBytesAt(0, 20, data.data(), 2, false), 2u);
    EXPECT_EQ(ntfsEngineCoreFileBytes(image, static_cast<std::uint64_t>(lcn) * 4096 + 4, 1)[0], 0x5A);
    EXPECT_EQ(ntfsEngineCoreFileBytes(image, static_cast<std::uint64_t>(lcn) * 4096 + 600, 4),
              std::vector<std::uint8_t>(junk.begin() + 600, junk.begin() + 604));
}

TEST(NtfsCollation, RulesAndUpCase)
{
    NtfsEngineCoreMemoryVolume m;
    auto key = [](const std::vector<std::uint8_t>& b) { return NTFSCollationKey{b.data(), static_cast<std::uint16_t>(b.size())}; };
    auto name = [](const std::u16string& text) {
        std::vector<std::uint8_t> value(66 + 2 * text.size());
        value[64] = static_cast<std::uint8_t>(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            storeLittleEndian16(value.data() + 66 + 2 * i, text[i]);
        return value;
    };
    auto rule = [&](std::uint32_t n) { return m.volume.getCollationRule(n); };
    struct Case {
        std::uint32_t rule;
        std::vector<std::uint8_t> a, b;
        int result;
    };
    const std::vector<Case> cases = {
        {0x00, {0x61, 0x62}, {0x61, 0x62, 0x63}, -1},
        {0x00, {0x61, 0x62, 0x63}, {0x61, 0x62, 0x62}, 1},
        {0x00, {0x80}, {0x7F}, 1},
        {0x01, name(u"readme.txt"), name(u"README.TXT"), 0},
        {0x01, name(u"a"), name(u"ab"), -1},
        {0x01, name(u"z"), name(u"_"), -1},
        {0x01, name(u"\u00E9"), name(u"\u00C9"), 0},
        {0x10, {0x00, 0x01, 0, 0}, {0xFF, 0, 0, 0}, 1},
        {0x11, {1, 1, 0, 0, 0, 0, 0, 5}, {1, 1, 0, 0, 0, 0, 0, 5, 7, 0, 0, 0}, -1},
        {0x12, {1, 0, 0, 0, 9, 0, 0, 0}, {1, 0, 0, 0, 8, 0, 0, 0}, 1},
        {0x13, {1, 0, 0, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 0, 0, 1}, -1},
        {0x13, {0, 0, 0, 1}, {0xFF, 0, 0, 0}, 1},
        {0xFFFFFFFE, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(rule(c.rule));
        EXPECT_EQ(rule(c.rule)->collationFunction(key(c.a), key(c.b)), c.result);
        EXPECT_EQ(rule(c.rule)->collationFunction(key(c.b), key(c.a)), -c.result);
    }
    EXPECT_EQ(rule(0x10), rule(0x10));
    EXPECT_FALSE(rule(0x03));
    // A name longer than its key is read only as far as the key holds it.
    std::vector<std::uint8_t> cut = name(u"abcdef");
    cut.resize(70);
    EXPECT_EQ(rule(1)->collationFunction(key(cut), key(name(u"ab"))), 0);
    EXPECT_EQ(NTFSCollationRuleWString(nullptr, 2).compareStrings(u"a", 1, u"b", 1), 0);

    NTFSUpCaseTable table;
    ASSERT_TRUE(table.detectDefault());
    int mapped = 0;
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        if (table[static_cast<std::uint16_t>(c)] != c) {
            ++mapped;
            EXPECT_EQ(table[table[static_cast<std::uint16_t>(c)]], table[static_cast<std::uint16_t>(c)]);
        }
    }
    EXPECT_EQ(mapped, 636);
    const std::map<std::uint16_t, std::uint16_t> spots = {{0x61, 0x41},     {0xFF, 0x178},    {0x101, 0x100},
                                                          {0x100, 0x100},   {0x1F00, 0x1F08}, {0x2170, 0x2160},
                                                          {0x24D0, 0x24B6}, {0xFF41, 0xFF21}, {0xDF, 0xDF},
                                                          {0x131, 0x131},   {0x17F, 0x17F}};
    for (const auto& [from, to] : spots)
        EXPECT_EQ(table[from], to) << std::hex << from;
    std::vector<std::uint8_t> bytes = NTFSUpCaseTable::defaultTableBytes();
    bytes.push_back(0);
    NTFSUpCaseTable loaded;
    EXPECT_TRUE(loaded.load(bytes.data(), bytes.size()));
    EXPECT_FALSE(loaded.load(bytes.data(), 0x1FFFE));
}

TEST(NtfsAttributeDefinitions, BuiltInTables)
{
    for (std::uint32_t version : {0x0301u, 0x0102u}) {
        SCOPED_TRACE(version);
        NTFSFilesystem volume(nullptr, version);
        NTFSAttributeDefinitionArray table(&volume);
        ASSERT_TRUE(table.detectDefault());
        const bool v3 = version >= 0x0300;
        EXPECT_EQ(table.getCount(), v3 ? 16u : 15u);
        EXPECT_EQ(table.getByteLength(), v3 ? 2560u : 2400u);
        EXPECT_EQ(NTFSAttributeDefinitionArray::getDefaultTableSize(version), v3 ? 2560u : 2400u);
        EXPECT_EQ(table.findByIndex(static_cast<std::uint32_t>(table.getCount() - 1))->getType(), 0u);
        EXPECT_EQ(table.findByType(0x30)->getName(), u"$FILE_NAME");
        EXPECT_EQ(table.findByType(0x40)->getName(), v3 ? u"$OBJECT_ID" : u"$VOLUME_VERSION");
        EXPECT_EQ(table.findByType(0x10)->getMaximumSize(), v3 ? 72 : 48);
        EXPECT_EQ(table.findByType(0xC0)->getName(), v3 ? u"$REPARSE_POINT" : u"$SYMBOLIC_LINK");
        EXPECT_FALSE(table.findByType(0x110));
        EXPECT_TRUE(table.findByName(u"$DATA"));
        EXPECT_FALSE(table.findByName(u"$data"));
        EXPECT_TRUE(table.mustAttributeBeResident(0x10));
        EXPECT_FALSE(table.mustAttributeBeResident(0x80));
        EXPECT_TRUE(table.isAttributeIndexable(0x30));
        EXPECT_FALSE(table.areAttributeDuplicatesAllowed(0x30));
        EXPECT_TRUE(table.mustLogNonResidentAttributeChanges(0xA0));
    }
    NTFSFilesystem volume(nullptr, 0x0301);
    NTFSAttributeDefinitionArray empty(&volume);
    EXPECT_TRUE(empty.areAttributeDuplicatesAllowed(0x30));
    EXPECT_FALSE(empty.areAttributeDuplicatesAllowed(0x80));
    std::vector<std::uint8_t> bytes(2561);
    EXPECT_FALSE(empty.load(bytes.data(), bytes.size()));
    EXPECT_EQ(empty.getCount(), 0u);
    EXPECT_TRUE(empty.load(bytes.data(), 0));
}

TEST(NtfsValues, StandardInformationAndFileName)
{
    NTFSStandardInformation fresh(false, false);
    EXPECT_FALSE(fresh.isDirty());
    fresh.setSecurityId(0x101);
    EXPECT_TRUE(fresh.isDirty());
    EXPECT_EQ(fresh.getSecurityId(), 0x101u);
    EXPECT_NE(NTFSStandardInformation(true, true).getCreationTime(), 0u);
    std::vector<std::uint8_t> value(68);
    value[64] = 1;
    value[66] = 'a';
    value[0] = 5;
    value[6] = 5;
    value[65] = 3;
    EXPECT_EQ(NTFSDirectoryEntryData(value.data(), 68).getParentRecordNumber(), 5u);
    EXPECT_EQ(NTFSDirectoryEntryData(value.data(), 68).getName(), u"a");
    value[65] = 4;
    try {
        NTFSDirectoryEntryData refused(value.data(), 68);
        ADD_FAILURE() << "name space 4 taken";
    } catch (const XNTFSBadDataError& e) {
        EXPECT_STREQ(e.getLocation().file, "src/Filesystem/NTFSDirectoryEntryData");
        EXPECT_EQ(e.getLocation().line, 63);
    }
    value[65] = 1;
    value[64] = 2;
    EXPECT_THROW(NTFSDirectoryEntryData(value.data(), 68), XNTFSBadDataError);
    EXPECT_THROW(NTFSDirectoryEntryData(static_cast<const std::uint8_t*>(nullptr), 0), XNTFSBadDataError);
    EXPECT_THROW(NTFSStandardInformation(value.data(), 40), XNTFSBadDataError);
}

TEST_F(NtfsEngineImageTest, NonResidentDataThroughItsRunList)
{
    for (int cluster : {512, 4096}) {
        SCOPED_TRACE(cluster);
        const std::string image = folder / "d.img";
        ASSERT_TRUE(makeNtfs(image, 4, "-c " + std::to_string(cluster)));
        NtfsEngineCoreVolume v(image);
        ASSERT_TRUE(v.ok);
        auto dataOf = [&](std::uint64_t n, NTFSMFTRecord& record) {
            const std::uint64_t byte = v.volume.getMftStartLcn() * v.volume.getBytesPerCluster() + n * 1024;
            std::vector<std::uint8_t> bytes = ntfsEngineCoreFileBytes(image, byte, 1024);
            EXPECT_TRUE(NTFSUpdateSequenceArray(bytes.data()).unpack());
            EXPECT_TRUE(record.set(bytes.data()));
            return std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(record.findRange(0x80, u""));
        };
        // $UpCase: the whole stream, then a read that starts and ends inside clusters.
        NTFSMFTRecord upcaseRecord(&v.server, 10);
        auto upcase = dataOf(10, upcaseRecord);
        ASSERT_TRUE(upcase);
        const std::string cat = output("ntfscat -i 10 '" + image + "'");
        std::vector<std::uint8_t> bytes(upcase->getLength());
        ASSERT_EQ(upcase->IOPrimitive(true, 0, bytes.data(), bytes.size(), true), bytes.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), cat);
        std::vector<std::uint8_t> middle(3000);
        ASSERT_EQ(upcase->IOPrimitive(true, 777, middle.data(), middle.size(), true), middle.size());
        EXPECT_EQ(std::string(middle.begin(), middle.end()), cat.substr(777, 3000));
        NTFSUpCaseTable table;
        ASSERT_TRUE(table.load(bytes.data(), bytes.size()));
        EXPECT_EQ(table[0x61], 0x41);
        // mkntfs folds more than the built-in table does.
        NTFSUpCaseTable builtIn;
        builtIn.detectDefault();
        int more = 0;
        for (std::uint32_t c = 0; c < 0x10000; ++c)
            more += table[static_cast<std::uint16_t>(c)] != c && builtIn[static_cast<std::uint16_t>(c)] == c;
        EXPECT_GT(more, 0);
        // $AttrDef: the types and names of the built-in table.
        NTFSMFTRecord attrDefRecord(&v.server, 4);
        auto attrDef = dataOf(4, attrDefRecord);
        ASSERT_TRUE(attrDef);
        std::vector<std::uint8_t> definitions(attrDef->getLength());
        ASSERT_EQ(attrDef->IOPrimitive(true, 0, definitions.data(), definitions.size(), true), definitions.size());
        NTFSAttributeDefinitionArray theirs(&v.volume);
        ASSERT_TRUE(theirs.load(definitions.data(), definitions.size()));
        const auto& ours = *v.volume.getAttributeDefinitions();
        for (std::uint32_t i = 0; i + 1 < ours.getCount(); ++i) {
            EXPECT_EQ(theirs.findByIndex(i)->getType(), ours.findByIndex(i)->getType());
            EXPECT_TRUE(theirs.findByIndex(i)->getName() == ours.findByIndex(i)->getName()) << i;
        }
        // A read past the span stops at its end.
        std::vector<std::uint8_t> tail(2 * v.volume.getBytesPerCluster());
        const std::uint64_t end = static_cast<std::uint64_t>(attrDef->getLastVcn() + 1) * v.volume.getBytesPerCluster();
        EXPECT_EQ(attrDef->IOPrimitive(true, end - 100, tail.data(), tail.size(), true), 100u);
    }
}

TEST(NtfsRunList, AppendAndSplitBySize)
{
    NtfsEngineCoreMemoryVolume m;
    NTFSExtentList list(&m.volume, 0);
    list.appendExtent(0x100, 4, false, false);
    list.appendExtent(0x90000, 4, false, false);
    list.appendExtent(0x10, 4, false, false);
    const std::uint32_t size = list.getMappingPairsSize();
    EXPECT_FALSE(list.splitAtSize(size));
    auto rest = list.splitAtSize(size - 1);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->getStartVcn(), 8);
    EXPECT_EQ(list.getVirtualLength(), 8);
    EXPECT_EQ(list.getExtentCount(), 2u);
    // Moved back within a budget; contiguous runs join.
    NTFSExtentList front(&m.volume, 0);
    front.appendExtent(0x0C, 4, false, false);
    front.appendExtents(*rest, 64);
    EXPECT_EQ(front.getExtentCount(), 1u);
    EXPECT_EQ(front.getVirtualLength(), 8);
    // A real run never joins a sparse last one.
    NTFSExtentList sparse(&m.volume, 0);
    sparse.appendExtent(0x20, 4, true, false);
    NTFSExtentList real(&m.volume, 0);
    real.appendExtent(0x20, 2, false, false);
    sparse.appendExtents(real, 64);
    EXPECT_EQ(sparse.getExtentCount(), 2u);
    EXPECT_EQ(std::next(sparse.begin())->second->getStartVcn(), 4);
    sparse.checkExtentList();
    EXPECT_EQ(front.getCombinedMappingPairsSize(sparse, 1000), front.getMappingPairsSize() + sparse.getMappingPairsSize() - 1);
}

TEST(NtfsFileRecord, FreshHeadersAndNewRanges)
{
    NtfsEngineCoreMemoryVolume m;
    NTFSMFTRecord record(&m.server, 40);
    ASSERT_TRUE(record.initialise());
    const std::uint8_t* r = record.getBuffer();
    EXPECT_EQ(std::memcmp(r, "FILE", 4), 0);
    EXPECT_EQ(loadLittleEndian16(r + 4), 42);
    EXPECT_EQ(loadLittleEndian16(r + 6), 3);
    EXPECT_EQ(record.getFirstAttributeOffset(), 48);
    EXPECT_EQ(loadLittleEndian32(r + 48), 0xFFFFFFFFu);
    EXPECT_EQ(record.getFirstFreeByte(), 56u);
    EXPECT_EQ(record.getBytesAvailable(), 1024u);
    EXPECT_EQ(record.getFreeSpace(), 968u);
    EXPECT_EQ(record.getSequenceNumber(), 0);
    EXPECT_TRUE(record.isBaseRecord());
    EXPECT_TRUE(record.isDirty());
    std::vector<std::uint8_t> two(2048);
    NTFSMFTRecord::initialiseBufferWithHeaders(two.data(), 2, 1024);
    for (std::size_t at : {0, 1024}) {
        EXPECT_EQ(loadLittleEndian16(two.data() + at + 42), 2);
        EXPECT_EQ(loadLittleEndian16(two.data() + at + 510), 2);
        EXPECT_TRUE(NTFSUpdateSequenceArray(two.data() + at).unpack());
    }

    // A resident range with a 4-unit name and a 5-byte value, placed where
    // the record's placement would reserve its 40 bytes.
    std::uint8_t* header = record.getBuffer() + 48;
    const std::uint8_t value[5] = {1, 2, 3, 4, 5};
    NTFSResidentAttribute resident(&record, header, 0x80, u"abcd", 0, 3, value, 5, false);
    EXPECT_EQ(resident.getValueOffset(), 32);
    EXPECT_EQ(resident.getRecordLength(), 40u);
    EXPECT_EQ(resident.getName(), u"abcd");
    EXPECT_EQ(std::memcmp(resident.getValue(), value, 5), 0);
    EXPECT_EQ(residentAttributeSize(0, 5), 32u);
    // A range its record does not hold cannot grow.
    EXPECT_THROW(resident.setLengthInBytes(9), XNTFSUnexpectedError);
    EXPECT_EQ(resident.getValueLength(), 5u);

    // A compressed range over 16 clusters: 72-byte header, unit 4, sizes.
    NTFSMFTRecord other(&m.server, 41);
    ASSERT_TRUE(other.initialise());
    auto list = std::make_shared<NTFSExtentList>(&m.volume, 0);
    list->appendExtent(100, 16, false, false);
    const std::uint32_t length = NTFSNonResidentAttributeRange::recordLengthFor(0x0001, 0, 0, list->getMappingPairsSize());
    EXPECT_EQ(length, 80u);
    NTFSNonResidentAttributeRange compressed(&other, other.getBuffer() + 48, 0x80, u"", 0x0001, 1, list, nullptr, 0);
    EXPECT_EQ(compressed.getValueOffset(), 72);
    EXPECT_EQ(compressed.getCompressionUnit(), 4);
    EXPECT_EQ(compressed.getAllocatedSize(), 16u * 1024);
    EXPECT_EQ(compressed.getCompressedSize(), 16u * 1024);
    EXPECT_EQ(compressed.getLastVcn(), 15);
    EXPECT_EQ(compressed.getMappingPairsLength(), list->getMappingPairsSize());
    // The same attribute's range from VCN 100: a 64-byte header, sizes 0.
    NTFSMFTRecord third(&m.server, 42);
    ASSERT_TRUE(third.initialise());
    auto later = std::make_shared<NTFSExtentList>(&m.volume, 100);
    later->appendExtent(300, 4, false, false);
    NTFSNonResidentAttributeRange piece(&third, third.getBuffer() + 48, 0x80, u"$X", 0x8000, 2, later, nullptr, 0);
    EXPECT_EQ(piece.getNameOffset(), 64);
    EXPECT_EQ(piece.getValueOffset(), 72);
    EXPECT_EQ(piece.getAllocatedSize(), 0u);
    EXPECT_EQ(piece.getCompressedSize(), 0u);
    EXPECT_EQ(piece.getStartVcn(), 100);
    // Ordered: type, then name, then VCN.
    EXPECT_LT(compressed.compare(piece), 0);
    EXPECT_EQ(compressed.getTypeName(), u"$DATA");
}
