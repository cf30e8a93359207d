// The random-access byte store that holds an undo log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class FilesystemLogStore {
public:
    virtual ~FilesystemLogStore();
    // Bytes transferred, at most length.
    virtual std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) = 0;
    virtual std::size_t write(std::uint64_t offset, const void* buffer, std::size_t length) = 0;
    virtual void flush() = 0;
};

// A store in memory, at most `limit` bytes long; writes beyond it are cut.
class FilesystemLogMemoryStore : public FilesystemLogStore {
public:
    explicit FilesystemLogMemoryStore(std::uint64_t limit) : mLimit(limit) {}
    FilesystemLogMemoryStore(std::vector<std::uint8_t> bytes, std::uint64_t limit)
        : mBytes(std::move(bytes)), mLimit(limit)
    {
    }

    std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) override;
    std::size_t write(std::uint64_t offset, const void* buffer, std::size_t length) override;
    void flush() override { ++mFlushes; }

    std::vector<std::uint8_t>& bytes() noexcept { return mBytes; }
    int getFlushCount() const noexcept { return mFlushes; }

private:
    std::vector<std::uint8_t> mBytes;
    std::uint64_t mLimit;
    int mFlushes = 0;
};

} // namespace Tovra::Filesystem
