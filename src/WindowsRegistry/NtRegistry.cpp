#include "WindowsRegistry/NtRegistry.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "WindowsRegistry/XRegistryError.h"

namespace Tovra::WindowsRegistry {

namespace {

struct StandardHive {
    const char* file;
    std::uint32_t rootKeyId;
    const char* mountName;
};

constexpr StandardHive kStandardHives[] = {
    {"system32/config/SAM", 0, "SAM"},           {"system32/config/SECURITY", 0, "SECURITY"},
    {"system32/config/SOFTWARE", 0, "SOFTWARE"}, {"system32/config/SYSTEM", 0, "SYSTEM"},
    {"system32/config/DEFAULT", 1, ".DEFAULT"},
};

std::u16string upper(const std::u16string& name)
{
    std::u16string result = name;
    ExtLib::ucs2ToUpperInPlace(result);
    return result;
}

int openMode(bool readOnly)
{
    return readOnly ? Filesystem::lfoReadOpenExisting : Filesystem::lfoReadWriteOpenExisting;
}

} // namespace

Filesystem::PathComponents registryFilePath(const Filesystem::PathComponents& windowsDirectory, const char* file)
{
    std::u16string relative = ExtLib::narrowToUcs2(file);
    for (char16_t& unit : relative)
        if (unit == u'/')
            unit = u'\\';
    return Filesystem::combinePathComponents(windowsDirectory, Filesystem::splitPath(relative));
}

std::vector<std::u16string> splitRegistryPath(const std::u16string& path)
{
    std::vector<std::u16string> components;
    std::u16string current;
    for (char16_t unit : path) {
        if (unit == u'\\') {
            if (!current.empty())
                components.push_back(current);
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    if (!current.empty())
        components.push_back(current);
    return components;
}

void NtRegistryRootKey::addLinkToHive(const NtRegistryHiveRef& hive, const std::u16string& name)
{
    links_[upper(name)] = Link{name, hive};
}

NtRegistryHiveRef NtRegistryRootKey::removeLinkToHive(const std::u16string& name)
{
    const auto found = links_.find(upper(name));
    if (found == links_.end())
        return {};
    NtRegistryHiveRef hive = found->second.hive;
    links_.erase(found);
    return hive;
}

RegistryKeyRef NtRegistryRootKey::getChildKey(const std::u16string& name, bool readOnly)
{
    const auto found = links_.find(upper(name));
    if (found == links_.end())
        return {};
    return std::make_shared<ProprietaryRegistryKeyWrapper>(found->second.hive->getRootKey());
}

RegistryKeyRef NtRegistryRootKey::createChildKey(const std::u16string& name, const void*, std::uint32_t,
                                                 const std::optional<std::u16string>&, bool* existed)
{
    RegistryKeyRef child = getChildKey(name, false);
    if (!child)
        registryAssert(TOVRA_HERE, "childKey", kRegistryRootKeyDoesNotExist);
    if (existed)
        *existed = true;
    return child;
}

void NtRegistryRootKey::deleteChildKey(const std::u16string&)
{
    registryAssert(TOVRA_HERE, "false", kRegistryInternalError);
}

void NtRegistryRootKey::setValue(const std::u16string&, RegistryValue&)
{
    registryAssert(TOVRA_HERE, "false", kRegistryInternalError);
}

void NtRegistryRootKey::deleteValue(const std::u16string&)
{
    registryAssert(TOVRA_HERE, "false", kRegistryInternalError);
}

RegistryKeyInfo NtRegistryRootKey::queryChildInfo() const
{
    RegistryKeyInfo info;
    info.childKeyCount = links_.size();
    for (const auto& [key, link] : links_)
        info.maxChildKeyNameLength = std::max<std::uint64_t>(info.maxChildKeyNameLength, key.size());
    return info;
}

RegistryKeyRef NtRegistryRootKey::getChildKeyByIndex(std::uint64_t index, bool, std::u16string& name)
{
    std::uint64_t position = 0;
    for (const auto& [key, link] : links_) {
        if (position++ == index) {
            name = link.displayName;
            return std::make_shared<ProprietaryRegistryKeyWrapper>(link.hive->getRootKey());
        }
    }
    return {};
}

bool NtRegistry::isRegistryPresent(Filesystem::LfoFilesystem& filesystem,
                                   const Filesystem::PathComponents& windowsDirectory)
{
    Core::TraceScope trace("NtRegistry", "isRegistryPresent");
    for (const StandardHive& entry : kStandardHives)
        if (!filesystem.findDirectoryEntry(registryFilePath(windowsDirectory, entry.file)))
            return false;
    return true;
}

std::shared_ptr<NtRegistry> NtRegistry::make(Filesystem::LfoFilesystem& filesystem,
                                             const Filesystem::PathComponents& windowsDirectory, bool readOnly,
                                             std::int32_t& resultCode)
{
    Core::TraceScope trace("NtRegistry", "make");
    std::vector<HiveEntry> hives;
    std::shared_ptr<Core::GenericError> lastError;
    for (const StandardHive& entry : kStandardHives) {
        const Filesystem::PathComponents path = registryFilePath(windowsDirectory, entry.file);
        try {
            Filesystem::LfoStreamRef stream =
                filesystem.openFile(path, openMode(readOnly), Filesystem::StreamId(), Filesystem::lfoShareAutomatic, 0);
            if (!stream)
                continue;
            if (NtRegistryHiveRef hive = NtRegistryHive::make(stream, Filesystem::joinPath(path), readOnly, false))
                hives.push_back({hive, entry.rootKeyId, entry.mountName});
        } catch (const Core::XRuntime& error) {
            lastError = error.getError();
        }
    }
    if (hives.empty()) {
        resultCode = lastError ? Filesystem::FilesystemErrorClassifier().classify(*lastError) : 44;
        return {};
    }
    resultCode = 0;
    return std::make_shared<NtRegistry>(std::move(hives), readOnly);
}

NtRegistry::NtRegistry(std::vector<HiveEntry> hives, bool readOnly)
    : hives_(std::move(hives)), root0_(std::make_shared<NtRegistryRootKey>(getConverter())),
      root1_(std::make_shared<NtRegistryRootKey>(getConverter())), readOnly_(readOnly)
{
    Core::TraceScope trace("NtRegistry", "ctor");
    for (const HiveEntry& entry : hives_)
        rootKey(entry.rootKeyId)->addLinkToHive(entry.hive, ExtLib::narrowStringToUcs2(entry.mountName));
}

NtRegistry::~NtRegistry()
{
    Core::TraceScope trace("NtRegistry", "dtor");
    if (!readOnly_) {
        for (const HiveEntry& entry : hives_) {
            if (entry.hive->isFailed())
                continue;
            try {
                entry.hive->flush();
            } catch (const Core::GeneralException&) {
                // The hive stays as the file holds it: old, or marked unfinished.
            }
        }
    }
}

std::shared_ptr<NtRegistryRootKey> NtRegistry::rootKey(std::uint32_t rootKeyId) const
{
    if (rootKeyId == 0)
        return root0_;
    if (rootKeyId == 1)
        return root1_;
    return {};
}

RegistryKeyRef NtRegistry::getRootKey(std::uint32_t rootKeyId, bool)
{
    return rootKey(rootKeyId);
}

RegistryKeyRef NtRegistry::walk(std::uint32_t rootKeyId, const std::vector<std::u16string>& components,
                                std::size_t count, bool readOnly)
{
    RegistryKeyRef key = getRootKey(rootKeyId, readOnly);
    for (std::size_t i = 0; i < count && key; ++i)
        key = key->getChildKey(components[i], readOnly);
    return key;
}

RegistryKeyRef NtRegistry::getKey(std::uint32_t rootKeyId, const std::u16string& path, bool readOnly)
{
    const std::vector<std::u16string> components = splitRegistryPath(path);
    return walk(rootKeyId, components, components.size(), readOnly);
}

RegistryKeyRef NtRegistry::createKey(std::uint32_t rootKeyId, const std::u16string& path, const void* descriptor,
                                     std::uint32_t descriptorLength, const std::optional<std::u16string>& className,
                                     bool* existed)
{
    const std::vector<std::u16string> components = splitRegistryPath(path);
    if (components.empty())
        registryAssert(TOVRA_HERE, "!components.empty()", kRegistryInvalidName);
    RegistryKeyRef parent = walk(rootKeyId, components, components.size() - 1, false);
    if (!parent)
        registryAssert(TOVRA_HERE, "parent", kRegistryKeyDoesNotExist);
    return parent->createChildKey(components.back(), descriptor, descriptorLength, className, existed);
}

void NtRegistry::deleteKey(std::uint32_t rootKeyId, const std::u16string& path)
{
    const std::vector<std::u16string> components = splitRegistryPath(path);
    if (components.empty())
        registryAssert(TOVRA_HERE, "!components.empty()", kRegistryInvalidName);
    RegistryKeyRef parent = walk(rootKeyId, components, components.size() - 1, false);
    if (!parent)
        registryAssert(TOVRA_HERE, "parent", kRegistryKeyDoesNotExist);
    parent->deleteChildKey(components.back());
}

bool NtRegistry::getValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                          RegistryValue& value)
{
    RegistryKeyRef key = getKey(rootKeyId, path, true);
    return key && key->getValue(name, value);
}

void NtRegistry::setValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                          RegistryValue& value)
{
    RegistryKeyRef key = getKey(rootKeyId, path, false);
    if (!key)
        registryAssert(TOVRA_HERE, "key", kRegistryKeyDoesNotExist);
    key->setValue(name, value);
}

void NtRegistry::deleteValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name)
{
    RegistryKeyRef key = getKey(rootKeyId, path, false);
    if (!key)
        registryAssert(TOVRA_HERE, "key", kRegistryKeyDoesNotExist);
    key->deleteValue(name);
}

