// The registry of the running system behind the neutral interface: root 0
// is HKEY_LOCAL_MACHINE, 1 HKEY_USERS.
#pragma once

#include "WindowsRegistry/Registry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::WindowsRegistry {

class Win32RegistryA : public MbcsRegistry {
public:
    // view: 1 the 64-bit registry view, 2 the 32-bit one, 0 the default.
    explicit Win32RegistryA(std::uint32_t view);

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

private:
    std::uint32_t viewFlags_;
};

std::shared_ptr<Registry> makeWin32Registry(std::uint32_t view);
std::shared_ptr<Registry> makeWin32RegistryNt(std::uint32_t view);

} // namespace Tovra::WindowsRegistry
