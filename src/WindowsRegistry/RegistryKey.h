// One registry key of any back-end, and the adaptors that give a back-end
// of one text form (UCS-2 or MBCS) the other form's operations.
#pragma once

#include "WindowsRegistry/RegistryValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Tovra::WindowsRegistry {

struct RegistryKeyInfo {
    std::uint64_t childKeyCount = 0;
    std::uint64_t maxChildKeyNameLength = 0;
    std::uint64_t valueCount = 0;
    std::uint64_t maxValueNameLength = 0;
    std::uint64_t maxValueDataLength = 0;
};

class RegistryKey;
using RegistryKeyRef = std::shared_ptr<RegistryKey>;

class RegistryKey {
public:
    virtual ~RegistryKey();

    virtual RegistryKeyRef getChildKey(const std::u16string& name, bool readOnly) = 0;
    virtual RegistryKeyRef getChildKeyA(const std::string& name, bool readOnly) = 0;
    virtual RegistryKeyRef createChildKey(const std::u16string& name, const void* descriptor,
                                          std::uint32_t descriptorLength,
                                          const std::optional<std::u16string>& className, bool* existed) = 0;
    virtual RegistryKeyRef createChildKeyA(const std::string& name, const void* descriptor,
                                           std::uint32_t descriptorLength,
                                           const std::optional<std::string>& className, bool* existed) = 0;
    virtual void deleteChildKey(const std::u16string& name) = 0;
    virtual void deleteChildKeyA(const std::string& name) = 0;
    virtual bool getValue(const std::u16string& name, RegistryValue& value) = 0;
    virtual bool getValueA(const std::string& name, RegistryValue& value) = 0;
    virtual void setValue(const std::u16string& name, RegistryValue& value) = 0;
    virtual void setValueA(const std::string& name, RegistryValue& value) = 0;
    virtual void deleteValue(const std::u16string& name) = 0;
    virtual void deleteValueA(const std::string& name) = 0;
    virtual std::uint32_t getSecurityDescriptorLength() = 0;
    // Copies at most bufferLength bytes; answers the stored length.
    virtual std::uint32_t getSecurityDescriptor(void* buffer, std::uint32_t bufferLength) = 0;
    virtual void setSecurityDescriptor(const void* descriptor, std::uint32_t length) = 0;
    virtual std::u16string getClassName() = 0;
    virtual std::u16string getKeyName() { return {}; }
    virtual void setKeyName(const std::u16string& name) {}
    virtual void renameValue(const std::u16string& oldName, const std::u16string& newName) {}
    virtual RegistryKeyInfo queryInfo() = 0;
    virtual std::uint64_t getChildKeyCount() = 0;
    // Empty past the last child.
    virtual RegistryKeyRef getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name) = 0;
    virtual RegistryKeyRef getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name) = 0;
    virtual std::uint64_t getValueCount() = 0;
    // False past the last value.
    virtual bool getValueByIndex(std::uint64_t index, RegistryValue& value, std::u16string& name) = 0;
    virtual bool getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name) = 0;
};

// A UCS-2 key: the MBCS operations convert and forward.
class Ucs2RegistryKey : public RegistryKey {
public:
    explicit Ucs2RegistryKey(StringConverterRef converter) : converter_(std::move(converter)) {}

    RegistryKeyRef getChildKeyA(const std::string& name, bool readOnly) override;
    RegistryKeyRef createChildKeyA(const std::string& name, const void* descriptor, std::uint32_t descriptorLength,
                                   const std::optional<std::string>& className, bool* existed) override;
    void deleteChildKeyA(const std::string& name) override;
    bool getValueA(const std::string& name, RegistryValue& value) override;
    void setValueA(const std::string& name, RegistryValue& value) override;
    void deleteValueA(const std::string& name) override;
    RegistryKeyRef getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name) override;
    bool getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name) override;

protected:
    std::u16string toUcs2(const std::string& text) const;
    std::string fromUcs2(const std::u16string& text) const;
    const StringConverterRef& getConverter() const { return converter_; }

private:
    StringConverterRef converter_;
};

// An MBCS key: the UCS-2 operations convert and forward.
class MbcsRegistryKey : public RegistryKey {
public:
    explicit MbcsRegistryKey(StringConverterRef converter) : converter_(std::move(converter)) {}

    RegistryKeyRef getChildKey(const std::u16string& name, bool readOnly) override;
    RegistryKeyRef createChildKey(const std::u16string& name, const void* descriptor, std::uint32_t descriptorLength,
                                  const std::optional<std::u16string>& className, bool* existed) override;
    void deleteChildKey(const std::u16string& name) override;
    bool getValue(const std::u16string& name, RegistryValue& value) override;
    void setValue(const std::u16string& name, RegistryValue& value) override;
    void deleteValue(const std::u16string& name) override;
    RegistryKeyRef getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name) override;
    bool getValueByIndex(std::uint64_t index, RegistryValue& value, std::u16string& name) override;

protected:
    std::u16string toUcs2(const std::string& text) const;
    std::string fromUcs2(const std::u16string& text) const;
    const StringConverterRef& getConverter() const { return converter_; }

private:
    StringConverterRef converter_;
};

} // namespace Tovra::WindowsRegistry
