#include "Filesystem/Status/FilesystemErrorClassifier.h"

#include "Filesystem/Status/ErrorFilesystemError.h"

namespace Tovra::Filesystem {

std::int32_t FilesystemErrorClassifier::classify(const Core::GenericError& error)
{
    mCode = FilesystemStatus::fsOsError;
    error.accept(*this);
    return mCode;
}

bool FilesystemErrorClassifier::handleGenericError(const Core::GenericError&)
{
    mCode = FilesystemStatus::fsOsError;
    return true;
}

bool FilesystemErrorClassifier::handleErrorFilesystemError(const ErrorFilesystemError& error)
{
    mCode = error.status.code();
    return true;
}

bool FilesystemErrorClassifier::handleErrorWin32(const Core::ErrorWin32& error)
{
    mCode = codeOfWin32Error(error.getErrorCode());
    return true;
}

std::int32_t FilesystemErrorClassifier::codeOfWin32Error(std::uint32_t error) noexcept
{
    switch (error) {
    case 0:
        return FilesystemStatus::fsOk;
    case 1:
    case 11:
    case 16:
        return FilesystemStatus::fsNotSupported;
    case 2:
    case 3:
        return FilesystemStatus::fsDoesNotExist;
    case 4:
    case 8:
        return FilesystemStatus::fsInsufficientResource;
    case 5:
        return FilesystemStatus::fsPermissionDenied;
    case 6:
    case 13:
    case 22:
        return FilesystemStatus::fsInvalidArgument;
    case 19:
    case 29:
        return FilesystemStatus::fsNotWriteable;
    case 20:
    case 26:
        return FilesystemStatus::fsBadMedium;
    case 23:
    case 27:
    case 1124:
        return FilesystemStatus::fsDeviceError;
    case 30:
        return FilesystemStatus::fsNotReadable;
    case 32:
    case 33:
    case 36:
        return FilesystemStatus::fsShareViolation;
    case 39:
        return FilesystemStatus::fsVolumeFull;
    case 80:
        return FilesystemStatus::fsAlreadyExists;
    case 87:
        return FilesystemStatus::fsInvalidAttribute;
    default:
        return FilesystemStatus::fsOsError;
    }
}

} // namespace Tovra::Filesystem
