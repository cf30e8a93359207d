#include "tovra/src/core/FilePreservation/AgentFiles.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Corvane/CorvaneService.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "TvRegUpd/OsDrives.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "WindowsRegistry/RegistryOpener.h"
#include "WindowsRegistry/RegistryValue.h"

#include <optional>

namespace Tovra {

namespace {

constexpr const char* kClassName = "AgentFiles";
constexpr std::uint32_t kCopyFlags = 1;

bool isDriveLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A copy of the registered file service for one operation; none without one.
std::optional<Corvane::CorvaneService> fileService()
{
    Corvane::CorvaneService* service = Corvane::CorvaneMgr::getStaticHandle().cachedCorvaneService();
    if (service == nullptr)
        return std::nullopt;
    return std::optional<Corvane::CorvaneService>(std::in_place, *service);
}

} // namespace

AgentFiles::AgentFiles(std::u16string agentDirectory) : mAgentDirectory(std::move(agentDirectory)) {}

void AgentFiles::getAgentDirectory(std::u16string& folder)
{
    if (mAgentDirectory.empty())
        findAgentDirectory(mAgentDirectory);
    folder = mAgentDirectory;
}

void AgentFiles::openInstalledSystemRegistry(std::shared_ptr<WindowsRegistry::Registry>& registry)
{
    Core::TraceScope trace(kClassName, "openInstalledSystemRegistry");
    registry.reset();
    // A machine without disks has no installation.
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (manager.getObjectByName("VolumeContainerManager") == nullptr)
        return;
    TvRegUpd::WindowsInstall install;
    {
        TvRegUpd::WindowsBootConfig boot(1);
        if (!boot.findBootWindowsInstall(install))
            return;
    }
    auto* files = dynamic_cast<Filesystem::LfoFilesystemManager*>(manager.getObjectByName("LfoFilesystemManager"));
    if (files == nullptr)
        return;
    std::u16string inner;
    const Filesystem::LfoFilesystemRef filesystem = files->makeFromPath(install.path, Filesystem::lfoReadOnly, inner);
    if (!filesystem)
        return;
    std::int32_t result = 0;
    registry = WindowsRegistry::makeRegistry(*filesystem, Filesystem::splitPath(inner), true, result);
}

void AgentFiles::findAgentDirectory(std::u16string& folder)
{
    Core::TraceScope trace(kClassName, "findAgentDirectory");
    folder.clear();
    std::shared_ptr<WindowsRegistry::Registry> registry;
    openInstalledSystemRegistry(registry);
    if (registry)
        folder = agentDirectoryOf(*registry);
}

std::u16string AgentFiles::agentDirectoryOf(WindowsRegistry::Registry& registry)
{
    WindowsRegistry::RegistryValue current;
    if (!registry.getValue(0, u"SYSTEM\\Select", u"Current", current))
        return {};
    const std::uint32_t set = current.getDword();
    std::u16string key = u"SYSTEM\\ControlSet";
    for (const std::uint32_t scale : {100u, 10u, 1u})
        key.push_back(static_cast<char16_t>(u'0' + set / scale % 10));
    key += u"\\Services\\dezidide";
    WindowsRegistry::RegistryValue imagePath;
    if (!registry.getValue(0, key, u"ImagePath", imagePath))
        return {};
    return folderOfImagePath(imagePath.getUcs2String());
}

std::u16string AgentFiles::folderOfImagePath(std::u16string imagePath)
{
    if (imagePath.size() > 2) {
        if (imagePath.front() == u'"')
            imagePath.erase(0, 1);
        if (!imagePath.empty() && imagePath.back() == u'"')
            imagePath.pop_back();
    }
    const std::size_t last = imagePath.rfind(u'\\');
    if (imagePath.size() < 3 || !isDriveLetter(imagePath[0]) || imagePath[1] != u':' || imagePath[2] != u'\\' ||
        last == std::u16string::npos)
        return {};
    // The folder receives an executable: it stays below the drive's root.
    const std::u16string folder = imagePath.substr(0, last);
    for (const std::u16string& component : Filesystem::splitPath(imagePath.substr(3, last - 2)))
        if (component == u"." || component == u"..")
            return {};
    return TvRegUpd::OsDrives::kPrefix + folder;
}

bool AgentFiles::copyAgentFiles(std::initializer_list<const char16_t*> names, bool intoFolder)
{
    std::u16string folder;
    getAgentDirectory(folder);
    if (folder.empty())
        return false;
    std::optional<Corvane::CorvaneService> files = fileService();
    if (!files)
        return false;
    // A file that cannot be copied is passed over.
    for (const char16_t* name : names) {
        if (intoFolder)
            files->copyFiles(name, folder, kCopyFlags, nullptr, 0);
        else
            files->copyFiles(folder + u"\\" + name, u".", kCopyFlags, nullptr, 0);
    }
    return true;
}

void AgentFiles::saveAgentCertificates()
{
    Core::TraceScope trace(kClassName, "saveAgentCertificates");
    copyAgentFiles({kClientKey, kPublicKey}, false);
}

void AgentFiles::installAgentFiles()
{
    Core::TraceScope trace(kClassName, "installAgentFiles");
    if (!copyAgentFiles({kClientKey, kPublicKey, kExecutable}, true))
        return;
    if (auto* manager = dynamic_cast<Filesystem::LfoFilesystemManager*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager")))
        manager->flushFilesystems();
}

} // namespace Tovra
