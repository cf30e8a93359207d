// A hostile FAT volume mounted through the engine's mount facets and walked
// through the neutral interfaces: every folder listed, every file read; then,
// mounted for writing, a file created and written across cluster ends,
// another shortened and renamed, a folder made and one deleted, the volume
// flushed; then the defragmenter reads the bitmap and a file's extents and
// moves its first cluster, and the volume is shrunk. The input is the volume's 512-byte pieces that are not zero, each
// a u32 number and its 512 bytes (the seeds of the storage-layer target).
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Fat/FatDefrag.h"
#include "Filesystem/Fat/FatMountFacet.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Fat/XFatError.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include "Support/FuzzServices.h"
#include "Support/SparseBlockDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Fs = Tovra::Filesystem;

// Volumes with more clusters take too long for a fuzz run.
constexpr std::uint32_t kMaxClusters = 1u << 20;
// Entries visited in one run, however the folders loop.
constexpr int kMaxEntries = 4096;

class Partition : public Tovra::Disk::PartitionNode {
public:
    explicit Partition(std::shared_ptr<Tovra::Disk::BlockDevice> device) : device_(std::move(device)) {}
    Tovra::Disk::PartitionNodeRole getRole() const override { return Tovra::Disk::PartitionNodeRole::Volume; }
    Tovra::Disk::PartitionNodeFormat getFormat() const override { return Tovra::Disk::PartitionNodeFormat::Unknown; }
    std::shared_ptr<Tovra::Disk::BlockDevice> getBlockDevice() const override { return device_; }

private:
    std::shared_ptr<Tovra::Disk::BlockDevice> device_;
};

void walk(const Fs::DirectoryEntryRef& folder, int depth, int& visited, std::vector<Fs::DirectoryEntryRef>& files)
{
    Fs::FilesystemStatus status;
    Fs::DirectoryIteratorRef it = folder->getIterator(status, u"*");
    for (; it && !it->atEnd() && visited < kMaxEntries; it->positionAtNext(status)) {
        ++visited;
        Fs::DirectoryEntryRef entry = it->get(status);
        if (!entry)
            continue;
        entry->getName();
        entry->getModifiedDateTime();
        if (entry->isDirectory()) {
            const std::u16string name = entry->getName();
            if (depth < 8 && name != u"." && name != u"..")
                walk(entry, depth + 1, visited, files);
            continue;
        }
        Fs::StreamRef stream = entry->getStream(status, Fs::StreamId(), Fs::streamRead, 0);
        if (!stream)
            continue;
        std::vector<std::uint8_t> bytes(4096);
        const std::int64_t length = stream->getLength(status);
        for (std::int64_t at = 0; at < length && at < (1 << 20); at += 4096)
            if (stream->readAt(status, at, bytes.data(), 4096) <= 0)
                break;
        files.push_back(entry);
    }
}

// The first free cluster the bitmap shows, or -1.
std::int64_t firstFree(Fs::FatDefrag& defrag, std::int64_t clusters)
{
    std::vector<std::uint8_t> bitmap(16 + 4096);
    for (std::int64_t start = 0; start < clusters;) {
        Fs::FilesystemStatus status;
        std::int64_t count = 0;
        bool complete = false;
        if (!defrag.getVolumeBitmap(status, start, bitmap.data(), 4096, count, complete) || count <= 0)
            return -1;
        for (std::int64_t i = 0; i < count; ++i)
            if ((bitmap[16 + i / 8] >> (i % 8) & 1) == 0)
                return start + i;
        if (complete)
            break;
        start += count;
    }
    return -1;
}

