// A drive back-end over shared memory sectors, with the answers, failures
// and asynchronous handles a test chooses, counting what reaches it.
#pragma once

#include "DiskTestDoubles.h"

#include "Disk/Access/DiskDriveAccess.h"
#include "Disk/Access/Int13/ErrorInt13.h"
#include "Disk/Errors/XDiskError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DiskTest {

// The public fields are the script: a test may change them at any time and the next call answers
// by them. A transfer is logged first, then judged by moveable, and copied last, so a refused one
// shows in the log but moves nothing. Fakes built on the same vector see one another's writes.
class FakeDiskDriveAccess : public Tovra::Disk::DiskDriveAccess {
public:
    FakeDiskDriveAccess(std::string name, std::shared_ptr<std::vector<std::uint8_t>> sectors,
                        std::int64_t bytesPerSector = 512)
        : bytesPerSector(bytesPerSector), name_(std::move(name)), sectors_(std::move(sectors))
    {
        // Reads the size through the member, since the parameter has been moved from by now. The
        // division drops a trailing partial sector: 8192 bytes at 512 give 16 sectors.
        totalSectors = static_cast<std::int64_t>(sectors_->size()) / bytesPerSector;
    }

    std::int64_t getTotalSectors() override { return totalSectors; }
    std::int64_t getBytesPerSector() override { return bytesPerSector; }
    std::int64_t getPreferredBlockCount() override { return preferred; }
    std::int64_t getMaximumBlockCount() override { return maximum; }
    bool isBypass() override { return bypass; }
    std::int64_t read(std::int64_t first, std::int64_t count, void* buffer) override
    {
        // Logged before the checks, so a request that throws is counted too.
        reads.push_back({first, count});
        const std::int64_t moved = moveable(first, count, badReads);
        // Copies just the sectors granted; after a short transfer the rest of the buffer keeps its
        // old bytes.
        std::memcpy(buffer, sectors_->data() + first * bytesPerSector, static_cast<std::size_t>(moved * bytesPerSector));
        return moved;
    }
    std::int64_t write(std::int64_t first, std::int64_t count, const void* buffer) override
    {
        writes.push_back({first, count});
        // Throws before the copy, so a write that touches one bad sector changes none of the
        // others in the request.
        const std::int64_t moved = moveable(first, count, badWrites);
        std::memcpy(sectors_->data() + first * bytesPerSector, buffer, static_cast<std::size_t>(moved * bytesPerSector));
        return moved;
    }
    // Does not go through moveable: neither the end of the drive nor badReads matters here, and
    // failVerify alone turns the answer to 0.
    std::int64_t verify(std::int64_t first, std::int64_t count) override
    {
        verifies.push_back({first, count});
        return failVerify ? 0 : count;
    }
    bool supportsAsyncIo() override { return async; }
    bool hasUnsafeAsyncIo() override { return unsafeAsync; }
    void completeUnsafeAsyncIos() override { ++unsafeCompletions; }
    // The read is done on the spot, so the data is in the buffer before the handle exists and the
    // request appears in both asyncReads and reads. A bad sector throws from this call instead of
    // being reported through the handle.
    std::shared_ptr<Tovra::Utilities::AsyncIo> asyncRead(std::int64_t first, std::int64_t count, void* buffer) override
    {
        asyncReads.push_back({first, count});
        read(first, count, buffer);
        return std::make_shared<ScriptedAsyncIo>(0, nullptr, static_cast<std::uint64_t>(count * bytesPerSector));
    }
    // Works like asyncRead: the request is logged in asyncWrites and again in writes, and the
    // shared sectors have changed by the time the handle is returned.
    std::shared_ptr<Tovra::Utilities::AsyncIo> asyncWrite(std::int64_t first, std::int64_t count,
                                                          const void* buffer) override
    {
        asyncWrites.push_back({first, count});
        write(first, count, buffer);
        return std::make_shared<ScriptedAsyncIo>(0, nullptr, static_cast<std::uint64_t>(count * bytesPerSector));
    }
    // The cylinder count alone switches the geometry on; heads and sectors per track are reported
    // as they stand.
    bool hasChsGeometry() override { return cylinders != 0; }
    std::int64_t getSectorsPerTrack() override { return sectorsPerTrack; }
    std::int64_t getCylinders() override { return cylinders; }
    std::int64_t getHeads() override { return heads; }
    bool supportsReset() override { return true; }
    void reset() override { ++resets; }
    bool hasId(std::int32_t kind) override { return kind == idKind; }
    std::string getAsciiId(std::int32_t kind) override { return kind == idKind ? name_ : std::string(); }
    std::uint32_t getNumericId(std::int32_t kind) override { return kind == idKind ? numericId : 0; }
    bool hasSerialNumber() override { return !serial.empty(); }
    std::string getSerialNumber() override { return serial; }
    bool hasModelNumber() override { return !model.empty(); }
    std::string getModelNumber() override { return model; }
    bool hasExternalId() override { return true; }
    std::uint32_t getExternalId() override { return externalId; }
    std::uint32_t getUserInterfaceId() override { return userInterfaceId; }
    std::int32_t getSecondaryPriority() override { return secondary; }
    std::int32_t getPrimaryPriority() override { return primary; }
    bool isFavoured() override { return favoured; }
    bool hasExactTotalSectors() override { return exact; }
    bool isWriteProtected() override { return writeProtected; }
    std::shared_ptr<Core::GenericError> testReadAccess() override
    {
        ++testReads;
        // Null stands for success; the attempt is counted either way. The answer depends on
        // testReadFails and not on whether sector 0 is in badReads.
        return testReadFails ? payload(name_ + " cannot read block 0") : nullptr;
    }
    // Points into name_, so the text lives as long as the fake.
    const char* getMethodName() override { return name_.c_str(); }

