#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <cstring>

namespace Tovra::Filesystem {

using Core::loadLittleEndian16;
using Core::loadLittleEndian32;
using Core::loadLittleEndian64;

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSAttributeDefinitionArray";
constexpr const char* kClassName = "NTFSAttributeDefinitionArray";

struct Row {
    const char* name;
    std::uint32_t type;
    std::uint32_t flags;
    std::int64_t minimum;
    std::int64_t maximum;
};

constexpr Row kTable3[] = {
    {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
    {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
    {"$FILE_NAME", 0x30, 0x42, 68, 578},
    {"$OBJECT_ID", 0x40, 0x40, 0, 256},
    {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},
    {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
    {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
    {"$DATA", 0x80, 0x00, 0, -1},
    {"$INDEX_ROOT", 0x90, 0x40, 0, -1},
    {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
    {"$BITMAP", 0xB0, 0x80, 0, -1},
    {"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
    {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {"$EA", 0xE0, 0x00, 0, 65536},
    {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
};

constexpr Row kTable1[] = {
    {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 48},
    {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
    {"$FILE_NAME", 0x30, 0x42, 68, 578},
    {"$VOLUME_VERSION", 0x40, 0x40, 8, 8},
    {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},
    {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
    {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
    {"$DATA", 0x80, 0x00, 0, -1},
    {"$INDEX_ROOT", 0x90, 0x40, 0, -1},
    {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
    {"$BITMAP", 0xB0, 0x80, 0, -1},
    {"$SYMBOLIC_LINK", 0xC0, 0x80, 0, -1},
    {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {"$EA", 0xE0, 0x00, 0, 65536},
};

template <std::size_t N>
std::vector<std::uint8_t> image(const Row (&rows)[N])
{
    // Every row, then the all-zero terminating entry.
    std::vector<std::uint8_t> bytes((N + 1) * NTFSAttributeDefinition::kEntrySize);
    for (std::size_t i = 0; i < N; ++i) {
        std::uint8_t* entry = bytes.data() + i * NTFSAttributeDefinition::kEntrySize;
        for (std::size_t c = 0; rows[i].name[c] != 0; ++c)
            Core::storeLittleEndian16(entry + 2 * c, static_cast<std::uint8_t>(rows[i].name[c]));
        Core::storeLittleEndian32(entry + 0x80, rows[i].type);
        Core::storeLittleEndian32(entry + 0x8C, rows[i].flags);
        Core::storeLittleEndian64(entry + 0x90, static_cast<std::uint64_t>(rows[i].minimum));
        Core::storeLittleEndian64(entry + 0x98, static_cast<std::uint64_t>(rows[i].maximum));
    }
    return bytes;
}

} // namespace

NTFSAttributeDefinition::NTFSAttributeDefinition(const std::uint8_t* entry)
{
    std::memcpy(entry_, entry, kEntrySize);
}

NTFSAttributeDefinition::~NTFSAttributeDefinition() = default;

std::u16string NTFSAttributeDefinition::getName() const
{
    std::u16string name;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint16_t unit = loadLittleEndian16(entry_ + 2 * i);
        if (unit == 0)
            break;
        name += static_cast<char16_t>(unit);
    }
    return name;
}

std::uint32_t NTFSAttributeDefinition::getType() const
{
    return loadLittleEndian32(entry_ + 0x80);
}

std::uint32_t NTFSAttributeDefinition::getDisplayRule() const
{
    return loadLittleEndian32(entry_ + 0x84);
}

std::uint32_t NTFSAttributeDefinition::getCollationRule() const
{
    return loadLittleEndian32(entry_ + 0x88);
}

std::uint32_t NTFSAttributeDefinition::getFlags() const
{
    return loadLittleEndian32(entry_ + 0x8C);
}

std::int64_t NTFSAttributeDefinition::getMinimumSize() const
{
    return static_cast<std::int64_t>(loadLittleEndian64(entry_ + 0x90));
}

std::int64_t NTFSAttributeDefinition::getMaximumSize() const
{
    return static_cast<std::int64_t>(loadLittleEndian64(entry_ + 0x98));
}

NTFSAttributeDefinitionArray::NTFSAttributeDefinitionArray(NTFSFilesystem* filesystem) : filesystem_(filesystem)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSAttributeDefinitionArray::~NTFSAttributeDefinitionArray() = default;

bool NTFSAttributeDefinitionArray::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!filesystem_ || !filesystem_->getStreamServer())
        return false;
    definitions_.clear();
    NTFSStreamHandle stream = filesystem_->getStreamServer()->getStreamHandle(4, 0x80, u"");
    if (!stream.hasAttribute())
        return false;
    byteLength_ = stream.getAttribute()->getLength();
    if (byteLength_ % NTFSAttributeDefinition::kEntrySize != 0)
        return false;
    std::uint8_t entry[NTFSAttributeDefinition::kEntrySize];
    for (std::uint64_t at = 0; at < byteLength_; at += NTFSAttributeDefinition::kEntrySize) {
        if (stream.getAttribute()->readAt(at, entry, sizeof entry, true) != sizeof entry)
            return false;
        definitions_.push_back(std::make_shared<NTFSAttributeDefinition>(entry));
    }
    return true;
}

bool NTFSAttributeDefinitionArray::detectDefault()
{
    Core::TraceScope trace(kClassName, "detectDefault");
    if (!filesystem_)
        return false;
    definitions_.clear();
    const std::vector<std::uint8_t> table = getDefaultTable(filesystem_->getVersion());
    for (std::size_t at = 0; at < table.size(); at += NTFSAttributeDefinition::kEntrySize) {
        definitions_.push_back(std::make_shared<NTFSAttributeDefinition>(table.data() + at));
        if (definitions_.back()->getType() == 0)
            break;
    }
    byteLength_ = definitions_.size() * NTFSAttributeDefinition::kEntrySize;
    return true;
}

bool NTFSAttributeDefinitionArray::initialise()
{
    Core::TraceScope trace(kClassName, "initialise");
    const std::uint32_t version = filesystem_->getVersion();
    const std::vector<std::uint8_t> bytes = getDefaultTable(version);
    NTFSStreamHandle stream = filesystem_->getStreamServer()->createSystemDataAt(
        4, u"$AttrDef", filesystem_->getNewVolumeLayout().attributeDefinitions, bytes.size());
    NTFSAttribute& attribute = *stream.getAttribute();
    if (attribute.writeAt(0, bytes.data(), bytes.size(), true) != bytes.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    // Old versions keep zero entries up to one entry into the cluster after the table.
    const std::uint64_t length = bytes.size();
    const std::uint64_t cluster = filesystem_->getBytesPerCluster();
    if (version <= 0x102 && length < 0x8CA0) {
        const std::uint64_t entry = NTFSAttributeDefinition::kEntrySize;
        const std::uint64_t padded = ((length / cluster + 1) * cluster / entry + 1) * entry;
        if (length < padded && !attribute.setRangeToValue(0, length, padded - length, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    attribute.updateMetaData(false);
    return detect();
}

bool NTFSAttributeDefinitionArray::load(const std::uint8_t* bytes, std::size_t length)
{
    definitions_.clear();
    byteLength_ = length;
    if (length % NTFSAttributeDefinition::kEntrySize != 0)
        return false;
    for (std::size_t at = 0; at < length; at += NTFSAttributeDefinition::kEntrySize)
        definitions_.push_back(std::make_shared<NTFSAttributeDefinition>(bytes + at));
    return true;
}

std::shared_ptr<NTFSAttributeDefinition> NTFSAttributeDefinitionArray::findByType(std::uint32_t type) const
{
    Core::TraceScope trace(kClassName, "[] by type");
    for (const auto& definition : definitions_)
        if (definition->getType() == type)
            return definition;
    return {};
}

std::shared_ptr<NTFSAttributeDefinition> NTFSAttributeDefinitionArray::findByName(const std::u16string& name) const
{
    Core::TraceScope trace(kClassName, "[] by type name");
    for (const auto& definition : definitions_)
        if (definition->getName() == name)
            return definition;
    return {};
}

std::shared_ptr<NTFSAttributeDefinition> NTFSAttributeDefinitionArray::findByIndex(std::uint32_t index) const
{
    Core::TraceScope trace(kClassName, "[] by index");
    return index < definitions_.size() ? definitions_[index] : nullptr;
}

std::uint32_t NTFSAttributeDefinitionArray::flagsOf(std::uint32_t type) const
{
    const auto definition = findByType(type);
    return definition ? definition->getFlags() : 0;
}

bool NTFSAttributeDefinitionArray::areAttributeDuplicatesAllowed(std::uint32_t type) const
{
    const auto definition = findByType(type);
    return definition ? definition->areAttributeDuplicatesAllowed() : type == 0x30;
}

bool NTFSAttributeDefinitionArray::canAttributeNotBeNull(std::uint32_t type) const
{
    return (flagsOf(type) & 0x08) != 0;
}

bool NTFSAttributeDefinitionArray::isAttributeIndexable(std::uint32_t type) const
{
    return (flagsOf(type) & 0x02) != 0;
}

bool NTFSAttributeDefinitionArray::mustAttributeBeIndexed(std::uint32_t type) const
{
    return (flagsOf(type) & 0x10) != 0;
}

bool NTFSAttributeDefinitionArray::mustAttributeBeNamed(std::uint32_t type) const
{
    return (flagsOf(type) & 0x20) != 0;
}

bool NTFSAttributeDefinitionArray::mustAttributeBeResident(std::uint32_t type) const
{
    return (flagsOf(type) & 0x40) != 0;
}

bool NTFSAttributeDefinitionArray::mustLogNonResidentAttributeChanges(std::uint32_t type) const
{
    return (flagsOf(type) & 0x80) != 0;
}

std::uint32_t NTFSAttributeDefinitionArray::getCollationRule(std::uint32_t type) const
{
    const auto definition = findByType(type);
    return definition ? definition->getCollationRule() : 0;
}

std::vector<std::uint8_t> NTFSAttributeDefinitionArray::getDefaultTable(std::uint32_t version)
{
    return version < 0x0300 ? image(kTable1) : image(kTable3);
}

std::uint32_t NTFSAttributeDefinitionArray::getDefaultTableSize(std::uint32_t version)
{
    return static_cast<std::uint32_t>(getDefaultTable(version).size());
}

} // namespace Tovra::Filesystem
