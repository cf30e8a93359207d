#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"
#include "Utilities/AsyncIo/AsyncIoLogging.h"

#include "Core/Exception.h"
#include "Core/Trace.h"

namespace Tovra::Utilities {

namespace {
constexpr const char* kComplete = "AsyncIoComplete";
}

AsyncIo::~AsyncIo() = default;

AsyncIoComplete::AsyncIoComplete()
{
    Core::TraceScope scope(kComplete, "constructor");
}

AsyncIoComplete::~AsyncIoComplete()
{
    Core::TraceScope scope(kComplete, "destructor");
}

void AsyncIoComplete::setResult(const std::shared_ptr<Core::GenericError>& error, std::uint64_t count)
{
    Core::TraceScope scope(kComplete, "setResult");
    error_ = error;
    count_ = count;
}

bool AsyncIoComplete::isComplete()
{
    return true;
}

void AsyncIoComplete::wait(std::uint32_t)
{
}

std::shared_ptr<Core::GenericError> AsyncIoComplete::waitForResult(std::uint64_t* count)
{
    return getResult(count);
}

std::shared_ptr<Core::GenericError> AsyncIoComplete::getResult(std::uint64_t* count)
{
    Core::TraceScope scope(kComplete, "getResult");
    if (count != nullptr)
        *count = count_;
    return error_;
}

void AsyncIoComplete::abort()
{
}

AsyncIoLogging::AsyncIoLogging(const char* issuerName) : issuerName_(issuerName)
{
}

AsyncIoLogging::~AsyncIoLogging() = default;

void AsyncIoLogging::attach(const std::shared_ptr<AsyncIo>& io)
{
    wrapped_ = io;
}

bool AsyncIoLogging::isComplete()
{
    return wrapped_->isComplete();
}

void AsyncIoLogging::wait(std::uint32_t milliseconds)
{
    wrapped_->wait(milliseconds);
}

std::shared_ptr<Core::GenericError> AsyncIoLogging::waitForResult(std::uint64_t* count)
{
    return wrapped_->waitForResult(count);
}

std::shared_ptr<Core::GenericError> AsyncIoLogging::getResult(std::uint64_t* count)
{
    return wrapped_->getResult(count);
}

void AsyncIoLogging::abort()
{
    wrapped_->abort();
}

} // namespace Tovra::Utilities
