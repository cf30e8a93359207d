// The registry of a Windows 9x installation: SYSTEM.DAT under root 0 and
// USER.DAT under root 1, key paths starting inside each file.
#pragma once

#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "WindowsRegistry/Registry.h"
#include "WindowsRegistry/W9xRegistryHive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::WindowsRegistry {

// MBCS path components split at backslashes outside double-byte characters; empty ones skipped.
std::vector<std::string> splitMbcsRegistryPath(const std::string& path, const Utilities::StringConverter& converter);

class W9xRegistry : public MbcsRegistry {
public:
    struct HiveEntry {
        W9xRegistryHiveRef hive;
        std::uint32_t rootKeyId;
        Filesystem::LfoDirectoryEntryRef entry;
        bool wasHidden;
        bool wasWritable;
    };

    static bool isRegistryPresent(Filesystem::LfoFilesystem& filesystem,
                                  const Filesystem::PathComponents& windowsDirectory);
    // Empty with the file-access category of the last error when neither file gives a hive.
    static std::shared_ptr<W9xRegistry> make(Filesystem::LfoFilesystem& filesystem,
                                             const Filesystem::PathComponents& windowsDirectory, bool readOnly,
                                             std::int32_t& resultCode);
    W9xRegistry(std::vector<HiveEntry> hives, bool readOnly);
    // A writable registry writes every hive back and puts each file's attributes back.
    ~W9xRegistry() override;

    RegistryKeyRef getRootKey(std::uint32_t rootKeyId, bool readOnly) override;
    RegistryKeyRef getKeyA(std::uint32_t rootKeyId, const std::string& path, bool readOnly) override;
    RegistryKeyRef createKeyA(std::uint32_t rootKeyId, const std::string& path, const void* descriptor,
                              std::uint32_t descriptorLength, const std::optional<std::string>& className,
                              bool* existed) override;
    void deleteKeyA(std::uint32_t rootKeyId, const std::string& path) override;
    bool getValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                   RegistryValue& value) override;
    void setValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                   RegistryValue& value) override;
    void deleteValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name) override;
    void loadHive(std::uint32_t rootKeyId, const std::u16string& mountName,
                  const std::u16string& hiveFilePath) override;
    void unloadHive(std::uint32_t rootKeyId, const std::u16string& mountName) override;
    void codePageChanged() override;

    const std::vector<HiveEntry>& getHives() const { return hives_; }

private:
    RegistryKeyRef getRootKeyInternal(std::uint32_t rootKeyId) const;
    // The key above the last component, walked writable; kind 1 "parent" when missing.
    RegistryKeyRef parentOf(std::uint32_t rootKeyId, const std::vector<std::string>& components);

    std::vector<HiveEntry> hives_;
    RegistryKeyRef root0_;
    RegistryKeyRef root1_;
    bool readOnly_;
};

} // namespace Tovra::WindowsRegistry
