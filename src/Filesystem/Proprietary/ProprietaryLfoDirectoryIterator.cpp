#include "Filesystem/Proprietary/ProprietaryLfoDirectoryIterator.h"

#include "Filesystem/Proprietary/ProprietaryFailure.h"
#include "Filesystem/Proprietary/ProprietaryLfoDirectoryEntry.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSourceUnit = "Filesystem/ProprietaryLfoDirectoryIterator";
}

ProprietaryLfoDirectoryIterator::ProprietaryLfoDirectoryIterator(DirectoryIteratorRef iterator,
                                                                 std::u16string directoryName, bool readOnly)
    : mIterator(std::move(iterator)), mDirectoryName(std::move(directoryName)), mReadOnly(readOnly)
{
}

ProprietaryLfoDirectoryIterator::~ProprietaryLfoDirectoryIterator() = default;

bool ProprietaryLfoDirectoryIterator::positionAtNext()
{
    FilesystemStatus status;
    if (mIterator->positionAtNext(status))
        return true;
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mDirectoryName, status);
    mEnded = true;
    return false;
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryIterator::get()
{
    FilesystemStatus status;
    DirectoryEntryRef entry = mIterator->get(status);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mDirectoryName, status);
    return std::make_shared<ProprietaryLfoDirectoryEntry>(std::move(entry), mReadOnly);
}

bool ProprietaryLfoDirectoryIterator::atEnd()
{
    return mEnded || mIterator->atEnd();
}

void ProprietaryLfoDirectoryIterator::deleteAt()
{
    FilesystemStatus status;
    DirectoryEntryRef current = mIterator->get(status);
    if (status.ok()) {
        if (current && current->isWritable())
            mIterator->deleteAt(status);
        else
            status.set(FilesystemStatus::fsNotWriteable);
    }
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mDirectoryName, status);
}

void ProprietaryLfoDirectoryIterator::renameAt(const std::u16string& newName)
{
    FilesystemStatus status;
    mIterator->renameAt(status, newName);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mDirectoryName, status);
}

} // namespace Tovra::Filesystem
