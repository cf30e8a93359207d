#include "WindowsRegistry/W9xRegistry.h"

#include "Core/Trace.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/NtRegistry.h"
#include "WindowsRegistry/ProprietaryRegistryKeyWrapper.h"
#include "WindowsRegistry/XRegistryError.h"

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClass = "W9xRegistry";

struct RegistryFile {
    const char* file;
    std::uint32_t rootKeyId;
};

constexpr RegistryFile kRegistryFiles[] = {{"SYSTEM.DAT", 0}, {"USER.DAT", 1}};

// Puts back what opening changed; a failure here is not the caller's.
void restoreAttributes(const Filesystem::LfoDirectoryEntryRef& entry, bool wasHidden, bool wasWritable)
{
    if (!entry)
        return;
    try {
        if (!wasWritable)
            entry->setWritable(false);
        if (wasHidden)
            entry->setHidden(true);
    } catch (const Core::GeneralException&) {
    }
}

} // namespace

std::vector<std::string> splitMbcsRegistryPath(const std::string& path, const Utilities::StringConverter& converter)
{
    std::vector<std::string> components;
    std::string current;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(path[i]);
        if (converter.isLeadByte(byte) && i + 1 < path.size()) {
            current.push_back(path[i]);
            current.push_back(path[++i]);
        } else if (byte == '\\') {
            if (!current.empty())
                components.push_back(current);
            current.clear();
        } else {
            current.push_back(path[i]);
        }
    }
    if (!current.empty())
        components.push_back(current);
    return components;
}

bool W9xRegistry::isRegistryPresent(Filesystem::LfoFilesystem& filesystem,
                                    const Filesystem::PathComponents& windowsDirectory)
{
    Core::TraceScope trace(kClass, "isRegistryPresent");
    for (const RegistryFile& file : kRegistryFiles)
        if (!filesystem.findDirectoryEntry(registryFilePath(windowsDirectory, file.file)))
            return false;
    return true;
}

std::shared_ptr<W9xRegistry> W9xRegistry::make(Filesystem::LfoFilesystem& filesystem,
                                               const Filesystem::PathComponents& windowsDirectory, bool readOnly,
                                               std::int32_t& resultCode)
{
    Core::TraceScope trace(kClass, "make");
    const StringConverterRef converter =
        Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().ansiCodePage()));
    std::vector<HiveEntry> hives;
    std::shared_ptr<Core::GenericError> lastError;
    for (const RegistryFile& file : kRegistryFiles) {
        const Filesystem::PathComponents path = registryFilePath(windowsDirectory, file.file);
        Filesystem::LfoDirectoryEntryRef entry;
        bool wasHidden = false;
        bool wasWritable = true;
        try {
            entry = filesystem.findDirectoryEntry(path);
            if (!readOnly && entry) {
                if (entry->isHidden()) {
                    entry->setHidden(false);
                    wasHidden = true;
                }
                if (!entry->isWritable()) {
                    entry->setWritable(true);
                    wasWritable = false;
                }
            }
            const int mode = readOnly ? Filesystem::lfoReadOpenExisting : Filesystem::lfoReadWriteOpenExisting;
            Filesystem::LfoStreamRef stream =
                filesystem.openFile(path, mode, Filesystem::StreamId(), Filesystem::lfoShareAutomatic, 0);
            W9xRegistryHiveRef hive;
            if (stream)
                hive.reset(W9xRegistryHive::make(stream, Filesystem::joinPath(path), readOnly, converter, false));
            if (hive) {
                hives.push_back({hive, file.rootKeyId, entry, wasHidden, wasWritable});
                continue;
            }
        } catch (const Core::XRuntime& error) {
            lastError = error.getError();
        }
        // A file that gives no hive gets its attributes back at once.
        restoreAttributes(entry, wasHidden, wasWritable);
    }
    if (hives.empty()) {
        resultCode = lastError ? Filesystem::FilesystemErrorClassifier().classify(*lastError) : 44;
        return {};
    }
    resultCode = 0;
    auto registry = std::make_shared<W9xRegistry>(std::move(hives), readOnly);
    registry->codePageChanged();
    return registry;
}

W9xRegistry::W9xRegistry(std::vector<HiveEntry> hives, bool readOnly) : hives_(std::move(hives)), readOnly_(readOnly)
{
    Core::TraceScope trace(kClass, "W9xRegistry");
    if (RegistryKeyRef key = getRootKeyInternal(0))
        root0_ = std::make_shared<ProprietaryRegistryKeyWrapper>(key);
    if (RegistryKeyRef key = getRootKeyInternal(1))
        root1_ = std::make_shared<ProprietaryRegistryKeyWrapper>(key);
}

