// NTFS volumes made by mkntfs on image files and filled with the ntfs-3g
// tools, opened through the classic NTFS engine over a partition node.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "TestSupport/FileContent.h"
#include "TestSupport/ShellCommand.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/Ntfs/Volume/NtfsDriverContext.h"
#include "tovra/src/core/Ntfs/Volume/NtfsVolumeInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace NtfsTest {

namespace Disk = Tovra::Disk;

// The blocks of a window of an image file.
class FileDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    // With bytes 0 the window reaches from firstByte to the end of the file, and a partial block
    // at the end is dropped. A 1 MiB file with firstByte 65536 gives (1048576 - 65536) / 512 =
    // 1920 blocks.
    FileDevice(const std::string& file, std::uint64_t firstByte = 0, std::uint64_t bytes = 0)
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), first_(firstByte)
    {
        fd_ = ::open(file.c_str(), O_RDWR);
        const std::uint64_t size = fd_ < 0 ? 0 : static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END));
        blocks_ = (bytes != 0 ? bytes : size - firstByte) / 512;
    }
    ~FileDevice() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    // The request calls back the handler for its own kind, handleRead or handleWrite.
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Disk::IoRequestRead& request) override
    {
        ++reads;
        // A refused read still counts in reads, but adds nothing to bytesRead and leaves the
        // buffer untouched.
        if (failReads)
            return false;
        const auto size = static_cast<std::size_t>(request.count * 512);
        bytesRead += size;
        // Block numbers are relative to the window: with first_ at 1048576, block 3 is read at
        // byte 1050112. A short read, such as one across the end of the file, counts as failed.
        return ::pread(fd_, request.buffer, size, static_cast<off_t>(first_ + request.start * 512))
               == static_cast<ssize_t>(size);
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        ++writes;
        const auto size = static_cast<std::size_t>(request.count * 512);
        return ::pwrite(fd_, request.data, size, static_cast<off_t>(first_ + request.start * 512))
               == static_cast<ssize_t>(size);
    }

    // Affects reads only; writes go on working while it is set.
    bool failReads = false;
    int reads = 0;
    int writes = 0;
    std::uint64_t bytesRead = 0;

private:
    int fd_ = -1;
    std::uint64_t first_;
    std::uint64_t blocks_ = 0;
};

// Role and format are fixed values. The engine reaches the device through getBlockDevice(), while
// a test uses device() to get the same object with its counters and failReads.
class FileVolume : public Disk::PartitionNode {
public:
    explicit FileVolume(std::shared_ptr<FileDevice> device) : device_(std::move(device)) {}
    Disk::PartitionNodeRole getRole() const override { return static_cast<Disk::PartitionNodeRole>(0); }
    Disk::PartitionNodeFormat getFormat() const override { return static_cast<Disk::PartitionNodeFormat>(0); }
    std::shared_ptr<Disk::BlockDevice> getBlockDevice() const override { return device_; }
    std::shared_ptr<FileDevice> device() const { return device_; }

private:
    std::shared_ptr<FileDevice> device_;
};

inline int run(const std::string& command)
{
    return TestSupport::runQuiet(command);
}

inline std::string output(const std::string& command)
{
    return TestSupport::commandOutput(command);
}

// A command's exit status 0 means that the shell found the tool, so a test can ask this before it
// relies on the tools.
inline bool haveNtfsTools()
{
    return run("command -v mkntfs") == 0 && run("command -v ntfscp") == 0 && run("command -v ntfscat") == 0;
}

// The same size and seed give the same bytes in every run, because the standard fixes the sequence
// of mt19937; expected content can be made again instead of being kept.
inline std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readFile(const std::string& path)
{
    return TestSupport::fileContent<std::vector<std::uint8_t>>(path);
}

