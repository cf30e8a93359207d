// Test doubles of the disk layer: an in-memory virtual disk with failure
// injection, a block device that records what reaches it, and handles of
// asynchronous transfers whose outcome the test decides.
#pragma once

#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VirtualDisk/VirtualDisk.h"
#include "TestSupport/FileContent.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

namespace DiskTest {

namespace Disk = Tovra::Disk;
namespace Core = Tovra::Core;

// The one static manager; the block devices below all hand it to their base class.
inline Corvane::CorvaneMgr& manager()
{
    return Corvane::CorvaneMgr::getStaticHandle();
}

// Wraps a plain text as the inner error that the disk exceptions and error objects below carry.
inline std::shared_ptr<Core::GenericError> payload(const std::string& text)
{
    return std::make_shared<Core::ErrorString>(text);
}

// Sectors in memory; a sector in badSectors fails every transfer touching it.
class MemoryTestDisk : public Disk::VirtualDisk {
public:
    // With backed set, no memory is reserved and a subclass must supply load() and store().
    // Otherwise 100 sectors of 512 bytes give 51200 zeroed bytes.
    MemoryTestDisk(std::uint64_t sectors, std::uint64_t bytesPerSector = 512, std::uint64_t preferred = 128,
                   bool backed = false)
        : bytes_(backed ? 0 : sectors * bytesPerSector), sectors_(sectors), bytesPerSector_(bytesPerSector),
          preferred_(preferred)
    {
        path = "memory-test-disk";
    }

    // Opens nothing: only the path changes, and the contents stay as they are. An empty reference
    // means success here and in the transfers.
    Disk::XVirtualDiskErrorRef open(const std::string& newPath, std::int32_t, const std::string*) override
    {
        path = newPath;
        return {};
    }
    // Only counted. The sectors stay readable and writable after it.
    Disk::XVirtualDiskErrorRef close() override
    {
        ++closes;
        return {};
    }
    std::int32_t getVirtualDiskType() const override { return kMemory; }
    Disk::XVirtualDiskErrorRef readDevice(std::uint64_t first, std::uint64_t count, void* buffer) override
    {
        // Noted before the check, so failed attempts appear in the list too.
        reads.push_back({first, count});
        if (auto error = check(first, count)) {
            return error;
        }
        // Turns sectors into bytes: first 3 and count 2 at 512 bytes per sector become offset 1536
        // and size 1024.
        load(first * bytesPerSector_, count * bytesPerSector_, static_cast<std::uint8_t*>(buffer));
        return {};
    }
    Disk::XVirtualDiskErrorRef writeDevice(std::uint64_t first, std::uint64_t count, const void* buffer) override
    {
        writes.push_back({first, count});
        // Checked for the whole range before anything is stored, so a write that touches one bad
        // sector leaves the good ones unchanged as well.
        if (auto error = check(first, count)) {
            return error;
        }
        store(first * bytesPerSector_, count * bytesPerSector_, static_cast<const std::uint8_t*>(buffer));
        return {};
    }
    std::uint64_t getTotalSectors() const override { return sectors_; }
    std::uint64_t getPreferredBlockCount() const override { return preferred_; }
    std::uint64_t getBytesPerSector() const override { return bytesPerSector_; }
    // Whole cylinders of 255 * 63 = 16065 sectors, rounded down: 40000 sectors give 2, and a disk
    // smaller than one cylinder gives 0.
    std::uint64_t getCylinders() const override { return sectors_ / (255 * 63); }
    std::uint64_t getHeads() const override { return 255; }
    std::uint64_t getSectorsPerTrack() const override { return 63; }
    std::uint64_t getMaximumBlockCount() const override { return preferred_; }
    std::string describe() const override { return "Memory test disk"; }

