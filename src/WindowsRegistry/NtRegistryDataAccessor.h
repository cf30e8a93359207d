// Where a value's data lives: inline in the value record, in one raw cell,
// or as big data (a db record, its segment list and the segments).
#pragma once

#include "WindowsRegistry/NtRegistryDbNode.h"
#include "WindowsRegistry/NtRegistryNodeListNode.h"
#include "WindowsRegistry/NtRegistryVkNode.h"
#include "WindowsRegistry/RegistryValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::WindowsRegistry {

class NtRegistryDataAccessor {
public:
    virtual ~NtRegistryDataAccessor();
    // Copies length bytes of data (the value record's data length).
    virtual void getData(std::uint8_t* buffer, std::uint64_t length) = 0;
    // Frees the cells that hold the data.
    virtual void deleteData() = 0;
    // The most the data cells can give, to test a stored length before a buffer is made.
    virtual std::uint64_t getAvailableLength() const = 0;
};

using NtRegistryDataAccessorRef = std::shared_ptr<NtRegistryDataAccessor>;

class NtRegistryVkNodeDataAccessor : public NtRegistryDataAccessor {
public:
    explicit NtRegistryVkNodeDataAccessor(NtRegistryVkNodeRef record) : record_(std::move(record)) {}
    static NtRegistryDataAccessorRef make(const NtRegistryVkNodeRef& record, RegistryValue& value);

    void getData(std::uint8_t* buffer, std::uint64_t length) override;
    void deleteData() override {}
    std::uint64_t getAvailableLength() const override { return 4; }

private:
    NtRegistryVkNodeRef record_;
};

class NtRegistryRawDataNodeDataAccessor : public NtRegistryDataAccessor {
public:
    NtRegistryRawDataNodeDataAccessor(NtRegistryCellServer* cellServer, NtRegistryCellRef dataNode)
        : cellServer_(cellServer), dataNode_(std::move(dataNode))
    {
    }
    static NtRegistryDataAccessorRef make(NtRegistryCellServer* cellServer, const NtRegistryVkNodeRef& record,
                                          RegistryValue& value);

    void getData(std::uint8_t* buffer, std::uint64_t length) override;
    void deleteData() override;
    std::uint64_t getAvailableLength() const override { return dataNode_->getDataSize(); }

private:
    NtRegistryCellServer* cellServer_;
    NtRegistryCellRef dataNode_;
};

class NtRegistryDbNodeDataAccessor : public NtRegistryDataAccessor {
public:
    NtRegistryDbNodeDataAccessor(NtRegistryCellServer* cellServer, NtRegistryDbNodeRef record);
    static NtRegistryDataAccessorRef make(NtRegistryCellServer* cellServer, const NtRegistryVkNodeRef& record,
                                          RegistryValue& value);

    void getData(std::uint8_t* buffer, std::uint64_t length) override;
    void deleteData() override;
    std::uint64_t getAvailableLength() const override;

private:
    NtRegistryCellServer* cellServer_;
    NtRegistryDbNodeRef record_;
    NtRegistryNodeListNodeRef segmentList_;
    std::vector<NtRegistryCellRef> segments_;
};

} // namespace Tovra::WindowsRegistry
