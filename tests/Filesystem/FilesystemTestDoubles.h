// Doubles of the filesystem tests: a block device over an image file, a
// volume over a device, the filesystem services on a live manager, and
// image files made by the host's mkfs tools.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskTestDoubles.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Filesystem/Defrag/FilesystemDefragController.h"
#include "Filesystem/Events/FilesystemEventManager.h"
#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace FilesystemTest {

namespace Disk = Tovra::Disk;
namespace Fs = Tovra::Filesystem;

// The blocks of an image file, read and written in place; locks are
// granted unless the device is marked as in use elsewhere.
class ImageDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    ImageDevice(const std::string& file, std::uint64_t bytesPerBlock = 512, std::u16string name = u"")
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), bytesPerBlock_(bytesPerBlock)
    {
        name_ = std::move(name);
        fd_ = ::open(file.c_str(), O_RDWR);
        blocks_ = fd_ < 0 ? 0 : static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END)) / bytesPerBlock;
    }
    ~ImageDevice() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    std::uint64_t getBytesPerBlock() const override { return bytesPerBlock_; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }

    bool handleRead(Disk::IoRequestRead& request) override
    {
        const auto size = static_cast<std::size_t>(request.count * bytesPerBlock_);
        ++reads;
        if (request.start + request.count > failingFrom)
            throw Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>(
                                                   "Block " + std::to_string(request.start) + " could not be read"));
        return ::pread(fd_, request.buffer, size, static_cast<off_t>(request.start * bytesPerBlock_)) ==
               static_cast<ssize_t>(size);
    }
    bool handleWrite(Disk::IoRequestWrite& request) override
    {
        const auto size = static_cast<std::size_t>(request.count * bytesPerBlock_);
        ++writes;
        return ::pwrite(fd_, request.data, size, static_cast<off_t>(request.start * bytesPerBlock_)) ==
               static_cast<ssize_t>(size);
    }
    bool handleLock(Disk::IoRequestLock& request) override
    {
        lockRequests.push_back({request.mode, request.force});
        request.locked = !inUseElsewhere;
        locked = request.locked ? request.mode : 0;
        return true;
    }
    bool handleUnlock(Disk::IoRequestUnlock& request) override
    {
        locked = 0;
        return true;
    }

    struct Lock {
        std::int32_t mode;
        bool force;
    };
    std::vector<Lock> lockRequests;
    std::int32_t locked = 0;
    bool inUseElsewhere = false;
    int reads = 0;
    // A read reaching it or a later block fails, as on a bad disk.
    std::uint64_t failingFrom = ~std::uint64_t{0};
    int writes = 0;

private:
    int fd_ = -1;
    std::uint64_t blocks_ = 0;
    std::uint64_t bytesPerBlock_;
};

// A partition node over a device; the device's name gives the drive id.
class TestVolume : public Disk::PartitionNode {
public:
    explicit TestVolume(Disk::BlockDeviceRef device, std::u16string position = u"1:1") : device_(std::move(device))
    {
        setVolumeId(position, Disk::VolumeIdKind::VolumeId);
    }
    Disk::PartitionNodeRole getRole() const override { return static_cast<Disk::PartitionNodeRole>(role); }
    Disk::PartitionNodeFormat getFormat() const override { return static_cast<Disk::PartitionNodeFormat>(format); }
    std::shared_ptr<Disk::BlockDevice> getBlockDevice() const override { return device_; }
    std::string getDescription() const override { return "test volume"; }
    bool setRoleAndFormat(Disk::PartitionNodeRole newRole, Disk::PartitionNodeFormat newFormat) override
    {
        role = static_cast<std::int32_t>(newRole);
        format = static_cast<std::int32_t>(newFormat);
        return true;
    }

    std::int32_t role = 0;
    std::int32_t format = 0;

private:
    Disk::BlockDeviceRef device_;
};

// A live manager with the filesystem services in their start-up order.
class FilesystemServices {
public:
    explicit FilesystemServices(bool all = true) : manager_(std::make_unique<Corvane::CorvaneMgr>(false))
    {
        manager_->addObject(new Disk::VolumeEventManager(), false);
        manager_->addObject(new Fs::FilesystemTypeManager(), false);
        manager_->addObject(new Fs::FilesystemEventManager(), false);
        if (all) {
            manager_->addObject(new Fs::FilesystemMounter(), false);
            manager_->addObject(new Fs::FilesystemManager(), false);
            manager_->addObject(new Fs::FilesystemFormatter(), false);
            manager_->addObject(new Fs::FilesystemDefragController(), false);
        }
    }
    ~FilesystemServices()
    {
        // In the reverse order of registration, as the manager ends them.
        for (const char* name :
             {"FilesystemDefragController", "FilesystemFormatter", "FilesystemManager", "FilesystemMounter",
              "FilesystemEventManager", "FilesystemTypeManager", "VolumeEventManager"}) {
            if (auto* object = manager_->getObjectByName(name)) {
                manager_->removeObject(object);
                delete object;
            }
        }
    }
    Corvane::CorvaneMgr& manager() { return *manager_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

using DiskTest::TempFolder;

// A sparse file of the size with the tool's filesystem on it; false when
// the tool is missing or fails.
inline bool makeImage(const std::string& file, std::uint64_t megabytes, const std::string& command)
{
    // The same file emptied, so that devices open on it see the new one.
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    if (::truncate(file.c_str(), static_cast<off_t>(megabytes << 20)) != 0) {
        return false;
    }
    const std::string line = "PATH=/usr/sbin:/sbin:$PATH " + command + " '" + file + "' >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

inline Fs::VolumeRef imageVolume(const std::string& file, std::uint64_t bytesPerBlock = 512)
{
    return std::make_shared<TestVolume>(std::make_shared<ImageDevice>(file, bytesPerBlock));
}

} // namespace FilesystemTest
