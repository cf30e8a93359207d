// A key of an NT hive over its key record; and the hive's key server, which
// keeps one key object per record while in use and the sixteen last handed out.
#pragma once

#include "Utilities/Containers/KeyedLruList.h"
#include "WindowsRegistry/NtRegistryDataAccessor.h"
#include "WindowsRegistry/NtRegistryDataManager.h"
#include "WindowsRegistry/NtRegistryKeyListManager.h"
#include "WindowsRegistry/RegistryKey.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Tovra::WindowsRegistry {

class NtRegistryKeyServer;

class NtRegistryKey : public Ucs2RegistryKey {
public:
    NtRegistryKey(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                  NtRegistrySkNodeServer* skServer, NtRegistryKeyListManager* keyListManager,
                  NtRegistryDataManager* dataManager, NtRegistryKeyServer* keyServer, NtRegistryNkNodeRef keyNode,
                  NtRegistrySkNodeRef securityNode, StringConverterRef converter);
    ~NtRegistryKey() override;

    using Ucs2RegistryKey::createChildKeyA;
    using Ucs2RegistryKey::deleteChildKeyA;
    using Ucs2RegistryKey::getChildKeyA;
    using Ucs2RegistryKey::getValueA;
    using Ucs2RegistryKey::setValueA;

    RegistryKeyRef getChildKey(const std::u16string& name, bool readOnly) override;
    RegistryKeyRef createChildKey(const std::u16string& name, const void* descriptor, std::uint32_t descriptorLength,
                                  const std::optional<std::u16string>& className, bool* existed) override;
    void deleteChildKey(const std::u16string& name) override;
    bool getValue(const std::u16string& name, RegistryValue& value) override;
    void setValue(const std::u16string& name, RegistryValue& value) override;
    void deleteValue(const std::u16string& name) override;
    std::uint32_t getSecurityDescriptorLength() override;
    std::uint32_t getSecurityDescriptor(void* buffer, std::uint32_t bufferLength) override;
    void setSecurityDescriptor(const void* descriptor, std::uint32_t length) override;
    std::u16string getClassName() override;
    std::u16string getKeyName() override;
    void setKeyName(const std::u16string& name) override;
    void renameValue(const std::u16string& oldName, const std::u16string& newName) override;
    RegistryKeyInfo queryInfo() override;
    std::uint64_t getChildKeyCount() override;
    RegistryKeyRef getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name) override;
    std::uint64_t getValueCount() override;
    bool getValueByIndex(std::uint64_t index, RegistryValue& value, std::u16string& name) override;

    void setClassName(const std::u16string& className);
    const NtRegistryNkNodeRef& getKeyNode() const { return keyNode_; }
    // The subkey list object is read afresh at the next use.
    void dropChildKeyList() { childKeyList_.reset(); }

private:
    struct ValueSlot {
        NtRegistryVkNodeRef record;
        NtRegistryDataAccessorRef accessor;
    };

    void loadChildKeyList();
    bool findChildKey(const std::u16string& name, std::uint32_t& id, std::uint64_t& position);
    void loadValueList();
    void loadValues();
    void loadDataAccessor(ValueSlot& slot);
    std::size_t findValueIndex(const std::u16string& name);
    void readValueData(ValueSlot& slot, RegistryValue& value);
    void deleteValueAt(std::size_t position);
    void releaseSecurity();
    void deleteKeyContents();
    void loadClassNameCell();

    NtRegistryCellServer* cellServer_;
    NtRegistryNkNodeServer* nkServer_;
    NtRegistrySkNodeServer* skServer_;
    NtRegistryKeyListManager* keyListManager_;
    NtRegistryDataManager* dataManager_;
    NtRegistryKeyServer* keyServer_;
    NtRegistryNkNodeRef keyNode_;
    NtRegistrySkNodeRef securityNode_;
    NtRegistryCellRef classNameCell_;
    NtRegistryEntryListRef childKeyList_;
    NtRegistryNodeListNodeRef valueList_;
    std::vector<ValueSlot> values_;
    bool valuesLoaded_ = false;
};

using NtRegistryKeyRef = std::shared_ptr<NtRegistryKey>;

class NtRegistryKeyServer {
public:
    NtRegistryKeyServer(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                        NtRegistrySkNodeServer* skServer, NtRegistryKeyListManager* keyListManager,
                        NtRegistryDataManager* dataManager, StringConverterRef converter);
    ~NtRegistryKeyServer();

    NtRegistryKeyRef getKey(std::uint32_t id);
    void deleteKey(std::uint32_t id);

    // A change that raised part-way: the hive must not be written.
    void markFailed() { failed_ = true; }
    bool isFailed() const { return failed_; }

private:
    void cacheKey(std::uint32_t id, const NtRegistryKeyRef& key);
    void touchKey(std::uint32_t id, const NtRegistryKeyRef& key);

    NtRegistryCellServer* cellServer_;
    NtRegistryNkNodeServer* nkServer_;
    NtRegistrySkNodeServer* skServer_;
    NtRegistryKeyListManager* keyListManager_;
    NtRegistryDataManager* dataManager_;
    StringConverterRef stringConverter_;
    std::map<std::uint32_t, std::weak_ptr<NtRegistryKey>> keyCache_;
    Utilities::KeyedLruList<std::uint32_t, NtRegistryKeyRef> recentKeys_;
    std::uint64_t cacheInsertions_ = 0;
    bool failed_ = false;
};

} // namespace Tovra::WindowsRegistry
