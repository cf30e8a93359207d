#include "Filesystem/Proxy/UnifiedLfoStream.h"

#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/UnifiedLfoStream";

int reopenMode(int mode)
{
    switch (mode) {
    case lfoWriteTruncateOrCreate:
    case lfoWriteCreateNew:
    case lfoWriteOpenOrCreate:
    case lfoWriteOpenExisting: return lfoWriteOpenExisting;
    case lfoReadOpenExisting: return lfoReadOpenExisting;
    case lfoReadWriteTruncateOrCreate:
    case lfoReadWriteCreateNew:
    case lfoReadWriteOpenOrCreate:
    case lfoReadWriteOpenExisting:
    case lfoAttributesOnly: return lfoReadWriteOpenExisting;
    default: return mode > lfoAttributesOnly ? lfoReadOpenExisting : lfoReadWriteOpenExisting;
    }
}

} // namespace

UnifiedLfoStream::UnifiedLfoStream(LfoStreamRef inner, PathComponents path, int mode, int share, std::uint64_t flags)
    : mInner(std::move(inner)), mPath(std::move(path)), mMode(mode), mShare(share), mFlags(flags)
{
}

UnifiedLfoStream::~UnifiedLfoStream() = default;

LfoStream& UnifiedLfoStream::checkAttached(int line)
{
    if (!mInner)
        throwProxyClosed(mPath, FilesystemStatus::fsStreamClosed, kSourceUnit, line);
    return *mInner;
}

void UnifiedLfoStream::detach(bool keepState)
{
    if (keepState && mInner) {
        mStreamId = mInner->getStreamId();
        mSavedPosition = mInner->getPos();
    }
    mInner.reset();
}

void UnifiedLfoStream::reattach(const LfoFilesystemRef& filesystem)
{
    mInner.reset();
    mInner = filesystem->openFile(mPath, reopenMode(mMode), mStreamId, mShare, mFlags);
    if (mInner)
        mInner->setPos(mSavedPosition);
}

std::int64_t UnifiedLfoStream::getPos()
{
    return checkAttached(__LINE__).getPos();
}

void UnifiedLfoStream::setPos(std::int64_t position)
{
    checkAttached(__LINE__).setPos(position);
}

std::int64_t UnifiedLfoStream::read(void* buffer, std::int64_t count)
{
    return checkAttached(__LINE__).read(buffer, count);
}

std::int64_t UnifiedLfoStream::write(const void* buffer, std::int64_t count)
{
    return checkAttached(__LINE__).write(buffer, count);
}

bool UnifiedLfoStream::isEof()
{
    return checkAttached(__LINE__).isEof();
}

std::uint32_t UnifiedLfoStream::getType()
{
    return checkAttached(__LINE__).getType();
}

std::u16string UnifiedLfoStream::getName()
{
    return checkAttached(__LINE__).getName();
}

StreamId UnifiedLfoStream::getStreamId()
{
    return checkAttached(__LINE__).getStreamId();
}

std::int64_t UnifiedLfoStream::getLength()
{
    return checkAttached(__LINE__).getLength();
}

void UnifiedLfoStream::setLength()
{
    checkAttached(__LINE__).setLength();
}

void UnifiedLfoStream::setAllocatedLength(std::int64_t length)
{
    checkAttached(__LINE__).setAllocatedLength(length);
}

void UnifiedLfoStream::close()
{
    if (mInner && mInner.use_count() == 1)
        mInner->close();
}

void UnifiedLfoStream::flushToMedium()
{
    checkAttached(__LINE__).flushToMedium();
}

std::shared_ptr<Utilities::AsyncIo> UnifiedLfoStream::asyncRead(std::int64_t position, std::uint32_t count,
                                                                void* buffer)
{
    return checkAttached(__LINE__).asyncRead(position, count, buffer);
}

std::shared_ptr<Utilities::AsyncIo> UnifiedLfoStream::asyncWrite(std::int64_t position, std::uint32_t count,
                                                                 const void* buffer)
{
    return checkAttached(__LINE__).asyncWrite(position, count, buffer);
}

} // namespace Tovra::Filesystem
