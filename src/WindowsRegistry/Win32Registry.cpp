#include "WindowsRegistry/Win32Registry.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Utilities/Text/StringConverter.h"
#include "Win32/PrivilegeEnabler.h"
#include "WindowsRegistry/RegistryKey.h"
#include "WindowsRegistry/Win32RegistryKey.h"
#include "WindowsRegistry/XRegistryError.h"

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClassName = "Win32RegistryA";

Core::SourceLocation here(int line)
{
    return Core::SourceLocation("src/WindowsRegistry/Win32Registry", line);
}

HKEY predefinedKey(std::uint32_t rootKeyId)
{
    return rootKeyId == 0 ? HKEY_LOCAL_MACHINE : rootKeyId == 1 ? HKEY_USERS : nullptr;
}

// Names of hives and files in the process's default code page.
std::string narrowDefault(const std::u16string& text)
{
    static const StringConverterRef converter = Utilities::makeStringConverter(0);
    return converter->fromUcs2(text);
}

} // namespace

Win32RegistryA::Win32RegistryA(std::uint32_t view) : viewFlags_(view << 8) {}

RegistryKeyRef Win32RegistryA::getRootKey(std::uint32_t rootKeyId, bool)
{
    return std::make_shared<Win32RegistryKeyA>(predefinedKey(rootKeyId), viewFlags_, getConverter());
}

RegistryKeyRef Win32RegistryA::getKeyA(std::uint32_t rootKeyId, const std::string& path, bool readOnly)
{
    Core::TraceScope trace(kClassName, "getKeyA");
    RegistryKeyRef root = getRootKey(rootKeyId, readOnly);
    return path.empty() ? root : root->getChildKeyA(path, readOnly);
}

RegistryKeyRef Win32RegistryA::createKeyA(std::uint32_t rootKeyId, const std::string& path, const void* descriptor,
                                          std::uint32_t descriptorLength, const std::optional<std::string>& className,
                                          bool* existed)
{
    Core::TraceScope trace(kClassName, "createKeyA");
    return getRootKey(rootKeyId, false)->createChildKeyA(path, descriptor, descriptorLength, className, existed);
}

void Win32RegistryA::deleteKeyA(std::uint32_t rootKeyId, const std::string& path)
{
    Core::TraceScope trace(kClassName, "deleteKeyA");
    getRootKey(rootKeyId, false)->deleteChildKeyA(path);
}

bool Win32RegistryA::getValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                               RegistryValue& value)
{
    RegistryKeyRef key = getKeyA(rootKeyId, path, true);
    return key && key->getValueA(name, value);
}

void Win32RegistryA::setValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                               RegistryValue& value)
{
    RegistryKeyRef key = getKeyA(rootKeyId, path, false);
    if (!key)
        registryAssert(here(__LINE__), "key", 1);
    key->setValueA(name, value);
}

void Win32RegistryA::deleteValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name)
{
    if (RegistryKeyRef key = getKeyA(rootKeyId, path, false))
        key->deleteValueA(name);
}

void Win32RegistryA::loadHive(std::uint32_t rootKeyId, const std::u16string& mountName,
                              const std::u16string& hiveFilePath)
{
    Core::TraceScope trace(kClassName, "loadHive");
    const std::string name = narrowDefault(mountName);
    const std::string file = narrowDefault(hiveFilePath);
    const Win32::PrivilegeEnabler restore(std::string("SeRestorePrivilege"));
    const Win32::PrivilegeEnabler backup(std::string("SeBackupPrivilege"));
    checkWin32RegistryResult(RegLoadKeyA(predefinedKey(rootKeyId), name.c_str(), file.c_str()), here(__LINE__));
}

void Win32RegistryA::unloadHive(std::uint32_t rootKeyId, const std::u16string& mountName)
{
    Core::TraceScope trace(kClassName, "unloadHive");
    const std::string name = narrowDefault(mountName);
    checkWin32RegistryResult(RegUnLoadKeyA(predefinedKey(rootKeyId), name.c_str()), here(__LINE__));
}

std::shared_ptr<Registry> makeWin32RegistryNt(std::uint32_t view)
{
    return std::make_shared<Win32RegistryA>(view);
}

std::shared_ptr<Registry> makeWin32Registry(std::uint32_t view)
{
    Core::TraceScope trace("makeWin32Registry");
    return makeWin32RegistryNt(view);
}

} // namespace Tovra::WindowsRegistry
