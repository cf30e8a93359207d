/*
 * Checks how errno values become Windows error codes and how the last error is stored. One table
 * drives the pure mapping, one call covers mapping and storing together, and a second thread shows
 * that each thread has a last error of its own.
 */
#include "Platform/Windows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(ErrorFromErrno, MapsEachErrnoToItsWindowsCode)
{
    struct Case {
        int err;
        DWORD code;
    };
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, 2},
        {ENOTDIR, 3},
        {EMFILE, 4},
        {ENFILE, 4},
        {EACCES, 5},
        {EPERM, 5},
        {EBADF, 6},
        {ENOMEM, 8},
        {EROFS, 19},
        {ENOMEDIUM, 21},
        {EBUSY, 32},
        {EOPNOTSUPP, 50},
        {ENXIO, 55},
        {ENODEV, 55},
        {EEXIST, 80},
        {EINVAL, 87},
        {EPIPE, 109},
        {ENOSPC, 112},
        {EDQUOT, 112},
        {ENOSYS, 120},
        {ENOTEMPTY, 145},
        {ENAMETOOLONG, 206},
        {ECANCELED, 995},
        {EFAULT, 998},
        {EIO, 1117},
        {ETIMEDOUT, 1460},
        {EXDEV, 1117},    // anything unlisted is a device error
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tovra::Platform::errorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(ErrorFromErrno, SetLastErrorFromErrnoSetsAndReturnsTheCode)
{
    // Clearing the value first means the later check can't pass on a code left by an earlier call.
    SetLastError(0);
    EXPECT_EQ(Tovra::Platform::setLastErrorFromErrno(EROFS), ERROR_WRITE_PROTECT);
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
}

TEST(LastError, IsKeptPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts as neither expected code, so the check holds only if the thread really stored what it
    // read.
    DWORD seenByOther = 12345;
    DWORD otherAfterSet = 0;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
        otherAfterSet = GetLastError();
    });
    // Both locals are written by the other thread; joining it first orders those writes before the
    // reads below.
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(otherAfterSet, ERROR_DISK_FULL);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}
