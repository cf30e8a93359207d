#include "Disk/ErrorClassifier/DiskErrorClassifier.h"

#include "Core/Trace.h"
#include "Disk/Access/Int13/ErrorInt13.h"
#include "Disk/Ata/ErrorIdeController.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Platform/Error.h"

namespace Tovra::Disk {

DiskErrorClassifier::~DiskErrorClassifier() = default;

DiskErrorClass DiskErrorClassifier::classify(const std::shared_ptr<Core::GenericError>& error)
{
    Core::TraceScope scope("DiskErrorClassifier", "classify");
    mErrorClass = otherError;
    if (error)
        error->accept(*this);
    return mErrorClass;
}

bool DiskErrorClassifier::handleGenericError(const Core::GenericError&)
{
    mErrorClass = otherError;
    return true;
}

bool DiskErrorClassifier::handleErrorIdeController(const ErrorIdeController& error)
{
    std::uint8_t medium = 0xD3;
    switch (error.getKind()) {
    case 2:
    case 3: medium = 0x53; break;
    case 4: medium = 0x50; break;
    default: break;
    }
    mErrorClass = (error.getErrorRegister() & medium) != 0 ? mediumError : otherError;
    return true;
}

bool DiskErrorClassifier::handleErrorInt13(const ErrorInt13& error)
{
    switch (error.getStatus()) {
    case 0x00:
    case 0x11: mErrorClass = noError; break;
    case 0x02:
    case 0x04:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x10:
    case 0x40:
    case 0xCC: mErrorClass = mediumError; break;
    default: mErrorClass = otherError; break;
    }
    return true;
}

bool DiskErrorClassifier::handleErrorScsi(const ErrorScsi& error)
{
    const std::uint8_t target = error.getTargetStatus();
    const std::uint8_t* sense = error.getSense();
    const bool fixedValid = error.getSenseLength() > 0 && (sense[0] & 0x80) != 0 &&
                            ((sense[0] & 0x7F) == 0x70 || (sense[0] & 0x7F) == 0x71);
    const bool medium = error.getHostAdapterStatus() == 0 && (target == 0x02 || target == 0x22) && fixedValid &&
                        error.getSenseKey() == 3;
    mErrorClass = medium ? mediumError : otherError;
    return true;
}

bool DiskErrorClassifier::handleErrorWin32(const Core::ErrorWin32& error)
{
    switch (error.getErrorCode()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: mErrorClass = accessError; break;
    case ERROR_SECTOR_NOT_FOUND: mErrorClass = sectorNotFound; break;
    default: mErrorClass = otherError; break;
    }
    return true;
}

} // namespace Tovra::Disk
