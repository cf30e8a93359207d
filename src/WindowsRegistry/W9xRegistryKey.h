// Keys of a 9x registry file: one object per key node, its child and value
// caches, and the server that hands them out.
#pragma once

#include "Utilities/Containers/KeyedLruList.h"
#include "WindowsRegistry/RegistryKey.h"
#include "WindowsRegistry/W9xRegistryKeyNodeServer.h"
#include "WindowsRegistry/W9xRegistryRecordServer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra::WindowsRegistry {

class W9xRegistryKey;
using W9xRegistryKeyRef = std::shared_ptr<W9xRegistryKey>;

// Sum of the bytes below 0x80 with a to z upper-cased.
std::uint32_t keyNameHash(const std::string& name);

class W9xRegistryKeyServer {
public:
    W9xRegistryKeyServer(W9xRegistryRecordServer& recordServer, W9xRegistryKeyNodeServer& keyNodeServer,
                         StringConverterRef converter);

    W9xRegistryKeyRef getKey(std::uint32_t nodeId);
    void touchKey(std::uint32_t nodeId, const W9xRegistryKeyRef& key);
    void deleteKey(std::uint32_t nodeId);
    void setStringConverter(StringConverterRef converter) { converter_ = std::move(converter); }

private:
    static constexpr std::size_t kRecentKeys = 16;

    W9xRegistryRecordServer& recordServer_;
    W9xRegistryKeyNodeServer& keyNodeServer_;
    StringConverterRef converter_;
    std::map<std::uint32_t, std::weak_ptr<W9xRegistryKey>> keyCache_;
    Utilities::KeyedLruList<std::uint32_t, W9xRegistryKeyRef> recentKeys_{kRecentKeys};
};

class W9xRegistryKey : public MbcsRegistryKey {
public:
    W9xRegistryKey(W9xRegistryRecordServer& recordServer, W9xRegistryKeyServer& keyServer,
                   W9xRegistryKeyNodeServer& keyNodeServer, std::uint32_t nodeId, StringConverterRef converter);
    ~W9xRegistryKey() override;

    using MbcsRegistryKey::createChildKey;
    using MbcsRegistryKey::deleteChildKey;
    using MbcsRegistryKey::deleteValue;
    using MbcsRegistryKey::getChildKey;
    using MbcsRegistryKey::getChildKeyByIndex;
    using MbcsRegistryKey::getValue;
    using MbcsRegistryKey::getValueByIndex;
    using MbcsRegistryKey::setValue;

    RegistryKeyRef getChildKeyA(const std::string& name, bool readOnly) override;
    RegistryKeyRef createChildKeyA(const std::string& name, const void* descriptor, std::uint32_t descriptorLength,
                                   const std::optional<std::string>& className, bool* existed) override;
    void deleteChildKeyA(const std::string& name) override;
    bool getValueA(const std::string& name, RegistryValue& value) override;
    void setValueA(const std::string& name, RegistryValue& value) override;
    void deleteValueA(const std::string& name) override;
    std::uint32_t getSecurityDescriptorLength() override { return 0; }
    std::uint32_t getSecurityDescriptor(void*, std::uint32_t) override { return 0; }
    void setSecurityDescriptor(const void*, std::uint32_t) override {}
    std::u16string getClassName() override { return {}; }
    RegistryKeyInfo queryInfo() override;
    std::uint64_t getChildKeyCount() override;
    RegistryKeyRef getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name) override;
    std::uint64_t getValueCount() override;
    bool getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name) override;

    std::uint32_t getNodeId() const { return nodeId_; }
    std::uint32_t findChildNodeId(const std::string& name);
    std::uint64_t getMaxChildKeyNameLength();
    std::uint64_t getMaxValueNameLength();
    std::uint64_t getMaxValueLength();

private:
    // A value's place in the record, checked against bytesUsed.
    struct ValuePtr {
        std::uint32_t offset;
        std::uint32_t type;
        std::uint16_t nameLength;
        std::uint16_t dataLength;
    };

    const W9xRegistryRecordRef& record();
    void resetRecord();
    void scanValues();
    void loadChildren();
    void addChild(std::uint32_t childId);
    void removeChild(std::uint32_t childId);
    std::string recordName(const W9xRegistryRecord& record) const;
    std::u16string comparable(const std::string& name) const;
    std::optional<ValuePtr> getValuePtr(std::uint64_t n);
    std::optional<ValuePtr> getValuePtrByName(const std::string& name);
    void getValueDataFromPtr(const ValuePtr& at, RegistryValue& value);
    std::string getValueNameFromPtr(const ValuePtr& at);
    void addValue(const std::string& name, RegistryValue& value);

    W9xRegistryRecordServer& recordServer_;
    W9xRegistryKeyServer& keyServer_;
    W9xRegistryKeyNodeServer& keyNodeServer_;
    std::uint32_t nodeId_;
    W9xRegistryRecordRef keyRecord_;
    std::uint64_t maxValueName_ = 0;
    std::uint64_t maxValueData_ = 0;
    bool scanned_ = false;
    bool childrenLoaded_ = false;
    std::uint64_t maxChildName_ = 0;
    std::multimap<std::uint32_t, std::size_t> hashes_;
    std::vector<std::uint32_t> childNodeIds_;
};

} // namespace Tovra::WindowsRegistry
