// The servers of one mounted volume that the adapter objects call.
#pragma once

namespace Tovra::Filesystem {

class FatClusterStreamServer;
class FatDirectoryEntryServer;
class FatDirectoryServer;
class FatNameHelper;
class FatStickyError;

struct FatAdapterServers {
    FatClusterStreamServer* clusterStreams = nullptr;
    FatDirectoryEntryServer* entries = nullptr;
    FatDirectoryServer* directories = nullptr;
    FatNameHelper* names = nullptr;
    FatStickyError* stickyError = nullptr;
};

} // namespace Tovra::Filesystem