    // Direct access by byte offset, which leaves no trace in reads or writes. Empty for a disk
    // that was built with backed set.
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    struct Range {
        std::uint64_t start;
        std::uint64_t count;
    };
    std::vector<Range> reads;
    std::vector<Range> writes;
    // Looked up at every transfer, so a test can add or remove sectors between two calls.
    std::set<std::uint64_t> badSectors;
    int closes = 0;

protected:
    // load() and store() run only after check() has passed, so the range they get lies within the
    // disk's sector count.
    virtual void load(std::uint64_t offset, std::uint64_t size, std::uint8_t* out)
    {
        std::memcpy(out, bytes_.data() + offset, size);
    }
    virtual void store(std::uint64_t offset, std::uint64_t size, const std::uint8_t* in)
    {
        std::memcpy(bytes_.data() + offset, in, size);
    }

private:
    Disk::XVirtualDiskErrorRef check(std::uint64_t first, std::uint64_t count) const
    {
        // A range may reach exactly to the end: of 100 sectors, first 98 with count 2 passes and
        // count 3 fails. This comes before the search for bad sectors, so it is the error reported
        // when both apply.
        if (first + count > sectors_) {
            return std::make_shared<Disk::XVirtualDiskError>(TOVRA_HERE, payload("past the end"));
        }
        // Goes upwards, so the error names the lowest bad sector in the range.
        for (std::uint64_t sector = first; sector < first + count; ++sector) {
            if (badSectors.count(sector) != 0) {
                return std::make_shared<Disk::XVirtualDiskError>(
                    TOVRA_HERE, payload("bad sector " + std::to_string(sector)));
            }
        }
        return {};
    }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t sectors_;
    std::uint64_t bytesPerSector_;
    std::uint64_t preferred_;
};

// The sectors of an image file, read and written in place.
class FileTestDisk : public MemoryTestDisk {
public:
    // Opening for both input and output without truncation needs an existing file and keeps its
    // contents. The sector count is the caller's and is not compared with the file's size.
    FileTestDisk(const std::string& file, std::uint64_t sectors)
        : MemoryTestDisk(sectors, 512, 128, true), file_(file, std::ios::in | std::ios::out | std::ios::binary)
    {
        path = file;
    }

protected:
    void load(std::uint64_t offset, std::uint64_t size, std::uint8_t* out) override
    {
        // A file stream has one position for reading and writing, so each transfer seeks first.
        // The seek is also what allows a read to follow a write.
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    }
    void store(std::uint64_t offset, std::uint64_t size, const std::uint8_t* in) override
    {
        file_.seekp(static_cast<std::streamoff>(offset));
        file_.write(reinterpret_cast<const char*>(in), static_cast<std::streamsize>(size));
        // Pushes the data out of the stream's buffer, so that a reader opening the file
        // separately, such as fileBytes(), sees it at once.
        file_.flush();
    }

private:
    std::fstream file_;
};

// A folder of its own under the system's temporary folder, removed with
// everything in it.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp() replaces the six X in place, hence a writable string of its own that
        // afterwards holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-disk-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempFolder()
    {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Only joins the name to the folder; no file is created.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<std::uint8_t> fileBytes(const std::string& file)
{
    return TestSupport::fileContent<std::vector<std::uint8_t>>(file);
}

// Bytes that differ from sector to sector and from run to run of seed.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // Unsigned arithmetic wraps at 32 bits. The multiplication moves neighbouring seeds far apart,
    // and the added 1 gives seed 0 a start value of 1.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The lowest byte of such a generator repeats every 256 steps, which would make all
        // 512-byte sectors alike, so bits 16 to 23 are taken. With seed 0 the first state is
        // 1103527590 and the first byte 198.
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// End of a chain: answers the queries with fixed values and records the
// range requests that reach it.
class RecordingDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    explicit RecordingDevice(std::uint64_t blocks, std::uint64_t bytesPerBlock = 512)
        : BlockDevice(manager()), blocks_(blocks), bytesPerBlock_(bytesPerBlock)
    {
    }

    std::uint64_t getBytesPerBlock() const override { return bytesPerBlock_; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    // The request calls back the handler method for its own kind, so callers need not know which
    // request they pass on.
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }

    // Reads and writes both end here, so starts and counts hold them mixed in order of arrival.
    bool handleBlock(Disk::IoRequestBlock& request) override
    {
        starts.push_back(request.start);
        counts.push_back(request.count);
        return true;
    }
    // Keeps only the address and leaves the buffer unfilled. The index counts reads alone: after a
    // write and then a read, readBuffers[0] belongs to starts[1].
    bool handleRead(Disk::IoRequestRead& request) override
    {
        readBuffers.push_back(request.buffer);
        return handleBlock(request);
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        writeData.push_back(request.data);
        asynchronous.push_back(request.asynchronous);
        return handleBlock(request);
    }
    bool handleLock(Disk::IoRequestLock& request) override
    {
        lockModes.push_back(request.mode);
        request.locked = grantLock;
        // Force is suggested only if it was not tried yet. With grantLock false, an unforced
        // request gets true, and a forced one gets false and remains unlocked.
        request.forceNeeded = !grantLock && !request.force;
        return true;
    }
    bool handleUnlock(Disk::IoRequestUnlock& request) override
    {
        unlockModes.push_back(request.mode);
        // Unlocking succeeds whatever grantLock says.
        request.setResult(true);
        return true;
    }

    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> counts;
    std::vector<void*> readBuffers;
    std::vector<const void*> writeData;
    std::vector<bool> asynchronous;
    std::vector<std::int32_t> lockModes;
    std::vector<std::int32_t> unlockModes;
    bool grantLock = true;

private:
    std::uint64_t blocks_;
    std::uint64_t bytesPerBlock_;
};

// End of a chain holding its blocks in memory; counts the transfers that
// reach it. A block in badBlocks fails every read and write touching it.
class CountingDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    explicit CountingDevice(std::uint64_t blocks, std::uint64_t bytesPerBlock = 512)
        : BlockDevice(manager()), bytes_(blocks * bytesPerBlock), blocks_(blocks), bytesPerBlock_(bytesPerBlock)
    {
    }
    // Done here because the block store and this class's handlers are gone by the time the base
    // destructor runs.
    ~CountingDevice() override { releaseCache(); }

