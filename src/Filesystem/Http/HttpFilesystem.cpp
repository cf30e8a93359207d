#include "Filesystem/Http/HttpFilesystem.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Http/HttpError.h"
#include "Filesystem/Http/HttpLfoStream.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "Platform/Sockets.h"
#include "Utilities/ConfigurationServer.h"

#include <Poco/Exception.h>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "HttpFilesystem";
constexpr unsigned long kDefaultProxyPort = 80;

bool startsWithIgnoringCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    std::u16string head = text.substr(0, prefix.size());
    ExtLib::ucs2ToUpperInPlace(head);
    return head == prefix;
}

std::u16string shown(std::u16string address)
{
    stripUrlUserInfo(address);
    return address;
}

} // namespace

HttpFilesystem::~HttpFilesystem()
{
    if (mSocketsStarted)
        WSACleanup();
}

void HttpFilesystem::ensureSockets()
{
    if (mSocketsStarted)
        return;
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0)
        throw ExtLib::XFileOpenError(TOVRA_HERE, u"Could not start Winsock", std::make_shared<HttpError>());
    mSocketsStarted = true;
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    if (settings == nullptr)
        throw Poco::NullPointerException("ConfigurationServer");
    // Seconds; none or fewer than one take the default.
    const int timeout = settings->getInt("HttpFilesystem::timeout", static_cast<int>(kDefaultHttpTimeout.count()));
    mTimeout = timeout > 0 ? std::chrono::seconds(timeout) : kDefaultHttpTimeout;
    const std::string proxy = settings->getString("HttpFilesystem::proxy", "");
    const std::size_t colon = proxy.rfind(':');
    mProxyHost = colon == std::string::npos ? proxy : proxy.substr(0, colon);
    mProxyPort = 0;
    mProxyMalformed = false;
    if (proxy.empty())
        return;
    unsigned long port = kDefaultProxyPort;
    if (colon != std::string::npos) {
        const std::string digits = proxy.substr(colon + 1);
        port = 0;
        for (std::size_t i = 0; i < digits.size() && port <= 0xFFFF; ++i) {
            if (digits[i] < '0' || digits[i] > '9') {
                port = 0;
                break;
            }
            port = port * 10 + static_cast<unsigned long>(digits[i] - '0');
        }
    }
    mProxyMalformed = mProxyHost.empty() || port == 0 || port > 0xFFFF;
    mProxyPort = mProxyMalformed ? 0 : static_cast<unsigned short>(port);
}

std::u16string HttpFilesystem::addressOf(const PathComponents& path) const
{
    std::u16string address = joinPath(path, '/');
    const std::u16string scheme = mSecure ? u"HTTPS://" : u"HTTP://";
    if (!startsWithIgnoringCase(address, scheme))
        address = scheme + address;
    return address;
}

LfoDirectoryEntryRef HttpFilesystem::getRootDirectory()
{
    ensureSockets();
    return {};
}

LfoDirectoryEntryRef HttpFilesystem::getDirectoryEntry(const PathComponents& path)
{
    ensureSockets();
    if (path.empty())
        return {};
    throw ExtLib::XFileOpenError(TOVRA_HERE, shown(addressOf(path)), std::make_shared<HttpError>());
}

LfoDirectoryEntryRef HttpFilesystem::findDirectoryEntry(const PathComponents&)
{
    ensureSockets();
    return {};
}

LfoStreamRef HttpFilesystem::openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                                      std::uint64_t flags)
{
    LfoStreamRef stream = openFileIfFound(path, mode, id, share, flags);
    if (!stream)
        throw ExtLib::XFileOpenError(TOVRA_HERE, shown(addressOf(path)), std::make_shared<HttpError>(404));
    return stream;
}

LfoStreamRef HttpFilesystem::openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int,
                                             std::uint64_t)
{
    Core::TraceScope scope(kClassName, "openFileIfFound");
    ensureSockets();
    const std::u16string address = addressOf(path);
    if (!(id == StreamId(StreamId::kData)))
        throw ExtLib::XFileOpenError(TOVRA_HERE, shown(address), std::make_shared<HttpError>());
    if (mProxyMalformed)
        throw ExtLib::XFileOpenError(
            TOVRA_HERE, shown(address),
            std::make_shared<HttpError>(0, "the setting HttpFilesystem::proxy is not a host with an optional port"));
    return HttpLfoStream::make(address, mode, HttpProxy{mProxyHost, mProxyPort}, mTimeout);
}

LfoDirectoryEntryRef HttpFilesystem::createDirectory(const PathComponents& path, std::uint32_t)
{
    ensureSockets();
    throw ExtLib::XFileOpenError(TOVRA_HERE, shown(addressOf(path)), std::make_shared<HttpError>());
}

void HttpFilesystem::remove(const PathComponents&)
{
    ensureSockets();
}

ResizeLimits HttpFilesystem::getResizeLimits()
{
    ResizeLimits limits;
    limits.minimum = -1;
    limits.maximum = -1;
    return limits;
}

std::shared_ptr<HttpFilesystem> makeHttpFilesystem(const std::u16string& volumeName)
{
    if (startsWithIgnoringCase(volumeName, u"HTTP://"))
        return std::make_shared<HttpFilesystem>(false);
    if (startsWithIgnoringCase(volumeName, u"HTTPS://"))
        return std::make_shared<HttpFilesystem>(true);
    return {};
}

} // namespace Tovra::Filesystem