W9xRegistry::~W9xRegistry()
{
    Core::TraceScope trace(kClass, "~W9xRegistry");
    if (readOnly_)
        return;
    for (const HiveEntry& entry : hives_) {
        try {
            entry.hive->flush();
        } catch (const Core::GeneralException&) {
            // What was written stays; the attributes still go back.
        }
        restoreAttributes(entry.entry, entry.wasHidden, entry.wasWritable);
    }
}

RegistryKeyRef W9xRegistry::getRootKeyInternal(std::uint32_t rootKeyId) const
{
    for (const HiveEntry& entry : hives_)
        if (entry.rootKeyId == rootKeyId)
            return entry.hive->getRootKey();
    return {};
}

RegistryKeyRef W9xRegistry::getRootKey(std::uint32_t rootKeyId, bool /*readOnly*/)
{
    return rootKeyId == 0 ? root0_ : rootKeyId == 1 ? root1_ : RegistryKeyRef();
}

RegistryKeyRef W9xRegistry::getKeyA(std::uint32_t rootKeyId, const std::string& path, bool readOnly)
{
    Core::TraceScope trace(kClass, "getKeyA");
    RegistryKeyRef key = getRootKey(rootKeyId, readOnly);
    for (const std::string& component : splitMbcsRegistryPath(path, *getConverter())) {
        if (!key)
            break;
        key = key->getChildKeyA(component, readOnly);
    }
    return key;
}

RegistryKeyRef W9xRegistry::parentOf(std::uint32_t rootKeyId, const std::vector<std::string>& components)
{
    RegistryKeyRef key = getRootKey(rootKeyId, false);
    for (std::size_t i = 0; key && i + 1 < components.size(); ++i)
        key = key->getChildKeyA(components[i], false);
    // A path without components names no key to create or delete.
    if (!key || components.empty())
        registryAssert(TOVRA_HERE, "parent", kRegistryKeyDoesNotExist);
    return key;
}

RegistryKeyRef W9xRegistry::createKeyA(std::uint32_t rootKeyId, const std::string& path, const void* descriptor,
                                       std::uint32_t descriptorLength, const std::optional<std::string>& className,
                                       bool* existed)
{
    Core::TraceScope trace(kClass, "createKeyA");
    const auto components = splitMbcsRegistryPath(path, *getConverter());
    return parentOf(rootKeyId, components)
        ->createChildKeyA(components.back(), descriptor, descriptorLength, className, existed);
}

void W9xRegistry::deleteKeyA(std::uint32_t rootKeyId, const std::string& path)
{
    Core::TraceScope trace(kClass, "deleteKeyA");
    const auto components = splitMbcsRegistryPath(path, *getConverter());
    parentOf(rootKeyId, components)->deleteChildKeyA(components.back());
}

bool W9xRegistry::getValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                            RegistryValue& value)
{
    Core::TraceScope trace(kClass, "getValueA");
    RegistryKeyRef key = getKeyA(rootKeyId, path, true);
    return key && key->getValueA(name, value);
}

void W9xRegistry::setValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                            RegistryValue& value)
{
    Core::TraceScope trace(kClass, "setValueA");
    RegistryKeyRef key = getKeyA(rootKeyId, path, false);
    if (!key)
        registryAssert(TOVRA_HERE, "key", kRegistryKeyDoesNotExist);
    key->setValueA(name, value);
}

void W9xRegistry::deleteValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name)
{
    Core::TraceScope trace(kClass, "deleteValueA");
    RegistryKeyRef key = getKeyA(rootKeyId, path, false);
    if (!key)
        registryAssert(TOVRA_HERE, "key", kRegistryKeyDoesNotExist);
    key->deleteValueA(name);
}

void W9xRegistry::loadHive(std::uint32_t, const std::u16string&, const std::u16string&)
{
    registryAssert(TOVRA_HERE, "false", kRegistryNotImplemented);
}

void W9xRegistry::unloadHive(std::uint32_t, const std::u16string&)
{
    registryAssert(TOVRA_HERE, "false", kRegistryNotImplemented);
}

void W9xRegistry::codePageChanged()
{
    for (const HiveEntry& entry : hives_)
        entry.hive->setStringConverter(getConverter());
}

} // namespace Tovra::WindowsRegistry
