// The FAT engine's storage layer built by hand over a volume's bytes held in
// memory (a device that can be told to fail blocks), as a mount assembles
// it; and images made by mkfs.fat and filled by mtools.
#pragma once

#include "Disk/DiskTestDoubles.h"
#include "Filesystem/Fat/Fat12EntryClassifier.h"
#include "Filesystem/Fat/Fat12TableParser.h"
#include "Filesystem/Fat/Fat16EntryClassifier.h"
#include "Filesystem/Fat/Fat16TableParser.h"
#include "Filesystem/Fat/Fat32EntryClassifier.h"
#include "Filesystem/Fat/Fat32FreeSpaceMetaData.h"
#include "Filesystem/Fat/Fat32TableParser.h"
#include "Filesystem/Fat/Fat32XPTableParser.h"
#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Fat/FatClusterChainServer.h"
#include "Filesystem/Fat/FatClusterServer.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamProxy.h"
#include "Filesystem/Fat/FatFreeClusterServer.h"
#include "Filesystem/Fat/FatObjectOwner.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/FatRootDirectoryStream.h"
#include "Filesystem/Fat/FatTableChunkManagerMounted.h"
#include "Filesystem/Fat/FatTableChunkOwnerMounted.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Fat/FatTypeParts.h"
#include "Filesystem/Fat/XFatError.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace FatTest {

namespace Fs = Tovra::Filesystem;

inline std::vector<std::uint8_t> readBytes(const std::string& file)
{
    return DiskTest::fileBytes(file);
}

inline void writeBytes(const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A sparse image of the size made by mkfs.fat with the options; false when
// the tool is missing or refuses.
inline bool makeFatImage(const std::string& file, std::uint64_t megabytes, const std::string& options)
{
    std::remove(file.c_str());
    return TestSupport::runQuiet("truncate -s " + std::to_string(megabytes) + "M '" + file + "'") == 0 &&
           TestSupport::runQuiet("mkfs.fat " + options + " '" + file + "'") == 0;
}

// An mtools command on the image (no drive-letter checks).
inline bool mtools(const std::string& command)
{
    return TestSupport::runQuiet("MTOOLS_SKIP_CHECK=1 " + command) == 0;
}

inline std::string mtoolsOutput(const std::string& command)
{
    return TestSupport::commandOutput("MTOOLS_SKIP_CHECK=1 " + command);
}

// The mkfs.fat image of a test parameter: its name, options, size in MiB and
// sector size.
struct ImageLayout {
    const char* name;
    const char* options;
    std::uint64_t megabytes;
    std::uint64_t sectorBytes = 512;
};

inline void PrintTo(const ImageLayout& layout, std::ostream* out)
{
    *out << layout.name;
}

// The lower graph of one mounted volume, in the mount's order.
class FatGraph {
public:
    // The device's sector size is the boot sector's.
    explicit FatGraph(const std::vector<std::uint8_t>& image, bool readOnly = false)
        : bpb(image.data()), guard(readOnly)
    {
        const std::uint64_t bytesPerSector = bpb.getBytesPerSector();
        device = std::make_shared<DiskTest::CountingDevice>(image.size() / bytesPerSector, bytesPerSector);
        std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(device->bytes().size()),
                  device->bytes().begin());
        build();
    }

    void build()
    {
        const std::uint8_t* ro = guard.flag();
        const std::uint64_t bytesPerSector = bpb.getBytesPerSector();
        clusters = bpb.getDataClusterCount();
        type = bpb.getFatType();
        blockServer = std::make_unique<Fs::FatBlockServer>(ro, device, bpb.getTotalSectors());
        std::shared_ptr<Fs::FatTableParser> parser = Fs::FatTypeParts::makeTableParser(type, bytesPerSector);
        classifier = Fs::FatTypeParts::makeEntryClassifier(type, clusters);
        const bool fat32 = type == 32;
        owner = std::make_shared<Fs::FatTableChunkOwnerMounted>(bytesPerSector * parser->getSectorsPerChunk());
        manager = std::make_shared<Fs::FatTableChunkManagerMounted>(
            *blockServer, bpb.getFatCount(), fat32 ? bpb.getActiveFat() : 0, fat32 ? bpb.isFatMirrored() : true,
            bpb.getReservedSectorCount(), bpb.getSectorsPerFat(), parser->getSectorsPerChunk());
        tableSet =
            std::make_unique<Fs::FatTableSet>(owner, manager, parser, ro, bytesPerSector, std::uint64_t{clusters} + 2);
        if (fat32) {
            xpLayout = Fs::Fat32XPTableParser::isXpLayout(tableSet->getEntry(1));
            if (!xpLayout)
                tableSet->setParser(std::make_shared<Fs::Fat32TableParser>(bytesPerSector));
            fsInfo = std::make_unique<Fs::Fat32FreeSpaceMetaData>(*blockServer, *classifier, bpb.getFsInfoSector());
        }
        freeClusters = std::make_unique<Fs::FatFreeClusterServer>(*tableSet, *classifier, ro, fsInfo.get());
        clusterServer = std::make_unique<Fs::FatClusterServer>(*blockServer, ro, bpb.getFirstDataSector(), clusters,
                                                               bpb.getSectorsPerCluster());
        chains = std::make_unique<Fs::FatClusterChainServer>(*tableSet, *freeClusters, *classifier, ro);
        std::shared_ptr<Fs::FatDirectoryStream> root;
        if (!fat32)
            root = std::make_shared<Fs::FatRootDirectoryStream>(
                *blockServer, ro, bpb.getFirstDataSector() - bpb.getRootDirectorySectors(),
                bpb.getRootDirectorySectors());
        streams = std::make_unique<Fs::FatClusterStreamServer>(*clusterServer, *freeClusters, *chains, ro, root);
    }

    // The root directory's first cluster as the stream server keys it.
    std::uint32_t rootCluster() const { return type == 32 ? bpb.getRootCluster() : 0; }

    void flush()
    {
        streams->flush();
        freeClusters->flush();
        tableSet->flush();
    }

    std::vector<std::uint8_t>& bytes() { return device->bytes(); }

    Fs::FatBpb bpb;
    Fs::FatReadOnlyEnforcer guard;
    std::uint32_t clusters = 0;
    std::uint32_t type = 0;
    bool xpLayout = false;
    std::shared_ptr<DiskTest::CountingDevice> device;
    std::unique_ptr<Fs::FatBlockServer> blockServer;
    std::unique_ptr<Fs::FatEntryClassifier> classifier;
    std::shared_ptr<Fs::FatTableChunkOwner> owner;
    std::shared_ptr<Fs::FatTableChunkManager> manager;
    std::unique_ptr<Fs::FatTableSet> tableSet;
    std::unique_ptr<Fs::Fat32FreeSpaceMetaData> fsInfo;
    std::unique_ptr<Fs::FatFreeClusterServer> freeClusters;
    std::unique_ptr<Fs::FatClusterServer> clusterServer;
    std::unique_ptr<Fs::FatClusterChainServer> chains;
    std::unique_ptr<Fs::FatClusterStreamServer> streams;
};

