#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"

namespace Tovra::Filesystem {

NTFSStreamHandle::NTFSStreamHandle() = default;

NTFSStreamHandle::NTFSStreamHandle(NTFSFileHandle file, std::shared_ptr<NTFSAttribute> attribute)
    : file_(std::move(file)), attribute_(std::move(attribute))
{
}

NTFSStreamHandle::~NTFSStreamHandle()
{
    reset();
}

NTFSStreamHandle::NTFSStreamHandle(const NTFSStreamHandle&) = default;

NTFSStreamHandle& NTFSStreamHandle::operator=(const NTFSStreamHandle&) = default;

void NTFSStreamHandle::reset()
{
    attribute_.reset();
    file_.reset();
}

} // namespace Tovra::Filesystem