    std::uint64_t getBytesPerBlock() const override { return bytesPerBlock_; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }

    bool handleRead(Disk::IoRequestRead& request) override
    {
        reads.push_back({request.start, request.count});
        // Throws for a bad range, so the copy below is not reached. The attempt has been recorded
        // by then.
        fail(request);
        std::memcpy(request.buffer, bytes_.data() + request.start * bytesPerBlock_, request.count * bytesPerBlock_);
        return true;
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        writes.push_back({request.start, request.count});
        fail(request);
        std::memcpy(bytes_.data() + request.start * bytesPerBlock_, request.data, request.count * bytesPerBlock_);
        return true;
    }
    // Writes go straight to the memory, so there is nothing to flush and the range is only noted.
    bool handleFlushCache(Disk::IoRequestFlushCache& request) override
    {
        flushes.push_back({request.start, request.count});
        return true;
    }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

    struct Range {
        std::uint64_t start;
        std::uint64_t count;
        // Lets a test compare a whole list of ranges with the expected one.
        bool operator==(const Range&) const = default;
    };
    std::vector<Range> reads;
    std::vector<Range> writes;
    std::vector<Range> flushes;
    std::set<std::uint64_t> badBlocks;

private:
    // Looks for bad blocks first and for the end second, so a range with both faults is reported
    // as a bad block. MemoryTestDisk checks the other way round and returns its error instead of
    // throwing.
    void fail(const Disk::IoRequestBlock& request) const
    {
        for (std::uint64_t block = request.start; block < request.start + request.count; ++block) {
            if (badBlocks.count(block) != 0) {
                throw Disk::XDiskError(TOVRA_HERE, payload("bad block " + std::to_string(block)));
            }
        }
        if (request.start + request.count > blocks_) {
            throw Disk::XDiskError(TOVRA_HERE, payload("past the end"));
        }
    }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t blocks_;
    std::uint64_t bytesPerBlock_;
};

// A partition's volume node over a device of the test.
class DevicePartitionNode : public Disk::PartitionNode {
public:
    // Shares ownership, so the device lives at least as long as the node.
    explicit DevicePartitionNode(std::shared_ptr<Disk::BlockDevice> device) : device_(std::move(device)) {}
    Disk::PartitionNodeRole getRole() const override { return Disk::PartitionNodeRole::Volume; }
    Disk::PartitionNodeFormat getFormat() const override { return Disk::PartitionNodeFormat::Unknown; }
    std::shared_ptr<Disk::BlockDevice> getBlockDevice() const override { return device_; }

private:
    std::shared_ptr<Disk::BlockDevice> device_;
};

// A transfer handle: finishes after the given number of waits (never, with
// -1), with the given error and byte count.
class ScriptedAsyncIo : public Tovra::Utilities::AsyncIo {
public:
    // With 2 the transfer is complete after the second wait, with 0 from the start. A value of -1
    // never gets to 0, because wait() counts down only from above it.
    ScriptedAsyncIo(int waitsToFinish, std::shared_ptr<Core::GenericError> error, std::uint64_t bytes)
        : waitsLeft_(waitsToFinish), error_(std::move(error)), bytes_(bytes)
    {
    }

    bool isComplete() override { return waitsLeft_ == 0; }
    // Returns at once without sleeping. Each call counts as one wait however long the timeout,
    // which is kept for the test to look at.
    void wait(std::uint32_t milliseconds) override
    {
        waitTimes.push_back(milliseconds);
        if (waitsLeft_ > 0) {
            --waitsLeft_;
        }
    }
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override
    {
        // Goes through wait(), so this call also appears in waitTimes and uses up one wait. The
        // result follows after that single wait, whether or not the count has reached 0.
        wait(0xFFFFFFFFu);
        return getResult(count);
    }
    // Gives the scripted byte count along with the error, so both can be set together. A caller
    // that needs no count passes null.
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override
    {
        if (count != nullptr) {
            *count = bytes_;
        }
        return error_;
    }
    // Only counted; completion and result stay as scripted.
    void abort() override { ++aborts; }

    std::vector<std::uint32_t> waitTimes;
    int aborts = 0;

private:
    int waitsLeft_;
    std::shared_ptr<Core::GenericError> error_;
    std::uint64_t bytes_;
};

} // namespace DiskTest
