/*
 * Supplies the defaults for devices without asynchronous transfers: both calls ignore their
 * arguments and answer an empty pointer, which callers must check before use.
 */
#include "ComplexStream/ImageFileDevice.h"

#include "Utilities/AsyncIo/AsyncIo.h"

namespace Tovra::ComplexStream {

ImageFileDevice::~ImageFileDevice() = default;

std::shared_ptr<Utilities::AsyncIo> ImageFileDevice::asyncRead(std::uint64_t, std::uint64_t, void*)
{
    return {};
}

std::shared_ptr<Utilities::AsyncIo> ImageFileDevice::asyncWrite(std::uint64_t, std::uint64_t, const void*)
{
    return {};
}

} // namespace Tovra::ComplexStream
