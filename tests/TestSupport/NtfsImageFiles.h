// NTFS volumes made by mkntfs on image files, and the block device and
// partition node over a window of such a file.
#pragma once

#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "TestSupport/ShellCommand.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NtfsTest {

namespace Disk = Tovra::Disk;

// The blocks of a window of an image file.
class FileDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    FileDevice(const std::string& file, std::uint64_t firstByte = 0, std::uint64_t bytes = 0,
               std::uint64_t blockSize = 512)
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), first_(firstByte), blockSize_(blockSize)
    {
        fd_ = ::open(file.c_str(), O_RDWR);
        const std::uint64_t size = fd_ < 0 ? 0 : static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END));
        blocks_ = (bytes != 0 ? bytes : size - firstByte) / blockSize_;
    }
    ~FileDevice() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::uint64_t getBytesPerBlock() const override { return blockSize_; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Disk::IoRequestRead& request) override
    {
        ++reads;
        uncachedReads += request.uncached ? 1 : 0;
        if (failReads)
            return false;
        const auto size = static_cast<std::size_t>(request.count * blockSize_);
        bytesRead += size;
        if (recordReads)
            readRanges.emplace_back(request.start * blockSize_, size);
        watch(request.start, size);
        return ::pread(fd_, request.buffer, size, static_cast<off_t>(first_ + request.start * blockSize_)) ==
               static_cast<ssize_t>(size);
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        ++writes;
        if (failWrites)
            throw Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("write refused"));
        const auto size = static_cast<std::size_t>(request.count * blockSize_);
        return ::pwrite(fd_, request.data, size, static_cast<off_t>(first_ + request.start * blockSize_)) ==
               static_cast<ssize_t>(size);
    }

    // With deferAhead, a read ahead past the cache is taken when it is
    // waited for, not when it is asked for (failing with failAhead).
    std::shared_ptr<Tovra::Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                               void* buffer) override
    {
        if (!deferAhead)
            return BlockDevice::readAheadDevice(start, count, buffer);
        aheadInFlightMost = std::max(aheadInFlightMost, ++aheadInFlight);
        return std::make_shared<DeferredRead>(*this, start, count, buffer);
    }

    // With asyncWrites, a write asked for without waiting is taken from the
    // caller's buffer only when it is completed; the time-outs given to
    // DiskAsyncIo::complete are kept in order.
    bool supportsAsyncIo() const override { return asyncWrites; }
    std::shared_ptr<Tovra::Utilities::AsyncIo> asyncWriteDevice(std::uint64_t start, std::uint64_t count,
                                                                const void* data, bool uncached) override
    {
        if (!asyncWrites)
            return BlockDevice::asyncWriteDevice(start, count, data, uncached);
        ++writesPending;
        return std::make_shared<DeferredWrite>(*this, start, count, data);
    }

    bool failReads = false;
    bool failWrites = false;
    bool asyncWrites = false;
    // Writes started without waiting and not yet taken; the time-outs they
    // were completed with.
    int writesPending = 0;
    std::vector<std::uint32_t> completionTimeouts;
    bool deferAhead = false;
    bool failAhead = false;
    // Reads ahead asked for and not yet taken, and the most at once.
    int aheadInFlight = 0;
    int aheadInFlightMost = 0;
    int reads = 0;
    // Of the reads, those asked for past a block cache.
    int uncachedReads = 0;
    int writes = 0;
    std::uint64_t bytesRead = 0;
    // With recordReads, each read's first byte and bytes, in the order taken.
    bool recordReads = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> readRanges;
    // Bytes read, also ahead, of the device's byte ranges (first, end) watched.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> watched;
    std::uint64_t watchedBytes = 0;