void reshape(const Fs::FileBasedFilesystemRef& volume, const Fs::DirectoryEntryRef& file)
{
    auto fs = std::dynamic_pointer_cast<Fs::FatProprietaryFilesystem>(volume);
    if (!fs)
        return;
    Fs::FilesystemStatus status;
    if (file) {
        Fs::FatDefrag defrag(fs);
        if (Fs::StreamRef stream = file->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0)) {
            std::vector<std::uint8_t> pointers(16 + 16 * 64);
            bool complete = false;
            defrag.getRetrievalPointers(status, stream, 0, pointers.data(), 64, complete);
            const std::int64_t free = firstFree(defrag, static_cast<std::int64_t>(fs->getTotalDataClusters()));
            if (free >= 0)
                defrag.moveFileData(status, stream, 0, free, 1, false);
        }
    }
    const std::int64_t total = fs->getGraph().bpb.getTotalSectors();
    const std::int64_t step = std::int64_t{fs->getGraph().bpb.getSectorsPerCluster()} * 64;
    std::vector<Fs::ResizeExtent> extents;
    fs->getResizeLimits();
    fs->getResizeExtents(total - step, extents);
    if (fs->canResize(total - step))
        fs->resize(total - step);
}

void change(const Fs::FileBasedFilesystemRef& fs, std::vector<Fs::DirectoryEntryRef>& files)
{
    Fs::FilesystemStatus status;
    Fs::DirectoryEntryRef root = fs->getRootDirectory();
    Fs::DirectoryEntryRef moved;
    if (!files.empty()) {
        if (Fs::StreamRef stream = files.front()->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0))
            stream->setLength(status, 1);
        moved = files.back();
    }
    files.clear();
    if (Fs::DirectoryEntryRef made = root->createFile(status, u"A new file with a long name.bin", 0)) {
        if (Fs::StreamRef stream = made->getStream(status, Fs::StreamId(), Fs::streamWrite, 0)) {
            const std::vector<std::uint8_t> data(5000, 0x5A);
            stream->writeAt(status, 0, data.data(), static_cast<std::int64_t>(data.size()));
        }
    }
    root->renameChild(status, u"A new file with a long name.bin", u"SHORT.BIN");
    root->createDirectory(status, u"New folder", 0);
    root->deleteChild(status, u"New folder");
    fs->flush();
    reshape(fs, moved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The defragmenter's copy buffers.
    static const bool memory = [] {
        auto& manager = Tovra::Fuzz::services();
        manager.addObject(new Tovra::Hal::LargeMemoryAllocationFactory(manager), false);
        manager.addObject(new Tovra::Hal::ManagedLargeMemoryAllocationFactory(manager), false);
        return true;
    }();
    (void)memory;
    const auto pieces = Tovra::Fuzz::readPieces(data, size);
    std::vector<std::uint8_t> boot(512, 0);
    if (const auto found = pieces.find(0); found != pieces.end())
        boot = found->second;
    const Fs::FatBpb bpb(boot.data());
    if (!bpb.isFat(0) || bpb.getDataClusterCount() > kMaxClusters)
        return 0;
    for (const std::int32_t mountType : {Fs::mountReadOnly, Fs::mountReadWrite}) {
        auto device =
            std::make_shared<Tovra::Fuzz::SparseDevice>(pieces, bpb.getTotalSectors(), bpb.getBytesPerSector());
        const auto volume = std::make_shared<Partition>(device);
        const std::uint32_t type = bpb.getFatType();
        std::unique_ptr<Fs::FilesystemMountFacet> facet;
        if (type == 12)
            facet = std::make_unique<Fs::Fat12MountFacet>();
        else if (type == 16)
            facet = std::make_unique<Fs::Fat16MountFacet>();
        else
            facet = std::make_unique<Fs::Fat32MountFacet>();
        Fs::FilesystemStatus status;
        try {
            Fs::FileBasedFilesystemRef fs = facet->mount(status, volume, nullptr, mountType, Fs::forceMount);
            if (!fs)
                continue;
            std::vector<Fs::DirectoryEntryRef> files;
            int visited = 0;
            walk(fs->getRootDirectory(), 0, visited, files);
            fs->getFreeBytes(status);
            if (mountType == Fs::mountReadWrite)
                change(fs, files);
        } catch (const Fs::XFatError&) {
        }
    }
    return 0;
}
