#include "Platform/File.h"
#include "Platform/VolumeDevice.h"

#include "Platform/DeviceIdentity.h"
#include "Platform/DeviceLock.h"
#include "Platform/DiskIo.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/HostFiles.h"
#include "Platform/Machine.h"
#include "Platform/Thread.h"
#include "Platform/PciDevices.h"
#include "Platform/UsbDevices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <list>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Tovra::Platform::DeviceKind;

class FileObject;
void endTransfersOf(const FileObject* file);

class FileObject : public Tovra::Platform::KernelObject {
public:
    void closing() override { endTransfersOf(this); }

    ~FileObject() override
    {
        if (lockFd >= 0)
            ::close(lockFd);
        if (fd >= 0)
            ::close(fd);
        if (shareLockFd >= 0)
            ::close(shareLockFd);
    }

    bool isDevice() const { return kind != DeviceKind::File; }

    int fd = -1;
    DeviceKind kind = DeviceKind::File;
    std::string hostPath;
    DWORD number = 0;              // of a physical, optical or tape drive
    bool overlapped = false;
    bool canRead = false;
    bool canWrite = false;
    bool readOnlyMedium = false;   // opened read-only because the medium is
    bool blockDevice = false;
    bool unbuffered = false;       // FILE_FLAG_NO_BUFFERING: sector-aligned transfers only
    std::atomic<bool> direct = false;   // opened with O_DIRECT
    bool inMemory = false;              // on tmpfs: its direct transfers copy through the page cache too
    DWORD sectorSize = 0;          // of an image file drive (0: 512)
    std::int64_t pointer = 0;      // synchronous handles
    int shareLockFd = -1;          // holds the share-mode locks of a file
    bool directory = false;        // a folder opened with backup semantics
    bool directoryFlush = false;   // ...with write access: its entries can be flushed
    int lockFd = -1;               // an optical drive's volume lock
    std::atomic<std::uint64_t> unwritten = 0;   // cached bytes written since the last write-behind
    Tovra::Platform::detail::DeviceLockPtr volumeLock;              // a volume's lock
    std::vector<Tovra::Platform::detail::DeviceLockPtr> driveLocks; // LockFileEx of a drive

    bool isDisk() const
    {
        return kind == DeviceKind::PhysicalDrive || kind == DeviceKind::Volume || kind == DeviceKind::FloppyDrive;
    }
    // Overlapped transfers of unbuffered disks and files go to the device
    // threads; the rest finish at once, as buffered ones served from the
    // cache do.
    bool queuesTransfers() const { return overlapped && unbuffered && (isDisk() || kind == DeviceKind::File); }
};

// An overlapped transfer not finished yet: held (a test's slow device) or
// queued for the device threads.
struct PendingRequest {
    std::shared_ptr<FileObject> file;
    bool write;
    void* buffer;
    DWORD count;
    std::uint64_t offset;
    OVERLAPPED* overlapped;
    DWORD thread;
    bool cancelled = false;   // held: asked to stop
    bool running = false;     // queued: on a device thread
    bool buffered = false;    // running: served by the page cache
};

// Under the wait lock.
bool gHold = false;
std::vector<PendingRequest>& heldRequests()
{
    static auto* requests = new std::vector<PendingRequest>;
    return *requests;
}

bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

