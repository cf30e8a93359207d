#include "Filesystem/Status/FilesystemStatus.h"

#include <array>
#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr std::array<const char*, 42> kCodeTexts = {
    "No error",
    "File or directory already exists",
    "File or directory does not exist",
    "File or directory is in use",
    "File or directory is not readable",
    "File or directory is not writeable",
    "Path does not reference a directory",
    "Directory is not empty",
    "Directory closed",
    "Directory full",
    "Unsupported stream id",
    "Stream already exists",
    "Stream does not exist",
    "Stream is not readable",
    "Stream is not writeable",
    "Stream is not deletable",
    "Stream closed",
    "Stream maximum length",
    "The root directory cannot be deleted",
    "Filesystem is not recognized",
    "Filesystem is not writeable",
    "Filesystem may not be consistent",
    "Filesystem log file not flushed",
    "Filesystem version not supported",
    "Filesystem mount was forced",
    "Filesystem was unmounted",
    "Volume full",
    "Invalid sector size",
    "Invalid cluster size",
    "Volume too small",
    "Bad medium",
    "Permission denied",
    "Share violation",
    "Operation not supported",
    "Functionality not implemented",
    "Invalid path or file name",
    "Invalid attribute",
    "Invalid argument",
    "Insufficient resource",
    "Log Mismatch",
    "Corrupt meta data",
    "Unspecified error",
};

} // namespace

const char* FilesystemStatus::codeText(std::int32_t code) noexcept
{
    if (code >= 0 && code < static_cast<std::int32_t>(kCodeTexts.size())) {
        return kCodeTexts[static_cast<std::size_t>(code)];
    }
    switch (code) {
    case fsDeviceError:
        return "Device error";
    case fsOsError:
        return "Operating system error";
    default:
        return "Unknown error";
    }
}

std::ostream& FilesystemStatus::print(std::ostream& out) const
{
    out << codeText(mCode);
    if (mDetail) {
        out << ": ";
        mDetail->write(out);
    }
    out << std::endl;
    return out;
}

std::ostream& operator<<(std::ostream& out, const FilesystemStatus& status)
{
    return status.print(out);
}

} // namespace Tovra::Filesystem
