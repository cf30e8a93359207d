#include "Filesystem/Adapters/PreextendingLfoStream.h"

#include "Core/Exception.h"

#include <utility>

namespace Tovra::Filesystem {

PreextendingLfoStream::PreextendingLfoStream(std::shared_ptr<LfoStream> inner, std::int64_t step)
    : mInner(std::move(inner)), mPosition(mInner->getPos()), mStep(step), mPhysicalEnd(mInner->getLength()),
      mLogicalEnd(mPhysicalEnd)
{
}

PreextendingLfoStream::~PreextendingLfoStream()
{
    if (mLogicalEnd == mPhysicalEnd)
        return;
    try {
        mInner->setPos(mLogicalEnd);
        mInner->setLength();
    } catch (...) {
        // A destructor cannot report; the file keeps its extension.
    }
}

void PreextendingLfoStream::setPos(std::int64_t position)
{
    mInner->setPos(position);
    mPosition = position;
}

std::int64_t PreextendingLfoStream::read(void* buffer, std::int64_t count)
{
    if (mPhysicalEnd > mLogicalEnd && mPosition + count > mLogicalEnd)
        count = mLogicalEnd - mPosition < 0 ? 0 : mLogicalEnd - mPosition;
    const std::int64_t done = mInner->read(buffer, count);
    mPosition += done;
    return done;
}

std::int64_t PreextendingLfoStream::write(const void* buffer, std::int64_t count)
{
    if (!mStopExtending && mPosition + count > mPhysicalEnd) {
        const std::int64_t target = mPhysicalEnd + mStep;
        bool refused = false;
        try {
            mInner->setPos(target);
            mInner->setLength();
        } catch (const Core::XRuntime&) {
            // A full volume or a file at its largest size: the data alone
            // goes on.
            refused = true;
        }
        mInner->setPos(mPosition);
        mPhysicalEnd = mInner->getLength();
        if (refused || mPhysicalEnd < target)
            mStopExtending = true;
    }
    const std::int64_t done = mInner->write(buffer, count);
    mPosition += done;
    if (mPosition > mLogicalEnd) {
        mLogicalEnd = mPosition;
        if (mPosition > mPhysicalEnd)
            mPhysicalEnd = mPosition;
    }
    return done;
}

void PreextendingLfoStream::setLength()
{
    mInner->setLength();
    mPhysicalEnd = mInner->getLength();
    mLogicalEnd = mPhysicalEnd;
}

void PreextendingLfoStream::flushToMedium()
{
    if (mPhysicalEnd != mLogicalEnd) {
        mInner->setPos(mLogicalEnd);
        mInner->setLength();
        mInner->setPos(mPosition);
        mPhysicalEnd = mInner->getLength();
    }
    mInner->flushToMedium();
}

} // namespace Tovra::Filesystem
