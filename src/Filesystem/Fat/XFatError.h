// The FAT engine's one exception: a filesystem status raised where it failed.
#pragma once

#include "Core/Exception.h"
#include "Core/Trace.h" // completes the trace held by copies
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <memory>
#include <string>

namespace Tovra::Filesystem {

class XFatError : public Core::XRuntime {
public:
    XFatError(const Core::SourceLocation& location, const std::shared_ptr<ErrorFilesystemError>& error);
    XFatError(const XFatError&) = default;
    ~XFatError() override;

    // "An error occurred on a FAT filesystem\n", the status, then the traced description.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    FilesystemStatus getStatus() const { return filesystemError_->status; }

private:
    std::shared_ptr<ErrorFilesystemError> filesystemError_;
};

// Throws XFatError with the status, its detail an ErrorString of the text
// (none when the text is empty).
[[noreturn]] void raiseFatError(const Core::SourceLocation& location, std::int32_t code,
                                const std::string& detail = {});
// Throws XFatError with the status and the detail given.
[[noreturn]] void raiseFatError(const Core::SourceLocation& location, std::int32_t code,
                                const std::shared_ptr<Core::GenericError>& detail);

} // namespace Tovra::Filesystem
