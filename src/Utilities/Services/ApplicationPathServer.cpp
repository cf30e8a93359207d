#include "Utilities/Services/ApplicationPathServer.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/Services/SystemCodePages.h"
#include "Utilities/Text/StringConverter.h"

#include <cstdio>
#include <optional>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "ApplicationPathServer";

bool isPathSeparator(char16_t c)
{
    return c == u'/' || c == u'\\' || c == u':';
}

// Whether a program path names a file (a directory does not count).
bool hostFileOpens(const std::u16string& name)
{
    return Tovra::Core::programFileExists(Tovra::ExtLib::ucs2ToUtf8(name));
}

} // namespace

ApplicationPathServer::ApplicationPathServer(Corvane::CorvaneMgr& manager) : manager_(manager)
{
    Tovra::Core::TraceScope scope(kClassName, "constructor");
    converter_ = makeStringConverter(static_cast<std::int32_t>(systemOemCodePage()));
}

ApplicationPathServer::~ApplicationPathServer() = default;

const char* ApplicationPathServer::getName() const
{
    return kClassName;
}

void ApplicationPathServer::doSetApplicationPath(int argc, const char* const* argv)
{
    Tovra::Core::TraceScope scope(kClassName, "doSetApplicationPath");
    drive_.clear();
    directory_.clear();
    fileName_.clear();
    commandLine_.clear();
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        return;

    const std::shared_ptr<StringConverter> console =
        makeStringConverter(static_cast<std::int32_t>(consoleCodePage()));
    const std::u16string path = console->toUcs2(argv[0], Tovra::ExtLib::toUcs2Char(-3));

    std::size_t last = std::u16string::npos;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (isPathSeparator(path[i])) {
            last = i;
            break;
        }
    }
    if (last == std::u16string::npos) {
        fileName_ = path;
    } else {
        directory_ = path.substr(0, last + 1);
        fileName_ = path.substr(last + 1);
    }
    const std::size_t colon = path.find(u':');
    if (colon != std::u16string::npos)
        drive_ = path.substr(0, colon + 1) + u"\\";

    commandLine_ = path;
    for (int i = 1; i < argc; ++i) {
        commandLine_ += u' ';
        if (argv[i] != nullptr)
            commandLine_ += console->toUcs2(argv[i], Tovra::ExtLib::toUcs2Char(-3));
    }
}

bool ApplicationPathServer::opensForReading(const std::u16string& name) const
{
    // The name goes to the file system in the OEM code page: a character it
    // cannot hold makes the name one that does not open.
    bool lossy = false;
    const std::string narrow = converter_->fromUcs2(name, 0, &lossy);
    if (lossy || narrow.empty())
        return false;
    return hostFileOpens(converter_->toUcs2(narrow));
}

std::u16string ApplicationPathServer::doGetFilePath(const std::u16string& name)
{
    Tovra::Core::TraceScope scope(kClassName, "doGetFilePath(UCS-2)");
    if (opensForReading(name))
        return name;
    const std::u16string inDirectory = directory_ + name;
    if (opensForReading(inDirectory))
        return inDirectory;
    return name;
}

std::string ApplicationPathServer::doGetFilePath(const std::string& name)
{
    Tovra::Core::TraceScope scope(kClassName, "doGetFilePath(multibyte)");
    return converter_->fromUcs2(doGetFilePath(Tovra::ExtLib::utf8StringToUcs2(name)));
}

ApplicationPathServer& ApplicationPathServer::service()
{
    return *Corvane::CorvaneMgr::getStaticHandle().get<ApplicationPathServer>();
}

std::string ApplicationPathServer::getFilePath(const std::string& name)
{
    return service().doGetFilePath(name);
}

std::u16string ApplicationPathServer::getFilePath(const std::u16string& name)
{
    return service().doGetFilePath(name);
}

void ApplicationPathServer::setApplicationPath(int argc, const char* const* argv)
{
    service().doSetApplicationPath(argc, argv);
}

std::u16string ApplicationPathServer::getDrive()
{
    return service().drive();
}

std::u16string ApplicationPathServer::getDirectory()
{
    return service().directory();
}

std::u16string ApplicationPathServer::getFileName()
{
    return service().fileName();
}

std::u16string ApplicationPathServer::getCommandLine()
{
    return service().commandLine();
}

} // namespace Tovra::Utilities
