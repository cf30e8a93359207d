#include "Hal/ConvMemory/ConvMemoryAllocation.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"

#include <cstdint>
#include <limits>
#include <new>

namespace Tovra::Hal {

namespace {

const char* const kFactoryClassName = "ConvMemoryAllocationFactoryNone";

ConvMemoryAllocationFactory* gFactory = nullptr;

} // namespace

ConvMemoryAllocation::~ConvMemoryAllocation() = default;

ConvMemoryAllocationNone::~ConvMemoryAllocationNone()
{
    delete[] buffer_;
}

std::shared_ptr<Core::GenericError> ConvMemoryAllocationNone::allocate(std::uint64_t size)
{
    size_ = size;
    if (size > std::numeric_limits<std::size_t>::max()) {
        throw std::bad_alloc();
    }
    delete[] buffer_;
    buffer_ = nullptr;
    buffer_ = new std::uint8_t[static_cast<std::size_t>(size)];
    return {};
}

void ConvMemoryAllocationNone::free()
{
    delete[] buffer_;
    buffer_ = nullptr;
}

std::uint16_t ConvMemoryAllocationNone::getSegment() const
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer_) >> 16);
}

std::uint16_t ConvMemoryAllocationNone::getOffset() const
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer_));
}

ConvMemoryAllocationFactory::~ConvMemoryAllocationFactory() = default;

void ConvMemoryAllocationFactory::destroy()
{
    ConvMemoryAllocationFactory* factory = gFactory;
    gFactory = nullptr;
    delete factory;
}

ConvMemoryAllocationFactoryNone::ConvMemoryAllocationFactoryNone()
{
    Core::TraceScope scope(kFactoryClassName, "constructor");
    if (Core::AtExitManager* exitManager = Core::getAtExitManager()) {
        exitManager->registerFunction(&ConvMemoryAllocationFactory::destroy);
    }
}

ConvMemoryAllocationFactoryNone::~ConvMemoryAllocationFactoryNone() = default;

ConvMemoryAllocation* ConvMemoryAllocationFactoryNone::createAllocation()
{
    return new ConvMemoryAllocationNone;
}

ConvMemoryAllocationFactory* getConvMemoryAllocationFactory()
{
    if (gFactory == nullptr) {
        gFactory = new ConvMemoryAllocationFactoryNone;
    }
    return gFactory;
}

} // namespace Tovra::Hal
