#include "Platform/DeviceLock.h"

#include "Platform/DeviceIdentity.h"
#include "Platform/DeviceUsers.h"
#include "Platform/DiskIo.h"
#include "Platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace Tovra::Platform::detail {

namespace {

struct Key {
    bool block = false;
    dev_t device = 0; // a block device's number, or the device of a file
    ino_t inode = 0;  // of a file
    bool operator<(const Key& other) const
    {
        return std::tie(block, device, inode) < std::tie(other.block, other.device, other.inode);
    }
};

// One device as this process holds it.
struct Claim {
    Key key;
    std::string path;
    dev_t wholeDisk = 0;      // the disk of a partition; 0 for none
    int fd = -1;              // holds the OFD lock, and the O_EXCL open
    bool fdExclusive = false; // fd is an O_EXCL open of a block device
    int shared = 0;
    int exclusive = 0;
    int volumeLocks = 0;
    // A partition locked exclusively under this process's lock on its disk.
    DeviceLockPtr cover;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<Key, std::shared_ptr<Claim>>& registry()
{
    static auto* claims = new std::map<Key, std::shared_ptr<Claim>>;
    return *claims;
}

void release(const std::shared_ptr<Claim>& claim, bool exclusive, bool volume);

class HeldLock : public DeviceLock {
public:
    HeldLock(std::shared_ptr<Claim> claim, bool exclusive, bool volume, DeviceLockPtr backing = nullptr)
        : claim_(std::move(claim)), exclusive_(exclusive), volume_(volume), backing_(std::move(backing))
    {
        ++(exclusive_ ? claim_->exclusive : claim_->shared);
        if (volume_)
            ++claim_->volumeLocks;
    }
    ~HeldLock() override { release(claim_, exclusive_, volume_); }
    bool isExclusive() const override { return exclusive_; }

private:
    std::shared_ptr<Claim> claim_;
    bool exclusive_;
    bool volume_;
    DeviceLockPtr backing_; // the file a loop device reads
};

bool setLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kDeviceLockByte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool readOnly(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
}

Key keyOf(const struct stat& st)
{
    if (S_ISBLK(st.st_mode))
        return {true, st.st_rdev, 0};
    return {false, st.st_dev, st.st_ino};
}

// The whole disk of a partition's block device; 0 for a whole disk.
dev_t wholeDiskOf(dev_t device)
{
    const std::optional<BlockPartition> partition = blockPartitionOf(device);
    return partition ? partition->disk : 0;
}

std::shared_ptr<Claim> findClaim(const Key& key)
{
    const auto found = registry().find(key);
    return found != registry().end() ? found->second : nullptr;
}

bool takeShared(Claim& claim, DWORD& error)
{
    const int fd = ::open(claim.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errorFromErrno(errno);
        return false;
    }
    if (!setLock(fd, F_RDLCK)) {
        ::close(fd);
        error = ERROR_LOCK_VIOLATION;
        return false;
    }
    claim.fd = fd;
    claim.fdExclusive = false;
    return true;
}

// For writing where the medium takes it; a read-only medium is opened for
// reading and its lock keeps other writers out only.
int openExclusive(const Claim& claim)
{
    const int exclusive = claim.key.block ? O_EXCL : 0;
    int fd = ::open(claim.path.c_str(), O_RDWR | O_CLOEXEC | exclusive);
    if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
        fd = ::open(claim.path.c_str(), O_RDONLY | O_CLOEXEC | exclusive);
    return fd;
}

// The descriptor of a new exclusive claim with its OFD lock set, or -1
// with errno.
int openLocked(const Claim& claim)
{
    const int fd = openExclusive(claim);
    if (fd < 0)
        return -1;
    if (!setLock(fd, readOnly(fd) ? F_RDLCK : F_WRLCK)) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

bool heldOpenByOthers(const std::string& path)
{
    const std::vector<DeviceUse> uses = blockDeviceUses(path);
    return std::any_of(uses.begin(), uses.end(),
                       [](const DeviceUse& use) { return use.kind == DeviceUse::Kind::OpenedBy; });
}

bool takeExclusive(const std::shared_ptr<Claim>& slot, DWORD& error)
{
    Claim& claim = *slot;
    if (claim.wholeDisk != 0) {
        const std::shared_ptr<Claim> disk = findClaim({true, claim.wholeDisk, 0});
        if (disk && disk->exclusive > 0) {
            // Nobody opens it exclusively or mounts it while the disk is held.
            claim.cover = std::make_shared<HeldLock>(disk, true, false);
            return true;
        }
    }
    // O_EXCL sees only exclusive holders and mounts: a process that merely
    // holds the device, or a partition of a disk, open refuses it too.
    if (claim.key.block && heldOpenByOthers(claim.path)) {
        error = ERROR_LOCK_VIOLATION;
        return false;
    }
    // This process's own shared lock would refuse the new descriptor's.
    const bool wasShared = claim.fd >= 0;
    if (wasShared) {
        ::close(claim.fd);
        claim.fd = -1;
    }
    int fd = openLocked(claim);
    int err = errno;
    // Partitions this process holds exclusively refuse the disk's O_EXCL:
    // they are let go and come under the disk's lock.
    std::vector<std::shared_ptr<Claim>> partitions;
    if (fd < 0 && err == EBUSY && claim.key.block) {
        for (const auto& [key, other] : registry())
            if (other->wholeDisk == claim.key.device && other->fdExclusive)
                partitions.push_back(other);
        for (const auto& partition : partitions) {
            ::close(partition->fd);
            partition->fd = -1;
            partition->fdExclusive = false;
        }
        if (!partitions.empty()) {
            fd = openLocked(claim);
            err = errno;
        }
        if (fd < 0) {
            for (const auto& partition : partitions) {
                partition->fd = openLocked(*partition);
                partition->fdExclusive = partition->fd >= 0;
            }
            partitions.clear();
        }
    }
    if (fd < 0) {
        error = err == EBUSY || err == EAGAIN ? ERROR_LOCK_VIOLATION : errorFromErrno(err);
        if (wasShared) {
            DWORD ignored = 0;
            takeShared(claim, ignored);
        }
        return false;
    }
    claim.fd = fd;
    claim.fdExclusive = claim.key.block;
    for (const auto& partition : partitions)
        partition->cover = std::make_shared<HeldLock>(slot, true, false);
    return true;
}

// The last exclusive lock went while shared ones stay: the O_EXCL open goes,
// a read lock stays.
void downgrade(Claim& claim)
{
    if (claim.fd < 0) {
        DWORD ignored = 0;
        takeShared(claim, ignored);
        return;
    }
    setLock(claim.fd, F_RDLCK);
    const int fd = ::open(claim.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && setLock(fd, F_RDLCK)) {
        ::close(claim.fd);
        claim.fd = fd;
        claim.fdExclusive = false;
    } else if (fd >= 0) {
        ::close(fd);
    }
}

void dropIfUnused(const std::shared_ptr<Claim>& claim)
{
    if (claim->shared > 0 || claim->exclusive > 0)
        return;
    if (claim->fd >= 0)
        ::close(claim->fd);
    claim->fd = -1;
    claim->fdExclusive = false;
    const auto found = registry().find(claim->key);
    if (found != registry().end() && found->second == claim)
        registry().erase(found);
}

void release(const std::shared_ptr<Claim>& claim, bool exclusive, bool volume)
{
    DeviceLockPtr cover; // let go after the registry is
    {
        std::lock_guard lock(registryMutex());
        --(exclusive ? claim->exclusive : claim->shared);
        if (volume)
            --claim->volumeLocks;
        if (claim->exclusive == 0) {
            cover = std::move(claim->cover);
            if (claim->shared > 0 && exclusive)
                downgrade(*claim);
        }
        dropIfUnused(claim);
    }
}

} // namespace

DeviceLockPtr lockDevice(const std::string& hostPath, bool exclusive, DWORD& error, bool volumeLock)
{
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0) {
        error = errorFromErrno(errno);
        return nullptr;
    }
    exclusive = exclusive || volumeLock;
    // A loop device holds the file it reads too, so that a lock of the file
    // by that name sees it (let go after the registry is, when refused).
    // A partition of a loop device holds that file shared: other partitions
    // go on, a writer of the whole file by its name is refused.
    DeviceLockPtr backing;
    if (S_ISBLK(st.st_mode)) {
        std::string file = loopBackingFile(st.st_rdev);
        bool whole = true;
        if (file.empty()) {
            if (const dev_t disk = wholeDiskOf(st.st_rdev); disk != 0) {
                file = loopBackingFile(disk);
                whole = false;
            }
        }
        if (!file.empty()) {
            backing = lockDevice(file, whole && exclusive, error);
            if (!backing) {
                if (error == ERROR_ACCESS_DENIED)
                    error = ERROR_LOCK_VIOLATION;
                return nullptr;
            }
        }
    }
    std::lock_guard lock(registryMutex());
    std::shared_ptr<Claim>& slot = registry()[keyOf(st)];
    if (!slot) {
        slot = std::make_shared<Claim>();
        slot->key = keyOf(st);
        slot->path = hostPath;
        if (S_ISBLK(st.st_mode))
            slot->wholeDisk = wholeDiskOf(st.st_rdev);
    }
    const std::shared_ptr<Claim> claim = slot;
    bool taken = true;
    if (volumeLock && claim->volumeLocks > 0) {
        error = ERROR_ACCESS_DENIED;
        taken = false;
    } else if (exclusive && claim->exclusive == 0) {
        taken = takeExclusive(claim, error);
    } else if (!exclusive && claim->exclusive == 0 && claim->shared == 0) {
        taken = takeShared(*claim, error);
    }
    if (!taken) {
        dropIfUnused(claim);
        return nullptr;
    }
    return std::make_shared<HeldLock>(claim, exclusive, volumeLock, std::move(backing));
}

int duplicateExclusiveDescriptor(int deviceFd)
{
    struct stat st {};
    if (::fstat(deviceFd, &st) != 0 || !S_ISBLK(st.st_mode))
        return -1;
    std::lock_guard lock(registryMutex());
    const std::shared_ptr<Claim> claim = findClaim(keyOf(st));
    if (!claim || !claim->fdExclusive)
        return -1;
    return ::fcntl(claim->fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace Tovra::Platform::detail
