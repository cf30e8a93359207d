#include "Filesystem/Adapters/AligningBufferLfoStream.h"

#include "Core/Trace.h"
#include "Utilities/Streams/AligningBuffer.h"

#include <utility>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "AligningBufferLfoStream";
}

AligningBufferLfoStream::AligningBufferLfoStream(std::shared_ptr<LfoStream> inner, std::size_t bufferSize,
                                                 std::size_t blockSize, int mode)
    : mBuffer(std::make_unique<std::uint8_t[]>(bufferSize)), mInner(std::move(inner)),
      mAdapter(std::make_unique<BinaryStreamLfoStream>(mInner)), mBufferSize(bufferSize), mBlockSize(blockSize),
      mMode(mode)
{
    Core::TraceScope scope(kClassName, "constructor");
    makeAligning();
}

void AligningBufferLfoStream::makeAligning()
{
    mAligning = std::make_shared<Utilities::AligningBuffer>(mBuffer.get(), mBufferSize, *mAdapter, mMode != 0,
                                                            mBlockSize);
}

AligningBufferLfoStream::~AligningBufferLfoStream()
{
    Core::TraceScope scope(kClassName, "destructor");
    try {
        mAligning->flush();
    } catch (...) {
        // A destructor cannot report; callers that must know call setLength.
    }
    mAligning.reset();
    mAdapter.reset();
    mInner.reset();
    mBuffer.reset();
}

std::int64_t AligningBufferLfoStream::getPos()
{
    return static_cast<std::int64_t>(mAligning->getPosition());
}

void AligningBufferLfoStream::setPos(std::int64_t position)
{
    mAligning->setPosition(static_cast<std::uint64_t>(position));
}

std::int64_t AligningBufferLfoStream::read(void* buffer, std::int64_t count)
{
    return static_cast<std::int64_t>(mAligning->read(buffer, static_cast<std::size_t>(count), false));
}

std::int64_t AligningBufferLfoStream::write(const void* buffer, std::int64_t count)
{
    return static_cast<std::int64_t>(mAligning->write(buffer, static_cast<std::size_t>(count)));
}

std::int64_t AligningBufferLfoStream::getLength()
{
    return static_cast<std::int64_t>(mAligning->getLength());
}

void AligningBufferLfoStream::flush()
{
    mAligning->flush();
}

void AligningBufferLfoStream::setLength()
{
    mAligning->flush();
    mInner->setPos(getPos());
    mInner->setLength();
    // The inner stream moved behind the buffer's back: start it afresh there.
    makeAligning();
}

} // namespace Tovra::Filesystem
