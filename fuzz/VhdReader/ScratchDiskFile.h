// The fuzz input (a sparse disk image) as a file in a private scratch
// folder, for the readers that open files by name. At most 64 MiB.
#pragma once

#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Support/SparseDiskImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace TovraFuzz {

class ScratchDiskFile {
public:
    static constexpr std::uint64_t kMaxBytes = 64ull << 20;

    explicit ScratchDiskFile(const char* name)
    {
        // Under TMPDIR when set: a tmpfs spares every input a disk's discards.
        std::error_code failed;
        std::string pattern = (std::filesystem::temp_directory_path(failed) / "tovra-fuzz-XXXXXX").string();
        if (failed)
            pattern = "/tmp/tovra-fuzz-XXXXXX";
        if (const char* made = mkdtemp(pattern.data()))
            folder_ = made;
        path_ = folder_ + "/" + name;
    }
    ~ScratchDiskFile()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    ScratchDiskFile(const ScratchDiskFile&) = delete;
    ScratchDiskFile& operator=(const ScratchDiskFile&) = delete;

    // Empties the folder and writes the image as the file; false when it
    // cannot be written. No shell: a fork of the sanitized process costs
    // more than the reader.
    bool write(const SparseDiskImage& image)
    {
        std::vector<std::filesystem::path> left;
        std::error_code failed;
        for (std::filesystem::directory_iterator entry(folder_, failed), end; !failed && entry != end;
             entry.increment(failed))
            left.push_back(entry->path());
        for (const auto& name : left) {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        }
        const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0)
            return false;
        const std::uint64_t size = std::min(image.getBlockCount() * image.getBlockSize(), kMaxBytes);
        bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        for (const auto& [block, bytes] : image.blocks()) {
            const std::uint64_t at = block * image.getBlockSize();
            if (at + bytes.size() <= size)
                ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                               static_cast<ssize_t>(bytes.size());
        }
        ::close(fd);
        return ok;
    }

    const std::string& path() const noexcept { return path_; }
    std::string file(const char* name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
    std::string path_;
};

// Sample sectors over a disk: the start, the end and places between.
template <class Disk, class Step>
void forSampleSectors(Disk& disk, Step step)
{
    const std::uint64_t total = disk.getTotalSectors();
    for (std::uint64_t i = 0; i < 64 && total > 0; ++i) {
        const std::uint64_t at = i < 8 ? i * 8 : (total - 1) / 56 * (i - 8);
        step(std::min<std::uint64_t>(at, total - 1), std::min<std::uint64_t>(8, total - std::min(at, total - 1)));
    }
}

// Opens the file read only, then for writing, and moves sample sectors;
// the disk's refusals end the pass.
template <class Disk>
void exerciseDiskFile(const std::string& path)
{
    std::vector<std::uint8_t> buffer(8 * 512);
    for (bool writable : {false, true}) {
        try {
            Disk disk;
            disk.open(path, writable);
            forSampleSectors(disk, [&](std::uint64_t at, std::uint64_t n) {
                disk.read(at, n, buffer.data());
                if (writable) {
                    buffer[0] ^= 0x5A;
                    disk.write(at, n, buffer.data());
                }
            });
            disk.close();
        } catch (const Tovra::Disk::VirtualDiskFault&) {
        }
    }
}

} // namespace TovraFuzz
