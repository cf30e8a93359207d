// One open key of the running system's registry, reached through the
// narrow-character Windows registry calls.
#pragma once

#include "Core/Exception.h"
#include "Platform/Registry.h"
#include "WindowsRegistry/RegistryKey.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::WindowsRegistry {

// Raises the registry error of a Windows result other than 0: kind 1 for
// ERROR_FILE_NOT_FOUND, 6 for ERROR_ACCESS_DENIED, 5 for ERROR_INVALID_NAME,
// 10 for any other.
void checkWin32RegistryResult(LSTATUS result, const Core::SourceLocation& location);

class Win32RegistryKeyA : public MbcsRegistryKey {
public:
    Win32RegistryKeyA(HKEY handle, std::uint32_t viewFlags, StringConverterRef converter);
    ~Win32RegistryKeyA() override;
    Win32RegistryKeyA(const Win32RegistryKeyA&) = delete;
    Win32RegistryKeyA& operator=(const Win32RegistryKeyA&) = delete;

    RegistryKeyRef getChildKeyA(const std::string& name, bool readOnly) override;
    RegistryKeyRef createChildKeyA(const std::string& name, const void* descriptor, std::uint32_t descriptorLength,
                                   const std::optional<std::string>& className, bool* existed) override;
    void deleteChildKeyA(const std::string& name) override;
    bool getValueA(const std::string& name, RegistryValue& value) override;
    void setValueA(const std::string& name, RegistryValue& value) override;
    void deleteValueA(const std::string& name) override;
    std::uint32_t getSecurityDescriptorLength() override;
    std::uint32_t getSecurityDescriptor(void* buffer, std::uint32_t bufferLength) override;
    void setSecurityDescriptor(const void* descriptor, std::uint32_t length) override;
    std::u16string getClassName() override;
    RegistryKeyInfo queryInfo() override;
    std::uint64_t getChildKeyCount() override;
    RegistryKeyRef getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name) override;
    std::uint64_t getValueCount() override;
    bool getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name) override;

private:
    void refreshInfo();
    // The name of the last enumeration call: length bytes, less a trailing zero.
    std::string nameOf(DWORD length) const;

    HKEY handle_;
    std::uint32_t viewFlags_;
    StringConverterRef converter_;
    bool infoValid_ = false;
    RegistryKeyInfo info_;
    std::vector<char> names_;
};

} // namespace Tovra::WindowsRegistry
