#include "Disk/Errors/XDiskError.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace Tovra::Disk {

XDiskError::XDiskError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error)
    : XRuntime(location, error)
{
}

XDiskError::~XDiskError() = default;

std::ostream& XDiskError::describe(std::ostream& out) const
{
    out << "A disk error occurred\n";
    if (!place_.empty())
        out << place_ << '\n';
    Core::writeGenericError(out, getError());
    return TracedException::describe(out);
}

Core::GeneralException* XDiskError::clone() const
{
    return new XDiskError(*this);
}

XDiskWriteError::XDiskWriteError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                                 std::string deviceName, std::uint64_t start, std::uint64_t count)
    : XDiskError(location, error), deviceName_(std::move(deviceName)), start_(start), count_(count)
{
}

XDiskWriteError::~XDiskWriteError() = default;

std::ostream& XDiskWriteError::describe(std::ostream& out) const
{
    out << "A disk error occurred\nSectors " << start_ << " to " << start_ + count_ - 1 << " of " << deviceName_
        << " could not be written: ";
    Core::writeGenericError(out, getError());
    return TracedException::describe(out);
}

Core::GeneralException* XDiskWriteError::clone() const
{
    return new XDiskWriteError(*this);
}

namespace {

// The last few: a write that fails again while the first one is being
// carried up (a cleanup writing the same blocks) keeps the first one's.
constexpr std::size_t kKeptWriteErrors = 8;

struct RaisedWriteError {
    std::mutex mutex;
    std::deque<XDiskWriteError> errors;
};

RaisedWriteError& raisedWriteError()
{
    static auto* raised = new RaisedWriteError;
    return *raised;
}

} // namespace

void keepRaisedWriteError(const XDiskWriteError& error)
{
    RaisedWriteError& raised = raisedWriteError();
    std::lock_guard lock(raised.mutex);
    if (raised.errors.size() == kKeptWriteErrors)
        raised.errors.pop_front();
    raised.errors.push_back(error);
}

std::unique_ptr<XDiskWriteError> raisedWriteErrorWith(const Core::GenericError* payload)
{
    RaisedWriteError& raised = raisedWriteError();
    std::lock_guard lock(raised.mutex);
    if (payload == nullptr)
        return nullptr;
    for (auto it = raised.errors.rbegin(); it != raised.errors.rend(); ++it)
        if (it->getError().get() == payload)
            return std::make_unique<XDiskWriteError>(*it);
    return nullptr;
}

void checkBlockRange(std::uint64_t blocks, std::uint64_t start, std::uint64_t count)
{
    if (start > blocks || count > blocks - start) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                         "Blocks " + std::to_string(start) + " to " + std::to_string(start + count) +
                                         " lie past the end of the device (" + std::to_string(blocks) + " blocks)"));
    }
}

} // namespace Tovra::Disk
