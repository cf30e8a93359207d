/*
 * Passes BinaryStream calls on to the device, converting between signed stream offsets and the
 * device's unsigned ones. Relative seeks are worked out here and end in setPosition().
 */
#include "ComplexStream/BinaryStreamImageFileDevice.h"

namespace Tovra::ComplexStream {

BinaryStreamImageFileDevice::~BinaryStreamImageFileDevice() = default;

std::size_t BinaryStreamImageFileDevice::read(void* buffer, std::size_t count)
{
    // The full count is wanted, but the end of the file is allowed, so a read there returns fewer
    // bytes instead of throwing.
    return static_cast<std::size_t>(device_.read(buffer, count, false, true));
}

std::size_t BinaryStreamImageFileDevice::write(const void* buffer, std::size_t count)
{
    // With noThrow false, the device's write errors reach the caller as exceptions.
    return static_cast<std::size_t>(device_.write(buffer, count, false, false));
}

void BinaryStreamImageFileDevice::setPosition(std::int64_t offset)
{
    device_.setPosition(static_cast<std::uint64_t>(offset));
}

void BinaryStreamImageFileDevice::seekFromCurrent(std::int64_t delta)
{
    setPosition(delta + getPosition());
}

void BinaryStreamImageFileDevice::seekFromEnd(std::int64_t delta)
{
    setPosition(delta + getLength());
}

std::int64_t BinaryStreamImageFileDevice::getPosition()
{
    return static_cast<std::int64_t>(device_.getPosition());
}

std::int64_t BinaryStreamImageFileDevice::getLength()
{
    return static_cast<std::int64_t>(device_.getLength());
}

} // namespace Tovra::ComplexStream
