// A key that forwards every operation to the key it wraps.
#pragma once

#include "WindowsRegistry/RegistryKey.h"

namespace Tovra::WindowsRegistry {

// Forwards every operation; child keys come back wrapped again.
class ProprietaryRegistryKeyWrapper : public RegistryKey {
public:
    explicit ProprietaryRegistryKeyWrapper(RegistryKeyRef key) : key_(std::move(key)) {}

    RegistryKeyRef getChildKey(const std::u16string& name, bool readOnly) override;
    RegistryKeyRef getChildKeyA(const std::string& name, bool readOnly) override;
    RegistryKeyRef createChildKey(const std::u16string& name, const void* descriptor, std::uint32_t descriptorLength,
                                  const std::optional<std::u16string>& className, bool* existed) override;
    RegistryKeyRef createChildKeyA(const std::string& name, const void* descriptor, std::uint32_t descriptorLength,
                                   const std::optional<std::string>& className, bool* existed) override;
    void deleteChildKey(const std::u16string& name) override { key_->deleteChildKey(name); }
    void deleteChildKeyA(const std::string& name) override { key_->deleteChildKeyA(name); }
    bool getValue(const std::u16string& name, RegistryValue& value) override { return key_->getValue(name, value); }
    bool getValueA(const std::string& name, RegistryValue& value) override { return key_->getValueA(name, value); }
    void setValue(const std::u16string& name, RegistryValue& value) override { key_->setValue(name, value); }
    void setValueA(const std::string& name, RegistryValue& value) override { key_->setValueA(name, value); }
    void deleteValue(const std::u16string& name) override { key_->deleteValue(name); }
    void deleteValueA(const std::string& name) override { key_->deleteValueA(name); }
    std::uint32_t getSecurityDescriptorLength() override { return key_->getSecurityDescriptorLength(); }
    std::uint32_t getSecurityDescriptor(void* buffer, std::uint32_t bufferLength) override
    {
        return key_->getSecurityDescriptor(buffer, bufferLength);
    }
    void setSecurityDescriptor(const void* descriptor, std::uint32_t length) override
    {
        key_->setSecurityDescriptor(descriptor, length);
    }
    std::u16string getClassName() override { return key_->getClassName(); }
    std::u16string getKeyName() override { return key_->getKeyName(); }
    void setKeyName(const std::u16string& name) override { key_->setKeyName(name); }
    void renameValue(const std::u16string& oldName, const std::u16string& newName) override
    {
        key_->renameValue(oldName, newName);
    }
    RegistryKeyInfo queryInfo() override { return key_->queryInfo(); }
    std::uint64_t getChildKeyCount() override { return key_->getChildKeyCount(); }
    RegistryKeyRef getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name) override;
    RegistryKeyRef getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name) override;
    std::uint64_t getValueCount() override { return key_->getValueCount(); }
    bool getValueByIndex(std::uint64_t index, RegistryValue& value, std::u16string& name) override
    {
        return key_->getValueByIndex(index, value, name);
    }
    bool getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name) override
    {
        return key_->getValueByIndexA(index, value, name);
    }

    const RegistryKeyRef& getWrappedKey() const { return key_; }

private:
    static RegistryKeyRef wrap(RegistryKeyRef key);

    RegistryKeyRef key_;
};

} // namespace Tovra::WindowsRegistry