void NtRegistry::loadHive(std::uint32_t rootKeyId, const std::u16string& mountName, const std::u16string& hiveFilePath)
{
    Core::TraceScope trace("NtRegistry", "loadHive");
    std::shared_ptr<NtRegistryRootKey> root = rootKey(rootKeyId);
    if (!root)
        registryAssert(TOVRA_HERE, "rootKey", kRegistryRootKeyDoesNotExist);
    auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
    if (!manager)
        registryAssert(TOVRA_HERE, "LfoFilesystemManager", kRegistryInternalError);
    std::u16string inner;
    Filesystem::LfoFilesystemRef filesystem =
        manager->makeFromPath(hiveFilePath, readOnly_ ? std::uint32_t(Filesystem::lfoReadOnly) : 0u, inner);
    if (!filesystem)
        registryAssert(TOVRA_HERE, "filesystem", kRegistryInvalidName);
    Filesystem::LfoStreamRef stream = filesystem->openFile(Filesystem::splitPath(inner), openMode(readOnly_),
                                                           Filesystem::StreamId(), Filesystem::lfoShareAutomatic, 0);
    NtRegistryHiveRef hive = NtRegistryHive::make(stream, hiveFilePath, readOnly_, false);
    if (!hive)
        return;
    hives_.push_back({hive, rootKeyId, ExtLib::ucs2ToNarrow(mountName, 0)});
    root->addLinkToHive(hive, mountName);
}

void NtRegistry::unloadHive(std::uint32_t rootKeyId, const std::u16string& mountName)
{
    Core::TraceScope trace("NtRegistry", "unloadHive");
    std::shared_ptr<NtRegistryRootKey> root = rootKey(rootKeyId);
    if (!root)
        registryAssert(TOVRA_HERE, "rootKey", kRegistryRootKeyDoesNotExist);
    NtRegistryHiveRef hive = root->removeLinkToHive(mountName);
    if (!hive)
        return;
    for (auto it = hives_.begin(); it != hives_.end(); ++it) {
        if (it->hive != hive)
            continue;
        hives_.erase(it);
        if (!readOnly_ && !hive->isFailed())
            hive->flush();
        return;
    }
}

} // namespace Tovra::WindowsRegistry
