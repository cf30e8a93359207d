#include "Filesystem/Share/FilesystemShareState.h"

namespace Tovra::Filesystem {

FilesystemSharedAccessRecord::~FilesystemSharedAccessRecord()
{
    mState.release(mMode);
}

FilesystemShareState::~FilesystemShareState() = default;

std::shared_ptr<FilesystemSharedAccessRecord> FilesystemShareState::requestAccess(std::int32_t mode)
{
    if (mExclusive != 0) {
        return {};
    }
    if (mode == kExclusive) {
        if (mSharedCount != 0) {
            return {};
        }
        mExclusive = 1;
    } else {
        ++mSharedCount;
    }
    return std::make_shared<FilesystemSharedAccessRecord>(*this, mode);
}

void FilesystemShareState::release(std::int32_t mode) noexcept
{
    if (mode == kExclusive) {
        mExclusive = 0;
    } else if (mSharedCount != 0) {
        --mSharedCount;
    }
}

} // namespace Tovra::Filesystem
