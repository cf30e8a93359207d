#include "Core/ExtLib/FileError.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"

#include <ostream>

namespace Tovra::ExtLib {

namespace {

constexpr const char* kLocaleClassName = "GlobalLocaleSetup";

std::ostream& describeFileError(std::ostream& out, const char* lead, const XFileError& error)
{
    std::u16string name = error.getFileName();
    hideUrlCredentials(name);
    out << lead << ucs2ToUtf8(name) << "\n";
    Tovra::Core::writeGenericError(out, error.getError());
    out << "\n";
    return error.TracedException::describe(out);
}

bool isSlash(char16_t unit)
{
    return unit == u'/' || unit == u'\\';
}

} // namespace

XFileError::XFileError(const Tovra::Core::SourceLocation& where, const std::u16string& fileName,
                       const std::shared_ptr<Tovra::Core::GenericError>& payload)
    : XRuntime(where, payload), fileName_(fileName)
{
}

XFileError::~XFileError() = default;

Tovra::Core::GeneralException* XFileError::clone() const
{
    return new XFileError(getLocation(), fileName_, getError());
}

XFileIoError::~XFileIoError() = default;

std::ostream& XFileIoError::describe(std::ostream& out) const
{
    return describeFileError(out, "File IO error on file ", *this);
}

Tovra::Core::GeneralException* XFileIoError::clone() const
{
    return new XFileIoError(getLocation(), getFileName(), getError());
}

XFileOpenError::~XFileOpenError() = default;

std::ostream& XFileOpenError::describe(std::ostream& out) const
{
    return describeFileError(out, "Failed to open ", *this);
}

Tovra::Core::GeneralException* XFileOpenError::clone() const
{
    return new XFileOpenError(getLocation(), getFileName(), getError());
}

void hideUrlCredentials(std::u16string& name)
{
    ucs2ToLowerInPlace(name);
    if (name.size() < 6)
        return;
    const std::size_t http = name.find(u"http");
    if (http == std::u16string::npos)
        return;
    std::size_t i = http + 4;
    if (i < name.size() && name[i] == u's')
        ++i;
    if (i + 1 >= name.size() || name[i] != u':' || !isSlash(name[i + 1]))
        return;
    const std::size_t host = (i + 2 < name.size() && isSlash(name[i + 2])) ? i + 3 : i + 2;
    if (host >= name.size())
        return;
    const std::size_t slash = name.find(u'/', host);
    const std::size_t from = slash == std::u16string::npos ? name.size() - 1 : slash;
    const std::size_t at = name.rfind(u'@', from);
    if (at != std::u16string::npos && at >= host)
        name.erase(host, at - host + 1);
}

// GlobalLocaleSetup

GlobalLocaleSetup::GlobalLocaleSetup() : locale_()
{
    Tovra::Core::TraceScope scope(kLocaleClassName, "ctor");
}

GlobalLocaleSetup::~GlobalLocaleSetup()
{
    Tovra::Core::TraceScope scope(kLocaleClassName, "dtor");
}

const char* GlobalLocaleSetup::getName() const
{
    return kLocaleClassName;
}

} // namespace Tovra::ExtLib
