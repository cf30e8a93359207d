#include "Filesystem/Ntfs/NTFSReparsePointId.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSReparsePointId";
}

NTFSReparsePointId::NTFSReparsePointId(std::shared_ptr<NTFSAttribute> attribute) : attribute_(std::move(attribute))
{
    if (attribute_->getLength() > 7 && attribute_->readAt(0, key_.data(), 4, true) != 4)
        throwNTFSBadDataError(kSource, 55);
    Core::storeLittleEndian64(key_.data() + 4, attribute_->getCollection()->getBaseFileReference());
}

NTFSReparsePointId::~NTFSReparsePointId() = default;

std::uint32_t NTFSReparsePointId::getReparseTag() const
{
    return Core::loadLittleEndian32(key_.data());
}

std::uint64_t NTFSReparsePointId::getFileReference() const
{
    return Core::loadLittleEndian64(key_.data() + 4);
}

bool NTFSReparsePointId::removeFromDatabase()
{
    NTFSReparsePointDatabase* database = attribute_->getFilesystem()->getReparsePointDatabase();
    return database && database->removeReparseId(key_);
}

} // namespace Tovra::Filesystem
