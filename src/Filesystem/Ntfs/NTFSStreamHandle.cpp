#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"

namespace Tovra::Filesystem {

NTFSStreamHandle::NTFSStreamHandle() = default;

NTFSStreamHandle::NTFSStreamHandle(NTFSFileHandle file, std::shared_ptr<NTFSAttribute> attribute)
    : file_(std::move(file)), attribute_(std::move(attribute))
{
    if (attribute_)
        attribute_->takeSizeSnapshot();
}

NTFSStreamHandle::~NTFSStreamHandle()
{
    reset();
}

NTFSStreamHandle::NTFSStreamHandle(const NTFSStreamHandle&) = default;

NTFSStreamHandle& NTFSStreamHandle::operator=(const NTFSStreamHandle&) = default;

void NTFSStreamHandle::reset()
{
    // The last handle of an attribute marked for deletion deletes it (the
    // registry holds the other reference).
    if (attribute_ && file_ && attribute_->isDeletePending() && attribute_.use_count() == 2) {
        NTFSAttribute& attribute = *attribute_;
        attribute_.reset();
        file_->deleteAttribute(attribute);
    }
    attribute_.reset();
    file_.reset();
}

} // namespace Tovra::Filesystem
