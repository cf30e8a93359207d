// A hostile FAT volume mounted through the engine's mount facets and walked
// through the neutral interfaces: every folder listed, every file read; then,
// mounted for writing, a file created and written across cluster ends,
// another shortened and renamed, a folder made and one deleted, the volume
// flushed. The input is the volume's 512-byte pieces that are not zero, each
// a u32 number and its 512 bytes (the seeds of the storage-layer target).
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Fat/FatMountFacet.h"
#include "Filesystem/Fat/XFatError.h"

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

void change(const Fs::FileBasedFilesystemRef& fs, std::vector<Fs::DirectoryEntryRef>& files)
{
    Fs::FilesystemStatus status;
    Fs::DirectoryEntryRef root = fs->getRootDirectory();
    if (!files.empty()) {
        if (Fs::StreamRef stream = files.front()->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0))
            stream->setLength(status, 1);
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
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