private:
    void watch(std::uint64_t block, std::uint64_t size)
    {
        for (const auto& [first, end] : watched) {
            const std::uint64_t from = std::max(block * blockSize_, first);
            const std::uint64_t to = std::min(block * blockSize_ + size, end);
            watchedBytes += to > from ? to - from : 0;
        }
    }

    // A transfer of the device's blocks taken when it is waited for.
    template <class Base>
    class Deferred : public Base {
    public:
        Deferred(FileDevice& device, std::uint64_t start, std::uint64_t count)
            : device_(device), start_(start), count_(count)
        {
        }
        bool isComplete() override { return taken_; }
        void wait(std::uint32_t) override { take(); }
        std::shared_ptr<Tovra::Core::GenericError> waitForResult(std::uint64_t* count) override
        {
            take();
            return getResult(count);
        }
        std::shared_ptr<Tovra::Core::GenericError> getResult(std::uint64_t* count) override
        {
            if (count != nullptr)
                *count = error_ ? 0 : count_ * device_.blockSize_;
            return error_;
        }
        void abort() override {}

    protected:
        virtual void transfer() = 0;
        void take()
        {
            if (taken_)
                return;
            taken_ = true;
            transfer();
        }
        std::size_t bytes() const { return static_cast<std::size_t>(count_ * device_.blockSize_); }
        off_t offset() const { return static_cast<off_t>(device_.first_ + start_ * device_.blockSize_); }

        FileDevice& device_;
        std::uint64_t start_;
        std::uint64_t count_;
        bool taken_ = false;
        std::shared_ptr<Tovra::Core::GenericError> error_;
    };

    class DeferredWrite : public Deferred<Disk::DiskAsyncIo> {
    public:
        DeferredWrite(FileDevice& device, std::uint64_t start, std::uint64_t count, const void* data)
            : Deferred(device, start, count), data_(data)
        {
        }
        // As a disk's request: a failed write raises.
        void complete(std::uint32_t timeoutMs) override
        {
            device_.completionTimeouts.push_back(timeoutMs);
            take();
            if (error_)
                throw Disk::XDiskError(TOVRA_HERE, error_);
        }

    private:
        void transfer() override
        {
            --device_.writesPending;
            ++device_.writes;
            if (::pwrite(device_.fd_, data_, bytes(), offset()) != static_cast<ssize_t>(bytes()))
                error_ = std::make_shared<Tovra::Core::ErrorString>("write failed");
        }

        const void* data_;
    };

    class DeferredRead : public Deferred<Tovra::Utilities::AsyncIo> {
    public:
        DeferredRead(FileDevice& device, std::uint64_t start, std::uint64_t count, void* buffer)
            : Deferred(device, start, count), buffer_(buffer)
        {
        }

    private:
        void transfer() override
        {
            --device_.aheadInFlight;
            device_.watch(start_, bytes());
            if (device_.failAhead || ::pread(device_.fd_, buffer_, bytes(), offset()) != static_cast<ssize_t>(bytes()))
                error_ = std::make_shared<Tovra::Core::ErrorString>("read ahead refused");
        }

        void* buffer_;
    };

    int fd_ = -1;
    std::uint64_t first_;
    std::uint64_t blockSize_;
    std::uint64_t blocks_ = 0;
};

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

inline bool haveNtfsTools()
{
    return run("command -v mkntfs") == 0 && run("command -v ntfscp") == 0 && run("command -v ntfscat") == 0;
}

// Empty when ntfsfix finds nothing to mend and ntfsresize no cluster
// mismatch; else what the tools said.
inline std::string ntfsToolComplaints(const std::string& image)
{
    const std::string fix = TestSupport::commandOutput("ntfsfix -n '" + image + "'; echo status $?", true);
    const std::string info = TestSupport::commandOutput("ntfsresize --info --force '" + image + "'", true);
    std::string complaints;
    if (fix.find("status 0") == std::string::npos)
        complaints += fix;
    if (info.find("mismatch") != std::string::npos || info.find("ERROR") != std::string::npos)
        complaints += info;
    return complaints;
}

// A folder of its own under the temporary directory, removed at the end.
class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-ntfs-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An empty image file of the size with mkntfs's volume on it.
inline bool makeNtfs(const std::string& image, std::uint64_t megabytes, const std::string& options = "")
{
    std::filesystem::remove(image);
    if (::truncate(image.c_str(), 0) != 0) {
        std::ofstream(image).close();
    }
    if (::truncate(image.c_str(), static_cast<off_t>(megabytes << 20)) != 0)
        return false;
    return run("mkntfs -f -Q -F -q " + options + " '" + image + "'") == 0;
}

// Where the MFT of the volume at byte base of a file and its mirror start,
// and the size of a record, in bytes from the file's start.
struct MftPlace {
    std::uint64_t mft = 0;
    std::uint64_t mirror = 0;
    std::uint64_t record = 0;
};

inline MftPlace mftPlace(std::fstream& io, std::uint64_t base)
{
    std::vector<std::uint8_t> boot(512);
    io.seekg(static_cast<std::streamoff>(base));
    io.read(reinterpret_cast<char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
    auto le = [&](const std::uint8_t* p, int bytes) {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    };
    const std::uint64_t cluster = le(&boot[0x0B], 2) * boot[0x0D];
    const auto count = static_cast<std::int8_t>(boot[0x40]);
    MftPlace place;
    place.record = count > 0 ? count * cluster : std::uint64_t(1) << -count;
    place.mft = base + le(&boot[0x30], 8) * cluster;
    place.mirror = base + le(&boot[0x38], 8) * cluster;
    return place;
}

// Sets the dirty flag of the volume information in $Volume and its mirror,
// as Windows leaves it on a volume that needs CHKDSK; the volume starts at
// byte base of the file.
inline void markDirty(const std::filesystem::path& file, std::uint64_t base)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    const MftPlace place = mftPlace(io, base);
    const std::uint64_t record = place.record;
    const auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); };
    for (const std::uint64_t start : {place.mft, place.mirror}) {
        const std::uint64_t at = start + 3 * record;
        std::vector<std::uint8_t> mft(record);
        io.seekg(static_cast<std::streamoff>(at));
        io.read(reinterpret_cast<char*>(mft.data()), static_cast<std::streamsize>(mft.size()));
        for (std::uint32_t a = u16(&mft[0x14]); a + 8 < record && mft[a] != 0xFF;) {
            const std::uint32_t length = u16(&mft[a + 4]);
            if (mft[a] == 0x70) {
                mft[a + u16(&mft[a + 0x14]) + 0x0A] |= 1;
                break;
            }
            if (length == 0)
                break;
            a += length;
        }
        io.seekp(static_cast<std::streamoff>(at));
        io.write(reinterpret_cast<const char*>(mft.data()), static_cast<std::streamsize>(mft.size()));
    }
}

} // namespace NtfsTest
