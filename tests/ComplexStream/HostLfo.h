// A file-access volume over a host folder for the device tests: streams
// read and write host files; a volume capacity makes writes short once the
// folder's files would pass it, as a full volume does.
#pragma once

#include "Core/Exception.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Testing {

struct HostVolumeState {
    std::filesystem::path root;
    std::uint64_t capacity = UINT64_MAX;
    // Each file holds at most this many bytes, as a medium per file would.
    std::uint64_t fileCapacity = UINT64_MAX;
    std::atomic<std::uint64_t> used{0};
    // A write that does not fit is refused whole, none of it taken.
    bool wholeWrites = false;
    bool async = true;
    int asyncWrites = 0;
    // Each flush to the medium: the file's name and its length then.
    std::vector<std::pair<std::string, std::int64_t>> flushes;
    // The flush of the file under this name fails.
    std::string failingFlush;
};

inline std::string utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class HostStream : public Filesystem::LfoStream {
public:
    HostStream(int fd, std::shared_ptr<HostVolumeState> state, std::string name = {})
        : fd_(fd), state_(std::move(state)), name_(std::move(name))
    {
    }
    ~HostStream() override { close(); }
    std::int64_t getPos() override { return pos_; }
    void setPos(std::int64_t position) override { pos_ = position; }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        ssize_t n = ::pread(fd_, buffer, static_cast<std::size_t>(count), pos_);
        if (n < 0)
            throw Core::XRuntime(TOVRA_HERE, std::make_shared<Core::ErrorString>("read failed"));
        pos_ += n;
        return n;
    }
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        std::int64_t n = writeAt(pos_, buffer, count);
        pos_ += n;
        return n;
    }
    bool isEof() override { return pos_ >= getLength(); }
    std::uint32_t getType() override { return 0; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength() override { return ::lseek(fd_, 0, SEEK_END); }
    void setLength() override
    {
        std::int64_t old = getLength();
        if (::ftruncate(fd_, pos_) != 0)
            throw Core::XRuntime(TOVRA_HERE, std::make_shared<Core::ErrorString>("truncate failed"));
        if (pos_ < old)
            state_->used -= static_cast<std::uint64_t>(old - pos_);
    }
    void flushToMedium() override
    {
        if (!name_.empty() && name_ == state_->failingFlush)
            throw Core::XRuntime(TOVRA_HERE, std::make_shared<Core::ErrorString>("flush failed"));
        state_->flushes.emplace_back(name_, getLength());
    }
    void close() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t position, std::uint32_t count, void* buffer) override
    {
        if (!state_->async)
            return {};
        auto io = std::make_shared<Utilities::AsyncIoComplete>();
        ssize_t n = ::pread(fd_, buffer, count, position);
        io->setResult(n < 0 ? std::make_shared<Core::ErrorString>("read failed") : nullptr,
                      n < 0 ? 0 : static_cast<std::uint64_t>(n));
        return io;
    }
    std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t position, std::uint32_t count,
                                                   const void* buffer) override
    {
        if (!state_->async)
            return {};
        ++state_->asyncWrites;
        auto io = std::make_shared<Utilities::AsyncIoComplete>();
        io->setResult(nullptr, static_cast<std::uint64_t>(writeAt(position, buffer, count)));
        return io;
    }

private:
    // Only growth counts against the capacity.
    std::int64_t writeAt(std::int64_t position, const void* buffer, std::int64_t count)
    {
        std::int64_t length = getLength();
        std::int64_t growth = std::max<std::int64_t>(0, position + count - length);
        std::uint64_t room = state_->capacity > state_->used ? state_->capacity - state_->used : 0;
        if (static_cast<std::uint64_t>(growth) > room)
            count = state_->wholeWrites ? 0 : count - (growth - static_cast<std::int64_t>(room));
        if (static_cast<std::uint64_t>(position + count) > state_->fileCapacity)
            count = state_->wholeWrites
                        ? 0
                        : std::max<std::int64_t>(0, static_cast<std::int64_t>(state_->fileCapacity) - position);
        if (count <= 0)
            return 0;
        ssize_t n = ::pwrite(fd_, buffer, static_cast<std::size_t>(count), position);
        if (n < 0)
            throw Core::XRuntime(TOVRA_HERE, std::make_shared<Core::ErrorString>("write failed"));
        std::int64_t grown = std::max<std::int64_t>(0, position + n - length);
        state_->used += static_cast<std::uint64_t>(grown);
        return n;
    }

    int fd_;
    std::shared_ptr<HostVolumeState> state_;
    std::string name_;
    std::int64_t pos_ = 0;
};

