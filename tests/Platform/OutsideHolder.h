// Another program's hold on a disk or volume device, through descriptors of
// the test's own: an OFD lock on the stand-in's lock byte, as another
// instance takes it, or an O_EXCL open, as the kernel's other holders do.
#pragma once

#include "Platform/DeviceLock.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace DiskTest {

class Outsider {
public:
    explicit Outsider(std::string path) : path_(std::move(path)) {}
    ~Outsider() { release(); }

    // An OFD lock as another instance takes it: F_RDLCK to read, F_WRLCK to write.
    bool lock(short type)
    {
        release();
        fd_ = ::open(path_.c_str(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = Tovra::Platform::detail::kDeviceLockByte;
        lock.l_len = 1;
        if (fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0)
            return true;
        release();
        return false;
    }
    // The kernel's exclusive open of a block device.
    bool openExclusive()
    {
        release();
        fd_ = ::open(path_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        return fd_ >= 0;
    }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace DiskTest
