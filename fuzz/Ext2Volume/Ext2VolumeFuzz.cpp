// The ext2/ext3 engine over a damaged or hostile volume: the open with its
// superblock and group checks, the directory map (the walk of the whole
// tree), reads of the files found; then, opened for writing, a file made,
// written, grown and shrunk, a directory made, a file removed and the volume
// written back. The digest walk is left out: it reads every byte of every
// file, holes as zeros, and a hostile size asks it for terabytes.
// The input is a sparse image of the volume (Support/SparseDiskImage.h);
// the seeds are volumes mke2fs made and damaged ones.
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/FileSystemFactory.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystemType.h"

#include "Disk/PartitionNode/PartitionNode.h"
#include "Support/FuzzServices.h"
#include "Support/SparseBlockDevice.h"
#include "Support/SparseDiskImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Larger volumes take too long for a fuzz run.
constexpr std::uint64_t kMostSectors = 1ull << 22;
constexpr int kMostFiles = 32;
constexpr std::uint32_t kMostBytes = 1u << 16;

class SparseVolume : public Tovra::Disk::PartitionNode {
public:
    explicit SparseVolume(std::shared_ptr<Tovra::Fuzz::SparseDevice> device) : device_(std::move(device)) {}
    Tovra::Disk::PartitionNodeRole getRole() const override { return static_cast<Tovra::Disk::PartitionNodeRole>(0); }
    Tovra::Disk::PartitionNodeFormat getFormat() const override
    {
        return static_cast<Tovra::Disk::PartitionNodeFormat>(0);
    }
    std::shared_ptr<Tovra::Disk::BlockDevice> getBlockDevice() const override { return device_; }

private:
    std::shared_ptr<Tovra::Fuzz::SparseDevice> device_;
};

// The names of the root's files and of one level below.
std::vector<std::string> listFiles(FileSystem& fs)
{
    std::vector<std::string> files;
    std::vector<std::string> directories{""};
    for (std::size_t i = 0; i < directories.size() && i < 4 && files.size() < kMostFiles; ++i) {
        const int handle = fs.openDirectory(directories[i].empty() ? "/" : directories[i]);
        EntryRecord record;
        while (fs.readDirectory(handle, record) && files.size() < kMostFiles) {
            if (record.name == "." || record.name == "..") {
                continue;
            }
            (record.type == kEntryDirectory ? directories : files).push_back(directories[i] + "/" + record.name);
        }
        fs.closeDirectory(handle);
    }
    return files;
}

void readFiles(FileSystem& fs, const std::vector<std::string>& files)
{
    std::vector<std::uint8_t> bytes(kMostBytes);
    for (const std::string& path : files) {
        try {
            const int handle = fs.openFile(path);
            bool end = false;
            fs.readFile(handle, kMostBytes, bytes.data(), &end);
            fs.closeFile(handle);
        } catch (const AError&) {
        }
    }
}

void change(FileSystem& fs, const std::vector<std::string>& files)
{
    std::vector<std::uint8_t> bytes(5000, 0x5A);
    fs.create("/fuzz/made", bytes.size(), 0, 0, false);
    const int handle = fs.openFile("/fuzz/made");
    fs.writeFile(handle, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    fs.setFileSize(handle, 70000);
    fs.setFileSize(handle, 1000);
    fs.closeFile(handle);
    fs.create("/fuzz/folder", 0, 0, 0, true);
    if (!files.empty()) {
        fs.remove(files.front());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    const TovraFuzz::SparseDiskImage image(data, size);
    const std::uint64_t perBlock = image.getBlockSize() / 512;
    const std::uint64_t sectors = image.getBlockCount() * perBlock;
    if (!image.isValid() || sectors > kMostSectors) {
        return 0;
    }
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces;
    for (const auto& [block, bytes] : image.blocks()) {
        for (std::uint64_t i = 0; i < perBlock; ++i) {
            pieces[block * perBlock + i].assign(bytes.begin() + i * 512, bytes.begin() + (i + 1) * 512);
        }
    }
    for (const std::uint32_t flags : {kOpenReadOnly | kOpenForce, 0u}) {
        auto volume = std::make_shared<SparseVolume>(std::make_shared<Tovra::Fuzz::SparseDevice>(pieces, sectors, 512));
        Disk disk(volume);
        FileSystem* fs = nullptr;
        try {
            fs = openFileSystemOnDisk(&disk, 0, sectors, kHintLinux, flags);
            if (fs == nullptr) {
                return 0;
            }
            fs->buildDirectoryMap();
            const std::vector<std::string> files = listFiles(*fs);
            readFiles(*fs, files);
            if (!fs->isReadOnly()) {
                change(*fs, files);
            }
        } catch (const AError&) {
        }
        if (fs != nullptr) {
            try {
                releaseFileSystem(fs);
            } catch (const AError&) {
            }
        }
    }
    return 0;
}
