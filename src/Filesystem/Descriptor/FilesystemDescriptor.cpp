#include "Filesystem/Descriptor/FilesystemDescriptor.h"

#include "Core/Ucs2.h"

namespace Tovra::Filesystem {

FilesystemId::FilesystemId(std::uint32_t type, const std::u16string& text) : idType(type), id(text)
{
    ExtLib::ucs2ToUpperInPlace(id);
}

FilesystemId::FilesystemId(const std::vector<std::u16string>& aliases) : idType(idAliases), idList(aliases) {}

void FilesystemDescriptor::setId(const FilesystemId& id)
{
    for (FilesystemId& existing : ids) {
        if (existing.idType == id.idType) {
            existing = id;
            return;
        }
    }
    ids.push_back(id);
}

const FilesystemId* FilesystemDescriptor::findId(std::uint32_t type) const
{
    for (const FilesystemId& existing : ids) {
        if (existing.idType == type) {
            return &existing;
        }
    }
    return nullptr;
}

} // namespace Tovra::Filesystem