// A folder of its own under the temporary directory, removed at the end.
class Folder {
public:
    Folder()
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string. The name it
        // makes is unique, which keeps parallel test processes apart.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-ntfs-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Commands that take space for frag.bin in six turns with spacer.bin, so
// that frag.bin's data (written last by the caller) lies in six runs; they
// work in the folder on the image named $I.
inline std::string fragmentedFileScript(const Folder& folder)
{
    const std::vector<std::uint8_t> tiny(10, 'x');
    writeFile(folder / "tiny", tiny);
    // Both files are created first with ten bytes, because the allocations below extend existing
    // files.
    std::string script = "ntfscp -q \"$I\" tiny frag.bin; ntfscp -q \"$I\" tiny spacer.bin;";
    for (int k = 0; k < 6; ++k) {
        // Turn k covers 16384 bytes from offset k * 16384, so the offsets run from 0 to 81920 and
        // each file gets 98304 bytes. The spacer.bin piece taken between two frag.bin pieces keeps
        // those from joining into one run.
        const std::string range = "-o " + std::to_string(k * 16384) + " -l 16384 \"$I\" ";
        script += "ntfsfallocate " + range + "frag.bin; ntfsfallocate " + range + "spacer.bin;";
    }
    return script;
}

// The text quoted for a single-quoted shell word.
inline std::string shellEscape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
}

// An empty image file of the size with mkntfs's volume on it.
inline bool makeNtfs(const std::string& image, std::uint64_t megabytes, const std::string& options = "")
{
    std::filesystem::remove(image);
    // truncate does not create files, so after the removal it fails and the stream makes an empty
    // one.
    if (::truncate(image.c_str(), 0) != 0) {
        std::ofstream(image).close();
    }
    // Growing the file fills it with zeros, so nothing of an earlier volume remains; 32 megabytes
    // become 33554432 bytes.
    if (::truncate(image.c_str(), static_cast<off_t>(megabytes << 20)) != 0)
        return false;
    // -F is needed because the image is a regular file and not a block device. The options stand
    // unquoted so that they can hold several switches; the image path is quoted and must not
    // contain a single quote itself.
    return run("mkntfs -f -Q -F -q " + options + " '" + image + "'") == 0;
}

// One opened source volume: its drive and partition records and the engine's record.
struct OpenVolume {
    explicit OpenVolume(Tovra::ClonePoint* source = nullptr) : driver(source, nullptr) {}
    // Cleanup runs whatever open returned, and even if it was never called. The members are still
    // alive at this point, so the driver, the records and the device can be used.
    ~OpenVolume() { Tovra::Ntfs::cleanupNTFSVolume(driver, &vol); }

    // Links the image file to a device, the device to a partition node and the node to the
    // partition record, then passes the addresses of its own members to the engine. The object
    // must therefore stay in place while the volume is open.
    bool open(const std::string& image, bool stateCheck = true)
    {
        device = std::make_shared<FileDevice>(image);
        entry.partitionLink = std::make_shared<FileVolume>(device);
        // This is only the recorded position on the drive. The image holds nothing but the volume,
        // so the device still starts at byte 0 of the file.
        entry.firstSector = 2048;
        entry.sectorCount = static_cast<std::int64_t>(device->getBlockCount());
        entry.order = 1;
        drive.drive = 0x80;
        return Tovra::Ntfs::InitExistingNTFSVolume(driver, &drive, &entry, &vol, stateCheck);
    }

    Tovra::Ntfs::NtfsDriverContext driver;
    Tovra::ImageDriveRecord drive;
    Tovra::ImagePartitionRecord entry;
    Tovra::NtfsVolumeInfo vol;
    std::shared_ptr<FileDevice> device;
};

// The units of an NTFS partition stream kept in memory, read back from at.
class MemoryUnits : public Tovra::Ntfs::NtfsUnitTransport {
public:
    void writeUnit(const std::uint8_t* bytes, std::size_t length) override
    {
        lengths.push_back(length);
        data.insert(data.end(), bytes, bytes + length);
    }
    void readUnit(std::uint8_t* bytes, std::size_t length) override
    {
        // at never passes data.size(), so the subtraction cannot wrap. Reads need not follow the
        // written lengths: units of 4 and 8 bytes can be read back as one of 12.
        if (length > data.size() - at)
            Tovra::raiseImageCorruptError(1, "End of the partition stream");
        std::memcpy(bytes, data.data() + at, length);
        at += length;
    }
    std::vector<std::uint8_t> data;
    // The size of each write in order, for checking how a stream was cut into units; reading
    // ignores it.
    std::vector<std::size_t> lengths;
    std::size_t at = 0;
};

} // namespace NtfsTest
