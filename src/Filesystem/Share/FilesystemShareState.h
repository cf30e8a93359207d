// Shared or exclusive use of one openable thing of the own engines: any
// number of shared grants, or exactly one exclusive grant.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class FilesystemShareState;

// A grant; destroying the record gives it back.
class FilesystemSharedAccessRecord {
public:
    FilesystemSharedAccessRecord(FilesystemShareState& state, std::int32_t mode) noexcept
        : mState(state), mMode(mode)
    {
    }
    FilesystemSharedAccessRecord(const FilesystemSharedAccessRecord&) = delete;
    FilesystemSharedAccessRecord& operator=(const FilesystemSharedAccessRecord&) = delete;
    ~FilesystemSharedAccessRecord();

    std::int32_t getMode() const noexcept { return mMode; }

private:
    FilesystemShareState& mState;
    std::int32_t mMode;
};

class FilesystemShareState {
public:
    // Mode 1 is exclusive; every other mode is shared.
    static constexpr std::int32_t kExclusive = 1;

    FilesystemShareState() = default;
    FilesystemShareState(const FilesystemShareState&) = delete;
    FilesystemShareState& operator=(const FilesystemShareState&) = delete;
    virtual ~FilesystemShareState();

    // Empty when the request conflicts with the grants outstanding.
    std::shared_ptr<FilesystemSharedAccessRecord> requestAccess(std::int32_t mode);

    std::uint32_t getSharedCount() const noexcept { return mSharedCount; }
    bool isExclusive() const noexcept { return mExclusive != 0; }

private:
    friend class FilesystemSharedAccessRecord;
    void release(std::int32_t mode) noexcept;

    std::uint32_t mSharedCount = 0;
    std::uint32_t mExclusive = 0;
};

} // namespace Tovra::Filesystem
