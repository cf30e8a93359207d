#include "Disk/PartitionNode/DiskFormatProperties.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <cstring>
#include <limits>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertySet;

namespace {

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

// Registered by name during static initialisation.
[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(PID_START_BYTE),
    TOVRA_REGISTER(PID_BYTE_COUNT),
    TOVRA_REGISTER(PID_PARTITION_NODE_FORMAT),
    TOVRA_REGISTER(PID_CLEAR_SIGNATURE),
    TOVRA_REGISTER(PID_CONTAINER_ID),
    TOVRA_REGISTER(PID_DISK_NOTIFY_OS),
    TOVRA_REGISTER(PID_BOOT_CODE),
    TOVRA_REGISTER(PID_WIN_9X_ID),
    TOVRA_REGISTER(PID_WIN_9X_ID_PRESERVE),
    TOVRA_REGISTER(PID_WIN_NT_ID),
    TOVRA_REGISTER(PID_WIN_NT_ID_PRESERVE),
    TOVRA_REGISTER(PID_ADDITIONAL_BOOT_CODE),
    TOVRA_REGISTER(PID_ADDITIONAL_BOOT_CODE_SECTOR),
    TOVRA_REGISTER(PID_ADDITIONAL_BOOT_CODE_DATA),
    TOVRA_REGISTER(PID_GPT_SLOT_COUNT),
    TOVRA_REGISTER(PID_GPT_UUID),
};

#undef TOVRA_REGISTER

[[noreturn]] void damagedDescription()
{
    throwPartitionGraphError(TOVRA_HERE, ERROR_DISK_DESCRIPTION_DAMAGED);
}

// A byte buffer of a description: at most a signed 16-bit count of bytes.
Core::SharedArray<std::uint8_t> readBytes(const Property& property, std::int16_t& length)
{
    const std::uint64_t bytes = property.getUInt64();
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int16_t>::max())) {
        damagedDescription();
    }
    length = static_cast<std::int16_t>(bytes);
    Core::SharedArray<std::uint8_t> array(new std::uint8_t[bytes > 0 ? bytes : 1]);
    if (bytes > 0) {
        property.getBinary(array.get());
    }
    return array;
}

Core::SharedArray<std::uint8_t> copyBytes(const std::uint8_t* bytes, std::size_t length, std::int16_t& stored)
{
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        damagedDescription();
    }
    stored = static_cast<std::int16_t>(length);
    Core::SharedArray<std::uint8_t> array(new std::uint8_t[length > 0 ? length : 1]);
    if (length > 0) {
        std::memcpy(array.get(), bytes, length);
    }
    return array;
}

} // namespace

DiskFormatProperties::DiskFormatProperties()
{
    Core::TraceScope scope("DiskFormatProperties", "ctor");
}

DiskFormatProperties::DiskFormatProperties(const PropertySet& set) : DiskFormatProperties()
{
    read(set);
}

DiskFormatProperties::~DiskFormatProperties()
{
    Core::TraceScope scope("DiskFormatProperties", "dtor");
}

void DiskFormatProperties::read(const PropertySet& set)
{
    Core::TraceScope scope("DiskFormatProperties", "read");
    mStartByteAvailable = set.contains(PID_START_BYTE);
    if (mStartByteAvailable) {
        mStartByte = set[PID_START_BYTE].getInt64();
    }
    mByteCountAvailable = set.contains(PID_BYTE_COUNT);
    if (mByteCountAvailable) {
        mByteCount = set[PID_BYTE_COUNT].getInt64();
    }
    mNodeFormatAvailable = set.contains(PID_PARTITION_NODE_FORMAT);
    if (mNodeFormatAvailable) {
        mNodeFormat = set[PID_PARTITION_NODE_FORMAT].getInt32();
    }
    mClearSignatureAvailable = set.contains(PID_CLEAR_SIGNATURE);
    if (mClearSignatureAvailable) {
        mClearSignature = set[PID_CLEAR_SIGNATURE].getBool();
    }
    mContainerId.clear();
    if (set.contains(PID_CONTAINER_ID)) {
        mContainerId = set[PID_CONTAINER_ID].getUcs2String();
    }
    if (set.contains(PID_DISK_NOTIFY_OS)) {
        mNotifyOs = set[PID_DISK_NOTIFY_OS].getBool();
    }
}