using EntryStreamHandle = Fs::CountedPtr<Fs::FatDirectoryEntryStreamProxy>;

// The records of the directory at the cluster (0: the fixed root), in a slot
// of their own (no server is told when the handle goes).
inline EntryStreamHandle openEntryStream(FatGraph& g, std::uint32_t cluster)
{
    Fs::CountedPtr<Fs::FatClusterStreamProxy> stream = g.streams->getStream(cluster);
    const std::uint32_t limit = cluster == 0 ? g.bpb.getRootEntries() * 32 : 2097152;
    auto owner = std::make_shared<Fs::FatObjectOwner<Fs::FatDirectoryEntryStream, Fs::FatDirectoryEntryStream>>(
        std::make_shared<Fs::FatDirectoryEntryStream>(g.guard.flag(), stream, limit));
    return EntryStreamHandle(new Fs::FatDirectoryEntryStreamProxy(owner, nullptr));
}

// A fresh FAT16 volume of one-sector clusters (4 MiB), its bytes and its
// graph; skipped without mkfs.fat.
class Fat16Volume : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string image = folder_.file("v.img");
        if (!makeFatImage(image, 4, "-F 16 -s 1"))
            GTEST_SKIP() << "mkfs.fat is not available";
        bytes_ = readBytes(image);
        graph_ = std::make_unique<FatGraph>(bytes_);
    }

    DiskTest::TempFolder folder_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<FatGraph> graph_;
};

// The status an engine call raised; 0 when it raised nothing.
template <typename Call>
std::int32_t statusOf(Call&& call)
{
    try {
        call();
    } catch (const Fs::XFatError& error) {
        return error.getStatus().code();
    }
    return 0;
}

} // namespace FatTest
