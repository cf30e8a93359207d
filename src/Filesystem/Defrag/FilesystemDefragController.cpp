#include "Filesystem/Defrag/FilesystemDefragController.h"

#include "Core/Trace.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "FilesystemDefragController";

} // namespace

FilesystemDefragController::FilesystemDefragController()
{
    Core::TraceScope scope(kClassName, "constructor");
}

FilesystemDefragController::~FilesystemDefragController()
{
    Core::TraceScope scope(kClassName, "destructor");
}

const char* FilesystemDefragController::getName() const
{
    return kClassName;
}

FilesystemDefragRef FilesystemDefragController::createDefragger(FilesystemStatus& status, const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "createDefragger");
    const FilesystemType* type = getFilesystemManager().getFilesystemType(volume);
    if (type != nullptr) {
        if (auto facet = type->getFacet<FilesystemDefragFacet>()) {
            return facet->createDefragger(status, volume);
        }
    }
    status.set(type != nullptr ? FilesystemStatus::fsNotSupported : FilesystemStatus::fsNotRecognized);
    return {};
}

} // namespace Tovra::Filesystem
