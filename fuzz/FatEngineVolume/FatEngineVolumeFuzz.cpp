// The FAT engine's storage layer over a damaged or hostile volume: the boot
// sector test, the table set, the root directory and every folder below it
// through entry streams and the traverser, every file's chain and first
// cluster; then, with writes allowed, a file's chain freed, another
// shortened and a new stream written and flushed. The input is the volume's
// 512-byte pieces that are not zero, each a u32 number and its 512 bytes
// (the seeds of the FAT volume walk, volumes mkfs.fat made and mtools
// filled, and damaged ones).
#include "Filesystem/Fat/Fat12EntryClassifier.h"
#include "Filesystem/Fat/Fat12TableParser.h"
#include "Filesystem/Fat/Fat16EntryClassifier.h"
#include "Filesystem/Fat/Fat16TableParser.h"
#include "Filesystem/Fat/Fat32EntryClassifier.h"
#include "Filesystem/Fat/Fat32FreeSpaceMetaData.h"
#include "Filesystem/Fat/Fat32TableParser.h"
#include "Filesystem/Fat/Fat32XPTableParser.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Fat/FatClusterChainServer.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamTraverser.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatObjectOwner.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/FatRootDirectoryStream.h"
#include "Filesystem/Fat/FatTableChunkManagerMounted.h"
#include "Filesystem/Fat/FatTableChunkOwnerMounted.h"
#include "Filesystem/Fat/FatTypeParts.h"
#include "Filesystem/Fat/XFatError.h"
#include "Utilities/Text/StringConverter.h"

#include "Support/FuzzServices.h"
#include "Support/SparseBlockDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace Fs = Tovra::Filesystem;

// Walks of longer chains take too long for a fuzz run.
constexpr std::uint32_t kMaxClusters = 1u << 20;

using Tovra::Fuzz::SparseDevice;

using EntryStreamHandle = Fs::CountedPtr<Fs::FatDirectoryEntryStreamProxy>;

struct Graph {
    Graph(std::shared_ptr<SparseDevice> device, const Fs::FatBpb& bpb, bool readOnly) : guard(readOnly)
    {
        const std::uint8_t* ro = guard.flag();
        const std::uint64_t bytesPerSector = bpb.getBytesPerSector();
        const std::uint32_t clusters = bpb.getDataClusterCount();
        type = bpb.getFatType();
        block = std::make_unique<Fs::FatBlockServer>(ro, device, bpb.getTotalSectors());
        std::shared_ptr<Fs::FatTableParser> parser = Fs::FatTypeParts::makeTableParser(type, bytesPerSector);
        classifier = Fs::FatTypeParts::makeEntryClassifier(type, clusters);
        const bool fat32 = type == 32;
        auto manager = std::make_shared<Fs::FatTableChunkManagerMounted>(
            *block, bpb.getFatCount(), fat32 ? bpb.getActiveFat() : 0, fat32 ? bpb.isFatMirrored() : true,
            bpb.getReservedSectorCount(), bpb.getSectorsPerFat(), parser->getSectorsPerChunk());
        table = std::make_unique<Fs::FatTableSet>(
            std::make_shared<Fs::FatTableChunkOwnerMounted>(bytesPerSector * parser->getSectorsPerChunk()), manager,
            parser, ro, bytesPerSector, std::uint64_t{clusters} + 2);
        if (fat32) {
            if (!Fs::Fat32XPTableParser::isXpLayout(table->getEntry(1)))
                table->setParser(std::make_shared<Fs::Fat32TableParser>(bytesPerSector));
            fsInfo = std::make_unique<Fs::Fat32FreeSpaceMetaData>(*block, *classifier, bpb.getFsInfoSector());
        }
        freeClusters = std::make_unique<Fs::FatFreeClusterServer>(*table, *classifier, ro, fsInfo.get());
        clusterServer = std::make_unique<Fs::FatClusterServer>(*block, ro, bpb.getFirstDataSector(), clusters,
                                                               bpb.getSectorsPerCluster());
        chains = std::make_unique<Fs::FatClusterChainServer>(*table, *freeClusters, *classifier, ro);
        std::shared_ptr<Fs::FatDirectoryStream> root;
        if (!fat32)
            root = std::make_shared<Fs::FatRootDirectoryStream>(
                *block, ro, bpb.getFirstDataSector() - bpb.getRootDirectorySectors(), bpb.getRootDirectorySectors());
        streams = std::make_unique<Fs::FatClusterStreamServer>(*clusterServer, *freeClusters, *chains, ro, root);
        rootCluster = fat32 ? bpb.getRootCluster() : 0;
        rootLimit = fat32 ? 2097152 : bpb.getRootEntries() * 32;
    }

