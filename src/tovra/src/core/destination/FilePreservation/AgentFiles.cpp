#include "tovra/src/core/destination/FilePreservation/AgentFiles.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "Platform/HostFiles.h"
#include "Platform/Process.h"
#include "TvRegUpd/OsDrives.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "WindowsRegistry/RegistryOpener.h"
#include "WindowsRegistry/RegistryValue.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"
#include "tovra/src/core/base/GError.h"

#include <algorithm>
#include <optional>

namespace Tovra {

namespace {

constexpr const char* kClassName = "AgentFiles";
constexpr std::uint32_t kCopyFlags = 1;

bool isDriveLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool equalsIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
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

AgentFiles::AgentFiles(std::u16string agentDirectory) : mAgentDirectory(std::move(agentDirectory))
{
}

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
    // The folder receives an executable: it stays below the drive's root,
    // and the path names the agent's executable.
    const std::u16string folder = imagePath.substr(0, last);
    if (!equalsIgnoringCase(imagePath.substr(last + 1), kExecutable))
        return {};
    for (const std::u16string& component : Filesystem::splitPath(imagePath.substr(3, last - 2)))
        if (component == u"." || component == u"..")
            return {};
    return TvRegUpd::OsDrives::kPrefix + folder;
}

std::u16string AgentFiles::programFolder()
{
    char path[4096];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return {};
    const std::string text(path, length);
    const std::size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? std::u16string() : ExtLib::utf8StringToUcs2(text.substr(0, cut));
}

bool AgentFiles::copyEach(Corvane::CorvaneService& files, std::initializer_list<std::u16string> sources,
                          const std::u16string& folder)
{
    bool copied = true;
    for (const std::u16string& source : sources) {
        if (files.copyFiles(source, folder, kCopyFlags, nullptr, 0) != 0) {
            ShowErrorMessage(static_cast<int>(ERROR_AGENT_FILE_NOT_COPIED), ExtLib::ucs2ToUtf8(source).c_str(),
                             ExtLib::ucs2ToUtf8(folder).c_str());
            copied = false;
        }
    }
    return copied;
}

bool AgentFiles::saveAgentCertificates()
{
    Core::TraceScope trace(kClassName, "saveAgentCertificates");
    std::u16string folder;
    getAgentDirectory(folder);
    if (folder.empty())
        return true;
    std::optional<Corvane::CorvaneService> files = fileService();
    if (!files)
        return true;
    // The client key is a secret: its folder is the owner's alone.
    static std::uint8_t ownerOnly[20] = {1, 0, 0x04, 0x80};
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), ownerOnly, FALSE};
    const std::u16string keys = kKeyFolder;
    if (GetFileAttributesW(keys.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(keys.c_str(), &security)) {
        ShowErrorMessage(static_cast<int>(ERROR_AGENT_FILE_NOT_COPIED), ExtLib::ucs2ToUtf8(folder).c_str(),
                         ExtLib::ucs2ToUtf8(keys).c_str());
        return false;
    }
    return copyEach(*files, {folder + u"\\" + kClientKey, folder + u"\\" + kPublicKey}, keys);
}

bool AgentFiles::installAgentFiles()
{
    Core::TraceScope trace(kClassName, "installAgentFiles");
    std::u16string folder;
    getAgentDirectory(folder);
    if (folder.empty())
        return true;
    std::optional<Corvane::CorvaneService> files = fileService();
    if (!files)
        return true;
    const std::u16string keys = kKeyFolder;
    const std::u16string clientKey = keys + u"\\" + kClientKey;
    bool copied = copyEach(*files, {clientKey}, folder);
    if (copied)
        files->deleteFile(clientKey);
    const std::u16string program = programFolder();
    copied = copyEach(*files, {keys + u"\\" + kPublicKey, program + u"\\" + kExecutable}, folder) && copied;
    if (auto* manager = dynamic_cast<Filesystem::LfoFilesystemManager*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager")))
        manager->flushFilesystems();
    return copied;
}

} // namespace Tovra
