#include "Filesystem/Ntfs/NTFSExceptions.h"

#include <memory>
#include <ostream>

namespace Tovra::Filesystem {

namespace {

std::shared_ptr<Core::GenericError> payload(const char* text)
{
    return std::make_shared<Core::ErrorString>(text);
}

} // namespace

XNTFSBadDataError::XNTFSBadDataError(const Core::SourceLocation& location) : XRuntime(location, payload("Bad data")) {}

XNTFSBadDataError::~XNTFSBadDataError() = default;

std::ostream& XNTFSBadDataError::describe(std::ostream& out) const
{
    out << "Bad NTFS data encountered\n";
    return TracedException::describe(out);
}

Core::GeneralException* XNTFSBadDataError::clone() const
{
    return new XNTFSBadDataError(*this);
}

XNTFSDiskFull::XNTFSDiskFull(const Core::SourceLocation& location, std::uint64_t bytesWritten)
    : XRuntime(location, payload("Disk full")), bytesWritten_(bytesWritten)
{
}

XNTFSDiskFull::~XNTFSDiskFull() = default;

std::ostream& XNTFSDiskFull::describe(std::ostream& out) const
{
    out << "NTFS disk is full\n";
    return TracedException::describe(out);
}

Core::GeneralException* XNTFSDiskFull::clone() const
{
    return new XNTFSDiskFull(*this);
}

XNTFSUnexpectedError::XNTFSUnexpectedError(const Core::SourceLocation& location)
    : XRuntime(location, payload("Unexpected"))
{
}

XNTFSUnexpectedError::~XNTFSUnexpectedError() = default;

std::ostream& XNTFSUnexpectedError::describe(std::ostream& out) const
{
    out << "Unexpected NTFS error encountered\n";
    return TracedException::describe(out);
}

Core::GeneralException* XNTFSUnexpectedError::clone() const
{
    return new XNTFSUnexpectedError(*this);
}

void throwNTFSBadDataError(const char* file, int line)
{
    throw XNTFSBadDataError(Core::SourceLocation(file, line));
}

void throwNTFSDiskFull(const char* file, int line, std::uint64_t bytesWritten)
{
    throw XNTFSDiskFull(Core::SourceLocation(file, line), bytesWritten);
}

void throwNTFSUnexpectedError(const char* file, int line)
{
    throw XNTFSUnexpectedError(Core::SourceLocation(file, line));
}

} // namespace Tovra::Filesystem
