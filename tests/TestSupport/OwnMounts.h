// The mounts a test makes, kept in a mount namespace of its own process
// (and of the tools and programs it starts). A mount namespace made
// elsewhere on the machine while a volume is mounted (another test's
// `unshare -m`) copies that mount and keeps its file system alive after
// the test's own unmount: the device stays claimed, a second mount of it
// is refused as busy, and the file system writes it when that namespace
// ends, between two digests of the test.
#pragma once

#include <sched.h>
#include <sys/mount.h>

namespace TestSupport {

// Made once a process, its mounts private to it; false where none can be
// had (the test's mounts are then the machine's, as before).
inline bool ownMountNamespace()
{
    static const bool own =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

} // namespace TestSupport