std::string narrowName(LPCWSTR name)
{
    std::u16string text;
    for (; *name; ++name)
        text.push_back(*name);
    std::string utf8;
    for (char16_t unit : text) {
        if (unit < 0x80) {
            utf8.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return utf8;
}

bool parentExists(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    struct stat st{};
    return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Share modes of files as advisory OFD locks on bytes far past any data,
// taken on a descriptor of their own (read locks need read access): a read
// lock on byte 0 or 1 says "open for reading" or "for writing", on byte 2 or
// 3 "denies reading" or "denies writing".
constexpr off_t kShareLockBase = 0x7FFFFFFFFFFF0000;

bool shareLockHeld(int fd, int byte)
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void takeShareLock(int fd, int byte)
{
    struct flock lock{};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool shareConflict(int fd, bool read, bool write, DWORD shareMode)
{
    return (read && shareLockHeld(fd, 2)) || (write && shareLockHeld(fd, 3)) ||
           ((shareMode & FILE_SHARE_READ) == 0 && shareLockHeld(fd, 0)) ||
           ((shareMode & FILE_SHARE_WRITE) == 0 && shareLockHeld(fd, 1));
}

void takeShareLocks(int fd, bool read, bool write, DWORD shareMode)
{
    if (read)
        takeShareLock(fd, 0);
    if (write)
        takeShareLock(fd, 1);
    if ((shareMode & FILE_SHARE_READ) == 0)
        takeShareLock(fd, 2);
    if ((shareMode & FILE_SHARE_WRITE) == 0)
        takeShareLock(fd, 3);
}

// The client end of a named pipe: a FIFO carries one direction, so the
// handle reads or writes. The other end must take part within
// kPipePartnerWait, as a client finds a pipe instance that a server serves:
// a writer waits for a reader to open the FIFO, a reader for a writer's
// first bytes (or its end).
constexpr int kPipePartnerWaitMs = 30000;

HANDLE openNamedPipe(const std::shared_ptr<FileObject>& file)
{
    struct stat st{};
    if (::stat(file->hostPath.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (file->canRead == file->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A write to a pipe whose reader has gone fails; it ends no process.
    ::signal(SIGPIPE, SIG_IGN);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipePartnerWaitMs);
    auto left = [&] {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(rest.count(), 0));
    };
    const int mode = (file->canWrite ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    while ((file->fd = ::open(file->hostPath.c_str(), mode)) < 0) {
        if (errno == EINTR)
            continue;
        if (errno != ENXIO) {
            Tovra::Platform::setLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        if (left() == 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return INVALID_HANDLE_VALUE;
        }
        ::usleep(20000);
    }
    if (file->canRead) {
        pollfd partner{file->fd, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&partner, 1, left())) < 0 && errno == EINTR) {
        }
        if (ready <= 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return INVALID_HANDLE_VALUE;
        }
    }
    ::fcntl(file->fd, F_SETFL, ::fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
    HANDLE handle = Tovra::Platform::addHandle(file);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// A pipe moves what it has: a read gives what arrived (ERROR_BROKEN_PIPE
// once the writer has gone), a write all or ERROR_NO_DATA when the reader
// has gone.
DWORD pipeTransfer(FileObject& file, bool write, unsigned char* bytes, DWORD count, DWORD& done)
{
    while (done < count) {
        const ssize_t n = write ? ::write(file.fd, bytes + done, count - done) : ::read(file.fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && write && errno == EPIPE)
            return ERROR_NO_DATA;
        if (n < 0)
            return Tovra::Platform::errorFromErrno(errno);
        if (n == 0)
            return count == 0 ? ERROR_SUCCESS : ERROR_BROKEN_PIPE;
        done += static_cast<DWORD>(n);
        if (!write)
            break;
    }
    return ERROR_SUCCESS;
}

HANDLE openFile(const std::string& name, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags)
{
    std::optional<Tovra::Platform::ResolvedPath> resolved;
    try {
        resolved = Tovra::Platform::Machine::current()->resolve(std::string_view(name));
    } catch (const std::exception&) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    const bool deviceName = name.size() >= 4 && (name[0] == '\\' || name[0] == '/') &&
                            (name[1] == '\\' || name[1] == '/') && (name[2] == '.' || name[2] == '?');
    if (!resolved) {
        SetLastError(deviceName ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto file = std::make_shared<FileObject>();
    file->kind = resolved->kind;
    file->hostPath = resolved->hostPath;
    file->number = resolved->number;
    file->sectorSize = resolved->sectorSize;
    file->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    file->unbuffered = (flags & FILE_FLAG_NO_BUFFERING) != 0;
    if (const int err = Tovra::Platform::detail::openFaultFor(file->hostPath)) {
        Tovra::Platform::setLastErrorFromErrno(err);
        return INVALID_HANDLE_VALUE;
    }
    const bool all = (access & GENERIC_ALL) != 0;
    file->canRead = all || (access & GENERIC_READ) != 0;
    file->canWrite = all || (access & GENERIC_WRITE) != 0;
    if (!file->isDevice() && Tovra::Platform::namesAlternateStream(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const bool shared = !file->isDevice() && (file->canRead || file->canWrite);

    int openFlags = O_CLOEXEC;
    openFlags |= file->canWrite ? (file->canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool existed = false;
    if (file->isDevice()) {
        if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        if (file->kind == DeviceKind::NamedPipe)
            return openNamedPipe(file);
        if (file->kind == DeviceKind::UsbController || file->kind == DeviceKind::UsbHub
            || file->kind == DeviceKind::PciScanDriver) {
            // A USB node or the PCI-scan driver is its folder; its controls
            // read the files there.
            file->fd = ::open(file->hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (file->fd < 0) {
                Tovra::Platform::setLastErrorFromErrno(errno);
                return INVALID_HANDLE_VALUE;
            }
            HANDLE handle = Tovra::Platform::addHandle(file);
            SetLastError(ERROR_SUCCESS);
            return handle;
        }
    } else {
        struct stat st{};
        existed = ::stat(file->hostPath.c_str(), &st) == 0;
        switch (disposition) {
        case CREATE_NEW: openFlags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: openFlags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: openFlags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!file->canWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            openFlags |= O_TRUNC;
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
        }
        if (existed && S_ISDIR(st.st_mode)) {
            // Backup semantics open a directory, for its metadata.
            if ((flags & FILE_FLAG_BACKUP_SEMANTICS) == 0 ||
                (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            openFlags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
            file->directory = true;
            file->directoryFlush = file->canWrite;
            file->canWrite = false;
        }
        // Checked before the open, which may truncate.
        if (existed && shared) {
            file->shareLockFd = ::open(file->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (file->shareLockFd >= 0 && shareConflict(file->shareLockFd, file->canRead, file->canWrite, shareMode)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
    }

    // Unbuffered: O_DIRECT where the file system takes it.
    if (file->unbuffered) {
        file->fd = ::open(file->hostPath.c_str(), openFlags | O_DIRECT, 0666);
        file->direct = file->fd >= 0;
        struct statfs system {};
        file->inMemory = file->direct && ::fstatfs(file->fd, &system) == 0 &&
                         (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC);
    }
    if (file->fd < 0)
        file->fd = ::open(file->hostPath.c_str(), openFlags, 0666);
    const bool deniedDisk = (errno == EACCES || errno == EPERM) && file->kind == DeviceKind::PhysicalDrive;
    if (file->fd < 0 && (errno == EROFS || deniedDisk) && file->isDevice() && file->canWrite) {
        // Windows opens a write-protected disk for writing; its writes fail.
        // So does a disk (an image file too) that may be read, not written.
        file->fd = ::open(file->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        file->readOnlyMedium = file->fd >= 0;
    }
    if (file->fd < 0) {
        const int err = errno;
        if (err == ENOENT && !parentExists(file->hostPath))
            SetLastError(ERROR_PATH_NOT_FOUND);
        else if (err == EISDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            Tovra::Platform::setLastErrorFromErrno(err);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    if (::fstat(file->fd, &st) == 0) {
        if (S_ISDIR(st.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        file->blockDevice = S_ISBLK(st.st_mode);
        if (shared && S_ISREG(st.st_mode)) {
            if (file->shareLockFd < 0)
                file->shareLockFd = ::open(file->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (file->shareLockFd >= 0)
                takeShareLocks(file->shareLockFd, file->canRead, file->canWrite, shareMode);
        }
        int readOnly = 0;
        if (file->blockDevice && file->canWrite && ::ioctl(file->fd, BLKROGET, &readOnly) == 0 && readOnly != 0)
            file->readOnlyMedium = true;   // Linux opens it; its writes fail
    }
    HANDLE handle = Tovra::Platform::addHandle(file);
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    return handle;
}

// Bytes of a disk device (block device or image file), or of a file.
bool lengthOf(const FileObject& file, std::uint64_t& length)
{
    if (file.blockDevice) {
        if (::ioctl(file.fd, BLKGETSIZE64, &length) != 0)
            return fail(Tovra::Platform::errorFromErrno(errno));
        return true;
    }
    struct stat st{};
    if (::fstat(file.fd, &st) != 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

DWORD sectorSizeOf(const FileObject& file)
{
    int size = 0;
    if (file.blockDevice && ::ioctl(file.fd, BLKSSZGET, &size) == 0 && size > 0)
        return static_cast<DWORD>(size);
    return file.sectorSize != 0 ? file.sectorSize : 512;
}

bool mediumReadOnly(const FileObject& file)
{
    if (file.readOnlyMedium)
        return true;
    if (file.blockDevice) {
        int readOnly = 0;
        return ::ioctl(file.fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
    }
    return ::access(file.hostPath.c_str(), W_OK) != 0;
}

// What Windows refuses before a transfer starts.
DWORD checkTransfer(const FileObject& file, const void* buffer, DWORD count, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return ERROR_INVALID_PARAMETER;
    if (file.unbuffered && file.isDisk()) {
        // Windows' rule for unbuffered handles, on every file system.
        const DWORD sector = sectorSizeOf(file);
        if (offset % sector != 0 || count % sector != 0 || reinterpret_cast<std::uintptr_t>(buffer) % sector != 0)
            return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// As the system's lazy writer does, a file's cached writes start towards the
// medium every few MiB from a thread of its own, so that the writer does not
// wait for the disk's queue and a flush at the end waits only for the last.
void writeBehind(FileObject& file, DWORD written)
{
    constexpr std::uint64_t step = 16u << 20;
    if (file.unwritten.fetch_add(written, std::memory_order_relaxed) + written < step)
        return;
    file.unwritten.store(0, std::memory_order_relaxed);
    struct LazyWriter {
        std::mutex lock;
        std::condition_variable wake;
        std::vector<int> files;   // duplicates of the files' descriptors
    };
    static LazyWriter* writer = [] {
        auto* made = new LazyWriter;
        std::thread([made] {
            for (;;) {
                std::vector<int> files;
                {
                    std::unique_lock<std::mutex> hold(made->lock);
                    made->wake.wait(hold, [made] { return !made->files.empty(); });
                    files.swap(made->files);
                }
                for (const int fd : files) {
                    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                    ::close(fd);
                }
            }
        }).detach();
        return made;
    }();
    std::lock_guard<std::mutex> hold(writer->lock);
    // One start of the whole file's write-out covers those still queued.
    if (writer->files.size() >= 4)
        return;
    const int fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    writer->files.push_back(fd);
    writer->wake.notify_one();
}

// The transfer itself: the Windows code (0 for success) and the count.
DWORD transfer(FileObject& file, bool write, void* buffer, DWORD count, std::uint64_t offset,
               bool endIsError, DWORD& done)
{
    done = 0;
    if (const DWORD code = checkTransfer(file, buffer, count, offset))
        return code;
    // A test's faults: of a disk, or of a file (an image that goes away).
    if (const int err = Tovra::Platform::detail::transferFaultFor(file.hostPath, offset, count, write))
        return Tovra::Platform::errorFromErrno(err);
    if (write && file.isDisk() && !file.blockDevice) {
        // A disk image does not grow: the disk ends where the file does.
        std::uint64_t length = 0;
        if (!lengthOf(file, length))
            return GetLastError();
        if (offset + count > length)
            return ERROR_SECTOR_NOT_FOUND;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (file.kind == DeviceKind::NamedPipe)
        return pipeTransfer(file, write, bytes, count, done);
    std::vector<unsigned char> corrupted;
    const auto* out = write ? static_cast<const unsigned char*>(Tovra::Platform::detail::writtenBytesFor(
                                  file.hostPath, offset, buffer, count, corrupted))
                            : bytes;
    while (done < count) {
        const off_t at = static_cast<off_t>(offset + done);
        const ssize_t n = write ? ::pwrite(file.fd, out + done, count - done, at)
                                : ::pread(file.fd, bytes + done, count - done, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL && file.direct) {
                // The file system refuses this direct transfer: go on buffered.
                const int flags = ::fcntl(file.fd, F_GETFL);
                if (flags >= 0 && ::fcntl(file.fd, F_SETFL, flags & ~O_DIRECT) == 0) {
                    file.direct = false;
                    continue;
                }
            }
            if (done > 0 && !write)
                break;
            return Tovra::Platform::errorFromErrno(errno);
        }
        if (n == 0) {
            if (write)
                return done > 0 ? ERROR_SUCCESS : ERROR_DISK_FULL;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (write && done > 0 && !file.isDevice() && !file.direct)
        writeBehind(file, done);
    if (!write && done == 0 && count > 0 && endIsError)
        return ERROR_HANDLE_EOF;
    return ERROR_SUCCESS;
}

// A request's state, also read without the wait lock: its count is
// stored before its code.
std::atomic_ref<ULONG_PTR> stateOf(OVERLAPPED* overlapped)
{
    return std::atomic_ref<ULONG_PTR>(overlapped->Internal);
}

// Under the wait lock. Given later, the caller wakes the waiters released
// once it has let the lock go. The request is not read once its state is
// stored: a poll that sees it finished may let it go.
void finishLocked(OVERLAPPED* overlapped, DWORD code, DWORD count, Tovra::Platform::WaiterWakes* later = nullptr)
{
    HANDLE const event = overlapped->hEvent;
    overlapped->InternalHigh = count;
    stateOf(overlapped).store(code, std::memory_order_release);
    if (event != nullptr)
        Tovra::Platform::setEventLocked(event, false);
    Tovra::Platform::notifyWaitersLocked(later);
}

// The device threads: overlapped transfers of handles that queue them run
// there, several at once. A request waits for every earlier one of its
// handle that shares a byte with it (unless both read), so overlapping
// transfers keep their order. A request that can start is handed to an
// idle thread (or a new one) with the lock held, so the thread starts it
// without taking the lock; a thread that finishes one takes the next
// itself. Transfers the page cache serves are memory copies, so no more of
// them run at once than the process has cores. All under the wait lock.
constexpr int kDeviceThreads = 32;

int coresOfProcess()
{
    static const int cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0)
            return 1;
        return std::max(1, CPU_COUNT(&set));
    }();
    return cores;
}

// A device thread waiting for a request: handed one, its word is set and
// it is woken.
struct DeviceThread {
    std::atomic<std::uint32_t> handed = 0;
    std::list<PendingRequest>::iterator request;
};

struct DeviceQueue {
    std::list<PendingRequest> requests;
    std::vector<DeviceThread*> idle;
    int threads = 0;
    int running = 0;
    int runningBuffered = 0;
    bool paused = false;
};

DeviceQueue& deviceQueue()
{
    static auto* queue = new DeviceQueue;
    return *queue;
}

bool mustFollow(const PendingRequest& later, const PendingRequest& earlier)
{
    if (later.file != earlier.file)
        return false;
    if (!later.write && !earlier.write)
        return false;
    const std::uint64_t laterEnd = later.offset + std::max<DWORD>(later.count, 1);
    const std::uint64_t earlierEnd = earlier.offset + std::max<DWORD>(earlier.count, 1);
    return later.offset < earlierEnd && earlier.offset < laterEnd;
}

// Whether the file's transfers are memory copies of the page cache.
bool servedFromMemory(const FileObject& file)
{
    return !file.direct || file.inMemory;
}

// Whether a write to the file is running. The kernel takes such writes to
// one file one at a time: more of them at once only spin.
bool writingBuffered(const DeviceQueue& queue, const PendingRequest& request)
{
    return request.write && servedFromMemory(*request.file) &&
           std::any_of(queue.requests.begin(), queue.requests.end(), [&](const PendingRequest& other) {
               return other.running && other.write && other.file == request.file;
           });
}

// The next request that can start, marked running.
std::list<PendingRequest>::iterator startNextLocked(DeviceQueue& queue)
{
    if (queue.paused)
        return queue.requests.end();
    for (auto it = queue.requests.begin(); it != queue.requests.end(); ++it) {
        if (it->running || writingBuffered(queue, *it))
            continue;
        if (servedFromMemory(*it->file) && queue.runningBuffered >= coresOfProcess())
            continue;
        bool free = true;
        for (auto before = queue.requests.begin(); free && before != it; ++before)
            free = !mustFollow(*it, *before);
        if (free) {
            it->running = true;
            it->buffered = servedFromMemory(*it->file);
            ++queue.running;
            queue.runningBuffered += it->buffered ? 1 : 0;
            return it;
        }
    }
    return queue.requests.end();
}

void runDeviceThread(DeviceThread* self, std::list<PendingRequest>::iterator request);

// Hands each request that can start to an idle thread, or to a new one
// while there are fewer than kDeviceThreads; the idle ones handed one are
// added to wake, which the caller wakes once it has let the lock go.
void handOutLocked(DeviceQueue& queue, std::vector<DeviceThread*>& wake)
{
    while (!queue.idle.empty() || queue.threads < kDeviceThreads) {
        const auto next = startNextLocked(queue);
        if (next == queue.requests.end())
            return;
        if (queue.idle.empty()) {
            ++queue.threads;
            std::thread(runDeviceThread, new DeviceThread, next).detach();
            continue;
        }
        DeviceThread* thread = queue.idle.back();
        queue.idle.pop_back();
        thread->request = next;
        thread->handed.store(1, std::memory_order_release);
        wake.push_back(thread);
    }
}

void wakeDeviceThreads(std::vector<DeviceThread*>& wake)
{
    for (DeviceThread* thread : wake)
        Tovra::Platform::wakeWord(thread->handed);
    wake.clear();
}

void runDeviceThread(DeviceThread* self, std::list<PendingRequest>::iterator next)
{
    DeviceQueue& queue = deviceQueue();
    // The file of the request finished last: its last reference closes the
    // descriptor, so it goes once the lock is not held. The waiters and
    // threads it frees are woken then too.
    std::shared_ptr<FileObject> finished;
    Tovra::Platform::WaiterWakes waiters;
    std::vector<DeviceThread*> wake;
    for (;;) {
        PendingRequest& request = *next;
        DWORD done = 0;
        const DWORD code =
            transfer(*request.file, request.write, request.buffer, request.count, request.offset, true, done);
        std::unique_lock lock(Tovra::Platform::waitMutex());
        OVERLAPPED* const overlapped = request.overlapped;
        finished = std::move(request.file);
        queue.runningBuffered -= request.buffered ? 1 : 0;
        queue.requests.erase(next);
        --queue.running;
        finishLocked(overlapped, code, done, &waiters);
        // Requests that waited for this one may start now: this thread
        // takes the next itself, and the others go to idle threads.
        next = startNextLocked(queue);
        handOutLocked(queue, wake);
        const bool idle = next == queue.requests.end();
        if (idle) {
            self->handed.store(0, std::memory_order_relaxed);
            queue.idle.push_back(self);
        }
        lock.unlock();
        Tovra::Platform::wakeWaiters(waiters);
        wakeDeviceThreads(wake);
        finished.reset();
        if (idle) {
            while (self->handed.load(std::memory_order_acquire) == 0)
                Tovra::Platform::sleepWhileZero(self->handed);
            next = self->request;
        }
    }
}

// Queues the request and hands out what can start; the threads to wake
// once the lock is let go are added to wake.
void queueLocked(PendingRequest request, std::vector<DeviceThread*>& wake)
{
    DeviceQueue& queue = deviceQueue();
    queue.requests.push_back(std::move(request));
    handOutLocked(queue, wake);
}

// Requests of the file (of one thread, or all) that have not started end
// with ERROR_OPERATION_ABORTED; those running are waited for. Under the lock.
void endQueuedLocked(std::unique_lock<std::mutex>& lock, const FileObject* file, const DWORD* thread)
{
    DeviceQueue& queue = deviceQueue();
    auto mine = [&](const PendingRequest& request) {
        return request.file.get() == file && (thread == nullptr || request.thread == *thread);
    };
    for (auto it = queue.requests.begin(); it != queue.requests.end();) {
        if (mine(*it) && !it->running) {
            finishLocked(it->overlapped, ERROR_OPERATION_ABORTED, 0);
            it = queue.requests.erase(it);
        } else {
            ++it;
        }
    }
    // Requests that waited for those may start now.
    std::vector<DeviceThread*> wake;
    handOutLocked(queue, wake);
    wakeDeviceThreads(wake);
    const std::function<bool()> ended = [&] {
        return std::none_of(queue.requests.begin(), queue.requests.end(), mine);
    };
    Tovra::Platform::waitReadyLocked(lock, ended);
}

void endTransfersOf(const FileObject* file)
{
    std::unique_lock lock(Tovra::Platform::waitMutex());
    endQueuedLocked(lock, file, nullptr);
}

BOOL startTransfer(HANDLE handle, bool write, void* buffer, DWORD count, DWORD* transferred,
                   OVERLAPPED* overlapped)
{
    if (transferred != nullptr)
        *transferred = 0;
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    if (write ? !file->canWrite : !file->canRead)
        return fail(write && file->readOnlyMedium ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED);
    if (write && file->readOnlyMedium)
        return fail(ERROR_WRITE_PROTECT);
    if (file->overlapped && overlapped == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    if (buffer == nullptr && count > 0)
        return fail(ERROR_NOACCESS);

    std::uint64_t offset = static_cast<std::uint64_t>(file->pointer);
    if (overlapped != nullptr) {
        offset = (static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
        std::unique_lock lock(Tovra::Platform::waitMutex());
        stateOf(overlapped).store(STATUS_PENDING, std::memory_order_relaxed);
        overlapped->InternalHigh = 0;
        if (overlapped->hEvent != nullptr)
            Tovra::Platform::resetEventLocked(overlapped->hEvent);
        if (gHold && file->overlapped) {
            heldRequests().push_back(
                PendingRequest{file, write, buffer, count, offset, overlapped, GetCurrentThreadId()});
            return fail(ERROR_IO_PENDING);
        }
        if (file->queuesTransfers()) {
            if (const DWORD code = checkTransfer(*file, buffer, count, offset)) {
                finishLocked(overlapped, code, 0);
                return fail(code);
            }
            std::vector<DeviceThread*> wake;
            queueLocked(PendingRequest{file, write, buffer, count, offset, overlapped, GetCurrentThreadId()}, wake);
            lock.unlock();
            wakeDeviceThreads(wake);
            return fail(ERROR_IO_PENDING);
        }
    }

    DWORD done = 0;
    const DWORD code = transfer(*file, write, buffer, count, offset, file->overlapped, done);
    if (!file->overlapped && (code == ERROR_SUCCESS))
        file->pointer = static_cast<std::int64_t>(offset + done);
    if (overlapped != nullptr) {
        std::lock_guard lock(Tovra::Platform::waitMutex());
        finishLocked(overlapped, code, done);
    }
    if (transferred != nullptr)
        *transferred = done;
    if (code != ERROR_SUCCESS)
        return fail(code);
    return TRUE;
}

bool moveTo(FileObject& file, std::int64_t distance, DWORD method, std::int64_t& position)
{
    std::int64_t base = 0;
    switch (method) {
    case FILE_BEGIN: break;
    case FILE_CURRENT: base = file.pointer; break;
    case FILE_END: {
        std::uint64_t length = 0;
        if (!lengthOf(file, length))
            return false;
        base = static_cast<std::int64_t>(length);
        break;
    }
    default: return fail(ERROR_INVALID_PARAMETER);
    }
    if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance))
        return fail(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    position = base + distance;
    file.pointer = position;
    return true;
}

template <class T>
bool putOutput(LPVOID out, DWORD outSize, DWORD* returned, const T& value)
{
    if (out == nullptr || outSize < sizeof(T))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &value, sizeof(T));
    if (returned != nullptr)
        *returned = sizeof(T);
    return true;
}

// The same block device, or the same file.
bool sameDevice(const struct stat& a, const struct stat& b)
{
    if (S_ISBLK(a.st_mode) || S_ISBLK(b.st_mode))
        return S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool statPath(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0;
}

// Drives answer as the device they are: their own number (a disk as
// partition 0, the whole disk; optical and tape drives, which have no
// partitions, with -1), or that of the lowest-numbered drive that is the
// same device (the same file by another path, a loop device's backing
// file) or the disk it is a partition of. A volume answers as the drive it
// is (a disk without a partition table, a disc) or as the partition of a
// drive it is; a volume on no single drive of the machine answers
// ERROR_INVALID_FUNCTION, as a spanned volume does.
bool deviceNumberOf(const FileObject& file, STORAGE_DEVICE_NUMBER& number)
{
    constexpr DWORD kNoPartition = 0xFFFFFFFFu;
    switch (file.kind) {
    case DeviceKind::OpticalDrive: number = {FILE_DEVICE_CD_ROM, file.number, kNoPartition}; return true;
    case DeviceKind::TapeDrive: number = {FILE_DEVICE_TAPE, file.number, kNoPartition}; return true;
    case DeviceKind::FloppyDrive: number = {FILE_DEVICE_DISK, file.number, kNoPartition}; return true;
    case DeviceKind::File:
    case DeviceKind::NamedPipe: return fail(ERROR_INVALID_FUNCTION);
    case DeviceKind::PhysicalDrive:
    case DeviceKind::Volume:
    case DeviceKind::UsbHub:
    case DeviceKind::UsbController:
    case DeviceKind::PciScanDriver: break;
    }
    struct stat self{};
    if (::fstat(file.fd, &self) != 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    std::shared_ptr<const Tovra::Platform::Machine> machine;
    try {
        machine = Tovra::Platform::Machine::current();
    } catch (const std::exception&) {
        return fail(ERROR_GEN_FAILURE);
    }
    const Tovra::Platform::detail::DeviceIdentity identity = Tovra::Platform::detail::identityOf(self);
    const auto drive = Tovra::Platform::detail::physicalDriveOf(*machine, identity);
    if (file.kind == DeviceKind::PhysicalDrive) {
        number = {FILE_DEVICE_DISK, drive ? drive->number : file.number, drive ? drive->partition : 0};
        return true;
    }
    struct stat optical {};
    for (const auto& disc : machine->opticalDrives()) {
        if (statPath(disc.hostPath, optical) && sameDevice(self, optical)) {
            number = {FILE_DEVICE_CD_ROM, disc.number, kNoPartition};
            return true;
        }
    }
    if (drive) {
        number = {FILE_DEVICE_DISK, drive->number, drive->partition};
        return true;
    }
    return fail(ERROR_INVALID_FUNCTION);
}

bool deviceControl(FileObject& file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   DWORD* returned)
{
    if (returned != nullptr)
        *returned = 0;
    if (file.kind == DeviceKind::UsbController || file.kind == DeviceKind::UsbHub) {
        bool usbControl = false;
        return Tovra::Platform::detail::usbDeviceControl({file.kind == DeviceKind::UsbController, file.hostPath}, code,
                                                         in, inSize, out, outSize, returned, usbControl);
    }
    if (file.kind == DeviceKind::PciScanDriver)
        return Tovra::Platform::detail::pciDeviceControl(file.hostPath, code, in, inSize, out, outSize, returned);
    if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER) {
        STORAGE_DEVICE_NUMBER number{};
        return deviceNumberOf(file, number) && putOutput(out, outSize, returned, number);
    }
    // An optical drive's volume lock: O_EXCL on a block device (refused
    // while it is mounted), nothing to hold on an image file.
    if (file.kind == DeviceKind::OpticalDrive && (code == FSCTL_LOCK_VOLUME || code == FSCTL_UNLOCK_VOLUME)) {
        if (code == FSCTL_UNLOCK_VOLUME) {
            if (file.lockFd >= 0)
                ::close(file.lockFd);
            file.lockFd = -1;
            return TRUE;
        }
        if (file.blockDevice && file.lockFd < 0) {
            file.lockFd = ::open(file.hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_EXCL);
            if (file.lockFd < 0)
                return fail(Tovra::Platform::errorFromErrno(errno));
        }
        return TRUE;
    }
    // Tape and optical drives take the storage and SCSI controls only.
    const bool scsiControl = code == IOCTL_STORAGE_QUERY_PROPERTY || code == IOCTL_SCSI_GET_CAPABILITIES ||
                             code == IOCTL_SCSI_PASS_THROUGH || code == IOCTL_SCSI_PASS_THROUGH_DIRECT;
    if (!file.isDisk() && !(scsiControl && file.kind != DeviceKind::File))
        return fail(ERROR_INVALID_FUNCTION);
    switch (file.isDisk() ? code : 0) {
    case IOCTL_DISK_IS_WRITABLE:
        if (mediumReadOnly(file))
            return fail(ERROR_WRITE_PROTECT);
        return true;
    case IOCTL_DISK_GET_LENGTH_INFO: {
        std::uint64_t length = 0;
        if (!lengthOf(file, length))
            return false;
        GET_LENGTH_INFORMATION info{};
        info.Length.QuadPart = static_cast<LONGLONG>(length);
        return putOutput(out, outSize, returned, info);
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: {
        std::uint64_t length = 0;
        if (!lengthOf(file, length))
            return false;
        DISK_GEOMETRY geometry{};
        geometry.MediaType = file.kind == DeviceKind::FloppyDrive ? RemovableMedia : FixedMedia;
        geometry.TracksPerCylinder = 255;
        geometry.SectorsPerTrack = 63;
        geometry.BytesPerSector = sectorSizeOf(file);
        geometry.Cylinders.QuadPart =
            static_cast<LONGLONG>(length / (std::uint64_t{255} * 63 * geometry.BytesPerSector));
        if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY)
            return putOutput(out, outSize, returned, geometry);
        // The geometry and the size; no partition or detection data follow.
        struct {
            DISK_GEOMETRY geometry;
            LARGE_INTEGER size;
        } ex{geometry, {}};
        ex.size.QuadPart = static_cast<LONGLONG>(length);
        static_assert(sizeof(ex) == offsetof(DISK_GEOMETRY_EX, Data));
        return putOutput(out, outSize, returned, ex);
    }
    default: {
        if (file.kind == DeviceKind::Volume) {
            bool volumeControl = false;
            const bool ok = Tovra::Platform::detail::volumeDeviceControl(
                {file.fd, file.hostPath, file.blockDevice, &file.volumeLock}, code, in, inSize, out, outSize, returned,
                volumeControl);
            if (volumeControl)
                return ok;
        }
        Tovra::Platform::detail::DiskHandle disk;
        disk.fd = file.fd;
        disk.hostPath = file.hostPath;
        disk.blockDevice = file.blockDevice;
        disk.floppy = file.kind == DeviceKind::FloppyDrive;
        disk.canRead = file.canRead;
        disk.canWrite = file.canWrite && !mediumReadOnly(file);
        disk.sectorSize = sectorSizeOf(file);
        bool handled = false;
        return Tovra::Platform::detail::diskDeviceControl(disk, code, in, inSize, out, outSize, returned, handled);
    }
    }
}

} // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return openFile(narrowName(name), desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return openFile(name, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

HANDLE GetStdHandle(DWORD which)
{
    if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    static std::mutex guard;
    static HANDLE handles[3] = {};
    const int descriptor = static_cast<int>(STD_INPUT_HANDLE - which);
    std::lock_guard lock(guard);
    if (handles[descriptor] != nullptr && Tovra::Platform::findHandle(handles[descriptor]))
        return handles[descriptor];
    handles[descriptor] = nullptr;
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return nullptr;
    auto file = std::make_shared<FileObject>();
    file->kind = DeviceKind::NamedPipe;
    file->fd = fd;
    file->canRead = descriptor == 0;
    file->canWrite = descriptor != 0;
    handles[descriptor] = Tovra::Platform::addHandle(file);
    return handles[descriptor];
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* transferred, OVERLAPPED* overlapped)
{
    return startTransfer(file, false, buffer, count, transferred, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, DWORD* transferred, OVERLAPPED* overlapped)
{
    return startTransfer(file, true, const_cast<LPVOID>(buffer), count, transferred, overlapped);
}

BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait)
{
    if (!Tovra::Platform::findHandleOf<FileObject>(handle))
        return fail(ERROR_INVALID_HANDLE);
    if (overlapped == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    // The result of a request finished is read without the lock: its count
    // is stored before its state.
    if (stateOf(overlapped).load(std::memory_order_acquire) == STATUS_PENDING) {
        if (!wait)
            return fail(ERROR_IO_INCOMPLETE);
        std::unique_lock lock(Tovra::Platform::waitMutex());
        const std::function<bool()> finished = [&] {
            return stateOf(overlapped).load(std::memory_order_acquire) != STATUS_PENDING;
        };
        Tovra::Platform::waitReadyLocked(lock, finished);
    }
    if (transferred != nullptr)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    const auto code = stateOf(overlapped).load(std::memory_order_acquire);
    if (code != ERROR_SUCCESS)
        return fail(static_cast<DWORD>(code));
    return TRUE;
}

BOOL CancelIo(HANDLE handle)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    std::unique_lock lock(Tovra::Platform::waitMutex());
    const DWORD thread = GetCurrentThreadId();
    for (PendingRequest& request : heldRequests())
        if (request.file == file && request.thread == thread)
            request.cancelled = true;
    endQueuedLocked(lock, file.get(), &thread);
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* high)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size))
        return INVALID_FILE_SIZE;
    if (high != nullptr)
        *high = static_cast<DWORD>(static_cast<std::uint64_t>(size.QuadPart) >> 32);
    const DWORD low = static_cast<DWORD>(size.QuadPart);
    if (low == INVALID_FILE_SIZE)
        SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    if (size == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    // Devices have no file size: their length comes from device controls.
    if (file->isDevice())
        return fail(ERROR_INVALID_FUNCTION);
    std::uint64_t length = 0;
    if (!lengthOf(*file, length))
        return FALSE;
    size->QuadPart = static_cast<LONGLONG>(length);
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t move = distance;
    if (distanceHigh != nullptr)
        move = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                         static_cast<std::uint32_t>(distance));
    std::int64_t position = 0;
    if (!moveTo(*file, move, method, position))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(position >> 32);
    const DWORD low = static_cast<DWORD>(position);
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    std::int64_t position = 0;
    if (!moveTo(*file, distance.QuadPart, method, position))
        return FALSE;
    if (newPosition != nullptr)
        newPosition->QuadPart = position;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    if (!file->canWrite)
        return fail(ERROR_ACCESS_DENIED);
    if (file->isDevice())
        return fail(ERROR_INVALID_FUNCTION);
    if (::ftruncate(file->fd, static_cast<off_t>(file->pointer)) != 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    // A folder opened for writing: its entries reach the medium.
    if (!(file->directory ? file->directoryFlush : file->canWrite))
        return fail(ERROR_ACCESS_DENIED);
    if (const int err = Tovra::Platform::detail::flushFaultFor(file->hostPath))
        return fail(Tovra::Platform::errorFromErrno(err));
    if (::fsync(file->fd) != 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, DWORD* returned, OVERLAPPED* overlapped)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(device);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    if (file->overlapped && overlapped == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    DWORD count = 0;
    const bool ok = deviceControl(*file, controlCode, inBuffer, inSize, outBuffer, outSize, &count);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (returned != nullptr)
        *returned = count;
    if (overlapped != nullptr) {
        std::lock_guard lock(Tovra::Platform::waitMutex());
        finishLocked(overlapped, code, count);
    }
    if (!ok)
        return fail(code);
    return TRUE;
}

namespace {

// A call that finished as it was made, its OVERLAPPED answered too.
BOOL answerAtOnce(OVERLAPPED* overlapped, DWORD code)
{
    if (overlapped != nullptr) {
        std::lock_guard lock(Tovra::Platform::waitMutex());
        finishLocked(overlapped, code, 0);
    }
    if (code != ERROR_SUCCESS)
        return fail(code);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

BOOL LockFileEx(HANDLE handle, DWORD flags, DWORD, DWORD, DWORD, OVERLAPPED* overlapped)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    DWORD code = ERROR_SUCCESS;
    const bool exclusive = (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0;
    if (file->kind != DeviceKind::PhysicalDrive && file->kind != DeviceKind::FloppyDrive) {
        code = ERROR_INVALID_FUNCTION;
    } else if ((flags & LOCKFILE_FAIL_IMMEDIATELY) == 0) {
        code = ERROR_NOT_SUPPORTED;
    } else if (exclusive && !file->driveLocks.empty()) {
        code = ERROR_LOCK_VIOLATION; // over a lock of this handle
    } else if (auto lock = Tovra::Platform::detail::lockDevice(file->hostPath, exclusive, code)) {
        file->driveLocks.push_back(std::move(lock));
        code = ERROR_SUCCESS;
    }
    return answerAtOnce(overlapped, code);
}

BOOL UnlockFileEx(HANDLE handle, DWORD, DWORD, DWORD, OVERLAPPED* overlapped)
{
    auto file = Tovra::Platform::findHandleOf<FileObject>(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    DWORD code = ERROR_SUCCESS;
    if (file->kind != DeviceKind::PhysicalDrive && file->kind != DeviceKind::FloppyDrive) {
        code = ERROR_INVALID_FUNCTION;
    } else if (file->driveLocks.empty()) {
        code = ERROR_NOT_LOCKED;
    } else {
        auto exclusive = std::find_if(file->driveLocks.begin(), file->driveLocks.end(),
                                      [](const auto& lock) { return lock->isExclusive(); });
        file->driveLocks.erase(exclusive != file->driveLocks.end() ? exclusive : file->driveLocks.begin());
    }
    return answerAtOnce(overlapped, code);
}

namespace Tovra::Platform {

void holdOverlappedIo(bool hold)
{
    std::lock_guard lock(waitMutex());
    gHold = hold;
}

void pauseDeviceThreads(bool pause)
{
    std::vector<DeviceThread*> wake;
    std::unique_lock lock(waitMutex());
    deviceQueue().paused = pause;
    // Requests queued meanwhile start now.
    handOutLocked(deviceQueue(), wake);
    lock.unlock();
    wakeDeviceThreads(wake);
}

std::size_t completeHeldIo()
{
    std::vector<PendingRequest> requests;
    {
        std::lock_guard lock(waitMutex());
        requests.swap(heldRequests());
    }
    for (PendingRequest& request : requests) {
        DWORD done = 0;
        DWORD code = ERROR_OPERATION_ABORTED;
        if (!request.cancelled)
            code = transfer(*request.file, request.write, request.buffer, request.count, request.offset, true, done);
        std::lock_guard lock(waitMutex());
        finishLocked(request.overlapped, code, done);
    }
    return requests.size();
}

std::size_t heldIoCount()
{
    std::lock_guard lock(waitMutex());
    return heldRequests().size();
}

std::size_t cancelledHeldIoCount()
{
    std::lock_guard lock(waitMutex());
    std::size_t count = 0;
    for (const PendingRequest& request : heldRequests())
        count += request.cancelled ? 1 : 0;
    return count;
}

} // namespace Tovra::Platform

namespace Tovra::Platform {

int hostFileDescriptor(HANDLE handle, std::string* hostPath)
{
    auto file = findHandleOf<FileObject>(handle);
    if (!file)
        return -1;
    if (hostPath != nullptr)
        *hostPath = file->hostPath;
    return file->fd;
}

}