void DiskFormatProperties::write(PropertySet& set) const
{
    Core::TraceScope scope("DiskFormatProperties", "write");
    set.erase(PID_START_BYTE);
    if (mStartByteAvailable) {
        set.insert(Property(PID_START_BYTE, mStartByte));
    }
    set.erase(PID_BYTE_COUNT);
    if (mByteCountAvailable) {
        set.insert(Property(PID_BYTE_COUNT, mByteCount));
    }
    set.erase(PID_PARTITION_NODE_FORMAT);
    if (mNodeFormatAvailable) {
        set.insert(Property(PID_PARTITION_NODE_FORMAT, mNodeFormat));
    }
    set.erase(PID_CLEAR_SIGNATURE);
    if (mClearSignatureAvailable) {
        set.insert(Property(PID_CLEAR_SIGNATURE, mClearSignature));
    }
    set.erase(PID_CONTAINER_ID);
    if (!mContainerId.empty()) {
        set.insert(Property(PID_CONTAINER_ID, mContainerId));
    }
    set.set(Property(PID_DISK_NOTIFY_OS, mNotifyOs));
}

DiskFormatPropertiesBios::DiskFormatPropertiesBios()
{
    Core::TraceScope scope("DiskFormatPropertiesBios", "ctor");
}

DiskFormatPropertiesBios::DiskFormatPropertiesBios(const PropertySet& set) : DiskFormatPropertiesBios()
{
    read(set);
}

DiskFormatPropertiesBios::~DiskFormatPropertiesBios()
{
    Core::TraceScope scope("DiskFormatPropertiesBios", "dtor");
}

void DiskFormatPropertiesBios::setBootCode(const std::uint8_t* bytes, std::size_t length)
{
    Core::TraceScope scope("DiskFormatPropertiesBios", "setBootCode");
    mBootCode = copyBytes(bytes, length, mBootCodeLength);
}

void DiskFormatPropertiesBios::addBootCode(std::uint64_t sector, const std::uint8_t* bytes, std::size_t length)
{
    Core::TraceScope scope("DiskFormatPropertiesBios", "addBootCode");
    AdditionalBootCode code;
    code.sector = sector;
    code.data = copyBytes(bytes, length, code.bootCodeSize);
    mAdditional.push_back(code);
}

void DiskFormatPropertiesBios::read(const PropertySet& set)
{
    Core::TraceScope scope("DiskFormatPropertiesBios", "read");
    mBootCode.release();
    mBootCodeLength = 0;
    if (set.contains(PID_BOOT_CODE)) {
        mBootCode = readBytes(set[PID_BOOT_CODE], mBootCodeLength);
    }
    m9xIdAvailable = false;
    if (set.contains(PID_WIN_9X_ID)) {
        setWindows9xId(set[PID_WIN_9X_ID].getUInt32());
    }
    m9xIdPreserved = set.contains(PID_WIN_9X_ID_PRESERVE) && set[PID_WIN_9X_ID_PRESERVE].getBool();
    mNtIdAvailable = false;
    if (set.contains(PID_WIN_NT_ID)) {
        setWindowsNtId(set[PID_WIN_NT_ID].getUInt32());
    }
    mNtIdPreserved = set.contains(PID_WIN_NT_ID_PRESERVE) && set[PID_WIN_NT_ID_PRESERVE].getBool();
    mAdditional.clear();
    if (set.contains(PID_ADDITIONAL_BOOT_CODE)) {
        const Property& list = set[PID_ADDITIONAL_BOOT_CODE];
        for (std::size_t i = 0; i < list.getCount(); ++i) {
            const PropertySet nested = list.getPropertySet(i);
            if (!nested.contains(PID_ADDITIONAL_BOOT_CODE_SECTOR) || !nested.contains(PID_ADDITIONAL_BOOT_CODE_DATA)) {
                damagedDescription();
            }
            AdditionalBootCode code;
            code.sector = nested[PID_ADDITIONAL_BOOT_CODE_SECTOR].getUInt64();
            code.data = readBytes(nested[PID_ADDITIONAL_BOOT_CODE_DATA], code.bootCodeSize);
            mAdditional.push_back(code);
        }
    }
}

