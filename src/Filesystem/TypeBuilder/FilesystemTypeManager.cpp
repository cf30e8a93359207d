#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"

#include "Core/Trace.h"
#include "Filesystem/TypeBuilder/FilesystemTypeBuilder.h"

namespace Tovra::Filesystem {

FilesystemTypeManager::FilesystemTypeManager()
{
    Core::TraceScope scope("FilesystemTypeManager", "constructor");
    auto& registry = getFilesystemTypeBuilderRegistry();
    const std::size_t count = registry.size();
    mTypes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        mTypes.push_back(registry.get(i)->build());
    }
}

FilesystemTypeManager::~FilesystemTypeManager() = default;

const char* FilesystemTypeManager::getName() const
{
    return "FilesystemTypeManager";
}

} // namespace Tovra::Filesystem
