// The base of every hive record: a typed window onto one allocated cell whose
// fields are read and written in place; and the name storage of key and value names.
#pragma once

#include "Core/ByteOrder.h"
#include "WindowsRegistry/NtRegistryCell.h"
#include "WindowsRegistry/NtRegistryFormat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::WindowsRegistry {

class NtRegistryCellServer;

// Every unit at most 0xFF: one byte per character.
bool isCompressibleName(const std::u16string& name);
std::uint32_t nameByteLength(const std::u16string& name);
std::u16string decodeName(const std::uint8_t* bytes, std::uint32_t length, bool compressed);
void encodeName(std::uint8_t* out, const std::u16string& name, bool compressed);

class NtRegistryTypedNode {
public:
    NtRegistryTypedNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
    virtual ~NtRegistryTypedNode();
    NtRegistryTypedNode(const NtRegistryTypedNode&) = delete;
    NtRegistryTypedNode& operator=(const NtRegistryTypedNode&) = delete;

    Nt::RecordType getRecordType() const { return u16(0); }
    std::uint32_t getPayloadDataSize() const { return payloadSize_; }
    const NtRegistryCellRef& getCell() const { return cell_; }
    std::uint32_t getId() const { return cell_->getId(); }
    // After the cell server moved the record.
    void setCell(NtRegistryCellRef cell);

protected:
    virtual void cellMoved(const NtRegistryCellRef& cell) = 0;

    // Fields by their offset from the start of the cell data.
    std::uint16_t u16(std::uint32_t offset) const { return Core::loadLittleEndian16(cell_->getData() + offset); }
    std::uint32_t u32(std::uint32_t offset) const { return Core::loadLittleEndian32(cell_->getData() + offset); }
    void setU16(std::uint32_t offset, std::uint16_t value)
    {
        Core::storeLittleEndian16(cell_->getDataForWrite() + offset, value);
    }
    void setU32(std::uint32_t offset, std::uint32_t value)
    {
        Core::storeLittleEndian32(cell_->getDataForWrite() + offset, value);
    }
    const std::uint8_t* data() const { return cell_->getData(); }
    std::uint8_t* dataForWrite() { return cell_->getDataForWrite(); }
    NtRegistryCellServer* cellServer() const { return cellServer_; }
    // The data size of the cell now held (grows with enlargeCell, unlike the payload size).
    std::uint32_t cellDataSize() const { return cell_->getDataSize(); }

private:
    NtRegistryCellServer* cellServer_;
    NtRegistryCellRef cell_;
    std::uint32_t payloadSize_;
};

} // namespace Tovra::WindowsRegistry
