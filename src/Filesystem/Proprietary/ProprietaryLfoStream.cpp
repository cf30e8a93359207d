#include "Filesystem/Proprietary/ProprietaryLfoStream.h"

#include "Filesystem/Proprietary/ProprietaryFailure.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSourceUnit = "Filesystem/ProprietaryLfoStream";
}

ProprietaryLfoStream::ProprietaryLfoStream(StreamRef stream, std::u16string fileName, bool readOnly)
    : mStream(std::move(stream)), mFileName(std::move(fileName)), mReadOnly(readOnly)
{
}

ProprietaryLfoStream::~ProprietaryLfoStream() = default;

std::int64_t ProprietaryLfoStream::read(void* buffer, std::int64_t count)
{
    FilesystemStatus status;
    const std::int64_t done = mStream->readAt(status, mPosition, buffer, count);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mFileName, status);
    mPosition += done;
    return done;
}

void ProprietaryLfoStream::checkWritable()
{
    if (mReadOnly)
        raiseIoError(kSourceUnit, __LINE__, mFileName, FilesystemStatus(FilesystemStatus::fsStreamNotWriteable));
}

std::int64_t ProprietaryLfoStream::write(const void* buffer, std::int64_t count)
{
    checkWritable();
    FilesystemStatus status;
    const std::int64_t done = mStream->writeAt(status, mPosition, buffer, count);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mFileName, status);
    mPosition += done;
    return done;
}

bool ProprietaryLfoStream::isEof()
{
    return mPosition >= getLength();
}

std::int64_t ProprietaryLfoStream::getLength()
{
    FilesystemStatus status;
    const std::int64_t length = mStream->getLength(status);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mFileName, status);
    return length;
}

void ProprietaryLfoStream::setLength()
{
    checkWritable();
    FilesystemStatus status;
    mStream->setLength(status, mPosition);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mFileName, status);
}

void ProprietaryLfoStream::setAllocatedLength(std::int64_t length)
{
    checkWritable();
    FilesystemStatus status;
    mStream->setAllocatedLength(status, length);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, mFileName, status);
}

} // namespace Tovra::Filesystem