    EntryStreamHandle open(std::uint32_t cluster)
    {
        auto owner = std::make_shared<Fs::FatObjectOwner<Fs::FatDirectoryEntryStream, Fs::FatDirectoryEntryStream>>(
            std::make_shared<Fs::FatDirectoryEntryStream>(guard.flag(), streams->getStream(cluster),
                                                          cluster == rootCluster ? rootLimit : 2097152));
        return EntryStreamHandle(new Fs::FatDirectoryEntryStreamProxy(owner, nullptr));
    }

    Fs::FatReadOnlyEnforcer guard;
    std::uint32_t type = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t rootLimit = 0;
    std::unique_ptr<Fs::FatBlockServer> block;
    std::unique_ptr<Fs::FatEntryClassifier> classifier;
    std::unique_ptr<Fs::FatTableSet> table;
    std::unique_ptr<Fs::Fat32FreeSpaceMetaData> fsInfo;
    std::unique_ptr<Fs::FatFreeClusterServer> freeClusters;
    std::unique_ptr<Fs::FatClusterServer> clusterServer;
    std::unique_ptr<Fs::FatClusterChainServer> chains;
    std::unique_ptr<Fs::FatClusterStreamServer> streams;
};

struct Found {
    std::uint32_t cluster;
    bool directory;
};

class Walker : public Fs::FatDirectoryEntryStreamTraverser {
public:
    explicit Walker(Fs::FatNameHelper& names) : names_(names) {}
    void directoryFound(const StreamHandle& s, std::uint64_t index, std::uint32_t count) override
    {
        add(s, index, count, true);
    }
    void fileFound(const StreamHandle& s, std::uint64_t index, std::uint32_t count) override
    {
        add(s, index, count, false);
    }
    std::vector<Found> found;

private:
    void add(const StreamHandle& s, std::uint64_t index, std::uint32_t count, bool directory)
    {
        getLongName(s, index, count);
        const Fs::FatDirectoryRecordView view(s->get()->getEntry(index));
        std::uint8_t name[11];
        view.getName(name);
        if (names_.convertShortNameFromStorageFormat(name, true, false).rfind('.', 0) == 0)
            return;
        found.push_back({view.getFirstCluster(), directory});
    }
    Fs::FatNameHelper& names_;
};

// Every folder to a depth of 6 and every file's chain, each first cluster once.
void walk(Graph& g, Fs::FatNameHelper& names, std::uint32_t cluster, int depth, std::vector<std::uint32_t>& files)
{
    Walker walker(names);
    walker.traverse(g.open(cluster), 0, false);
    for (const Found& f : walker.found) {
        if (f.cluster == 0)
            continue;
        try {
            if (f.directory) {
                if (depth < 6)
                    walk(g, names, f.cluster, depth + 1, files);
                continue;
            }
            auto stream = g.streams->getClusterStream(f.cluster);
            Fs::FatClusterStream* s = stream->getClusterStream();
            std::vector<std::uint8_t> first(s->getBlockSize());
            s->readAt(0, first.data(), 1, false);
            s->getLength();
            files.push_back(f.cluster);
        } catch (const Fs::XFatError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    const std::map<std::uint64_t, std::vector<std::uint8_t>> pieces = Tovra::Fuzz::readPieces(data, size);
    std::vector<std::uint8_t> boot(512, 0);
    if (const auto found = pieces.find(0); found != pieces.end())
        boot = found->second;
    const Fs::FatBpb bpb(boot.data());
    const std::uint64_t bytesPerSector = bpb.getBytesPerSector();
    if (!bpb.isFat(0) || bpb.getDataClusterCount() > kMaxClusters)
        return 0;
    static Fs::FatNameHelper names(Tovra::Utilities::makeStringConverter(437));
    for (const bool readOnly : {true, false}) {
        auto device = std::make_shared<SparseDevice>(pieces, bpb.getTotalSectors(), bytesPerSector);
        try {
            Graph g(device, bpb, readOnly);
            std::vector<std::uint32_t> files;
            walk(g, names, g.rootCluster, 0, files);
            g.freeClusters->getFreeClusterCount();
            if (readOnly)
                continue;
            if (!files.empty())
                g.streams->deleteStream(files.front());
            if (files.size() > 1)
                g.streams->getClusterStream(files.back())->getClusterStream()->setLength(1);
            auto made = g.streams->createStream();
            std::vector<std::uint8_t> block(made->getClusterStream()->getBlockSize() * 2, 0x5A);
            made->getClusterStream()->writeAt(0, block.data(), 2, false);
            g.streams->flush();
            g.freeClusters->flush();
            g.table->flush();
        } catch (const Fs::XFatError&) {
        }
    }
    return 0;
}
