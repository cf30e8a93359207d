// A drive in memory with sectors that cannot be read, writes that fail and
// asynchronous writes that finish when the test says so.
#pragma once

#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/Errors/XDiskError.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Tovra::Testing {

[[noreturn]] inline void raiseDiskError(const std::string& text)
{
    throw Disk::XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(text));
}

// Finishes when released; fails then when told to.
class HeldAsyncWrite : public Disk::DiskAsyncIo {
public:
    HeldAsyncWrite(std::vector<std::uint8_t>& storage, std::uint64_t offset, const void* data, std::size_t bytes)
        : storage_(storage), offset_(offset), data_(data), bytes_(bytes)
    {
    }
    bool isComplete() override { return finished_; }
    void complete(std::uint32_t) override
    {
        completions++;
        finished_ = true;
        if (fail)
            raiseDiskError("injected write failure");
        // The data is taken from the transfer's buffer only now.
        std::memcpy(storage_.data() + offset_, data_, bytes_);
    }
    void wait(std::uint32_t) override {}
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t*) override { return {}; }
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t*) override { return {}; }
    void abort() override {}

    bool fail = false;
    int completions = 0;

private:
    std::vector<std::uint8_t>& storage_;
    std::uint64_t offset_;
    const void* data_;
    std::size_t bytes_;
    bool finished_ = false;
};

class TestDrive : public Disk::DiskDrive {
public:
    TestDrive(std::int32_t id, std::int64_t sectors, std::int64_t bytesPerSector)
        : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()),
          storage(static_cast<std::size_t>(sectors * bytesPerSector), 0xA5), id_(id), sectors_(sectors),
          bps_(bytesPerSector)
    {
    }
    std::int64_t getTotalSectors() const override { return sectors_; }
    std::int64_t getBytesPerSector() const override { return bps_; }
    std::int64_t getCylinders() const override { return 70000; }
    std::int64_t getHeads() const override { return 255; }
    std::int64_t getSectorsPerTrack() const override { return 63; }
    std::int32_t getMediaType() const override { return 0; }
    std::int32_t getUserInterfaceId() const override { return id_; }
    bool hasModelNumber() const override { return !model.empty(); }
    std::string getModelNumber() const override { return model; }
    bool hasSerialNumber() const override { return !serial.empty(); }
    std::string getSerialNumber() const override { return serial; }
    bool supportsAsyncIo() const override { return true; }

    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool) override
    {
        for (std::uint64_t s = start; s < start + count; ++s)
            if (badSectors.count(s) != 0)
                raiseDiskError("sector " + std::to_string(s) + " unreadable");
        std::memcpy(buffer, storage.data() + start * bps_, static_cast<std::size_t>(count * bps_));
        return true;
    }
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool, bool, bool) override
    {
        if (failWrites)
            raiseDiskError("injected write failure");
        ++syncWrites;
        std::memcpy(storage.data() + start * bps_, data, static_cast<std::size_t>(count * bps_));
        return true;
    }
    bool verifyDevice(std::uint64_t, std::uint64_t, bool) override { return true; }

    std::set<std::uint64_t> badSectors;
    bool failWrites = false;
    bool failAsyncWrites = false;
    int syncWrites = 0;
    std::string model;
    std::string serial;
    std::vector<std::uint8_t> storage;
    std::vector<std::shared_ptr<HeldAsyncWrite>> asyncWrites;

protected:
    std::shared_ptr<Disk::DiskAsyncIo> startAsyncWrite(std::uint64_t start, std::uint64_t count,
                                                       const void* data) override
    {
        auto io = std::make_shared<HeldAsyncWrite>(storage, start * bps_, data, static_cast<std::size_t>(count * bps_));
        io->fail = failAsyncWrites;
        asyncWrites.push_back(io);
        return io;
    }

private:
    std::int32_t id_;
    std::int64_t sectors_;
    std::int64_t bps_;
};

class TestDiskManager : public Disk::DiskManager {
public:
    std::uint32_t getFixedDriveCount() override { return static_cast<std::uint32_t>(drives.size()); }
    Disk::DiskDriveRef getFixedDrive(std::uint32_t index) override { return drives[index]; }
    std::uint32_t getFloppyDriveCount() override { return 0; }
    Disk::DiskDriveRef getFloppyDrive(std::uint32_t) override { return nullptr; }
    std::vector<Disk::DiskDriveRef> drives;
};

} // namespace Tovra::Testing