class HostVolume : public Filesystem::LfoFilesystem {
public:
    explicit HostVolume(std::shared_ptr<HostVolumeState> state) : state_(std::move(state)) {}
    std::filesystem::path hostPath(const Filesystem::PathComponents& path) const
    {
        std::filesystem::path p = state_->root;
        for (std::size_t i = 0; i < path.size(); ++i)
            p /= utf8(path[i]);
        return p;
    }
    std::u16string getVolumeName() override { return u"HOST"; }
    Filesystem::LfoDirectoryEntryRef getRootDirectory() override { return {}; }
    Filesystem::LfoDirectoryEntryRef getDirectoryEntry(const Filesystem::PathComponents&) override { return {}; }
    Filesystem::LfoDirectoryEntryRef findDirectoryEntry(const Filesystem::PathComponents&) override { return {}; }
    Filesystem::LfoStreamRef openFile(const Filesystem::PathComponents& path, int mode, const Filesystem::StreamId&,
                                      int, std::uint64_t) override
    {
        int flags = O_RDWR;
        if (mode == Filesystem::lfoReadOpenExisting)
            flags = O_RDONLY;
        else if (mode == Filesystem::lfoReadWriteTruncateOrCreate || mode == Filesystem::lfoWriteTruncateOrCreate)
            flags |= O_CREAT | O_TRUNC;
        else if (mode == Filesystem::lfoReadWriteCreateNew || mode == Filesystem::lfoWriteCreateNew)
            flags |= O_CREAT | O_EXCL;
        else if (mode == Filesystem::lfoReadWriteOpenOrCreate || mode == Filesystem::lfoWriteOpenOrCreate)
            flags |= O_CREAT;
        int fd = ::open(hostPath(path).c_str(), flags, 0644);
        if (fd < 0)
            throw Core::XRuntime(TOVRA_HERE, std::make_shared<Core::ErrorString>("open failed"));
        return std::make_shared<HostStream>(fd, state_, path.empty() ? std::string() : utf8(path[path.size() - 1]));
    }
    Filesystem::LfoStreamRef openFileIfFound(const Filesystem::PathComponents& path, int mode,
                                             const Filesystem::StreamId& id, int share, std::uint64_t flags) override
    {
        if (!std::filesystem::exists(hostPath(path)))
            return {};
        return openFile(path, mode, id, share, flags);
    }
    Filesystem::LfoDirectoryEntryRef createDirectory(const Filesystem::PathComponents&, std::uint32_t) override
    {
        return {};
    }
    void remove(const Filesystem::PathComponents& path) override { std::filesystem::remove(hostPath(path)); }
    bool isCaseSensitive() override { return true; }
    bool supportsNoNativeBuffering() override { return false; }
    bool prefersNoNativeBuffering() override { return false; }
    std::uint64_t getNoNativeBufferingBufferSize() override { return 0; }
    bool hasPreferredAlignment() override { return false; }
    std::uint64_t getPreferredAlignment() override { return 512; }
    std::uint64_t getAllocationUnit() override { return 4096; }
    bool canPreextend() override { return false; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override { return INT64_MAX; }
    std::int64_t getTotalBytes() override { return INT64_MAX; }
    std::int64_t getFreeBytes() override
    {
        if (state_->capacity == UINT64_MAX)
            return INT64_MAX;
        return static_cast<std::int64_t>(state_->capacity - std::min<std::uint64_t>(state_->used, state_->capacity));
    }
    Filesystem::ResizeLimits getResizeLimits() override { return {}; }
    void flush() override {}

private:
    std::shared_ptr<HostVolumeState> state_;
};

} // namespace Tovra::Testing
