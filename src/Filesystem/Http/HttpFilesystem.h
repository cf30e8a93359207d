// Files on web servers as a volume without directories: an address opens
// for reading (GET) or for writing (PUT); nothing else is offered.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"

#include <chrono>
#include <limits>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class HttpFilesystem : public LfoFilesystem {
public:
    explicit HttpFilesystem(bool secure) : mSecure(secure) {}
    ~HttpFilesystem() override;

    std::u16string getVolumeName() override { return mSecure ? u"HTTPS://" : u"HTTP://"; }
    LfoDirectoryEntryRef getRootDirectory() override;
    // The empty path gives the root (none); any other raises XFileOpenError.
    LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& path) override;
    LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& path) override;
    LfoStreamRef openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    LfoDirectoryEntryRef createDirectory(const PathComponents& path, std::uint32_t attribute) override;
    // Nothing is deleted on the server.
    void remove(const PathComponents& path) override;
    bool isCaseSensitive() override { return true; }
    bool supportsNoNativeBuffering() override { return false; }
    bool prefersNoNativeBuffering() override { return false; }
    std::uint64_t getNoNativeBufferingBufferSize() override { return 0; }
    bool hasPreferredAlignment() override { return false; }
    std::uint64_t getPreferredAlignment() override { return 0; }
    std::uint64_t getAllocationUnit() override { return 0; }
    bool canPreextend() override { return false; }
    bool supportsLongFileNames() override { return true; }
    bool isSeekable() override { return false; }
    std::int64_t getMaximumFileSize() override { return std::numeric_limits<std::int64_t>::max(); }
    std::int64_t getTotalBytes() override { return std::numeric_limits<std::int64_t>::max(); }
    std::int64_t getFreeBytes() override { return std::numeric_limits<std::int64_t>::max(); }
    ResizeLimits getResizeLimits() override;
    void flush() override {}

    bool isSecure() const noexcept { return mSecure; }
    // The proxy read when the sockets started: host and port (80 when the
    // setting names none; 0 without a proxy).
    const std::string& getProxyHost() const noexcept { return mProxyHost; }
    unsigned short getProxyPort() const noexcept { return mProxyPort; }
    // The time limit of every wait for the server, read with the proxy.
    std::chrono::seconds getTimeout() const noexcept { return mTimeout; }

private:
    void ensureSockets();
    std::u16string addressOf(const PathComponents& path) const;

    bool mSecure;
    bool mSocketsStarted = false;
    std::string mProxyHost;
    unsigned short mProxyPort = 0;
    std::chrono::seconds mTimeout{0};
    // The setting is not a host with an optional decimal port: no open.
    bool mProxyMalformed = false;
};

// A plain instance for "HTTP://", a secure one for "HTTPS://" (any case),
// otherwise none.
std::shared_ptr<HttpFilesystem> makeHttpFilesystem(const std::u16string& volumeName);

} // namespace Tovra::Filesystem
