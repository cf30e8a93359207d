// A registry: root keys with hives below them, reached by key paths; and
// the adaptors that give a back-end of one text form the other form.
#pragma once

#include "WindowsRegistry/RegistryKey.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Tovra::WindowsRegistry {

// Root key ids.
enum RegistryRootKeyId : std::uint32_t {
    kRegistryMachineRoot = 0,
    kRegistryUsersRoot = 1,
};

class Registry {
public:
    virtual ~Registry();

    virtual RegistryKeyRef getRootKey(std::uint32_t rootKeyId, bool readOnly) = 0;
    virtual RegistryKeyRef getKey(std::uint32_t rootKeyId, const std::u16string& path, bool readOnly) = 0;
    virtual RegistryKeyRef getKeyA(std::uint32_t rootKeyId, const std::string& path, bool readOnly) = 0;
    virtual RegistryKeyRef createKey(std::uint32_t rootKeyId, const std::u16string& path, const void* descriptor,
                                     std::uint32_t descriptorLength, const std::optional<std::u16string>& className,
                                     bool* existed) = 0;
    virtual RegistryKeyRef createKeyA(std::uint32_t rootKeyId, const std::string& path, const void* descriptor,
                                      std::uint32_t descriptorLength, const std::optional<std::string>& className,
                                      bool* existed) = 0;
    virtual void deleteKey(std::uint32_t rootKeyId, const std::u16string& path) = 0;
    virtual void deleteKeyA(std::uint32_t rootKeyId, const std::string& path) = 0;
    virtual bool getValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                          RegistryValue& value) = 0;
    virtual bool getValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                           RegistryValue& value) = 0;
    virtual void setValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                          RegistryValue& value) = 0;
    virtual void setValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                           RegistryValue& value) = 0;
    virtual void deleteValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name) = 0;
    virtual void deleteValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name) = 0;
    virtual void loadHive(std::uint32_t rootKeyId, const std::u16string& mountName,
                          const std::u16string& hiveFilePath) = 0;
    virtual void unloadHive(std::uint32_t rootKeyId, const std::u16string& mountName) = 0;
    virtual bool isUnicode() = 0;
    virtual void setCodePage(std::uint32_t codePage) = 0;
    virtual std::uint32_t getCodePage() = 0;
};

using RegistryRef = std::shared_ptr<Registry>;

// A UCS-2 registry: the MBCS operations convert through the ANSI code page.
class Ucs2Registry : public Registry {
public:
    Ucs2Registry();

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
    bool isUnicode() override { return true; }
    void setCodePage(std::uint32_t) override {}
    std::uint32_t getCodePage() override { return 1200; }

protected:
    const StringConverterRef& getConverter() const { return converter_; }

private:
    std::u16string toUcs2(const std::string& text) const;

    StringConverterRef converter_;
};

// An MBCS registry in a code page: the UCS-2 operations convert.
class MbcsRegistry : public Registry {
public:
    MbcsRegistry();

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
    bool isUnicode() override { return false; }
    void setCodePage(std::uint32_t codePage) override;
    std::uint32_t getCodePage() override { return codePage_; }
    virtual void codePageChanged() {}

protected:
    const StringConverterRef& getConverter() const { return converter_; }

private:
    std::string fromUcs2(const std::u16string& text) const;

    std::uint32_t codePage_ = 0;
    StringConverterRef converter_;
};

} // namespace Tovra::WindowsRegistry
