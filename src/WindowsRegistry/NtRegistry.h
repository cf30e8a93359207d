// The registry of a Windows NT installation: its hive files hung below root
// 0 (SAM, SECURITY, SOFTWARE, SYSTEM) and root 1 (.DEFAULT), reached by paths.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "WindowsRegistry/NtRegistryHive.h"
#include "WindowsRegistry/ProprietaryRegistryKeyWrapper.h"
#include "WindowsRegistry/Registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tovra::WindowsRegistry {

// A file of the Windows directory (narrow, '/' separated) as a path on its volume.
Filesystem::PathComponents registryFilePath(const Filesystem::PathComponents& windowsDirectory, const char* file);

// The virtual root: named links to loaded hives, no values.
class NtRegistryRootKey : public Ucs2RegistryKey {
public:
    explicit NtRegistryRootKey(StringConverterRef converter) : Ucs2RegistryKey(std::move(converter)) {}

    void addLinkToHive(const NtRegistryHiveRef& hive, const std::u16string& name);
    // The hive the link named, or empty.
    NtRegistryHiveRef removeLinkToHive(const std::u16string& name);

    RegistryKeyRef getChildKey(const std::u16string& name, bool readOnly) override;
    RegistryKeyRef createChildKey(const std::u16string& name, const void* descriptor, std::uint32_t descriptorLength,
                                  const std::optional<std::u16string>& className, bool* existed) override;
    void deleteChildKey(const std::u16string& name) override;
    bool getValue(const std::u16string&, RegistryValue&) override { return false; }
    void setValue(const std::u16string& name, RegistryValue& value) override;
    void deleteValue(const std::u16string& name) override;
    std::uint32_t getSecurityDescriptorLength() override { return 0; }
    std::uint32_t getSecurityDescriptor(void*, std::uint32_t) override { return 0; }
    void setSecurityDescriptor(const void*, std::uint32_t) override {}
    std::u16string getClassName() override { return {}; }
    RegistryKeyInfo queryInfo() override { return queryChildInfo(); }
    RegistryKeyInfo queryChildInfo() const;
    std::uint64_t getChildKeyCount() override { return links_.size(); }
    // Empty past the last link.
    RegistryKeyRef getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name) override;
    std::uint64_t getValueCount() override { return 0; }
    bool getValueByIndex(std::uint64_t, RegistryValue&, std::u16string&) override { return false; }

private:
    struct Link {
        std::u16string displayName;
        NtRegistryHiveRef hive;
    };
    std::unordered_map<std::u16string, Link> links_;
};

class NtRegistry : public Ucs2Registry {
public:
    struct HiveEntry {
        NtRegistryHiveRef hive;
        std::uint32_t rootKeyId;
        std::string mountName;
    };

    static bool isRegistryPresent(Filesystem::LfoFilesystem& filesystem, const Filesystem::PathComponents& windowsDirectory);
    // Empty with the file-access category of the last error when no hive could be opened.
    static std::shared_ptr<NtRegistry> make(Filesystem::LfoFilesystem& filesystem,
                                            const Filesystem::PathComponents& windowsDirectory, bool readOnly,
                                            std::int32_t& resultCode);
    NtRegistry(std::vector<HiveEntry> hives, bool readOnly);
    // A writable registry writes back every hive still linked that did not fail.
    ~NtRegistry() override;

    RegistryKeyRef getRootKey(std::uint32_t rootKeyId, bool readOnly) override;
    RegistryKeyRef getKey(std::uint32_t rootKeyId, const std::u16string& path, bool readOnly) override;
    RegistryKeyRef createKey(std::uint32_t rootKeyId, const std::u16string& path, const void* descriptor,
                             std::uint32_t descriptorLength, const std::optional<std::u16string>& className,
                             bool* existed) override;
    void deleteKey(std::uint32_t rootKeyId, const std::u16string& path) override;
    bool getValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                  RegistryValue& value) override;
    void setValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                  RegistryValue& value) override;
    void deleteValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name) override;
    void loadHive(std::uint32_t rootKeyId, const std::u16string& mountName, const std::u16string& hiveFilePath) override;
    // Writes the hive back (unless it failed or the registry is read-only) and lets it go.
    void unloadHive(std::uint32_t rootKeyId, const std::u16string& mountName) override;

    const std::vector<HiveEntry>& getHives() const { return hives_; }

private:
    RegistryKeyRef walk(std::uint32_t rootKeyId, const std::vector<std::u16string>& components, std::size_t count,
                        bool readOnly);
    std::shared_ptr<NtRegistryRootKey> rootKey(std::uint32_t rootKeyId) const;

    std::vector<HiveEntry> hives_;
    std::shared_ptr<NtRegistryRootKey> root0_;
    std::shared_ptr<NtRegistryRootKey> root1_;
    bool readOnly_;
};

// Backslash-separated components; empty ones skipped.
std::vector<std::u16string> splitRegistryPath(const std::u16string& path);

} // namespace Tovra::WindowsRegistry