void DiskFormatPropertiesBios::write(PropertySet& set) const
{
    Core::TraceScope scope("DiskFormatPropertiesBios", "write");
    set.erase(PID_BOOT_CODE);
    if (isBootCodeAvailable()) {
        set.insert(Property(PID_BOOT_CODE, mBootCode.get(), static_cast<std::uint32_t>(mBootCodeLength)));
    }
    set.erase(PID_WIN_9X_ID);
    if (m9xIdAvailable) {
        set.insert(Property(PID_WIN_9X_ID, mWindows9xId));
    }
    set.erase(PID_WIN_9X_ID_PRESERVE);
    set.insert(Property(PID_WIN_9X_ID_PRESERVE, m9xIdPreserved));
    set.erase(PID_WIN_NT_ID);
    if (mNtIdAvailable) {
        set.insert(Property(PID_WIN_NT_ID, mWindowsNtId));
    }
    set.erase(PID_WIN_NT_ID_PRESERVE);
    set.insert(Property(PID_WIN_NT_ID_PRESERVE, mNtIdPreserved));
    set.erase(PID_ADDITIONAL_BOOT_CODE);
    if (!mAdditional.empty()) {
        Property list(PID_ADDITIONAL_BOOT_CODE, Utilities::PropertyCount<PropertySet>{
                                                    static_cast<std::uint32_t>(mAdditional.size())});
        for (std::size_t i = 0; i < mAdditional.size(); ++i) {
            const AdditionalBootCode& code = mAdditional[i];
            PropertySet nested;
            nested.insert(Property(PID_ADDITIONAL_BOOT_CODE_SECTOR, code.sector));
            nested.insert(Property(PID_ADDITIONAL_BOOT_CODE_DATA, code.data.get(),
                                   static_cast<std::uint32_t>(std::max<std::int16_t>(code.bootCodeSize, 0))));
            list.setPropertySet(nested, i);
        }
        set.insert(list);
    }
}

DiskFormatPropertiesGpt::DiskFormatPropertiesGpt()
{
    Core::TraceScope scope("DiskFormatPropertiesGpt", "ctor");
}

DiskFormatPropertiesGpt::DiskFormatPropertiesGpt(const PropertySet& set) : DiskFormatPropertiesGpt()
{
    read(set);
}

DiskFormatPropertiesGpt::~DiskFormatPropertiesGpt()
{
    Core::TraceScope scope("DiskFormatPropertiesGpt", "dtor");
}

void DiskFormatPropertiesGpt::read(const PropertySet& set)
{
    Core::TraceScope scope("DiskFormatPropertiesGpt", "read");
    mSlotCountAvailable = false;
    if (set.contains(PID_GPT_SLOT_COUNT)) {
        setGptSlotCount(set[PID_GPT_SLOT_COUNT].getUInt32());
    }
    mUuidAvailable = false;
    if (set.contains(PID_GPT_UUID)) {
        setGptUuid(Utilities::uuidFromString(set[PID_GPT_UUID].getString()));
    }
}

void DiskFormatPropertiesGpt::write(PropertySet& set) const
{
    set.erase(PID_GPT_SLOT_COUNT);
    if (mSlotCountAvailable) {
        set.insert(Property(PID_GPT_SLOT_COUNT, mSlotCount));
    }
    set.erase(PID_GPT_UUID);
    if (mUuidAvailable) {
        set.insert(Property(PID_GPT_UUID, Utilities::uuidToString(mUuid)));
    }
}

} // namespace Tovra::Disk
