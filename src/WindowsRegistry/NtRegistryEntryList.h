// The subkeys of a key through its subkey list: leaf lists (lf, lh, li) kept
// in upper-case name order, and the ri list over several leaves.
#pragma once

#include "WindowsRegistry/NtRegistryListNode.h"
#include "WindowsRegistry/NtRegistryNkNodeServer.h"
#include "WindowsRegistry/NtRegistrySkNodeServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::WindowsRegistry {

class NtRegistryKeyListManager;

class NtRegistryEntryList {
public:
    virtual ~NtRegistryEntryList();

    virtual std::uint32_t doGetId() const = 0;
    virtual std::uint64_t doGetEntryCount() const = 0;
    virtual bool isIndex() const { return false; }

    bool findEntry(const std::u16string& name, std::uint64_t& index, std::uint32_t& keyId);
    // Empty past the last entry.
    std::uint32_t getNodeByIndex(std::uint64_t index) { return doGetNodeByIndex(index); }
    void addEntry(const std::u16string& name, std::uint32_t keyId, bool& moved);
    void removeEntry(std::uint64_t index) { doRemoveEntry(index); }
    void deleteList() { doDeleteList(); }
    // The upper-cased name of the key at that position.
    virtual std::u16string upperNameAt(std::uint64_t index) = 0;

protected:
    virtual bool doFindEntry(const std::u16string& upperName, std::uint64_t& index, std::uint32_t& keyId) = 0;
    virtual std::uint32_t doGetNodeByIndex(std::uint64_t index) = 0;
    virtual void doAddEntry(const std::u16string& name, const std::u16string& upperName, std::uint32_t keyId,
                            bool& moved) = 0;
    virtual void doRemoveEntry(std::uint64_t index) = 0;
    virtual void doDeleteList() = 0;
};

using NtRegistryEntryListRef = std::shared_ptr<NtRegistryEntryList>;

// lf, lh and li lists.
class NtRegistryLeafEntryList : public NtRegistryEntryList {
public:
    NtRegistryLeafEntryList(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                            NtRegistryListNodeRef record);

    std::uint32_t doGetId() const override { return record_->getId(); }
    std::uint64_t doGetEntryCount() const override { return record_->getEntryCount(); }
    std::u16string upperNameAt(std::uint64_t index) override;
    const NtRegistryListNodeRef& getRecord() const { return record_; }

protected:
    bool doFindEntry(const std::u16string& upperName, std::uint64_t& index, std::uint32_t& keyId) override;
    std::uint32_t doGetNodeByIndex(std::uint64_t index) override;
    void doAddEntry(const std::u16string& name, const std::u16string& upperName, std::uint32_t keyId,
                    bool& moved) override;
    void doRemoveEntry(std::uint64_t index) override;
    void doDeleteList() override;

private:
    const NtRegistryNkNodeRef& slot(std::uint64_t index);
    std::uint64_t lowerBound(const std::u16string& upperName);

    NtRegistryCellServer* cellServer_;
    NtRegistryNkNodeServer* nkServer_;
    NtRegistryListNodeRef record_;
    Nt::RecordType type_;
    std::vector<NtRegistryNkNodeRef> slots_;
};

class NtRegistryLfEntryList : public NtRegistryLeafEntryList {
public:
    using NtRegistryLeafEntryList::NtRegistryLeafEntryList;
};
class NtRegistryLhEntryList : public NtRegistryLeafEntryList {
public:
    using NtRegistryLeafEntryList::NtRegistryLeafEntryList;
};
class NtRegistryLiEntryList : public NtRegistryLeafEntryList {
public:
    using NtRegistryLeafEntryList::NtRegistryLeafEntryList;
};

class NtRegistryRiEntryList : public NtRegistryEntryList {
public:
    NtRegistryRiEntryList(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                          NtRegistryKeyListManager* manager, std::shared_ptr<NtRegistryRiNode> record);

    std::uint32_t doGetId() const override { return record_->getId(); }
    std::uint64_t doGetEntryCount() const override;
    bool isIndex() const override { return true; }
    std::u16string upperNameAt(std::uint64_t index) override;
    // Splits every leaf longer than the limit in two.
    void splitFullLeaves(bool& moved);

protected:
    bool doFindEntry(const std::u16string& upperName, std::uint64_t& index, std::uint32_t& keyId) override;
    std::uint32_t doGetNodeByIndex(std::uint64_t index) override;
    void doAddEntry(const std::u16string& name, const std::u16string& upperName, std::uint32_t keyId,
                    bool& moved) override;
    void doRemoveEntry(std::uint64_t index) override;
    void doDeleteList() override;

private:
    struct Leaf {
        std::shared_ptr<NtRegistryLeafEntryList> list;
        std::uint64_t firstIndex = 0;
    };
    void loadLeaves();
    void computeFirstIndexes();
    std::size_t findLeafByIndex(std::uint64_t index) const;

    NtRegistryCellServer* cellServer_;
    NtRegistryNkNodeServer* nkServer_;
    NtRegistryKeyListManager* manager_;
    std::shared_ptr<NtRegistryRiNode> record_;
    std::vector<Leaf> leaves_;
};

} // namespace Tovra::WindowsRegistry
