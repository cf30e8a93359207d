// The description of a disk's partitioning in a property set: the shared
// part, the MBR part and the GPT part. Each write touches only its own keys.
#pragma once

#include "Core/SharedArray.h"
#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class DiskFormatProperties {
public:
    DiskFormatProperties();
    explicit DiskFormatProperties(const Utilities::PropertySet& set);
    virtual ~DiskFormatProperties();

    void read(const Utilities::PropertySet& set);
    void write(Utilities::PropertySet& set) const;

    std::int64_t getStartByte() const noexcept { return mStartByte; }
    bool isStartByteAvailable() const noexcept { return mStartByteAvailable; }
    void setStartByte(std::int64_t value) noexcept { mStartByte = value; mStartByteAvailable = true; }
    void setStartByteUnavailable() noexcept { mStartByteAvailable = false; }
    std::int64_t getByteCount() const noexcept { return mByteCount; }
    bool isByteCountAvailable() const noexcept { return mByteCountAvailable; }
    void setByteCount(std::int64_t value) noexcept { mByteCount = value; mByteCountAvailable = true; }
    void setByteCountUnavailable() noexcept { mByteCountAvailable = false; }
    std::int32_t getPartitionNodeFormat() const noexcept { return mNodeFormat; }
    bool isPartitionNodeFormatAvailable() const noexcept { return mNodeFormatAvailable; }
    void setPartitionNodeFormat(std::int32_t value) noexcept { mNodeFormat = value; mNodeFormatAvailable = true; }
    bool getClearSignature() const noexcept { return mClearSignature; }
    bool isClearSignatureAvailable() const noexcept { return mClearSignatureAvailable; }
    void setClearSignature(bool value) noexcept { mClearSignature = value; mClearSignatureAvailable = true; }
    const std::u16string& getContainerId() const noexcept { return mContainerId; }
    bool isContainerIdAvailable() const noexcept { return !mContainerId.empty(); }
    void setContainerId(const std::u16string& id) { mContainerId = id; }
    bool getNotifyOs() const noexcept { return mNotifyOs; }
    void setNotifyOs(bool value) noexcept { mNotifyOs = value; }

private:
    std::int64_t mStartByte = 0;
    bool mStartByteAvailable = false;
    std::int64_t mByteCount = 0;
    bool mByteCountAvailable = false;
    std::int32_t mNodeFormat = 0;
    bool mNodeFormatAvailable = false;
    bool mClearSignature = false;
    bool mClearSignatureAvailable = false;
    std::u16string mContainerId;
    bool mNotifyOs = true;
};

// One further sector of boot code, at a block of the covered area.
struct AdditionalBootCode {
    std::uint64_t sector = 0;
    Core::SharedArray<std::uint8_t> data;
    std::int16_t bootCodeSize = 0;
};

class DiskFormatPropertiesBios {
public:
    DiskFormatPropertiesBios();
    // Throws the damaged-description error for a length that is no 16-bit
    // count or a nested set without its two keys.
    explicit DiskFormatPropertiesBios(const Utilities::PropertySet& set);
    virtual ~DiskFormatPropertiesBios();

    void read(const Utilities::PropertySet& set);
    void write(Utilities::PropertySet& set) const;

    const Core::SharedArray<std::uint8_t>& getBootCode() const noexcept { return mBootCode; }
    std::int16_t getBootCodeLength() const noexcept { return mBootCodeLength; }
    bool isBootCodeAvailable() const noexcept { return mBootCode.get() != nullptr && mBootCodeLength > 0; }
    // Copies length bytes (at most 32767).
    void setBootCode(const std::uint8_t* bytes, std::size_t length);

    void addBootCode(std::uint64_t sector, const std::uint8_t* bytes, std::size_t length);
    std::size_t numberOfAdditionalBootSectors() const noexcept { return mAdditional.size(); }
    const AdditionalBootCode& getAdditionalBootSector(std::size_t i) const { return mAdditional.at(i); }

    std::uint32_t getWindows9xId() const noexcept { return mWindows9xId; }
    bool is9xIdAvailable() const noexcept { return m9xIdAvailable; }
    void setWindows9xId(std::uint32_t id) noexcept { mWindows9xId = id; m9xIdAvailable = true; }
    bool is9xIdPreserved() const noexcept { return m9xIdPreserved; }
    void preserve9xId() noexcept { m9xIdPreserved = true; }
    void unpreserve9xId() noexcept { m9xIdPreserved = false; }

    std::uint32_t getWindowsNtId() const noexcept { return mWindowsNtId; }
    bool isNtIdAvailable() const noexcept { return mNtIdAvailable; }
    void setWindowsNtId(std::uint32_t id) noexcept { mWindowsNtId = id; mNtIdAvailable = true; }
    bool isNtIdPreserved() const noexcept { return mNtIdPreserved; }
    void preserveNtId() noexcept { mNtIdPreserved = true; }
    void unpreserveNtId() noexcept { mNtIdPreserved = false; }

private:
    Core::SharedArray<std::uint8_t> mBootCode;
    std::int16_t mBootCodeLength = 0;
    std::uint32_t mWindows9xId = 0;
    bool m9xIdPreserved = false;
    std::uint32_t mWindowsNtId = 0;
    bool mNtIdPreserved = false;
    std::vector<AdditionalBootCode> mAdditional;
    bool m9xIdAvailable = false;
    bool mNtIdAvailable = false;
};

class DiskFormatPropertiesGpt {
public:
    DiskFormatPropertiesGpt();
    explicit DiskFormatPropertiesGpt(const Utilities::PropertySet& set);
    virtual ~DiskFormatPropertiesGpt();

    void read(const Utilities::PropertySet& set);
    void write(Utilities::PropertySet& set) const;

    std::uint32_t getGptSlotCount() const noexcept { return mSlotCount; }
    bool isGptSlotCountAvailable() const noexcept { return mSlotCountAvailable; }
    void setGptSlotCount(std::uint32_t count) noexcept { mSlotCount = count; mSlotCountAvailable = true; }
    const Utilities::UUID& getGptUuid() const noexcept { return mUuid; }
    bool isGptUuidAvailable() const noexcept { return mUuidAvailable; }
    void setGptUuid(const Utilities::UUID& uuid) noexcept { mUuid = uuid; mUuidAvailable = true; }

private:
    std::uint32_t mSlotCount = 0;
    Utilities::UUID mUuid{};
    bool mSlotCountAvailable = false;
    bool mUuidAvailable = false;
};

} // namespace Tovra::Disk