    struct Call {
        std::int64_t first;
        std::int64_t count;
        // Lets a test compare a whole log with a list of expected requests in one step.
        bool operator==(const Call&) const = default;
    };

    // Computed by the constructor, but open to change. moveable checks requests against this
    // number and not against the vector, so it must not exceed what the vector holds.
    std::int64_t totalSectors;
    std::int64_t bytesPerSector;
    // This and maximum are reported to the caller and not enforced: a larger request is still
    // carried out.
    std::int64_t preferred = 128;
    std::int64_t maximum = 128;
    // A transfer moves at most this many sectors (0: all asked for).
    std::int64_t shortBy = 0;
    bool bypass = false;
    bool favoured = false;
    // Equal for fresh fakes, so two of them tie until a test changes one.
    std::int32_t primary = 10;
    std::int32_t secondary = 10;
    bool exact = false;
    // Reported only; write does not look at it.
    bool writeProtected = false;
    bool async = false;
    bool unsafeAsync = false;
    bool testReadFails = false;
    bool failVerify = false;
    std::int64_t cylinders = 0;
    std::int64_t heads = 0;
    std::int64_t sectorsPerTrack = 0;
    // The one kind of identifier this fake admits to; name_ and numericId answer for it.
    std::int32_t idKind = -1;
    std::uint32_t numericId = 0;
    std::uint32_t externalId = 0;
    std::uint32_t userInterfaceId = 0;
    std::string model;
    std::string serial;
    // Failures are reported as defects of the medium (int 13h status 04h).
    bool mediumErrors = false;
    // Otherwise, when set, what a bad sector raises.
    std::shared_ptr<Tovra::Core::GenericError> failure;
    // Absolute sector numbers. One of them inside a request fails the whole request.
    std::set<std::int64_t> badReads;
    std::set<std::int64_t> badWrites;

    std::vector<Call> reads;
    std::vector<Call> writes;
    std::vector<Call> verifies;
    std::vector<Call> asyncReads;
    std::vector<Call> asyncWrites;
    int resets = 0;
    int testReads = 0;
    int unsafeCompletions = 0;

private:
    // Decides how many sectors a transfer may move, or throws. The range is checked first, then
    // the bad sectors over the full request, and the shortening comes last. With first 10, count
    // 8, shortBy 4 and sector 15 bad it throws, although 10 to 13 alone would have moved.
    std::int64_t moveable(std::int64_t first, std::int64_t count, const std::set<std::int64_t>& bad) const
    {
        // A request may end exactly at the end: with 16 sectors, 8 from sector 8 pass and 8 from
        // sector 9 throw.
        if (first < 0 || first + count > totalSectors) {
            throw Tovra::Disk::XDiskError(TOVRA_HERE, payload(name_ + ": past the end"));
        }
        for (std::int64_t sector = first; sector < first + count; ++sector) {
            if (bad.count(sector) != 0) {
                // The medium error wins over a failure set by the test; without either, the
                // message names the first bad sector.
                if (mediumErrors) {
                    throw Tovra::Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Disk::ErrorInt13>(0x04));
                }
                if (failure) {
                    throw Tovra::Disk::XDiskError(TOVRA_HERE, failure);
                }
                throw Tovra::Disk::XDiskError(TOVRA_HERE, payload(name_ + ": sector " + std::to_string(sector)));
            }
        }
        // With shortBy 4 a request for 8 gives 4 and a request for 2 still gives 2.
        return shortBy > 0 ? std::min(count, shortBy) : count;
    }

    std::string name_;
    std::shared_ptr<std::vector<std::uint8_t>> sectors_;
};

} // namespace DiskTest
